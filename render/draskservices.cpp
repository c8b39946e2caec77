// Window, input and utility services of the engine's platform layer.
#include "render/draskservices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/win32/win32system.h"
#include "render/draskmemory.h"
#include "render/drasktask.h"

namespace {

// Swaps reversed edges so that left <= right and top <= bottom. Converting corners through a
// mirrored window can leave them reversed.
void Order(win32::RECT* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Right and bottom edges are exclusive, so 10 to 30 is 20 wide. A reversed rectangle gives a
// negative result.
std::int32_t Width(const win32::RECT& r) {
    return r.right - r.left;
}
std::int32_t Height(const win32::RECT& r) {
    return r.bottom - r.top;
}

// Cuts |r| to |bounds| and the other rectangle |o| in proportion (the same
// offsets when both have the same size, else scaled and truncated). False
// when nothing is left.
bool ClipPair(win32::RECT* r, const win32::RECT& bounds, win32::RECT* o) {
    // The sizes are taken before any edge moves, and in 64 bits so that the product in scale
    // cannot overflow: 50000 * 50000 already exceeds a signed 32-bit value.
    const std::int64_t rw = Width(*r), rh = Height(*r), ow = Width(*o), oh = Height(*o);
    // Refusing empty and reversed rectangles here also keeps the divisor in scale above zero.
    if (rw <= 0 || rh <= 0 || ow <= 0 || oh <= 0) return false;
    // The maximum with 0 means bounds that reach beyond the rectangle never enlarge it.
    const std::int64_t cutLeft = std::max<std::int64_t>(bounds.left - r->left, 0);
    const std::int64_t cutTop = std::max<std::int64_t>(bounds.top - r->top, 0);
    const std::int64_t cutRight = std::max<std::int64_t>(r->right - bounds.right, 0);
    const std::int64_t cutBottom = std::max<std::int64_t>(r->bottom - bounds.bottom, 0);
    // This exit comes before either rectangle is changed, so a caller that gets false here still
    // has its original values.
    if (cutLeft + cutRight >= rw || cutTop + cutBottom >= rh) return false;
    // Cutting 25 from a width of 100 takes 25 * 30 / 100 = 7 from a partner 30 wide.
    auto scale = [](std::int64_t cut, std::int64_t to, std::int64_t from) {
        return to == from ? cut : cut * to / from;
    };
    r->left += std::int32_t(cutLeft), r->right -= std::int32_t(cutRight);
    r->top += std::int32_t(cutTop), r->bottom -= std::int32_t(cutBottom);
    o->left += std::int32_t(scale(cutLeft, ow, rw));
    o->right -= std::int32_t(scale(cutRight, ow, rw));
    o->top += std::int32_t(scale(cutTop, oh, rh));
    o->bottom -= std::int32_t(scale(cutBottom, oh, rh));
    return Width(*o) > 0 && Height(*o) > 0;
}

// The search ignores the owner: if two owners registered the same identifier, the entry nearer the
// front of the table answers. Unused entries have both fields 0, so identifier 0 matches only an
// entry with an owner.
TDraskGlobalState::PathEntry* FindPath(std::uint32_t identifier) {
    TDraskGlobalState* state = DraskGetGlobalState();
    if (!state) return nullptr;
    for (auto& entry : state->paths)
        if (entry.identifier == identifier && (entry.owner || entry.identifier))
            return &entry;
    return nullptr;
}

// Null without a task context or for an index past the table, so the slot functions need only one
// check for both.
TDraskTaskContext::ValueSlot* Slot(std::uint32_t slot) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context || slot >= kDraskValueSlots) return nullptr;
    return &context->valueSlots[slot];
}

// Indexed by event code, so the order is the mapping: code 5 is eDetachPermission and code 21 is
// ePaint. An insertion shifts each name after it.
constexpr const char* kEventNames[] = {"eOSMessage", "eCustom",       "eSpyBefore",
                                       "eSpyAfter",  "eAttach",       "eDetachPermission",
                                       "eDetach",    "eActivate",     "eDeactivate",
                                       "eSize",      "eMaximize",     "eMinimize",
                                       "eRestore",   "eMouseDown0",   "eMouseDown1",
                                       "eMouseUp0",  "eMouseUp1",     "eMouseMove",
                                       "eKeyDown",   "eKeyCharacter", "eKeyUp",
                                       "ePaint",     "eIdle",         "eDialogItem",
                                       "eDragDrop",  "ePurge",        "eDebugCode"};

}  // namespace

