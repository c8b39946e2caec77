// TDraskWindowDC: a window's device context held for the length of a call;
// the destructor gives it back. Made on the heap it lives in engine memory.
#pragma once

#include <cstddef>

#include "platform/win32/win32gdi.h"

class TDraskWindowDC {
  public:
    explicit TDraskWindowDC(win32::HWND window);
    TDraskWindowDC(const TDraskWindowDC&) = delete;
    TDraskWindowDC& operator=(const TDraskWindowDC&) = delete;
    virtual ~TDraskWindowDC();

    // Null when engine memory is exhausted (the expression then gives null).
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block);

    win32::HWND window() const { return window_; }
    // Null when the window has no context.
    win32::HDC dc() const { return dc_; }

  private:
    win32::HWND window_;
    win32::HDC dc_;
};
