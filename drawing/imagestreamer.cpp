// The streamer registry and the alpha normalisation of read images.
#include "drawing/imagestreamer.h"

#include <cctype>
#include <cstring>

#include "drawing/pixelops_internal.h"

namespace {

// Maps filename extensions to streamers and falls back on content probes when no extension fits.
// Extensions are upper-cased once at registration, so a lookup folds only the path's characters.
// Entries fill from the front and are never removed, so the first null streamer ends each scan.
// The static factory calls share one such table. Apart from that, a picture's alpha is rewritten
// in place under a write lock.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

bool TStreamerRegistry::Register(const char* extensionList,
                                 const TImageStreamer* streamer) {
    if (streamer == nullptr || extensionList == nullptr) return false;
    int used = 0;
    while (used < kEntries && entries_[used].streamer != nullptr) ++used;
    // With 20 entries, indexes 0 to 18 can be filled; reaching 19 is a refusal.
    if (used >= kEntries - 1) return false;

    // The list with every terminator, including the closing empty text, must
    // fit; it is measured before anything is copied.
    std::size_t length = 0;
    // Each pass steps over one text and its NUL: ".jpg\0.jpeg\0" takes length to 5, then 11, where
    // the closing NUL stops the loop.
    while (extensionList[length] != '\0') {
        length += std::strlen(extensionList + length) + 1;
        if (length + 1 > kListBytes) return false;
    }
    sEntry& entry = entries_[used];
    for (std::size_t i = 0; i < length; ++i)
        entry.extensions[i] = Upper(extensionList[i]);
    entry.extensions[length] = '\0';  // the closing empty text
    entry.streamer = streamer;
    return true;
}

bool TStreamerRegistry::Matches(const sEntry& entry, const char* extension) const {
    for (const char* stored = entry.extensions; *stored != '\0';
         stored += std::strlen(stored) + 1) {
        // A shorter extension stops the loop at its own NUL, which never equals a non-NUL stored
        // character, so neither text is read past its end.
        std::size_t i = 0;
        while (stored[i] != '\0' && Upper(extension[i]) == stored[i]) ++i;
        if (stored[i] == '\0' && extension[i] == '\0') return true;
    }
    return false;
}

const TImageStreamer* TStreamerRegistry::Find(const char* path) const {
    if (path == nullptr) return nullptr;
    if (const char* extension = std::strrchr(path, '.')) {
        for (const sEntry& entry : entries_) {
            if (entry.streamer == nullptr) break;
            if (Matches(entry, extension)) return entry.streamer;
        }
    }
    // Reached only after every entry's extensions have failed, so a later streamer's matching
    // extension beats an earlier streamer's probe.
    for (const sEntry& entry : entries_) {
        if (entry.streamer == nullptr) break;
        if (entry.streamer->Recognize(path)) return entry.streamer;
    }
    return nullptr;
}

TStreamerRegistry& TStreamerFactory::Registry() {
    // Built on the first call, so registration needs no earlier set-up.
    static TStreamerRegistry registry;
    return registry;
}

bool TStreamerFactory::RegisterStreamer(const char* extensionList,
                                        const TImageStreamer* streamer) {
    return Registry().Register(extensionList, streamer);
}

const TImageStreamer* TStreamerFactory::FindStreamer(const char* path) {
    return Registry().Find(path);
}

void NormalizeAlphaChannel(TPixels* pixels) {
    if (pixels == nullptr) return;
    // Named so that it lives to the end of the function and spans the whole rewrite.
    const TPixelsLock lock = TPixelsLock::LockForWriting(pixels);
    if (lock.Words() != nullptr) {
        pixelops::NormalizeAlpha({lock.Words(), pixels->GetWidth(), pixels->GetHeight()});
    }
}