void DraskCopyRect(win32::RECT* destination, const win32::RECT* source) {
    *destination = *source;
}

void DraskCopyPoint(win32::POINT* destination, const win32::POINT* source) {
    *destination = *source;
}

bool DraskStretchBlit(win32::HDC destination, win32::HDC source, const win32::RECT* d,
                      const win32::RECT* s) {
    // GDI takes a position and a size, not two corners, so the rectangles are converted by Width
    // and Height below.
    if (!d || !s) return false;
    return win32::StretchBlt(destination, d->left, d->top, Width(*d), Height(*d), source,
                             s->left, s->top, Width(*s), Height(*s), win32::SRCCOPY);
}

// Clips the destination to the visible bounds and the source to the buffer, each cut being carried
// over to the other rectangle, then describes the pixels in a bitmap header and lets GDI stretch
// them.
bool DraskBlitPixelBuffer(win32::HDC dc, const TPixelBufferInfo* buffer,
                          const win32::RECT* destinationRect,
                          const win32::RECT* sourceRect,
                          const win32::RECT* destinationBounds) {
    if (!buffer || !dc || !destinationRect || !sourceRect) return false;
    // Clipping works on copies, so the caller's rectangles keep their values.
    win32::RECT d = *destinationRect, s = *sourceRect, bounds;
    if (destinationBounds) {
        bounds = *destinationBounds;
    } else if (!win32::GetClipBox(dc, &bounds)) {
        return false;
    }
    const win32::RECT source{0, 0, std::int32_t(buffer->width),
                             std::int32_t(buffer->height)};
    // The first clip trims d and scales the cut onto s, the second does the reverse against the
    // buffer's edges. A picture that is wholly clipped away counts as success, since there is
    // nothing to draw.
    if (!ClipPair(&d, bounds, &s) || !ClipPair(&s, source, &d)) return true;
    // Below 8 bits the division by bitsPerPixel / 8 further down would be a division by zero.
    if (buffer->bitsPerPixel < 8) return false;

    // A header for the buffer's rows, with masks for the 16-bit layouts.
    struct {
        win32::BITMAPINFOHEADER header;
        // Room for 256 palette entries of 4 bytes, directly behind the header where GDI looks for
        // them. The 16-bit layouts use only the first 12 bytes, for three masks.
        std::uint8_t tail[256 * 4];
    } info{};
    win32::BITMAPINFOHEADER& h = info.header;
    // The width comes from the row length, so padding pixels count as part of the row: 1024 bytes
    // at 16 bits give 512 pixels even if fewer are used. The source rectangle was already limited
    // to the real width.
    h.biWidth = std::int32_t(buffer->rowBytes / (buffer->bitsPerPixel / 8));
    // A negative height tells GDI that the first row in memory is the top one.
    h.biHeight =
        buffer->topDown ? -std::int32_t(buffer->height) : std::int32_t(buffer->height);
    h.biPlanes = 1;
    h.biBitCount = std::uint16_t(buffer->bitsPerPixel);
    if (buffer->formatCode >= kDraskFormat555 && buffer->formatCode <= kDraskFormat565) {
        static constexpr std::uint32_t kBits[4][3] = {
            {5, 5, 5}, {6, 5, 5}, {5, 5, 6}, {5, 6, 5}};
        // The table is indexed by distance from kDraskFormat555, so its rows must follow the order
        // of the format codes.
        const auto& b = kBits[buffer->formatCode - kDraskFormat555];
        const TDraskChannelLayout layout = DraskMakeChannelLayout(b[0], b[1], b[2]);
        const std::uint32_t masks[3] = {layout.redMask, layout.greenMask,
                                        layout.blueMask};
        h.biCompression = win32::BI_BITFIELDS;
        std::memcpy(info.tail, masks, sizeof masks);
    } else if (buffer->bitsPerPixel == 8) {
        // An 8-bit pixel is shown as a grey level: index 200 becomes red, green and blue 200.
        for (std::uint32_t i = 0; i < 256; ++i) {
            const win32::RGBQUAD grey{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i),
                                      0};
            std::memcpy(info.tail + 4 * i, &grey, 4);
        }
    }
    const int rows = win32::StretchDIBits(
        dc, d.left, d.top, Width(d), Height(d), s.left,
        std::int32_t(buffer->height) - s.bottom, Width(s), Height(s), buffer->base,
        reinterpret_cast<const win32::BITMAPINFO*>(&info), win32::DIB_RGB_COLORS,
        win32::SRCCOPY);
    // StretchDIBits returns the number of rows copied, so both 0 and GDI_ERROR mean that nothing
    // was drawn.
    return rows != 0 && rows != win32::GDI_ERROR;
}

