// The plug-in host drivers: calling registered modules through their
// parameter records, the callbacks a module reaches the host by, and the
// acquire, export, filter, format-read and format-save sequences.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/canvas.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "rastrel/exfile.h"
#include "rastrel/imageq.h"
#include "rastrel/progress.h"
#include "rastrel/pshostacquire.h"
#include "rastrel/pshostbridge.h"
#include "rastrel/pshostpopup.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/pshostscan.h"
#include "rastrel/settings.h"
#include "rastrel/texts.h"

namespace {

constexpr std::int32_t kDrvSerial = 0x52533434;
// Serves both as the limit for a single buffer or handle and as the memory figure told to modules.
// It is not a running total: several blocks of this size may exist at once.
constexpr std::int32_t kDrvMaxData = 6000000;
constexpr std::int32_t kDrvDiskSpace = 20000000;
constexpr std::int32_t kDrvResolution = 0x480000;  // 72 dpi, 16.16

// A module holds the address of this struct as an opaque handle and gets at the bytes through a
// lock call. The handle stays the same when the vector moves its storage.
struct sDrvBlock {
    std::vector<std::uint8_t> bytes;
};

// One state shared by all calls and callbacks, since the callbacks carry no context of their own.
// Only one module call at a time can use it.
struct sDrvState {
    // Stays set once raised by DrvAbort or the progress window. DrvOpen clears it for the next
    // module and DrvEnd turns it into status 24.
    bool aborted = false;
    // Buffers last for one call: DrvEnd deletes what the module did not free.
    std::set<void*> buffers;
    // Handles outlive a call, because a filter's parameters are kept between runs; they go through
    // DrvHandleDispose or FreeFilterData.
    std::set<void*> handles;
    std::unique_ptr<CRsProgress> progress;
    double shownFraction = 0;
    std::string progressTitle;
    // The images of the current call, which the private request may save.
    CImageQ* images[2] = {nullptr, nullptr};
    bool (*controlDown)() = nullptr;
    bool (*picker)(std::int16_t rgb[3]) = nullptr;
    std::int16_t customColours[16][3] = {};
    std::intptr_t mainWindow = 0;
    // The acquire record being called, for its space routine.
    const RsAcquireRecord* acquiring = nullptr;
};

sDrvState& Drv() {
    static sDrvState state;
    return state;
}

std::string DrvText(long table, long index, const char* fallback) {
    char text[256];
    // The text is returned as a string of its own, so callers need not keep a buffer.
    ReadLibraryText(text, table, index, sizeof text, fallback);
    // An entry left empty in the resource file keeps the built-in text.
    return text[0] != '\0' ? text : fallback;
}

// --- host callbacks ------------------------------------------------------------------

std::uint8_t DrvAbort() {
    // A cancel is remembered, so later polls keep answering 1 even after the key has been
    // released.
    if (CPlatform::UserCancelDown()) Drv().aborted = true;
    return Drv().aborted ? 1 : 0;
}

void DrvProgress(std::int32_t done, std::int32_t total) {
    sDrvState& s = Drv();
    if (total <= 0) return;
    // The window appears with the first usable report, so a module that reports no progress shows
    // none.
    if (s.progress == nullptr) {
        s.progress = std::make_unique<CRsProgress>(s.progressTitle.c_str(), 10);
        s.shownFraction = 0;
    }
    const double fraction = double(std::clamp(done, 0, total)) / double(total);
    // Progress is shown in tenths, and a large jump is caught up in several steps. With 35 of 100
    // done from a fresh start, the loop advances three times and stops because only 0.05 remains.
    while (fraction - s.shownFraction >= 0.1) {
        s.shownFraction += 0.1;
        if (s.progress->Advance() == 24) s.aborted = true;
    }
}

// Given to a module when a progress window is already open as its record is filled, so that its
// reports do not disturb that window.
void DrvNoProgress(std::int32_t, std::int32_t) {}

void DrvCloseProgress() {
    Drv().progress.reset();
    Drv().shownFraction = 0;
}

std::int16_t DrvBufferAllocate(std::int32_t size, RsHandle* buffer) {
    // The result pointer is emptied before the size is checked, so a refused request leaves no
    // stale handle. Size 0 is accepted and still yields a registered block.
    if (buffer == nullptr) return 1;
    *buffer = nullptr;
    if (size < 0 || size > kDrvMaxData) return kRsMemoryFull;
    auto block = std::make_unique<sDrvBlock>();
    block->bytes.assign(static_cast<std::size_t>(size), 0);
    *buffer = block.get();
    // From here the set owns the block, and the free routine or DrvEnd deletes it.
    Drv().buffers.insert(block.release());
    return 0;
}
// A handle that is not registered gets null instead of being dereferenced. Locks are not counted,
// so unlocking has nothing to undo.
void* DrvBufferLock(RsHandle buffer, std::uint8_t) {
    if (Drv().buffers.count(buffer) == 0) return nullptr;
    return static_cast<sDrvBlock*>(buffer)->bytes.data();
}
void DrvBufferUnlock(RsHandle) {}
void DrvBufferFree(RsHandle buffer) {
    // Erasing first makes the deletion happen once: a second free, or a foreign pointer, finds
    // nothing in the set and is ignored.
    if (Drv().buffers.erase(buffer) != 0) delete static_cast<sDrvBlock*>(buffer);
}
// Reports the limit for one block, whatever has been allocated so far.
std::int32_t DrvBufferSpace() {
    return kDrvMaxData;
}

// Failure is told by a null handle, as there is no error code here. The bytes start as zero.
RsHandle DrvHandleNew(std::int32_t size) {
    if (size < 0 || size > kDrvMaxData) return nullptr;
    auto block = std::make_unique<sDrvBlock>();
    block->bytes.assign(static_cast<std::size_t>(size), 0);
    Drv().handles.insert(block.get());
    return block.release();
}
void DrvHandleDispose(RsHandle handle) {
    if (Drv().handles.erase(handle) != 0) delete static_cast<sDrvBlock*>(handle);
}
// An unknown handle and an empty one both answer 0.
std::int32_t DrvHandleSize(RsHandle handle) {
    if (Drv().handles.count(handle) == 0) return 0;
    return static_cast<std::int32_t>(static_cast<sDrvBlock*>(handle)->bytes.size());
}
std::int16_t DrvHandleSetSize(RsHandle handle, std::int32_t size) {
    if (Drv().handles.count(handle) == 0 || size < 0 || size > kDrvMaxData) return -1;
    // Existing bytes are kept and added ones are zero. The storage may move, so a pointer from an
    // earlier lock must be fetched again after this call.
    static_cast<sDrvBlock*>(handle)->bytes.resize(static_cast<std::size_t>(size), 0);
    return 0;
}
void* DrvHandleLock(RsHandle handle, std::uint8_t) {
    if (Drv().handles.count(handle) == 0) return nullptr;
    return static_cast<sDrvBlock*>(handle)->bytes.data();
}
void DrvHandleUnlock(RsHandle) {}
void DrvHandleRecover(std::int32_t) {}

// --- colour conversions (components as psplugin.h describes them)

std::int16_t DrvRound(double v) {
    // Halves round away from zero: 127.5 becomes 128.
    return static_cast<std::int16_t>(std::lround(v));
}

double DrvClamp255(std::int16_t v) {
    return std::clamp<double>(v, 0, 255);
}

// Hue in tenths of a degree of the colour with the given maximum, minimum
// and chroma (above 0).
double DrvHue(double r, double g, double b, double max, double chroma) {
    // The hue circle has six sectors of 600. Pure green has its maximum in g, so (b - r) / chroma
    // + 2 = 2, which gives 1200. The added 6 keeps hues between magenta and red from going
    // negative.
    double h;
    if (max == r) {
        h = (g - b) / chroma;
        if (h < 0) h += 6;
    } else if (max == g) {
        h = (b - r) / chroma + 2;
    } else {
        h = (r - g) / chroma + 4;
    }
    return h * 600;
}

// The red, green and blue (0..1) of a hue (tenths of a degree), chroma and
// the amount added to every channel.
void DrvFromHue(double hue, double chroma, double m, std::int16_t* c) {
    // Negative hues become 0 and 3600 wraps to 0, so h lies in 0 up to, but not including, 6. For
    // hue 300, h is 0.5 and x is half the chroma: full red with half green, an orange.
    const double h = std::fmod(std::max(hue, 0.0), 3600.0) / 600.0;
    const double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(h)) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    c[0] = DrvRound((r + m) * 255);
    c[1] = DrvRound((g + m) * 255);
    c[2] = DrvRound((b + m) * 255);
}

