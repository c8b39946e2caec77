// The window, input and utility services of the engine's platform layer:
// presenting pixels and rectangles, the cursor and key states, the path
// registry, per-task value slots, the event vocabulary, the notify and
// task callbacks and a few numeric helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32gdi.h"
#include "render/pixelbufferinfo.h"

// Rectangles and points.
void DraskCopyRect(win32::RECT* destination, const win32::RECT* source);
void DraskCopyPoint(win32::POINT* destination, const win32::POINT* source);

// StretchBlt with the copy operation; true on success.
bool DraskStretchBlit(win32::HDC destination, win32::HDC source,
                      const win32::RECT* destinationRect, const win32::RECT* sourceRect);
// Blits |buffer| to |dc| through StretchDIBits after clipping both
// rectangles (the destination against |destinationBounds| when given).
// Nothing to draw is a success.
bool DraskBlitPixelBuffer(win32::HDC dc, const TPixelBufferInfo* buffer,
                          const win32::RECT* destinationRect,
                          const win32::RECT* sourceRect,
                          const win32::RECT* destinationBounds = nullptr);
// Client to screen coordinates, both corners, then ordered; nothing for a
// null window or rectangle.
void DraskClientRectToScreen(win32::HWND window, win32::RECT* rect);
// The client rectangle, or with |wholeWindow| the window rectangle in the
// window's client coordinates, ordered; false for a null window or rectangle.
bool DraskGetWindowArea(win32::HWND window, bool wholeWindow, win32::RECT* rect);

// Hide and show keep the system's display count balanced: repeated hides
// hide once, and show only undoes the layer's own hide.
void DraskHideCursor();
void DraskShowCursor();

// Nonzero while the key is held down now.
std::uint32_t DraskKeyDown(int virtualKey);
std::uint32_t DraskShiftDown();
std::uint32_t DraskAltDown();
std::uint32_t DraskControlDown();

// Path registry of the global state.
// Registers |path| under (|owner|, |identifier|); fails for a null owner or
// path, a pair already registered, a path too long, and a full registry.
bool DraskRegisterPath(std::uintptr_t owner, std::uint32_t identifier, const char* path);
// Registers the program's own file path under kDraskProgramPathId.
bool DraskRegisterProgramPath(std::uintptr_t owner);
// Removes the first entry with |identifier| (later entries move up).
bool DraskRemovePath(std::uint32_t identifier);
// The owner word of |identifier|, 0 when none.
std::uintptr_t DraskPathOwner(std::uint32_t identifier);
// The registered path of |identifier|, or null.
const char* DraskPathOf(std::uint32_t identifier);
// The first identifier from 25100 up to 30000 (exclusive) not in use; 0 when none.
std::uint32_t DraskFreePathIdentifier();
bool DraskPathRegistryEmpty();

// Value slots of the task context.
bool DraskClaimSlot(std::uint32_t slot);
bool DraskReleaseSlot(std::uint32_t slot);
bool DraskSetSlotValue(std::uint32_t slot, std::uintptr_t value);
std::uintptr_t DraskGetSlotValue(std::uint32_t slot);
std::uint32_t DraskSlotsInUse();

// Copies the name of event |event| into |buffer| (at least 20 bytes, else
// false); numbers above 26 have no name and succeed without copying.
bool DraskEventName(std::uint32_t event, char* buffer, std::size_t size);

// Calls the notify callback with two words unless it is already running.
bool DraskNotify(std::uintptr_t first, std::uintptr_t second);
bool DraskSetNotifyCallback(void (*notify)(std::uintptr_t, std::uintptr_t));
// Sets the task callback; calls it unless it is already running.
bool DraskSetTaskCallback(bool (*task)());
bool DraskCallTaskCallback();

// System facts and helpers.
std::uint32_t DraskOsKind();
std::uint32_t DraskProcessorCount();
std::uint32_t DraskMilliseconds();
void DraskSleep(std::uint32_t milliseconds);
// 0 for values below 2, else the number of halvings until the value is 1.
std::uint32_t DraskLog2(std::uint32_t value);
// 1 / sqrt(x) from an exponent-halving seed, one Halley and two Newton steps.
float DraskInverseSqrt(float x);
// sqrt(x) through the inverse square root; 0 below a small threshold.
float DraskSqrt(float x);
