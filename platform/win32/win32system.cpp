// System services over POSIX and the C++ library.
#include "platform/win32/win32system.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace win32 {

namespace {
// Process-wide variables stand in for the cursor and keyboard, while the clock, processor count
// and program path come from the C++ library and /proc. The presentation libraries report failure
// at once.
int gCursorCount = 0;
std::array<bool, 256> gKeysDown{};
}  // namespace

int ShowCursor(bool show) {
    return show ? ++gCursorCount : --gCursorCount;
}
int CursorDisplayCount() {
    return gCursorCount;
}

std::int16_t GetAsyncKeyState(int key) {
    if (key < 0 || key >= int(gKeysDown.size())) return 0;
    // 0x8000 - 0x10000 is -32768, the 16-bit value with just the high bit set.
    return gKeysDown[std::size_t(key)] ? std::int16_t(0x8000 - 0x10000) : std::int16_t(0);
}

std::int16_t GetKeyState(int key) {
    return GetAsyncKeyState(key);
}

void SetKeyDown(int key, bool down) {
    if (key >= 0 && key < int(gKeysDown.size())) gKeysDown[std::size_t(key)] = down;
}

std::uint32_t GetVersion() {
    return 0x00000A00u | 10u;
}

std::uint32_t ProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown.
    return n ? n : 1u;
}

std::uint32_t GetModuleFileName(char* buffer, std::uint32_t size) {
    if (!buffer || size == 0) return 0;
    // readlink writes no terminator, so one byte is held back for it. A longer path is cut without
    // notice: with size 5, "/bin/app" gives "/bin" and 4.
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[n] = 0;
    return std::uint32_t(n);
}

std::uint32_t timeGetTime() {
    using namespace std::chrono;
    // The cast wraps about every 49.7 days, so intervals need unsigned subtraction.
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

HDRAWDIB DrawDibOpen() {
    return nullptr;
}
bool DrawDibClose(HDRAWDIB handle) {
    return handle != nullptr;
}

long DirectDrawCreate(void** directDraw) {
    if (directDraw) *directDraw = nullptr;
    return DDERR_NODIRECTDRAWHW;
}

}  // namespace win32
