// Top-level windows of other programs on the X display: enumeration, the
// owning process, the class name, activation, the client size, and handing
// a file to a window as a drop (the XDND protocol, offering the file's
// file:// URI as text/uri-list). Without an X display there are no windows.
//
// A window of another program is named by its X window's id (HTOPWND);
// 0 is no window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win32types.h"

namespace win32 {

using HTOPWND = std::uintptr_t;
// Answers nonzero to go on enumerating, 0 to stop.
using WNDENUMPROC = int (*)(HTOPWND window, std::intptr_t data);

// Calls |proc| for each top-level window, the topmost first: the window
// manager's client list (_NET_CLIENT_LIST) when there is one, else the
// root's mapped children. Answers 1 when the enumeration ran (also over
// no windows, or when |proc| stopped it), 0 without a display.
int EnumWindows(WNDENUMPROC proc, std::intptr_t data);

// The process that made |window| (_NET_WM_PID) into |processId| (0 when
// unknown; may be null). Answers the thread that made it, which is the
// process's main thread: its id is the process id, or 0.
std::uint32_t GetWindowThreadProcessId(HTOPWND window, std::uint32_t* processId);

// The class of |window| (the class half of WM_CLASS; a window of type
// tooltip gives "tooltips_class32"), at most |size| - 1 bytes into
// |buffer|, terminated. Answers the bytes copied, 0 when there is none.
int GetClassNameA(HTOPWND window, char* buffer, int size);

// Asks the window manager to activate |window| (_NET_ACTIVE_WINDOW) and
// raises it. False when there is no such window.
bool SetForegroundWindow(HTOPWND window);

// The size of |window|'s inside: (0, 0) to (width, height).
bool GetClientRect(HTOPWND window, RECT* rect);

// The drop's answers.
inline constexpr long kDropAccepted = 0;
inline constexpr long kDropRefused = 1;  // refused, silent, or no such window
inline constexpr long kDropNoMemory = 9;
// The longest a drop waits for the target's answers, in milliseconds.
inline constexpr int kDropWaitMs = 2000;

// Drops the file at the absolute |path| on |window| at |point| (in the
// window's coordinates), as a file manager does: the target is offered
// text/uri-list, and is given the path's percent-encoded file:// URI
// when it takes the drop. Waits at most kDropWaitMs for the target.
long DropFiles(HTOPWND window, POINT point, const std::string& path);

// The file:// URI of the absolute |path|: every byte other than letters,
// digits, '/', '-', '.', '_' and '~' written as %XX.
std::string FileUri(const std::string& path);

}  // namespace win32