void DraskClientRectToScreen(win32::HWND window, win32::RECT* rect) {
    if (!window || !rect) return;
    win32::POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    win32::ClientToScreen(window, &a);
    win32::ClientToScreen(window, &b);
    *rect = {a.x, a.y, b.x, b.y};
    // Each corner was converted on its own, so the edges may have changed sides.
    Order(rect);
}

// Both forms answer in client coordinates. The client area itself starts at 0, 0, while the whole
// window usually starts at negative values because its frame lies outside.
bool DraskGetWindowArea(win32::HWND window, bool wholeWindow, win32::RECT* rect) {
    if (!window || !rect) return false;
    if (!wholeWindow) return win32::GetClientRect(window, rect);
    win32::RECT r;
    if (!win32::GetWindowRect(window, &r)) return false;
    win32::POINT a{r.left, r.top}, b{r.right, r.bottom};
    win32::ScreenToClient(window, &a);
    win32::ScreenToClient(window, &b);
    *rect = {a.x, a.y, b.x, b.y};
    Order(rect);
    return true;
}

void DraskHideCursor() {
    TDraskGlobalState* state = DraskGetGlobalState();
    // ShowCursor keeps a display count, so a second hide would need a second show. The state, 0
    // for shown and -1 for hidden, lets one call through for each change.
    if (!state || state->cursorState != 0) return;
    state->cursorState = -1;
    win32::ShowCursor(false);
}

void DraskShowCursor() {
    TDraskGlobalState* state = DraskGetGlobalState();
    if (!state || state->cursorState == 0) return;
    state->cursorState = 0;
    win32::ShowCursor(true);
}

std::uint32_t DraskKeyDown(int virtualKey) {
    // The top bit says the key is down now. The other bits are masked off, so an earlier press
    // does not count.
    return (static_cast<std::uint16_t>(win32::GetAsyncKeyState(virtualKey)) & 0x8000u)
               ? 1u
               : 0u;
}
std::uint32_t DraskShiftDown() {
    return DraskKeyDown(win32::VK_SHIFT);
}
std::uint32_t DraskAltDown() {
    return DraskKeyDown(win32::VK_MENU);
}
std::uint32_t DraskControlDown() {
    return DraskKeyDown(win32::VK_CONTROL);
}

bool DraskRegisterPath(std::uintptr_t owner, std::uint32_t identifier, const char* path) {
    TDraskGlobalState* state = DraskGetGlobalState();
    if (!state || owner == 0 || !path) return false;
    const std::size_t length = std::strlen(path);
    // The buffer also holds a marker byte and the terminator, so the longest accepted path is two
    // bytes shorter than the buffer.
    if (length >= kDraskPathBufferBytes - 1) return false;
    TDraskGlobalState::PathEntry* free = nullptr;
    // The scan goes on after a free entry is found, because the same owner and identifier may
    // still appear further back.
    for (auto& entry : state->paths) {
        if (entry.owner == owner && entry.identifier == identifier) return false;
        if (!free && entry.owner == 0 && entry.identifier == 0) free = &entry;
    }
    if (!free) return false;
    // The table entry is filled in only after this succeeds, so a failed allocation leaves the
    // registry unchanged.
    auto* buffer = static_cast<std::uint8_t*>(DraskAllocate(kDraskPathBufferBytes, 1));
    if (!buffer) return false;
    // DraskPathOf returns a path only when this marker is present; the text starts one byte later.
    buffer[0] = 1;
    std::memcpy(buffer + 1, path, length + 1);
    *free = {owner, identifier, buffer};
    return true;
}