// Converts in place. Any space other than CMYK and HSB is treated as HSL, so the caller has to
// rule out unknown ones first.
void DrvToRgb(std::int16_t space, std::int16_t* c) {
    if (space == kRsSpaceCMYK) {
        // k is the share of light that black lets through. With c[3] at 255 it is 0 and all three
        // channels become 0, whatever the inks say.
        const double k = 1 - DrvClamp255(c[3]) / 255;
        for (int i = 0; i < 3; ++i) c[i] = DrvRound((255 - DrvClamp255(c[i])) * k);
        c[3] = 0;
        return;
    }
    const double s = DrvClamp255(c[1]) / 255, v = DrvClamp255(c[2]) / 255;
    double chroma, m;
    if (space == kRsSpaceHSB) {
        chroma = v * s;
        m = v - chroma;
    } else {
        // In HSL the chroma shrinks towards both ends of lightness. At v = 0.5 and s = 1 it is 1
        // with m = 0; at v = 1 it is 0 and the result is white.
        chroma = (1 - std::fabs(2 * v - 1)) * s;
        m = v - chroma / 2;
    }
    // The hue is passed by value, so DrvFromHue may overwrite the array it came from.
    DrvFromHue(c[0], chroma, m, c);
    c[3] = 0;
}

void DrvFromRgb(std::int16_t space, std::int16_t* c) {
    // The channels are copied out first because the results go into the same array.
    const double r = DrvClamp255(c[0]) / 255, g = DrvClamp255(c[1]) / 255,
                 b = DrvClamp255(c[2]) / 255;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double chroma = max - min;
    if (space == kRsSpaceCMYK) {
        const double k = 1 - max;
        for (int i = 0; i < 3; ++i) {
            const double channel = i == 0 ? r : i == 1 ? g : b;
            // Black would divide by zero, so its inks are set to 0 and c[3] carries everything.
            // Pure red gives k = 0 and inks 0, 255, 255.
            c[i] = max > 0 ? DrvRound((1 - channel - k) / max * 255) : 0;
        }
        c[3] = DrvRound(k * 255);
        return;
    }
    const double hue = chroma > 0 ? DrvHue(r, g, b, max, chroma) : 0;
    // Rounding can reach a full turn: 3599.7 becomes 3600, which the remainder brings back to 0.
    // Greys have no hue and get 0.
    c[0] = static_cast<std::int16_t>(std::lround(hue) % 3600);
    if (space == kRsSpaceHSB) {
        c[1] = max > 0 ? DrvRound(chroma / max * 255) : 0;
        c[2] = DrvRound(max * 255);
    } else {
        const double l = (max + min) / 2;
        // d is 0 for both black and white; their saturation is set to 0 instead of dividing by it.
        const double d = 1 - std::fabs(2 * l - 1);
        c[1] = d > 0 ? DrvRound(chroma / d * 255) : 0;
        c[2] = DrvRound(l * 255);
    }
    c[3] = 0;
}

std::int16_t DrvColorServices(RsColorServicesInfo* info) {
    if (info == nullptr) return 1;
    std::int16_t* c = info->components;
    switch (info->selector) {
        case 0: {
            sDrvState& s = Drv();
            // The picker works on a copy, so a cancelled choice leaves the module's components
            // untouched. Having no picker counts as a cancel.
            std::int16_t rgb[3] = {c[0], c[1], c[2]};
            if (s.picker == nullptr || !s.picker(rgb)) return kRsUserCanceled;
            c[0] = rgb[0];
            c[1] = rgb[1];
            c[2] = rgb[2];
            info->resultSpace = kRsSpaceRGB;
            return 0;
        }
        case 1: {
            const std::int16_t from = info->sourceSpace, to = info->resultSpace;
            if (from == to) return 0;
            const bool known =
                [](std::int16_t space) {
                    return space == kRsSpaceRGB || space == kRsSpaceHSB ||
                           space == kRsSpaceHSL || space == kRsSpaceCMYK;
                }(from) &&
                (to == kRsSpaceRGB || to == kRsSpaceHSB || to == kRsSpaceHSL ||
                 to == kRsSpaceCMYK);
            if (!known) return from;
            // Every pair goes through RGB.
            if (from != kRsSpaceRGB) DrvToRgb(from, c);
            if (to != kRsSpaceRGB) DrvFromRgb(to, c);
            return 0;
        }
        case 2:
            c[0] = c[1] = c[2] = 255;
            return 0;
        case 3: {
            const std::int16_t v = info->flag == 1 ? 0 : 255;
            c[0] = c[1] = c[2] = v;
            return 0;
        }
        default:
            // Selectors 0 to 3 are handled above, so an unknown one answers its own nonzero number
            // as the error.
            return info->selector;
    }
}

std::int16_t DrvDisplayPixels(const RsPixelMap* source, const RsRect* rect,
                              std::int32_t dstRow, std::int32_t dstCol, void* context) {
    return static_cast<std::int16_t>(
        CRastrel_PSHost::DisplayPixels(source, rect, dstRow, dstCol, context));
}

void DrvProcessEvent(void*) {}

std::int32_t DrvAcquireSpace();

// The host's private request: the application object, or an image saved
// into the temporary folder under a plain file name.
void DrvHostProc(RsHostRequest* request) {
    // A request without the agreed code is left entirely unwritten, since its record may not have
    // the expected layout.
    if (request == nullptr || request->code != kRsHostRequest) return;
    request->path[0] = '\0';
    switch (request->selector) {
        case 0:
            request->answer = CAppl::appl_;
            request->result = 0;
            return;
        case 1: {
            request->answer = nullptr;
            // Failure is entered in advance, so each early return below reports it; just a
            // completed save replaces it.
            request->result = 1;
            sDrvState& s = Drv();
            // Only an image of the current call is saved.
            CImageQ* image = nullptr;
            // A request without an image takes the first one of the current call. One with an
            // image must name a pointer held in the state, so an arbitrary address is not used.
            for (CImageQ* known : s.images) {
                if (known != nullptr &&
                    (request->image == nullptr || request->image == known)) {
                    image = known;
                    break;
                }
            }
            // The record's name field may be filled to its last byte without a terminator. The
            // extra zeroed byte ends the string; the format field below is treated alike.
            char name[sizeof request->name + 1] = {};
            std::memcpy(name, request->name, sizeof request->name);
            const std::string file = name;
            // Without a slash or a leading dot the name cannot lead out of the folder it is joined
            // to.
            if (image == nullptr || file.empty() || file.find('/') != std::string::npos ||
                file[0] == '.') {
                return;
            }
            CFileSp folder;
            if (ResolveSettingsFolder(folder) != 0) return;
            char format[sizeof request->format + 1] = {};
            std::memcpy(format, request->format, sizeof request->format);
            const bool jpeg = std::strcmp(format, "JPEG") == 0;
            sSaveImageParams params;
            CRastrel_SaveImage::Construct_SaveImageParams(&params, jpeg);
            // For formats other than JPEG the type code chooses the writer, so the extension set
            // up by default is cleared.
            if (!jpeg) {
                params.type = rsutil::TextToCode(format);
                params.extension[0] = '\0';
            }
            params.image = image;
            params.bitDepth = request->params[0] == 32 ? 32 : 24;
            params.option = request->params[1];
            // The request gives its resolution in whole dots per inch, unlike the 16.16 values of
            // the image records.
            params.hdpi = request->params[2] > 0 ? float(request->params[2]) : 72.0f;
            params.vdpi = request->params[3] > 0 ? float(request->params[3]) : 72.0f;
            params.showDialog = 0;
            FSSpec target;
            const std::string path = rsutil::JoinPath(folder.Path(), file);
            if (rsutil::StrCopy(target.path, path.c_str(), FSSpec::kPathBytes)) return;
            params.file = &target;
            request->result =
                static_cast<std::int32_t>(CRastrel_SaveImage::SaveImageNoDialog(&params));
            // The path is filled in after success alone; otherwise the string emptied at the start
            // tells the module there is no file.
            if (request->result == 0) {
                rsutil::StrCopy(request->path, path.c_str(), sizeof request->path);
            }
            return;
        }
        default:
            request->answer = nullptr;
            request->result = 0;
            return;
    }
}

RsBufferProcs drvBufferProcs = {2,
                                5,
                                &DrvBufferAllocate,
                                &DrvBufferLock,
                                &DrvBufferUnlock,
                                &DrvBufferFree,
                                &DrvBufferSpace};
RsHandleProcs drvHandleProcs = {1,
                                7,
                                &DrvHandleNew,
                                &DrvHandleDispose,
                                &DrvHandleSize,
                                &DrvHandleSetSize,
                                &DrvHandleLock,
                                &DrvHandleUnlock,
                                &DrvHandleRecover};

