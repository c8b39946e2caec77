// The ping of the window manager's protocol, on Xlib.
#include "tests/xping.h"

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>

namespace {

// A window that went between the search and the ping is no failure of the
// test: Xlib's own handler would end the process.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

// The state kept between pings. The pinger owns the display connection, and the token counts the
// pings sent on it.
struct CPinger::sConnection {
    Display* display = nullptr;
    Atom protocols = 0;
    Atom ping = 0;
    long token = 0;
};

// When the display can't be opened, connection_ stays null; Valid() then answers false and Ping()
// gives -1. The error handler is set for the whole process and stays in place after the pinger is
// gone.
CPinger::CPinger(const std::string& display) {
    ::XSetErrorHandler(IgnoreXError);
    Display* opened = ::XOpenDisplay(display.c_str());
    if (opened == nullptr) {
        return;
    }
    connection_ = new sConnection;
    connection_->display = opened;
    connection_->protocols = ::XInternAtom(opened, "WM_PROTOCOLS", False);
    connection_->ping = ::XInternAtom(opened, "_NET_WM_PING", False);
    // The answer goes to the root window, as to a window manager.
    ::XSelectInput(opened, DefaultRootWindow(opened), SubstructureNotifyMask);
}

CPinger::~CPinger() {
    if (connection_ != nullptr) {
        ::XCloseDisplay(connection_->display);
        delete connection_;
    }
}

bool CPinger::Valid() const {
    return connection_ != nullptr;
}

long CPinger::Ping(const std::string& window, long limitMs) {
    if (connection_ == nullptr || window.empty()) {
        return -1;
    }
    Display* display = connection_->display;
    const Window id = std::strtoul(window.c_str(), nullptr, 10);
    // A new token for each call keeps a late answer from counting for the wrong ping. If ping 1
    // timed out and its answer arrives during ping 2, its token 1 differs from 2 and the event is
    // dropped.
    const long token = ++connection_->token;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = id;
    ping.xclient.message_type = connection_->protocols;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = long(connection_->ping);
    ping.xclient.data.l[1] = token;
    ping.xclient.data.l[2] = long(id);
    const auto start = std::chrono::steady_clock::now();
    const auto spent = [&] {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count());
    };
    ::XSendEvent(display, id, False, NoEventMask, &ping);
    ::XFlush(display);
    while (true) {
        // Xlib may already have read events into its own queue, where poll() on the socket can't
        // see them. The queue is therefore emptied before each wait, and events that don't match
        // are discarded.
        while (::XPending(display) > 0) {
            XEvent event;
            ::XNextEvent(display, &event);
            if (event.type == ClientMessage &&
                event.xclient.message_type == connection_->protocols &&
                event.xclient.data.l[1] == token) {
                return spent();
            }
        }
        // Checked only once the queue is empty, so an answer already received still counts at the
        // limit, and a limit of 0 still looks once.
        if (spent() >= limitMs) {
            return -1;
        }
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        ::poll(&p, 1, int(limitMs - spent()));
    }
}