bool DraskRegisterProgramPath(std::uintptr_t owner) {
    char path[kDraskPathBufferBytes];
    // A name that fills the buffer up to its terminator is too long for DraskRegisterPath, which
    // then refuses it.
    if (win32::GetModuleFileName(path, sizeof path) == 0) return false;
    return DraskRegisterPath(owner, kDraskProgramPathId, path);
}

bool DraskRemovePath(std::uint32_t identifier) {
    TDraskGlobalState* state = DraskGetGlobalState();
    TDraskGlobalState::PathEntry* entry = FindPath(identifier);
    // A found entry also proves that state is not null, which the table arithmetic below relies
    // on.
    if (!entry) return false;
    if (entry->path) {
        DraskZeroMemory(entry->path, kDraskPathBufferBytes);
        DraskFree(entry->path);
    }
    TDraskGlobalState::PathEntry* end = state->paths + kDraskPathEntries;
    // Later entries move down one place to close the gap, so a pointer to an entry does not
    // survive a removal. In a full table the last entry would then exist twice and share one
    // buffer, hence the reset that follows.
    std::move(entry + 1, end, entry);
    end[-1] = TDraskGlobalState::PathEntry{};
    return true;
}

// 0 can only mean an unknown identifier, because registration refuses owner 0.
std::uintptr_t DraskPathOwner(std::uint32_t identifier) {
    const TDraskGlobalState::PathEntry* entry = FindPath(identifier);
    return entry ? entry->owner : 0;
}

// The result points into the registry's own buffer and is valid only until that path is removed.
const char* DraskPathOf(std::uint32_t identifier) {
    const TDraskGlobalState::PathEntry* entry = FindPath(identifier);
    if (!entry || !entry->path || entry->path[0] != 1) return nullptr;
    return reinterpret_cast<const char*>(entry->path + 1);
}

// Finds the lowest unused identifier from 25100 to 29999, or 0 when none is left. Nothing is
// reserved: a second call gives the same number until it is registered.
std::uint32_t DraskFreePathIdentifier() {
    for (std::uint32_t id = 25100; id < 30000; ++id)
        if (!FindPath(id)) return id;
    return 0;
}

bool DraskPathRegistryEmpty() {
    const TDraskGlobalState* state = DraskGetGlobalState();
    if (!state) return true;
    return std::none_of(std::begin(state->paths), std::end(state->paths),
                        [](const auto& e) { return e.owner || e.identifier; });
}

bool DraskClaimSlot(std::uint32_t slot) {
    TDraskTaskContext::ValueSlot* s = Slot(slot);
    // A slot already in use is refused, so a claim cannot wipe a value someone else stored.
    if (!s || s->inUse) return false;
    s->inUse = 1;
    s->value = 0;
    return true;
}

bool DraskReleaseSlot(std::uint32_t slot) {
    TDraskTaskContext::ValueSlot* s = Slot(slot);
    if (!s || !s->inUse) return false;
    *s = TDraskTaskContext::ValueSlot{};
    return true;
}

bool DraskSetSlotValue(std::uint32_t slot, std::uintptr_t value) {
    TDraskTaskContext::ValueSlot* s = Slot(slot);
    if (!s || !s->inUse) return false;
    s->value = value;
    return true;
}

// 0 is returned for an unclaimed slot as well as for a stored 0, so the two cannot be told apart
// here.
std::uintptr_t DraskGetSlotValue(std::uint32_t slot) {
    const TDraskTaskContext::ValueSlot* s = Slot(slot);
    return s && s->inUse ? s->value : 0;
}

std::uint32_t DraskSlotsInUse() {
    const TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return 0;
    return std::uint32_t(std::count_if(std::begin(context->valueSlots),
                                       std::end(context->valueSlots),
                                       [](const auto& s) { return s.inUse != 0; }));
}