// Must run after DrvOpen, and once for each record, because the choice of progress routine depends
// on whether a window is open at this moment.
void DrvFillHost(RsHostServices& h) {
    h.serialNumber = kDrvSerial;
    h.abortProc = &DrvAbort;
    h.progressProc = Drv().progress != nullptr ? &DrvNoProgress : &DrvProgress;
    h.hostSig = RsCode("8BIM");
    h.hostProc = &DrvHostProc;
    h.maxData = kDrvMaxData;
    h.diskSpace = kDrvDiskSpace;
    h.hostModes = 15;
    for (int i = 0; i < 16; ++i) h.planeMap[i] = static_cast<std::uint8_t>(i);
    // This is the address of a member of the static state, so it remains valid for as long as a
    // module may keep it.
    h.platformData = &Drv().mainWindow;
    h.bufferProcs = &drvBufferProcs;
    h.handleProcs = &drvHandleProcs;
    h.colorServices = &DrvColorServices;
    h.displayPixels = &DrvDisplayPixels;
    h.processEvent = &DrvProcessEvent;
}

// --- calling a module
// -------------------------------------------------------------------

struct sDrvCall {
    // Points into the plug-in table, so it may be used only while the table is locked. DrvEnd does
    // its last work on the entry before it unlocks.
    sPSPluginEntry* entry = nullptr;
    // Tells DrvEnd that this call holds the table lock; a lookup that failed leaves it false, so
    // nothing is released.
    bool locked = false;
    void* module = nullptr;
    RsPluginEntry proc = nullptr;
    std::string savedFolder;
    // Set by DrvOpen; it keeps DrvEnd from showing a message when a format module refuses this
    // host.
    bool isFormat = false;
};

// Drops everything up to and including the category mark, then any leading bytes of value 127, so
// the progress window shows the plain module name.
std::string DrvTitle(const char* name) {
    std::string title = name;
    const std::size_t mark = title.find(static_cast<char>(sPSPluginEntry::kCategoryMark));
    if (mark != std::string::npos) title.erase(0, mark + 1);
    std::size_t skip = 0;
    while (skip < title.size() && static_cast<unsigned char>(title[skip]) == 127) ++skip;
    return title.substr(skip);
}

// Takes the entry (the table stays locked), checks that its module file is
// the one registered and loads it.
long DrvOpen(sDrvCall& call, std::uint32_t kind, std::uint32_t subtype) {
    sDrvState& s = Drv();
    sPSPluginEntry& e = *call.entry;
    call.isFormat = e.kind == kPluginFormat;
    // A mismatch is refused before the entry is touched. Every caller still has to go through
    // DrvEnd, as the table may be locked by now.
    if (!e.Matches(kind, subtype)) return 26;
    e.inUse = 1;
    ++e.calls;
    // A module changed since it was registered (size or time) is not
    // trusted: the table is rebuilt when it is next unlocked.
    std::uint64_t size = 0;
    const std::uint32_t stamp = DosStampOf(e.file.path, &size);
    // A registered size of 0 means unknown, and then the time stamp decides alone.
    if (stamp != e.stamp || (e.fileSize != 0 && size != e.fileSize)) {
        const std::string text =
            DrvText(185, 6,
                    "A plug-in changed since it was registered; the plug-ins are "
                    "registered again.");
        CPlatform::NotifyError(text.c_str());
        CRastrel_PSHost::SetReregistrationPending();
        return 26;
    }
    if (e.valid == 0) return 1;
    std::error_code ec;
    // A module may change the working folder while it runs, so the current one is noted before
    // loading and DrvEnd returns to it.
    call.savedFolder = std::filesystem::current_path(ec).string();
    e.savedFolder = call.savedFolder;
    if (CRastrel_PSHost::LoadHostSupportLibrary(e.file.path, call.module) != 0) return 1;
    const char* names[] = {e.entryName, "ENTRYPOINT1", "ENTRYPOINT_1", "_ENTRYPOINT1"};
    for (const char* n : names) {
        if (n[0] == '\0') continue;
        call.proc = reinterpret_cast<RsPluginEntry>(::dlsym(call.module, n));
        // The other names are guesses for entries registered without an entry name. If a name was
        // registered, the loop stops after trying it, whether or not it was found.
        if (call.proc != nullptr || e.entryName[0] != '\0') break;
    }
    if (call.proc == nullptr) {
        // Marking the entry invalid makes later calls stop before the library is loaded again.
        e.valid = 0;
        return 1;
    }
    s.aborted = false;
    s.progressTitle = DrvTitle(e.name);
    return 0;
}

// The entry is recorded only when the lookup succeeds. After any failure the caller can pass
// |call| to DrvEnd, which releases just what was really taken.
long DrvBeginByName(sDrvCall& call, const char* name, std::uint32_t kind,
                    std::uint32_t subtype) {
    sPSPluginEntry* found = nullptr;
    if (CRastrel_PSHost::FindPluginByName(name, kind, subtype, found) != 0) return 26;
    call.entry = found;
    call.locked = true;
    return DrvOpen(call, kind, subtype);
}

long DrvCallSelector(sDrvCall& call, std::int16_t selector, void* record) {
    // Guards against calls on an entry that failed to open or was marked invalid.
    if (call.entry == nullptr || call.entry->valid == 0 || call.proc == nullptr) return 1;
    call.entry->runFlag = 0;
    std::intptr_t data = 0;
    std::int16_t result = 0;
    call.proc(selector, record, &data, &result);
    // Module errors: a cancel, memory, or a failure of the module's own.
    if (result == kRsUserCanceled) return 24;
    if (result == kRsMemoryFull) return kTalmoMemory;
    if (result > 0) return 26;
    return result;
}

// Ends a call: unloads the module, maps the result and releases the table.
long DrvEnd(sDrvCall& call, long result) {
    sDrvState& s = Drv();
    // The library is closed before the buffers are deleted, so module code that runs while
    // unloading still finds its buffers intact.
    if (call.module != nullptr) ::dlclose(call.module);
    call.module = nullptr;
    DrvCloseProgress();
    for (void* b : s.buffers) delete static_cast<sDrvBlock*>(b);
    s.buffers.clear();
    // Clears the images so that a later private request cannot save one that belongs to a finished
    // call.
    s.images[0] = s.images[1] = nullptr;
    if (call.entry != nullptr) {
        if (result == 0) ++call.entry->calls;
        if (result == kRsBadHost) {
            // A module that refused the host is not tried again while this table lasts, since
            // DrvOpen turns down invalid entries.
            call.entry->valid = 0;
            if (!call.isFormat) {
                CPlatform::NotifyError(
                    DrvText(185, 0,
                            "This plug-in needs services the program does not offer.")
                        .c_str());
            }
        }
    }
    if (!call.savedFolder.empty()) {
        std::error_code ec;
        std::filesystem::current_path(call.savedFolder, ec);
    }
    // Unlocking comes after the last use of the entry, which may move or vanish once the table can
    // be rebuilt.
    if (call.locked) CRastrel_PSHost::UnlockPluginTable();
    // An emptied call holds no module, lock or folder, so ending it twice does no harm.
    call = sDrvCall{};
    // A user's abort outranks the module's answer, even a success.
    if (s.aborted) return 24;
    return result;
}

// --- image blocks
// ------------------------------------------------------------------------

void DrvReadBack(const RsImageBlock& im, sImageInfo& bridge) {
    bridge.mode = im.imageMode;
    bridge.width = im.width;
    bridge.height = im.height;
    bridge.depth = im.depth != 0 ? im.depth : 8;
    // Modes other than RGB are taken as one plane whatever the module wrote. An RGB image without
    // a plane count becomes 1 plane, which AcceptableImageMode then refuses.
    bridge.planes = im.imageMode == kRsModeRGB ? (im.planes != 0 ? im.planes : 1) : 1;
    bridge.hRes = im.imageHRes;
    bridge.vRes = im.imageVRes;
    std::memcpy(bridge.lut[0], im.redLUT, 256);
    std::memcpy(bridge.lut[1], im.greenLUT, 256);
    std::memcpy(bridge.lut[2], im.blueLUT, 256);
    // Three RGB planes give 24 bits and four give 32; an indexed image of depth 4 gives 4.
    bridge.bitsPerPixel = bridge.mode == kRsModeRGB ? 8 * bridge.planes : bridge.depth;
}

void DrvSetBlock(const RsImageBlock& im, sImageInfo& bridge) {
    bridge.data = im.data;
    bridge.rect = im.theRect;
    bridge.loPlane = im.loPlane;
    bridge.hiPlane = im.hiPlane;
    bridge.colBytes = im.colBytes;
    bridge.rowBytes = im.rowBytes;
    bridge.planeBytes = im.planeBytes;
    // Without a list the bridge numbers the channels from loPlane upwards, which is how image
    // blocks count them.
    bridge.planeList = nullptr;
}

