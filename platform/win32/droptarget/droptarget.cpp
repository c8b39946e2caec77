// A drop target for the tests, on the display of DISPLAY:
//
//   win32_drop_target accept|refuse|silent CLASS
//
// makes a 200 x 100 window of class CLASS that speaks XDND version 5 and
// names its process (_NET_WM_PID), then a tooltip window of the same
// process over it, and prints "ready <window> <tooltip>". To a drop's
// positions it answers taking the drop (accept), refusing it (refuse) or
// nothing (silent); it prints "position <x> <y>" for each, "leave" when
// the drag leaves, and "drop <data>" with the data the source gave for
// text/uri-list (CR and LF written as \r and \n). It ends when its
// standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Shows two windows, then reports and answers drag messages in a single loop that waits on both
// the X connection and standard input. A drop takes two rounds: the drop message asks for the
// data, and a later SelectionNotify brings it, after which the source is told that the drop is
// finished. The source window is remembered between the two. Output is flushed on each handled
// event, so a parent reading a pipe sees each line at once.
Atom A(Display* d, const char* name) {
    return XInternAtom(d, name, False);
}

// Sends a 32-bit client message whose first slot names the window it speaks for. Slot 3 stays zero
// from the initialisation. The flush matters because the main loop sleeps in poll, which does not
// push out Xlib's buffered requests.
void Send(Display* d, Window to, Window about, Atom type, long l1, long l2, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(about);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

Window MakeWindow(Display* d, const char* klass, int x, int y, int w, int h,
                  bool tooltip) {
    XSetWindowAttributes a{};
    // Override-redirect keeps a window manager from placing or framing the tooltip, so it stays at
    // the position given, over the main window.
    a.override_redirect = tooltip ? True : False;
    a.background_pixel = WhitePixel(d, DefaultScreen(d));
    const Window win = XCreateWindow(
        d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XClassHint hint;
    hint.res_name = const_cast<char*>("droptarget");
    hint.res_class = const_cast<char*>(klass);
    XSetClassHint(d, win, &hint);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits. That is
    // why the pid, the type and the version are all held in long variables.
    const long pid = long(getpid());
    XChangeProperty(d, win, A(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    // Only the main window announces XDND. The tooltip is marked by its type instead, so whoever
    // looks for a target under the pointer meets a window there that takes no drops.
    if (tooltip) {
        const long type = long(A(d, "_NET_WM_WINDOW_TYPE_TOOLTIP"));
        XChangeProperty(d, win, A(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
    } else {
        const long version = 5;
        XChangeProperty(d, win, A(d, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
    }
    // Selected before mapping, or the MapNotify awaited below could be missed and the loop would
    // never end.
    XSelectInput(d, win, StructureNotifyMask | PropertyChangeMask);
    XMapRaised(d, win);
    // Returns once the window is really mapped, so that "ready" is not printed too early. Mapping
    // the tooltip second also puts it on top.
    for (XEvent e;;) {
        XWindowEvent(d, win, StructureNotifyMask, &e);
        if (e.type == MapNotify) {
            break;
        }
    }
    return win;
}

// Keeps a drop's data on one output line: the three bytes a, CR, LF come out as the five
// characters a\r\n.
std::string Escaped(const unsigned char* data, unsigned long size) {
    std::string out;
    for (unsigned long i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            out += "\\r";
        } else if (data[i] == '\n') {
            out += "\\n";
        } else {
            out += char(data[i]);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s accept|refuse|silent CLASS\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::printf("error no display\n");
        return 1;
    }
    const Window window = MakeWindow(d, argv[2], 40, 30, 200, 100, false);
    const Window tooltip = MakeWindow(d, argv[2], 60, 50, 80, 20, true);
    std::printf("ready %lu %lu\n", window, tooltip);
    std::fflush(stdout);

    const Atom position = A(d, "XdndPosition");
    const Atom drop = A(d, "XdndDrop");
    const Atom leave = A(d, "XdndLeave");
    const Atom status = A(d, "XdndStatus");
    const Atom finished = A(d, "XdndFinished");
    const Atom uriList = A(d, "text/uri-list");
    const Atom property = A(d, "DROPPED");
    const Atom copy = A(d, "XdndActionCopy");
    // The window that sent the latest client message; the status and finished replies go to it.
    Window source = None;
    while (true) {
        pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Events already read into Xlib's queue do not make the socket readable, so poll is called
        // only when that queue is empty.
        if (XPending(d) == 0) {
            poll(p, 2, 1000);
            // A closed pipe may report a hangup without readable data, so both flags lead to the
            // read. A result of 0 or less ends the program, while a byte that does arrive is
            // ignored.
            if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
                char c = 0;
                if (read(STDIN_FILENO, &c, 1) <= 0) {
                    break;
                }
            }
            if (XPending(d) == 0) {
                continue;
            }
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.window == window) {
            const Atom type = e.xclient.message_type;
            source = Window(e.xclient.data.l[0]);
            if (type == position) {
                // Both coordinates share one value, x in the upper 16 bits and y in the lower:
                // 0x0064004B is x 100, y 75.
                const long at = e.xclient.data.l[2];
                std::printf("position %ld %ld\n", (at >> 16) & 0xFFFF, at & 0xFFFF);
                if (mode != "silent") {
                    Send(d, source, window, status, mode == "accept" ? 1 : 0, 0,
                         mode == "accept" ? long(copy) : 0);
                }
            } else if (type == drop) {
                // Asks the source to store the data in this window's property, using the time from
                // the drop message. The answer comes as a separate event.
                XConvertSelection(d, A(d, "XdndSelection"), uriList, property, window,
                                  Time(e.xclient.data.l[2]));
                XFlush(d);
            } else if (type == leave) {
                std::printf("leave\n");
            }
        } else if (e.type == SelectionNotify && e.xselection.requestor == window) {
            Atom actual = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            std::string got = "(none)";
            // A property of None means that the source could not supply the type; "(none)" is
            // printed then.
            if (e.xselection.property != None &&
                XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType,
                                   &actual, &format, &count, &after, &data) == Success &&
                data != nullptr) {
                got = Escaped(data, count);
            }
            if (data != nullptr) {
                XFree(data);
            }
            std::printf("drop %s\n", got.c_str());
            Send(d, source, window, finished, 1, long(copy), 0);
        }
        std::fflush(stdout);
    }
    XDestroyWindow(d, tooltip);
    XDestroyWindow(d, window);
    XCloseDisplay(d);
    return 0;
}