bool DraskEventName(std::uint32_t event, char* buffer, std::size_t size) {
    // The longest name, eDetachPermission, needs 18 bytes with its terminator, so 20 is enough for
    // the unchecked copy below. A longer name would need a larger minimum.
    if (!buffer || size < 20) return false;
    // An unknown code also returns true but leaves the buffer untouched, so the caller should put
    // something in it first.
    if (event >= std::size(kEventNames)) return true;
    std::strcpy(buffer, kEventNames[event]);
    return true;
}

bool DraskNotify(std::uintptr_t first, std::uintptr_t second) {
    TDraskGlobalState* state = DraskGetGlobalState();
    if (!state || !state->notifyCallback || state->notifyBusy) return false;
    // While the flag is set, a DraskNotify made from inside the callback returns false instead of
    // recursing.
    state->notifyBusy = 1;
    state->notifyCallback(first, second);
    state->notifyBusy = 0;
    return true;
}

bool DraskSetNotifyCallback(void (*notify)(std::uintptr_t, std::uintptr_t)) {
    TDraskGlobalState* state = DraskGetGlobalState();
    if (!state) return false;
    state->notifyCallback = notify;
    return true;
}

bool DraskSetTaskCallback(bool (*task)()) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return false;
    context->taskCallback = task;
    return true;
}

// False may be the callback's own answer, or mean that none is set or that it is already running.
bool DraskCallTaskCallback() {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context || !context->taskCallback || context->taskCallbackBusy) return false;
    context->taskCallbackBusy = 1;
    // The answer is held back until the busy flag is cleared, or later calls would be refused.
    const bool result = context->taskCallback();
    context->taskCallbackBusy = 0;
    return result;
}

std::uint32_t DraskOsKind() {
    const TDraskGlobalState* state = DraskGetGlobalState();
    return state ? state->osKind : 0;
}

std::uint32_t DraskProcessorCount() {
    const TDraskGlobalState* state = DraskGetGlobalState();
    return state ? state->processorCount : 0;
}

std::uint32_t DraskMilliseconds() {
    // The count wraps to 0 after about 49.7 days, so compare times by unsigned subtraction.
    return win32::timeGetTime();
}
void DraskSleep(std::uint32_t milliseconds) {
    win32::Sleep(milliseconds);
}

// Rounds down: 10 goes to 5, 2 and 1, which is 3 halvings. Both 0 and 1 give 0.
std::uint32_t DraskLog2(std::uint32_t value) {
    std::uint32_t halvings = 0;
    while (value >= 2) value >>= 1, ++halvings;
    return halvings;
}

float DraskInverseSqrt(float x) {
    // Written as a negated comparison so that NaN is caught together with zero and negative
    // values.
    if (!(x > 0.0f) || std::isinf(x)) return 0.0f;
    // Seed: halve the exponent, so the seed is within a factor of sqrt 2.
    int exponent;
    std::frexp(double(x), &exponent);
    // The exponent must be even to be halved exactly. For x = 10, frexp gives 0.625 and 4, so the
    // seed is 2^-2 = 0.25.
    if (exponent & 1) exponent -= 1;
    double y = std::ldexp(1.0, -exponent / 2);
    const double v = x;
    // One Halley step (cubic), then two Newton steps (quadratic).
    const double t = v * y * y;
    // For x = 10, t is 0.625 and the seed 0.25 becomes about 0.3152; the next step gives about
    // 0.3162. The seed keeps t between 0.5 and 2, so this step leaves an error of about one
    // percent.
    y = y * (3.0 + t) / (1.0 + 3.0 * t);
    y = 0.5 * y * (3.0 - v * y * y);
    y = 0.5 * y * (3.0 - v * y * y);
    return static_cast<float>(y);
}

float DraskSqrt(float x) {
    // Negative values, NaN and anything up to 1e-30 give 0.
    if (!(x > 1e-30f)) return 0.0f;
    // Uses x / sqrt(x) = sqrt(x): for 16 the inverse root is 0.25, and 16 * 0.25 = 4.
    return static_cast<float>(double(x) * DraskInverseSqrt(x));
}