// Reads |rect| (clipped to the image) of |image| as planes |lo| to |hi|,
// interleaved, into |out|; sampling every |rate|-th pixel of the image.
// The pixels of an image a module has described into |bridge|: its mode
// checked, the bridge's rows allocated, then block after block through
// |continueSelector| until the module hands no more data. |abortable|: the
// user's abort request ends the pull (status 24).
template <typename Record>
long DrvPullImage(sDrvCall& call, std::int16_t continueSelector, Record& rec,
                  sImageInfo& bridge, bool abortable) {
    // The mode is checked before any memory is taken, because the description comes from the
    // module.
    if (!AcceptableImageMode(bridge.mode, bridge.depth, bridge.planes)) return 2;
    long status = bridge.Allocate();
    while (status == 0) {
        status = DrvCallSelector(call, continueSelector, &rec);
        // Null data is the normal end and leaves status 0, so an image with no blocks at all also
        // succeeds.
        if (status != 0 || rec.image.data == nullptr) break;
        DrvSetBlock(rec.image, bridge);
        status = bridge.Transfer();
        // The abort is polled between blocks, so the module is not interrupted inside a call and
        // its finish selector can still follow.
        if (abortable && DrvAbort() != 0) status = 24;
    }
    return status;
}

// Copies plane by plane out of the library's pixels into a tightly packed block and reports its
// row length. Three planes of 10 columns give rows of 30 bytes.
long DrvDeliver(CImageQ* image, const RsRect& rect, int lo, int hi, int rate,
                std::vector<std::uint8_t>& out, long& rowBytes) {
    long w = 0, h = 0;
    if (image == nullptr || image->Size(w, h) != 0) return 1;
    const int planes = std::clamp(hi - lo + 1, 0, 4);
    const long cols = std::max<long>(0, rect.right - rect.left);
    const long rows = std::max<long>(0, rect.bottom - rect.top);
    rowBytes = cols * planes;
    // The block starts as zeros, and pixels that fall outside the image are skipped, so a
    // rectangle reaching over the edge gets zeros there.
    out.assign(static_cast<std::size_t>(rowBytes * rows), 0);
    if (rows == 0 || cols == 0 || planes == 0) return 0;
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    if (image->OpenRows(0, 0, h, w, base, stride) != 0) return 1;
    for (long y = 0; y < rows; ++y) {
        // The rectangle is in reduced coordinates: at rate 2, its row 5 is image row 10.
        const long sy = (rect.top + y) * rate;
        if (sy < 0 || sy >= h) continue;
        for (long x = 0; x < cols; ++x) {
            const long sx = (rect.left + x) * rate;
            if (sx < 0 || sx >= w) continue;
            const std::uint8_t* px =
                base + std::size_t(sy) * stride + std::size_t(sx) * 4;
            for (int p = 0; p < planes; ++p) {
                // kOrder turns a plane number into a byte of the pixel: plane 0, red, is read from
                // byte 2 and plane 2, blue, from byte 0.
                out[std::size_t(y * rowBytes + x * planes + p)] =
                    px[sImageInfo::kOrder[lo + p]];
            }
        }
    }
    image->CloseRows();
    return 0;
}

std::uint32_t DrvExtensionCode(const std::string& path) {
    std::string ext = rsutil::ExtensionOf(path);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) return 0;
    // Codes have exactly four characters. "JPG" is padded to "JPG " and a longer extension is cut
    // to its first four, then both are lowered, so comparisons need no case handling.
    ext.resize(4, ' ');
    return rsutil::LowerCode(rsutil::TextToCode(ext.c_str()));
}

// --- acquire and format read
// ------------------------------------------------------------

struct sDrvIntake {
    long images = 0;  // images the module delivered
    long sentOn = 0;  // of those, handed on as temporary files
};

long DrvAcquire(sDrvCall& call, sImageInfo& bridge, bool wantImage, sDrvIntake& intake) {
    auto rec = std::make_unique<RsAcquireRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    DrvFillHost(rec->host);
    // Also serves as a marker: after the acquisition, a file name that differs from this text
    // shows that the module has supplied its own.
    const std::string defaultName = DrvText(150, 0, "Photoshop plug-ins");
    rsutil::StrCopy(rec->filename, defaultName.c_str(), sizeof rec->filename);
    rec->spaceProc = &DrvAcquireSpace;
    Drv().acquiring = rec.get();
    // Declared after the record and so destroyed before it, this clears the pointer on each
    // return; the space routine cannot reach a record that is gone.
    struct sForget {
        ~sForget() { Drv().acquiring = nullptr; }
    } forget;
    long status = DrvCallSelector(call, kRsAcquirePrepare, rec.get());
    // When prepare fails, neither finish nor finalize is called.
    if (status != 0) return status;
    bool again = false;
    const bool firstOnly = CRastrel_Options::AcceptFirstImageOnly();
    const bool tempFile = CRastrel_Options::AlwaysSaveImportedToTempFile();
    for (long n = 0;; ++n) {
        status = DrvCallSelector(call, kRsAcquireStart, rec.get());
        if (status != 0) break;
        rec->image.depth = rec->image.depth != 0 ? rec->image.depth : 8;
        DrvReadBack(rec->image, bridge);
        // Without |wantImage| the start selector has already given size and resolution, so no
        // pixels are pulled. Finish is still called to let the module clean up.
        if (wantImage)
            status = DrvPullImage(call, kRsAcquireContinue, *rec, bridge, true);
        const long finish = DrvCallSelector(call, kRsAcquireFinish, rec.get());
        // The first error is kept; an error from finish counts only if everything before it went
        // well.
        if (status == 0) status = finish;
        bridge.Finish(status);
        again = rec->acquireAgain != 0;
        if (status != 0 || !wantImage) break;
        ++intake.images;
        // If only the first image is accepted and no temporary file is demanded, it stays in the
        // bridge for the caller. Otherwise it stays just when it is the sole image and the module
        // gave it a file name.
        if (!(firstOnly && !tempFile)) {
            const bool stays = !again && n == 0 &&
                               std::strcmp(rec->filename, defaultName.c_str()) != 0 &&
                               !tempFile;
            if (!stays) {
                status = bridge.NextImage();
                // Counted before the status is looked at, so a failed hand-over is included; the
                // caller then leaves through the error anyway.
                ++intake.sentOn;
                if (status != 0) break;
            }
        }
        if (!again || firstOnly) break;
    }
    // An unfinished series must be closed, even if the module did not ask for finalize. The answer
    // is not used, so the status of the images stands.
    if (again || rec->wantFinalize != 0)
        DrvCallSelector(call, kRsAcquireFinalize, rec.get());
    return status;
}

// The space an acquired image needs: (height + 4) x (width + 4) x at least
// four planes; -1 when that is not positive.
std::int32_t DrvAcquireSpace() {
    const RsAcquireRecord* r = Drv().acquiring;
    if (r == nullptr) return -1;
    // Widened before multiplying, so that large images do not overflow. 100 x 200 with 3 planes
    // counts as 4: 104 * 204 * 4 = 84864.
    const long long space = static_cast<long long>(r->image.height + 4) *
                            (r->image.width + 4) *
                            std::max<long long>(r->image.planes, 4);
    return space > 0 && space <= 0x7FFFFFFF ? static_cast<std::int32_t>(space) : -1;
}

long DrvFormatRead(sDrvCall& call, const char* path, sImageInfo& bridge, bool wantImage) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kTalmoFileNotFound;
    auto rec = std::make_unique<RsFormatRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    DrvFillHost(rec->host);
    rec->dataFork = fd;
    long status = DrvCallSelector(call, kRsReadPrepare, rec.get());
    if (status == 0) {
        status = DrvCallSelector(call, kRsReadStart, rec.get());
        // Finish belongs to a start that succeeded and is skipped otherwise, but a failed pull
        // does not prevent it.
        if (status == 0) {
            DrvReadBack(rec->image, bridge);
            if (wantImage)
                status = DrvPullImage(call, kRsReadContinue, *rec, bridge, false);
            const long finish = DrvCallSelector(call, kRsReadFinish, rec.get());
            if (status == 0) status = finish;
        }
    }
    ::close(fd);
    bridge.Finish(status);
    return status;
}

// The chooser's command: registers again, asking for a second folder.
long DrvReregister(std::intptr_t) {
    // A successful registration answers 27 instead of 0, because 0 would mean that a module had
    // been chosen.
    const long status = CRastrel_PSHost::RegisterPluginsInFolder(1);
    return status != 0 ? status : 27;
}

