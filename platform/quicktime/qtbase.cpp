// Start-up, the version query, handles, offscreen worlds, file
// specifications and the fixed-point helpers of the movie layer.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/quicktime/qtinternal.h"

namespace qtlayer {

namespace {
// One value for the whole process. Calls that answer an object or a value store noErr on success
// too, so it has to be read before the next such call.
OSErr gLastError = noErr;
bool gAbsent = false;

// The types that can be written. Gestalt uses the 'jpeg' entry without a null check, so that row
// must stay.
const sCodecInfo kCodecs[] = {
    {kJPEGCodecType, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, 24},
    {kPNGCodecType, AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, 24},
    {kRawCodecType, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, 24},
};
}  // namespace

void SetError(OSErr err) {
    gLastError = err;
}

void SetUpLogging() {
    // The environment is looked at on the first call only; changing the variable later in the run
    // has no effect.
    static bool done = false;
    if (!done) {
        done = true;
        av_log_set_level(std::getenv("MODEVA_MOVIE_DEBUG") ? AV_LOG_DEBUG : AV_LOG_QUIET);
    }
}

// The pointer goes into the static table and remains valid for the whole run; the caller does not
// free it.
const sCodecInfo* FindCodec(CodecType type) {
    for (const sCodecInfo& c : kCodecs) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace qtlayer

using qtlayer::SetError;

OSErr InitializeQTML(std::int32_t) {
    qtlayer::SetUpLogging();
    return noErr;
}

OSErr EnterMovies() {
    qtlayer::SetUpLogging();
    return noErr;
}

OSErr Gestalt(OSType selector, std::int32_t* response) {
    if (!response) {
        return paramErr;
    }
    *response = 0;
    if (selector != kQTVersionSelector) {
        return gestaltUndefSelectorErr;
    }
    qtlayer::SetUpLogging();
    const qtlayer::sCodecInfo* codec = qtlayer::FindCodec(kJPEGCodecType);
    // Asks the linked libraries themselves, since a build of them may lack the "mov" muxer or the
    // JPEG encoder. The response is already 0 at this point and stays so on failure.
    if (qtlayer::gAbsent || std::getenv("MODEVA_MOVIES_ABSENT") ||
        !av_guess_format("mov", nullptr, nullptr) || !avcodec_find_encoder(codec->id)) {
        return gestaltUndefSelectorErr;
    }
    // 3.0.0: the calls and settings this layer offers.
    *response = 0x03000000;
    return noErr;
}

OSErr GetMoviesError() {
    return qtlayer::gLastError;
}

void QTSetAbsentForTesting(bool absent) {
    qtlayer::gAbsent = absent;
}

// --- handles ----------------------------------------------------------------
// The master pointer comes first, so that a Handle is its block's address.
namespace {
struct sHandleBlock {
    Ptr data = nullptr;
    std::int32_t size = 0;
};
// Works only while data is the first member of sHandleBlock, and only for handles that came from
// NewHandle.
sHandleBlock* Block(Handle h) {
    return reinterpret_cast<sHandleBlock*>(h);
}
}  // namespace

Handle NewHandle(std::int32_t size) {
    if (size < 0) {
        SetError(paramErr);
        return nullptr;
    }
    auto* block = new (std::nothrow) sHandleBlock;
    if (!block) {
        SetError(memFullErr);
        return nullptr;
    }
    // The extra byte gives a handle of size 0 a real block, so a null pointer can only mean that
    // memory ran out. It is not counted in the size.
    block->data = static_cast<Ptr>(std::calloc(std::size_t(size) + 1, 1));
    if (!block->data) {
        delete block;
        SetError(memFullErr);
        return nullptr;
    }
    block->size = size;
    SetError(noErr);
    return &block->data;
}

// The handle itself stays the same, but the data may move: a pointer taken from *h before the call
// must be fetched again. The result is only returned, not stored for GetMoviesError.
OSErr SetHandleSize(Handle h, std::int32_t size) {
    if (!h || size < 0) {
        return paramErr;
    }
    sHandleBlock* block = Block(h);
    auto* grown = static_cast<Ptr>(std::realloc(block->data, std::size_t(size) + 1));
    // When realloc fails it leaves the old block alone, so the handle keeps its data and size.
    if (!grown) {
        return memFullErr;
    }
    // New bytes are cleared as in NewHandle: growing from 10 to 16 zeroes bytes 10 to 15.
    if (size > block->size) {
        std::memset(grown + block->size, 0, std::size_t(size - block->size));
    }
    block->data = grown;
    block->size = size;
    return noErr;
}

std::int32_t GetHandleSize(Handle h) {
    return h ? Block(h)->size : 0;
}

void DisposeHandle(Handle h) {
    if (h) {
        std::free(Block(h)->data);
        delete Block(h);
    }
}

// --- offscreen worlds -------------------------------------------------------
struct GrafPortRecord {
    PixMap pixMap;
    // Points into the record itself, so a copied record would still refer to the pixel map of the
    // first one. Worlds are handled by pointer only.
    PixMapPtr master = &pixMap;
    int locks = 0;
};

namespace {
// Stands for the screen when no world is set. It has no pixels, and being static it must never be
// deleted.
GrafPortRecord gScreenPort;
CGrafPtr gCurrentPort = &gScreenPort;
GDHandle gCurrentDevice = nullptr;
// Rows start on 16-byte boundaries.
constexpr std::int32_t kRowAlign = 16;
}  // namespace

OSErr NewGWorld(GWorldPtr* offscreen, std::int16_t pixelDepth, const Rect* bounds, void*,
                GDHandle, std::int32_t) {
    if (!offscreen || !bounds) {
        return paramErr;
    }
    *offscreen = nullptr;
    // The 16-bit edges are subtracted as int, so a wide rectangle does not wrap, and an inverted
    // one comes out negative and is refused below.
    const int width = bounds->right - bounds->left;
    const int height = bounds->bottom - bounds->top;
    if ((pixelDepth != 32 && pixelDepth != 0) || width <= 0 || height <= 0) {
        return paramErr;
    }
    auto* world = new (std::nothrow) GrafPortRecord;
    if (!world) {
        return memFullErr;
    }
    // Rounds up to the next multiple of 16: a width of 5 takes 20 bytes, and (20 + 15) / 16 * 16
    // gives 32. Code that walks the pixels must step by rowBytes, not by width * 4.
    const std::int32_t rowBytes = (width * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
    world->pixMap.baseAddr =
        static_cast<Ptr>(std::calloc(std::size_t(rowBytes) * std::size_t(height), 1));
    if (!world->pixMap.baseAddr) {
        delete world;
        return memFullErr;
    }
    world->pixMap.rowBytes = rowBytes;
    world->pixMap.bounds = *bounds;
    *offscreen = world;
    return noErr;
}

void DisposeGWorld(GWorldPtr offscreen) {
    if (!offscreen || offscreen == &gScreenPort) {
        return;
    }
    // A world that is still current is replaced by the screen first; otherwise GetGWorld would
    // hand out a pointer to freed memory.
    if (gCurrentPort == offscreen) {
        gCurrentPort = &gScreenPort;
        gCurrentDevice = nullptr;
    }
    std::free(offscreen->pixMap.baseAddr);
    delete offscreen;
}

void GetGWorld(CGrafPtr* port, GDHandle* device) {
    if (port) {
        *port = gCurrentPort;
    }
    if (device) {
        *device = gCurrentDevice;
    }
}

// The port is only borrowed. A null one selects the screen port, while the device is stored as
// given.
void SetGWorld(CGrafPtr port, GDHandle device) {
    gCurrentPort = port ? port : &gScreenPort;
    gCurrentDevice = device;
}

// The handle is the address of a member of the world, so it ends with DisposeGWorld and is not
// freed by itself.
PixMapHandle GetGWorldPixMap(GWorldPtr offscreen) {
    return offscreen ? &offscreen->master : nullptr;
}

namespace {
// Takes only handles from GetGWorldPixMap: the address of any other PixMapPtr variable would lead
// to memory that is not a world.
GrafPortRecord* PortOf(PixMapHandle pm) {
    // The master pointer is a member of its world.
    return reinterpret_cast<GrafPortRecord*>(reinterpret_cast<char*>(pm) -
                                             offsetof(GrafPortRecord, master));
}
}  // namespace

Boolean LockPixels(PixMapHandle pm) {
    if (!pm) {
        return 0;
    }
    ++PortOf(pm)->locks;
    return 1;
}

void UnlockPixels(PixMapHandle pm) {
    // Calls beyond the number of locks are ignored, so the count does not fall below 0.
    if (pm && PortOf(pm)->locks > 0) {
        --PortOf(pm)->locks;
    }
}

std::int32_t GetPixRowBytes(PixMapHandle pm) {
    return pm && *pm ? (*pm)->rowBytes : 0;
}

// --- file specifications ----------------------------------------------------
OSErr NativePathNameToFSSpec(const char* path, FSSpec* fileSpec, std::int32_t) {
    if (!path || !fileSpec) {
        return paramErr;
    }
    // Emptied first, so a failure with bdNamErr or dirNFErr leaves a specification without a name,
    // which CreateMovieFile refuses with paramErr.
    fileSpec->folder.clear();
    fileSpec->name[0] = 0;
    const std::string text(path);
    const std::size_t slash = text.rfind('/');
    // "a.mov" gives the folder ".", "/a.mov" gives "/" and "/x/a.mov" gives "/x". A path that ends
    // in a slash has an empty name and is refused below.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : text.substr(0, slash);
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        text.size() >= PATH_MAX) {
        return bdNamErr;
    }
    char resolved[PATH_MAX];
    struct stat info {};
    // Only the folder is resolved, since realpath would fail on a file that does not exist yet.
    // The result is absolute, so a later change of the working directory does not matter.
    if (!::realpath(folder.c_str(), resolved) || ::stat(resolved, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        return dirNFErr;
    }
    fileSpec->folder = resolved;
    fileSpec->name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(fileSpec->name + 1, name.data(), name.size());
    // With fnfErr the specification is completely filled in and can be used to create the file.
    return ::stat(FSSpecPath(*fileSpec).c_str(), &info) == 0 ? noErr : fnfErr;
}

std::string FSSpecPath(const FSSpec& fileSpec) {
    std::string path = fileSpec.folder;
    // Only the root already ends in a slash, and it must not get a second one.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path.append(reinterpret_cast<const char*>(fileSpec.name + 1), fileSpec.name[0]);
    return path;
}

char* p2cstr(StringPtr text) {
    if (!text) {
        return nullptr;
    }
    const std::size_t n = text[0];
    // Source and target overlap, which memmove allows and memcpy does not. The text moves down
    // over its length byte, and that frees the place for the final NUL: 3 'a' 'b' 'c' becomes 'a'
    // 'b' 'c' 0 in the same four bytes.
    std::memmove(text, text + 1, n);
    text[n] = 0;
    return reinterpret_cast<char*>(text);
}

Fixed FixRatio(std::int16_t numer, std::int16_t denom) {
    if (denom == 0) {
        // A division by zero answers the largest value with the numerator's sign; 0 / 0 counts as
        // positive.
        return numer < 0 ? Fixed(0x80000000u) : Fixed(0x7FFFFFFF);
    }
    // Rounds to nearest by computing twice the quotient, moving it one away from zero and halving.
    // For 2 / 3, 262144 / 3 is 87381, plus 1 is 87382, and half of that is 43691, where plain
    // division would give 43690. For a negative ratio the 1 is subtracted, so both signs round
    // alike.
    const std::int64_t q =
        (std::int64_t(numer) * 65536 * 2 / denom + (numer * denom < 0 ? -1 : 1)) / 2;
    return Fixed(q);
}

double Fix2X(Fixed x) {
    // Exact, because a double holds every 32-bit integer and dividing by a power of two loses
    // nothing: 0x18000 gives 1.5.
    return double(x) / 65536.0;
}
