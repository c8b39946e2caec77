// The scoped window device context.
#include "render/windowdc.h"

#include "render/draskmemory.h"

// Pairs GetDC with ReleaseDC over the object's lifetime; a null window or a failed GetDC leaves a
// null context, and nothing is released.
TDraskWindowDC::TDraskWindowDC(win32::HWND window)
    : window_(window), dc_(window ? win32::GetDC(window) : nullptr) {}

TDraskWindowDC::~TDraskWindowDC() {
    if (dc_) win32::ReleaseDC(window_, dc_);
}

void* TDraskWindowDC::operator new(std::size_t bytes) noexcept {
    return DraskAllocate(static_cast<std::uint32_t>(bytes), 1);
}

void TDraskWindowDC::operator delete(void* block) {
    DraskFree(block);
}