// Lets the user choose a module of |kind| (filters by category); 0 with
// the name, 25 when nothing was chosen.
long DrvChoose(std::uint32_t kind, std::uint32_t subtype, char* name, long size) {
    sPopupMenuSpec description;
    CRastrel_PSHostPopup::Construct_PopupMenuSpec(&description);
    const auto type = kind == kPluginFilter ? kPopupNamesByCategory : kPopupNamesInline;
    description.items[0] =
        sPopupMenuItem{type, std::intptr_t(kind), std::intptr_t(subtype), 0, 0, -1, -1};
    description.items[1] = sPopupMenuItem{kPopupSoftSeparator, 0, 0, 0, 0, -1, -1};
    description.items[2] =
        sPopupMenuItem{kPopupCommand,
                       reinterpret_cast<std::intptr_t>(kPopupDefaultText),
                       reinterpret_cast<std::intptr_t>(&DrvReregister),
                       0,
                       1,
                       -1,
                       -1};
    description.items[3] = sPopupMenuItem{kPopupEnd, 0, 0, 0, 0, -1, -1};
    std::uint32_t k = 0, sub = 0;
    const long status =
        CRastrel_PSHostPopup::GetPSPluginChoice(&description, name, size, k, sub);
    // The menu's 26 becomes 25, so callers see one code for nothing chosen. Other answers,
    // including 27 from registering again, pass through.
    if (status == 26) return 25;
    return status;
}

}  // namespace

// Without a query the control key counts as not pressed, and the about box is not reached that
// way.
void CRastrel_PSHost::SetControlKeyQuery(bool (*query)()) {
    Drv().controlDown = query;
}
void CRastrel_PSHost::SetColorPicker(bool (*picker)(std::int16_t rgb[3])) {
    Drv().picker = picker;
}

long CRastrel_PSHost::DisplayPixels(const RsPixelMap* source, const RsRect* rect,
                                    std::int32_t dstRow, std::int32_t dstCol, void*) {
    if (source == nullptr || rect == nullptr || source->imageMode != kRsModeRGB ||
        source->baseAddr == nullptr) {
        return 1;
    }
    CAppl* appl = CAppl::appl_;
    CCanvas* canvas = appl != nullptr ? appl->Canvas() : nullptr;
    if (canvas == nullptr || canvas->Image() == nullptr) return 0;  // nowhere to draw
    // The rectangle within the source, then within the canvas.
    const long top = std::max<long>(rect->top, 0), left = std::max<long>(rect->left, 0);
    const long bottom = std::min<long>(rect->bottom, source->height);
    const long right = std::min<long>(rect->right, source->width);
    CImage& target = *canvas->Image();
    // The pixels may be touched only between Hold and Release; no return lies between the two.
    if (!target.Hold()) return 1;
    std::uint32_t* pixels = target.Pixels();
    const long width = canvas->Width(), height = canvas->Height();
    const auto* base = static_cast<const std::uint8_t*>(source->baseAddr);
    for (long y = top; y < bottom; ++y) {
        const long row = dstRow + (y - top);
        if (row < 0 || row >= height) continue;
        for (long x = left; x < right; ++x) {
            const long col = dstCol + (x - left);
            if (col < 0 || col >= width) continue;
            // planeBytes is the distance between the channels of a pixel: 1 for interleaved data,
            // or a whole plane's size when each channel is stored by itself.
            const std::uint8_t* p = base + std::ptrdiff_t(y) * source->rowBytes +
                                    std::ptrdiff_t(x) * source->colBytes;
            pixels[std::size_t(row) * std::size_t(width) + std::size_t(col)] =
                CImage::Pack(255, p[0], p[source->planeBytes], p[2 * source->planeBytes]);
        }
    }
    target.Release(1, 0);
    // Presented once after all rows, so the canvas does not show the block line by line.
    canvas->Present(appl->Loop()->BackEnd());
    return 0;
}

bool CRastrel_PSHost::HasColorPicker() {
    return Drv().picker != nullptr;
}

long CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
    char* name, long nameSize, CImageQ* image, long& width, long& height, float& hRes,
    float& vRes, long& bitsPerPixel, long& fileType, FSSpec* file, long mode,
    unsigned char wantImage, unsigned char keepImage, long (*perImage)(FSSpec*, void*),
    void* userData) {
    (void)keepImage;
    sImageInfo bridge;
    bridge.setup = sImageInfo::kIntoImage;
    bridge.target = image;
    bridge.perImage = perImage;
    bridge.userData = userData;
    bridge.Reset();
    long status = 0;
    sDrvIntake intake;
    if (mode == kLoadScanner) {
        fileType = static_cast<long>(RsCode("TWAN"));
        // The scan's status is not used; whether an image is left in the bridge decides. One that
        // is left goes on to the common ending below.
        status = ScanIntoBridge(&bridge, name);
        // Without an image kept, the scan delivered its images as files (or
        // none at all).
        if (bridge.Current() == nullptr) return 26;
        status = 0;
    } else if (mode == kLoadFormat) {
        if (file == nullptr || file->path[0] == '\0') return 1;
        const std::uint32_t ext = DrvExtensionCode(file->path);
        status = 26;
        CRastrel_PSHost::LoadPluginCache();
        // With a name there is one attempt. Without one, the modules that take the extension are
        // tried in table order until one succeeds, and the last failure is what the caller sees.
        for (long index = 0;;) {
            sDrvCall call;
            if (name != nullptr && name[0] != '\0') {
                status = DrvBeginByName(call, name, kPluginFormat, kPluginSubRead);
            } else {
                // The table is locked anew for each candidate, because DrvEnd unlocks it after
                // every attempt. |index| carries the position across.
                if (NextPluginOfKind(index, kPluginFormat, kPluginSubRead) != 0) break;
                sPluginTableHandle h;
                if (LockPluginTable(h) != 0) break;
                call.entry = &h.entries[index++];
                call.locked = true;
                const sPSPluginEntry& e = *call.entry;
                if (std::find(e.readExtensions, e.readExtensions + e.readExtensionCount,
                              ext) == e.readExtensions + e.readExtensionCount ||
                    e.readingOn == 0) {
                    // Nothing has been loaded yet; the call is ended here to release the lock
                    // before moving on.
                    DrvEnd(call, 0);
                    continue;
                }
                status = DrvOpen(call, kPluginFormat, kPluginSubRead);
            }
            if (status == 0) {
                Drv().images[0] = image;
                status = DrvFormatRead(call, file->path, bridge, wantImage != 0);
                if (status == 0) {
                    const sPSPluginEntry& e = *call.entry;
                    // Read while the entry is still locked; after DrvEnd it may no longer be used.
                    fileType =
                        static_cast<long>(e.readTypeCount > 0 ? e.readTypes[0] : ext);
                }
            }
            status = DrvEnd(call, status);
            if (status == 0 || (name != nullptr && name[0] != '\0')) break;
        }
    } else {
        char chosen[sPSPluginEntry::kNameBytes] = {};
        const char* use = name;
        if (use == nullptr || use[0] == '\0') {
            status = DrvChoose(kPluginAcquire, kPluginSubAny, chosen, sizeof chosen);
            if (status != 0) return status;
            use = chosen;
            // The chosen name goes back to the caller, who can repeat the command without the
            // menu.
            if (name != nullptr && nameSize > 0) {
                rsutil::StrCopy(name, chosen, static_cast<std::size_t>(nameSize));
            }
        }
        sDrvCall call;
        status = DrvBeginByName(call, use, kPluginAcquire, kPluginSubAny);
        // Holding the control key asks for the module's about box. Status 24 then makes the caller
        // treat the load as cancelled.
        if (status == 0 && Drv().controlDown != nullptr && Drv().controlDown()) {
            auto about = std::make_unique<RsHostServices>();
            DrvFillHost(*about);
            DrvCallSelector(call, kRsSelectorAbout, about.get());
            status = 24;
        } else if (status == 0) {
            Drv().images[0] = image;
            status = DrvAcquire(call, bridge, wantImage != 0, intake);
        }
        status = DrvEnd(call, status);
    }
    if (status != 0) {
        bridge.Abort();
        return status;
    }
    width = bridge.width;
    height = bridge.height;
    // 16.16 to dots per inch: 0x12C0000 / 65536 = 300. Zero and negative values fall back to 72.
    hRes = bridge.hRes > 0 ? float(bridge.hRes) / 65536.0f : 72.0f;
    vRes = bridge.vRes > 0 ? float(bridge.vRes) / 65536.0f : 72.0f;
    bitsPerPixel = bridge.bitsPerPixel;
    if (width < 1 || height < 1) return 24;
    if (wantImage == 0) return 0;
    if (bridge.Current() != nullptr) return bridge.HandOver();
    // Every image went on as a file.
    return intake.sentOn > 0 ? 26 : 0;
}

long CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
    char* name, long nameSize, long method, sSaveImageParams* params) {
    if (params == nullptr || params->image == nullptr) return 1;
    const std::uint32_t kind = method == kSaveFormat ? kPluginFormat : kPluginExport;
    const std::uint32_t subtype = method == kSaveFormat ? kPluginSubSave : kPluginSubAny;
    char chosen[sPSPluginEntry::kNameBytes] = {};
    const char* use = name;
    if (use == nullptr || use[0] == '\0') {
        if (const long status = DrvChoose(kind, subtype, chosen, sizeof chosen);
            status != 0) {
            return status;
        }
        use = chosen;
        if (name != nullptr && nameSize > 0)
            rsutil::StrCopy(name, chosen, std::size_t(nameSize));
    }
    sDrvCall call;
    long status = DrvBeginByName(call, use, kind, subtype);
    // Image blocks are handed out as 8-bit RGB, so a module that does not support that mode is
    // turned away before its first selector.
    if (status == 0 && (call.entry->modes & kRsSupportsRGB) == 0) status = 2;
    if (status != 0) return DrvEnd(call, status);
    sDrvState& s = Drv();
    s.images[0] = params->image;
    long w = 0, h = 0;
    params->image->Size(w, h);

    RsImageBlock* im = nullptr;
    std::unique_ptr<RsExportRecord> exportRec;
    std::unique_ptr<RsFormatRecord> formatRec;
    void* record = nullptr;
    if (method == kSaveFormat) {
        formatRec = std::make_unique<RsFormatRecord>();
        std::memset(formatRec.get(), 0, sizeof *formatRec);
        DrvFillHost(formatRec->host);
        // No file is open during the options and estimate phases; the descriptor is set just
        // before the write phase.
        formatRec->dataFork = -1;
        formatRec->fileType = call.entry->writeType;
        formatRec->creator = LibraryTexts().signatureCode[0];
        im = &formatRec->image;
        record = formatRec.get();
    } else {
        exportRec = std::make_unique<RsExportRecord>();
        std::memset(exportRec.get(), 0, sizeof *exportRec);
        DrvFillHost(exportRec->host);
        im = &exportRec->image;
        record = exportRec.get();
    }
    im->imageMode = kRsModeRGB;
    im->width = static_cast<std::int32_t>(w);
    im->height = static_cast<std::int32_t>(h);
    im->depth = 8;
    const std::uint32_t maxChannels = call.entry->maxChannels;
    // A module that states no limit gets 3 planes and others at most 4, the fourth being alpha.
    // Format modules are set to 3 just below.
    im->planes = static_cast<std::int16_t>(
        maxChannels == 0 ? 3 : std::min<std::uint32_t>(maxChannels, 4));
    if (method == kSaveFormat) im->planes = 3;
    im->imageHRes = static_cast<std::int32_t>(params->hdpi > 0 ? params->hdpi * 65536.0f
                                                               : kDrvResolution);
    im->imageVRes = static_cast<std::int32_t>(params->vdpi > 0 ? params->vdpi * 65536.0f
                                                               : kDrvResolution);
    for (int i = 0; i < 256; ++i) {
        im->redLUT[i] = im->greenLUT[i] = im->blueLUT[i] = static_cast<std::uint8_t>(i);
    }

    // Declared outside the lambdas because the record points into it; it has to live as long as
    // the module may follow image.data.
    std::vector<std::uint8_t> block;
    // Continue calls while the module asks for pixels, each given the
    // planes of the rectangle it asked for.
    const auto deliverLoop = [&](std::int16_t selector) {
        long st = 0;
        // The module sets the next rectangle during each call and ends the loop by leaving an
        // empty one. If start already leaves it empty, no pixels are sent.
        while (st == 0 && im->theRect.bottom > im->theRect.top &&
               im->theRect.right > im->theRect.left) {
            long rowBytes = 0;
            st = DrvDeliver(params->image, im->theRect, im->loPlane, im->hiPlane, 1,
                            block, rowBytes);
            if (st != 0) break;
            im->data = block.data();
            im->rowBytes = static_cast<std::int32_t>(rowBytes);
            im->colBytes =
                static_cast<std::int16_t>(std::max(1, im->hiPlane - im->loPlane + 1));
            im->planeBytes = 1;
            st = DrvCallSelector(call, selector, record);
        }
        return st;
    };
    // One prepare, start, continue, finish phase from |first|.
    const auto phase = [&](std::int16_t first) {
        long st = DrvCallSelector(call, first, record);
        // Relies on the four selectors of a phase being consecutive numbers, in the order prepare,
        // start, continue, finish.
        if (st == 0) st = DrvCallSelector(call, std::int16_t(first + 1), record);
        if (st == 0) st = deliverLoop(std::int16_t(first + 2));
        // Finish runs even when an earlier step failed, so the module can release its memory; the
        // earlier error is still the one returned.
        const long finish = DrvCallSelector(call, std::int16_t(first + 3), record);
        return st != 0 ? st : finish;
    };

    if (method == kSaveExport) {
        status = DrvCallSelector(call, kRsExportPrepare, record);
        if (status == 0) status = DrvCallSelector(call, kRsExportStart, record);
        if (status == 0) status = deliverLoop(kRsExportContinue);
        const long finish = DrvCallSelector(call, kRsExportFinish, record);
        if (status == 0) status = finish;
        return DrvEnd(call, status);
    }

    // A format module writes a new file beside the target, which replaces
    // the target only when the whole save succeeded.
    if (params->file == nullptr || params->file->path[0] == '\0') return DrvEnd(call, 25);
    status = phase(kRsOptionsPrepare);
    if (status == 0) status = phase(kRsEstimatePrepare);
    const CFileSp target(params->file->path);
    const CFileSp temp = rsutil::MakeTemporarySpec(target);
    if (status == 0) {
        formatRec->dataFork =
            ::open(temp.Path(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (formatRec->dataFork < 0) status = kTalmoIOError;
    }
    if (status == 0) status = phase(kRsWritePrepare);
    // The close is checked because a write error can surface there, and a damaged file must not
    // replace the target. An earlier error is kept.
    if (formatRec->dataFork >= 0 && ::close(formatRec->dataFork) != 0 && status == 0) {
        status = kTalmoIOError;
    }
    if (status == 0) status = rsutil::RenameOver(temp, target);
    // Any failure, including a cancelled options phase, removes the temporary file and leaves the
    // target as it was.
    if (status != 0) CFile::Delete(temp);
    return DrvEnd(call, status);
}

long CRastrel_PSHost::PSHost_Filter_Name(char* name, long nameSize, CImageQ* source,
                                         CImageQ* target, float& hRes, float& vRes,
                                         long& bitsPerPixel, void** data) {
    if (source == nullptr) return 1;
    char chosen[sPSPluginEntry::kNameBytes] = {};
    const char* use = name;
    if (use == nullptr || use[0] == '\0') {
        if (const long st =
                DrvChoose(kPluginFilter, kPluginSubAny, chosen, sizeof chosen);
            st != 0) {
            return st;
        }
        use = chosen;
        if (name != nullptr && nameSize > 0)
            rsutil::StrCopy(name, chosen, std::size_t(nameSize));
    }
    sDrvCall call;
    long status = DrvBeginByName(call, use, kPluginFilter, kPluginSubAny);
    if (status != 0) return DrvEnd(call, status);
    sDrvState& s = Drv();
    sImageInfo bridge;
    bridge.setup = sImageInfo::kFilter;
    bridge.source = source;
    bridge.target = target;
    long w = 0, h = 0;
    source->Size(w, h);
    bridge.width = w;
    bridge.height = h;
    s.images[0] = source;
    s.images[1] = target;
    // A separate target is given the source's size first, because output blocks are written into
    // it by rectangle.
    if (target != nullptr) status = bridge.Allocate();
    // Without a target the filter works in place: output blocks change the source, and input
    // delivered later already shows them.
    CImageQ* out = target != nullptr ? target : source;

    auto rec = std::make_unique<RsFilterRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    DrvFillHost(rec->host);
    // Parameters from an earlier run are passed on only if their handle is still registered;
    // otherwise the module starts with none.
    if (data != nullptr && *data != nullptr && s.handles.count(*data) != 0)
        rec->parameters = *data;
    rec->width = static_cast<std::int32_t>(w);
    rec->height = static_cast<std::int32_t>(h);
    rec->planes = 3;
    rec->imageMode = kRsModeRGB;
    rec->filterRect = RsRect{0, 0, rec->height, rec->width};
    for (int i = 0; i < 4; ++i) {
        rec->background[i] = 255;
        rec->foreground[i] = 0;
    }
    rec->maxSpace = kDrvMaxData;
    rec->inputRate = 0x10000;
    rec->imageHRes = rec->imageVRes =
        hRes > 0 ? std::int32_t(hRes * 65536.0f) : kDrvResolution;
    const auto fixed = [](double v) {
        // Adding a half rounds to the nearest step for these positive values: 1.8 * 65536 + 0.5 =
        // 117965.3, stored as 117965.
        return static_cast<std::int32_t>(v * 65536.0 + 0.5);
    };
    rec->gamma = fixed(1.8);
    rec->redX = fixed(0.625);
    rec->redY = fixed(0.34);
    rec->greenX = fixed(0.28);
    rec->greenY = fixed(0.595);
    rec->blueX = fixed(0.155);
    rec->blueY = fixed(0.07);
    rec->whiteX = fixed(0.3127);
    rec->whiteY = fixed(0.329);
    rec->ambient = fixed(0.5);

    if (status == 0) status = DrvCallSelector(call, kRsFilterParameters, rec.get());
    if (status == 0) status = DrvCallSelector(call, kRsFilterPrepare, rec.get());
    if (status == 0) status = DrvCallSelector(call, kRsFilterStart, rec.get());
    std::vector<std::uint8_t> input, output;
    const auto empty = [](const RsRect& r) {
        return r.bottom <= r.top || r.right <= r.left;
    };
    // The module steers the loop through its three rectangles and ends it by emptying all of them.
    // One with just a mask rectangle still gets its continue call.
    while (status == 0 &&
           !(empty(rec->inRect) && empty(rec->outRect) && empty(rec->maskRect))) {
        // The 16.16 rate is rounded to whole pixels: 0x18000, or 1.5, becomes 2. The lower limit
        // of 1 keeps a zero rate from reading the same pixel over and over.
        const int rate = std::max(1, (rec->inputRate + 0x8000) >> 16);
        long inRow = 0;
        status = DrvDeliver(source, rec->inRect, rec->inLoPlane, rec->inHiPlane, rate,
                            input, inRow);
        if (status != 0) break;
        rec->inData = input.data();
        rec->inRowBytes = static_cast<std::int32_t>(inRow);
        // Kept aside because the continue call replaces the record's rectangles with those of the
        // next block, while the bytes in |output| still belong to this one.
        const RsRect outRect = rec->outRect;
        const int outLo = rec->outLoPlane, outHi = rec->outHiPlane;
        long outRow = 0;
        // The output block starts as the current pixels.
        status = DrvDeliver(out, outRect, outLo, outHi, 1, output, outRow);
        if (status != 0) break;
        rec->outData = output.data();
        rec->outRowBytes = static_cast<std::int32_t>(outRow);
        status = DrvCallSelector(call, kRsFilterContinue, rec.get());
        if (status != 0) break;
        if (!empty(outRect)) {
            bridge.mode = kRsModeRGB;
            bridge.depth = 8;
            bridge.data = output.data();
            bridge.rect = outRect;
            bridge.loPlane = outLo;
            bridge.hiPlane = outHi;
            bridge.colBytes = std::max(1, outHi - outLo + 1);
            bridge.rowBytes = outRow;
            bridge.planeBytes = 1;
            bridge.planeList = nullptr;
            status = bridge.Transfer();
        }
        if (DrvAbort() != 0) status = 24;
    }
    // Reached after a cancel or an error too, since the module may hold memory since its first
    // selectors.
    const long finish = DrvCallSelector(call, kRsFilterFinish, rec.get());
    if (status == 0) status = finish;
    // With |data| the handle now belongs to the caller, who later passes it in again or gives it
    // to FreeFilterData. Without it nobody could reach the handle, so it is disposed of here.
    if (data != nullptr) {
        *data = rec->parameters;
    } else if (rec->parameters != nullptr) {
        DrvHandleDispose(rec->parameters);
    }
    hRes = vRes = float(rec->imageHRes) / 65536.0f;
    bitsPerPixel = 24;
    return DrvEnd(call, status);
}

namespace {

// What a link's acquisition carries to the callbacks.
struct sDrvLinkAcquire {
    CImageQ* image = nullptr;
    AcquireFileProc proc = nullptr;
    void* data = nullptr;
};

long DrvLinkFile(FSSpec* file, void* data) {
    const auto* a = static_cast<sDrvLinkAcquire*>(data);
    // Without a procedure the file is accepted silently, and the series goes on.
    if (a->proc == nullptr || file == nullptr) return 0;
    return a->proc(rsutil::FileSpFromSpec(*file), a->data);
}

long DrvLinkLoad(sDrvLinkAcquire& a, char* name, long size, long mode) {
    long w = 0, h = 0, bits = 0, type = 0;
    float hr = 0, vr = 0;
    // The address of |a| may be passed because the callback runs inside this call.
    return CRastrel_PSHost::LoadPSPluginImageInto_AppImage(name, size, a.image, w, h, hr,
                                                           vr, bits, type, nullptr, mode,
                                                           1, 1, &DrvLinkFile, &a);
}

// The scanner's commands of the acquire menu.
long DrvChooseScanner(std::intptr_t) {
    // Choosing a source delivers no image, so neither answer is 0.
    return ChooseScannerSource() == 0 ? 25 : 26;
}
long DrvScan(std::intptr_t user) {
    char none[4] = "";
    return DrvLinkLoad(*reinterpret_cast<sDrvLinkAcquire*>(user), none, sizeof none,
                       CRastrel_PSHost::kLoadScanner);
}

}  // namespace

long ReadThroughFormatModules(const CFileSp& file, CImageQ* image, long& width,
                              long& height, float& hRes, float& vRes, long& bitsPerPixel,
                              std::uint32_t& type) {
    // Without a format module for the extension the file stays unsupported.
    std::uint32_t claimed = 0;
    // Type 0 matches no module, so the extension decides alone. Asking first separates "no module
    // for this" from a module that tried and failed.
    if (CRastrel_PSHost::FindFormatReader(0,
                                          CRastrel_PSHost::ModuleExtensionCode(
                                              rsutil::ExtensionOf(file.Path()).c_str()),
                                          claimed, nullptr, 0) != 0) {
        return 2;
    }
    FSSpec location;
    if (rsutil::SpecFromFileSp(file, location) != 0) return 19;
    // An empty name makes the loader try each module that takes the extension.
    char none[4] = "";
    long fileType = 0;
    const long status = CRastrel_PSHost::LoadPSPluginImageInto_AppImage(
        none, sizeof none, image, width, height, hRes, vRes, bitsPerPixel, fileType,
        &location, CRastrel_PSHost::kLoadFormat, 1, 1, nullptr, nullptr);
    type = static_cast<std::uint32_t>(fileType);
    return status;
}

long SaveThroughFormatModules(sSaveImageParams* params) {
    if (params == nullptr || params->file == nullptr) return 2;
    CRastrel_PSHost::LoadPluginCache();
    sPluginTableHandle h;
    if (CRastrel_PSHost::LockPluginTable(h) != 0) return 2;
    const std::uint32_t ext = CRastrel_PSHost::ModuleExtensionCode(
        params->extension[0] != '\0' ? params->extension
                                     : rsutil::ExtensionOf(params->file->path).c_str());
    char name[sPSPluginEntry::kNameBytes] = {};
    // The first usable entry wins, in table order. A type of 0 or an empty extension matches
    // nothing, so entries without a code are not picked by accident.
    for (long i = 0; i < h.count && name[0] == '\0'; ++i) {
        const sPSPluginEntry& e = h.entries[i];
        if (e.valid == 0 || e.kind != kPluginFormat || e.writingOn == 0) continue;
        if ((params->type != 0 && e.writeType == params->type) ||
            (ext != 0 && e.writeExtension == ext)) {
            // The name is copied because the entry must not be used after the unlock below; the
            // save looks it up and locks the table itself.
            rsutil::StrCopy(name, e.name, sizeof name);
        }
    }
    CRastrel_PSHost::UnlockPluginTable();
    if (name[0] == '\0') return 2;
    return CRastrel_PSHost::Save_AppImage_via_PSExportOrFormatSavePlugIn(
        name, sizeof name, CRastrel_PSHost::kSaveFormat, params);
}

long AcquireForLink(bool scannerMenu, CImageQ* image, AcquireFileProc proc, void* data) {
    // The menu items carry this local's address as a number for DrvScan, so it has to outlive the
    // menu call.
    sDrvLinkAcquire a{image, proc, data};
    char name[sPSPluginEntry::kNameBytes] = {};
    if (scannerMenu) {
        sPopupMenuSpec description;
        CRastrel_PSHostPopup::Construct_PopupMenuSpec(&description);
        static char chooseText[64], scanText[64];
        ReadLibraryText(chooseText, 188, 1, sizeof chooseText, "Select scanner");
        ReadLibraryText(scanText, 188, 2, sizeof scanText, "Scan");
        const auto user = reinterpret_cast<std::intptr_t>(&a);
        description.items[0] =
            sPopupMenuItem{kPopupCommand,
                           reinterpret_cast<std::intptr_t>(chooseText),
                           reinterpret_cast<std::intptr_t>(&DrvChooseScanner),
                           user,
                           1,
                           -1,
                           -1};
        description.items[1] = sPopupMenuItem{kPopupCommand,
                                              reinterpret_cast<std::intptr_t>(scanText),
                                              reinterpret_cast<std::intptr_t>(&DrvScan),
                                              user,
                                              1,
                                              -1,
                                              -1};
        description.items[2] = sPopupMenuItem{kPopupSoftSeparator, 0, 0, 0, 0, -1, -1};
        description.items[3] = sPopupMenuItem{
            kPopupNamesInline, std::intptr_t(kPluginAcquire), 0, 0, 0, -1, -1};
        description.items[4] = sPopupMenuItem{kPopupEnd, 0, 0, 0, 0, -1, -1};
        std::uint32_t kind = 0, subtype = 0;
        const long status = CRastrel_PSHostPopup::GetPSPluginChoice(
            &description, name, sizeof name, kind, subtype);
        if (status == 26) return 25;
        // A module choice sets |kind|. If it did not, a scanner command has already done the work
        // and its status is the result.
        if (kind != kPluginAcquire) return status;  // a command ran
    }
    // Without the scanner menu the name is still empty, which makes the loader show its own
    // chooser of acquire modules.
    return DrvLinkLoad(a, name, sizeof name, CRastrel_PSHost::kLoadAcquire);
}

void CRastrel_PSHost::FreeFilterData(void** data) {
    if (data == nullptr) return;
    // A handle already disposed of is ignored, and clearing the caller's pointer keeps it from
    // being passed to the next filter run.
    DrvHandleDispose(*data);
    *data = nullptr;
}

namespace {

void DrvSwitch(sPSPluginEntry& e, bool writing, bool on) {
    if (writing) {
        // Switching on restores the module's ability, not a plain 1, so a module that cannot write
        // remains off.
        e.writingOn = on ? e.canWrite : 0;
    } else {
        e.readingOn = on ? e.canRead : 0;
    }
}

}  // namespace

// --- the format table's questions
// ----------------------------------------------------------

long CRastrel_PSHost::FindFormatReader(std::uint32_t type, std::uint32_t extension,
                                       std::uint32_t& foundType, char* name, long size) {
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return 1;
    const std::uint32_t ext = rsutil::LowerCode(extension);
    long result = 1;
    // Stops at the first match, so table order settles which of two modules for one extension is
    // reported.
    for (long i = 0; i < h.count && result != 0; ++i) {
        const sPSPluginEntry& e = h.entries[i];
        if (e.valid == 0 || e.kind != kPluginFormat || e.readingOn == 0) continue;
        const bool byType =
            type != 0 && std::find(e.readTypes, e.readTypes + e.readTypeCount, type) !=
                             e.readTypes + e.readTypeCount;
        const bool byExt =
            ext != 0 &&
            std::find(e.readExtensions, e.readExtensions + e.readExtensionCount, ext) !=
                e.readExtensions + e.readExtensionCount;
        if (!byType && !byExt) continue;
        // The module's first type stands for the whole module, even if another of its types
        // matched. Without types the lowered extension is used.
        foundType = e.readTypeCount > 0 ? e.readTypes[0] : ext;
        if (name != nullptr && size > 0) rsutil::StrCopy(name, e.name, std::size_t(size));
        result = 0;
    }
    UnlockPluginTable();
    return result;
}

long CRastrel_PSHost::SwitchFormatModule(bool writing, bool on, std::uint32_t type,
                                         std::uint32_t extension, const char* name) {
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return 1;
    long result = 1;
    const std::uint32_t ext = rsutil::LowerCode(extension);
    for (long i = 0; i < h.count; ++i) {
        sPSPluginEntry& e = h.entries[i];
        if (e.kind != kPluginFormat) continue;
        // The name must agree in length as well as in letters, case aside.
        const bool named = name != nullptr && name[0] != '\0' &&
                           rsutil::StrCompareNoCase(e.name, name) == 0 &&
                           rsutil::StrLen(e.name) == rsutil::StrLen(name);
        const bool typed =
            type != 0 && (writing ? e.writeType == type
                                  : std::find(e.readTypes, e.readTypes + e.readTypeCount,
                                              type) != e.readTypes + e.readTypeCount);
        const bool extended =
            ext != 0 &&
            (writing
                 ? e.writeExtension == ext
                 : std::find(e.readExtensions, e.readExtensions + e.readExtensionCount,
                             ext) != e.readExtensions + e.readExtensionCount);
        // One matching criterion suffices, and the loop goes on after a match, so all modules
        // sharing an extension are switched together.
        if (!named && !typed && !extended) continue;
        DrvSwitch(e, writing, on);
        result = 0;
    }
    UnlockPluginTable();
    return result;
}

long CRastrel_PSHost::SwitchAllFormatModules(bool writing, bool on) {
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return 1;
    // Remains 1 when the table has no format module, so the caller can tell that nothing was
    // switched.
    long result = 1;
    for (long i = 0; i < h.count; ++i) {
        if (h.entries[i].kind != kPluginFormat) continue;
        DrvSwitch(h.entries[i], writing, on);
        result = 0;
    }
    UnlockPluginTable();
    return result;
}

std::vector<std::uint32_t> CRastrel_PSHost::FormatModuleExtensions(bool writing) {
    std::vector<std::uint32_t> out;
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return out;
    const auto add = [&](std::uint32_t code) {
        // Several modules may take the same extension; each code is listed once, in the order
        // first met.
        if (code != 0 && std::find(out.begin(), out.end(), code) == out.end()) {
            out.push_back(code);
        }
    };
    for (long i = 0; i < h.count; ++i) {
        const sPSPluginEntry& e = h.entries[i];
        if (e.valid == 0 || e.kind != kPluginFormat) continue;
        if (writing && e.writingOn != 0) add(e.writeExtension);
        if (!writing && e.readingOn != 0) {
            for (std::uint32_t k = 0; k < e.readExtensionCount; ++k)
                add(e.readExtensions[k]);
        }
    }
    UnlockPluginTable();
    return out;
}

std::vector<std::pair<std::string, std::string>> CRastrel_PSHost::FormatModuleFilters(
    bool writing) {
    std::vector<std::pair<std::string, std::string>> out;
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return out;
    const auto add = [&](const char* name, std::uint32_t code) {
        if (code == 0) return;
        char text[5];
        rsutil::CodeToText(code, text);
        std::string ext = std::string(".") + text;
        // Codes are padded to four characters, so "jpg " gives ".jpg". A code of blanks shrinks to
        // the dot and is left out.
        while (ext.size() > 1 && (ext.back() == ' ' || ext.back() == '\0'))
            ext.pop_back();
        if (ext.size() > 1) out.emplace_back(name, ext);
    };
    for (long i = 0; i < h.count; ++i) {
        const sPSPluginEntry& e = h.entries[i];
        if (e.valid == 0 || e.kind != kPluginFormat) continue;
        if (writing && e.writingOn != 0) add(e.name, e.writeExtension);
        if (!writing && e.readingOn != 0) {
            for (std::uint32_t k = 0; k < e.readExtensionCount; ++k) {
                add(e.name, e.readExtensions[k]);
            }
        }
    }
    UnlockPluginTable();
    return out;
}

std::uint32_t CRastrel_PSHost::ModuleExtensionCode(const char* text) {
    if (text == nullptr) return 0;
    // The leading "x" makes a file name of the text, so that "jpg" and ".jpg" run through the same
    // extraction and yield the same code.
    return DrvExtensionCode(std::string("x") + (text[0] == '.' ? "" : ".") + text);
}

std::uint32_t CRastrel_PSHost::ModuleExtensionCodeFromTable(std::uint32_t code) {
    // Codes that start with a dot hold just three letters. ".jpg" loses its dot here and becomes
    // "jpg ", the form the plug-in table is compared with.
    if ((code >> 24) != '.') return rsutil::LowerCode(code);
    char text[5] = {};
    for (int i = 0; i < 3; ++i) text[i] = static_cast<char>(code >> (16 - 8 * i));
    return ModuleExtensionCode(text);
}

std::uint32_t CRastrel_PSHost::WriteTypeForExtension(std::uint32_t extension) {
    LoadPluginCache();
    sPluginTableHandle h;
    if (LockPluginTable(h) != 0) return extension;
    const std::uint32_t ext = rsutil::LowerCode(extension);
    std::uint32_t type = extension;
    for (long i = 0; i < h.count; ++i) {
        const sPSPluginEntry& e = h.entries[i];
        // Looks at the ability to write, not at the switch, so a module turned off for writing
        // still names its type.
        if (e.valid == 0 || e.kind != kPluginFormat || e.canWrite == 0 ||
            e.writeExtension != ext) {
            continue;
        }
        // Falls back step by step: the write type, then the first read type, then the extension as
        // it was given.
        type = e.writeType != 0 ? e.writeType
                                : (e.readTypeCount > 0 ? e.readTypes[0] : extension);
        break;
    }
    UnlockPluginTable();
    return type;
}
