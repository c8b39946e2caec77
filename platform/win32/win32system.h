// System services of the Windows layer: the cursor's display count, key
// states (all keys up unless a test presses one), the system's version and
// processor count, the program's file name, time, the lock event, and the
// absent presentation libraries (DrawDib, DirectDraw), which report
// themselves unavailable so that callers take their fallbacks.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/win32/win32types.h"

namespace win32 {

// Changes the cursor's display count by one; the cursor shows while the
// count is 0 or more. Gives the new count.
int ShowCursor(bool show);
int CursorDisplayCount();

// The high bit (0x8000) is set while |key| is held down.
std::int16_t GetAsyncKeyState(int key);
std::int16_t GetKeyState(int key);
// Headless key state for tests: |down| holds |key| down or lets it go.
void SetKeyDown(int key, bool down);

// The version word: high bit clear for the NT family, major in the low byte.
std::uint32_t GetVersion();
std::uint32_t ProcessorCount();
// The program's own file path (empty when it cannot be read).
std::uint32_t GetModuleFileName(char* buffer, std::uint32_t size);

// Milliseconds of a monotonic clock.
std::uint32_t timeGetTime();
void Sleep(std::uint32_t milliseconds);

// An auto-reset event used as the process lock: one holder at a time.
class TLockEvent {
  public:
    void Wait() { mutex_.lock(); }
    void Signal() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Video for Windows DrawDib: absent.
using HDRAWDIB = void*;
HDRAWDIB DrawDibOpen();
bool DrawDibClose(HDRAWDIB handle);

// DirectDraw: absent; creation always fails with this code.
inline constexpr long DDERR_NODIRECTDRAWHW = 0x887600D8L;
long DirectDrawCreate(void** directDraw);

}  // namespace win32
