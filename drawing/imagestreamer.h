// Image streamers read and write one image file format as a TPixels; the
// static registry of TStreamerFactory finds the streamer for a path by its
// extension, or failing that by asking each streamer whether it knows the
// file's contents.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "drawing/pixels.h"
#include "model/refstring.h"

// One image file format. Streamers are static objects that live for the
// whole run; none of the operations throws or reports more than its result.
class TImageStreamer {
  public:
    // True when the contents of the file at |path| are in this format.
    virtual bool Recognize(TRefString path) const = 0;
    // Writes |pixels| to |path|, replacing the file only once the new one is
    // complete; false (and the old file untouched) when that fails.
    virtual bool Write(TRefString path, const TPixels* pixels) const = 0;
    // The image of the file at |path|, or null when it cannot be read.
    virtual std::unique_ptr<TPixels> Read(TRefString path) const = 0;
    // The dimensions of the image at |path|; false when they cannot be read.
    virtual bool ReadSize(TRefString path, int& width, int& height) const = 0;
    // The short lower-case name of the format, also the extension of the
    // texture files written through the streamer ("png").
    virtual TRefString FormatName() const = 0;

    virtual ~TImageStreamer() = default;
};

// A table of streamers with the extensions each answers to, searched in
// registration order. TStreamerFactory keeps the program's one table; this
// class lets a table be built and searched on its own.
class TStreamerRegistry {
  public:
    static constexpr int kEntries = 20;
    static constexpr std::size_t kListBytes = 1024;

    // Adds |streamer| for the extensions of |extensionList|: NUL-separated
    // texts, each with its leading dot, ended by an empty text (".jpg\0.jpeg\0"
    // as a C literal). The extensions are kept upper-cased. False, and the
    // table unchanged, when the streamer is null, the table already holds
    // kEntries - 1 streamers (one entry always ends it) or the list does not
    // fit kListBytes with its terminators.
    bool Register(const char* extensionList, const TImageStreamer* streamer);

    // The streamer for |path|: the first registered whose extensions hold
    // the text from the last '.' of the path to its end, compared without
    // regard to case; when there is no dot or no such streamer, the first
    // whose Recognize answers true; null when none does.
    const TImageStreamer* Find(const char* path) const;

  private:
    struct sEntry {
        const TImageStreamer* streamer = nullptr;  // null ends the table
        char extensions[kListBytes] = {};
    };
    bool Matches(const sEntry& entry, const char* extension) const;

    std::array<sEntry, kEntries> entries_{};
};

// When any pixel of |pixels| has alpha above 127, replaces every alpha a by
// 255 - a (colours kept), so that mostly opaque images arrive with alpha
// near 0; otherwise changes nothing. Applied after every PNG read. Null is
// ignored.
void NormalizeAlphaChannel(TPixels* pixels);

// The program's streamer registry. The shell registers every streamer once
// at start-up, before any image is read; nothing is ever removed.
class TStreamerFactory {
  public:
    virtual ~TStreamerFactory() = default;

    // As TStreamerRegistry::Register and Find on the program's table.
    static bool RegisterStreamer(const char* extensionList,
                                 const TImageStreamer* streamer);
    static const TImageStreamer* FindStreamer(const char* path);

  private:
    static TStreamerRegistry& Registry();
};
