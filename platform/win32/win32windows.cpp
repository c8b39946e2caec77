// Windows of other programs, over Xlib.
#include "platform/win32/win32windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace win32 {

namespace {

// The connection to the display, shared by nested calls (an enumeration's
// procedure asks about each window) and closed by the outermost. Errors
// of this connection (a window that went meanwhile) are noted rather than
// fatal; other connections' errors go to the handler that was there.
class CDisplay {
  public:
    // The user count rises even when the display can't be opened, so the destructor stays
    // balanced. Nested objects then see the same null display and don't try again.
    CDisplay() {
        if (users_++ == 0) {
            display_ = ::XOpenDisplay(nullptr);
            if (display_ != nullptr) {
                previous_ = ::XSetErrorHandler(&CDisplay::OnError);
            }
        }
    }
    ~CDisplay() {
        // The sync comes before the old handler is put back, so that errors of requests still
        // under way reach OnError and not a handler that may end the process.
        if (--users_ == 0 && display_ != nullptr) {
            ::XSync(display_, False);
            ::XSetErrorHandler(previous_);
            ::XCloseDisplay(display_);
            display_ = nullptr;
            failed_ = false;
        }
    }
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    ::Display* Get() const { return display_; }
    // Needs an open display: callers test Get() for null first.
    Window Root() const { return DefaultRootWindow(display_); }
    Atom Intern(const char* name) const { return ::XInternAtom(display_, name, False); }
    // Whether a request failed since the last call (after a round trip).
    bool Failed() const {
        ::XSync(display_, False);
        // Reading clears the flag, so one failure is reported once and doesn't spoil the next
        // check. Some callers use this just to discard errors they expect.
        const bool failed = failed_;
        failed_ = false;
        return failed;
    }

  private:
    // Xlib's error handler is one plain function for the whole process, which is why the state it
    // uses is static and why it has to tell displays apart.
    static int OnError(::Display* display, XErrorEvent* error) {
        if (display == display_) {
            failed_ = true;
            return 0;
        }
        return previous_ != nullptr ? previous_(display, error) : 0;
    }

    static inline ::Display* display_ = nullptr;
    static inline int users_ = 0;
    static inline XErrorHandler previous_ = nullptr;
    static inline bool failed_ = false;
};

// The 32-bit items of |window|'s property |property| of |type|; none when
// the window has no such property.
std::optional<std::vector<unsigned long>> Longs(const CDisplay& display, Window window,
                                                Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::vector<unsigned long>> items;
    // The length counts 32-bit units, so at most 65536 items are read. The call also succeeds when
    // the property is absent or has another type, hence the check of type and format below.
    if (::XGetWindowProperty(display.Get(), window, property, 0, 1L << 16, False, type,
                             &actual, &format, &count, &after, &data) == Success) {
        if (actual == type && format == 32) {
            // Xlib hands 32-bit items out as longs.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            // A property that exists but is empty gives an empty vector, which callers can tell
            // from no property at all.
            items.emplace(values, values + count);
        }
    }
    // Xlib may allocate a buffer even when no items are returned, so it is freed whether or not
    // the items were used.
    if (data != nullptr) {
        ::XFree(data);
    }
    return items;
}

bool Holds(const std::optional<std::vector<unsigned long>>& items, unsigned long value) {
    return items && std::find(items->begin(), items->end(), value) != items->end();
}

// |to| is where the event is sent and |about| is the window it names; they differ for a drop proxy
// and for requests sent to the root. With an empty mask the event goes to the client that created
// |to|.
void SendClientMessage(const CDisplay& display, Window to, Window about, Atom type,
                       const long (&data)[5], long mask = NoEventMask) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display.Get();
    event.xclient.window = about;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    ::XSendEvent(display.Get(), to, False, mask, &event);
}

// The protocol's version |window| understands (XdndAware), 0 for none.
long DndVersion(const CDisplay& display, Window window) {
    const auto aware = Longs(display, window, display.Intern("XdndAware"), XA_ATOM);
    return aware && !aware->empty() ? long((*aware)[0]) : 0;
}

// The drop, from the source's side: enter, position, then the drop once
// the target takes it, giving the data when the target asks for it, until
// the target says it has finished.
class CDrop {
  public:
    // Keeps a reference to |display|, which therefore has to outlive the drop.
    CDrop(const CDisplay& display, Window target, std::string data)
        : display_(display), target_(target), data_(std::move(data)) {
        xdndSelection_ = display.Intern("XdndSelection");
        uriList_ = display.Intern("text/uri-list");
        targets_ = display.Intern("TARGETS");
        copy_ = display.Intern("XdndActionCopy");
    }
    ~CDrop() {
        // Destroying the window also gives up the selection it owns. The Failed() call discards
        // any error, so it isn't blamed on later requests.
        if (source_ != None) {
            ::XDestroyWindow(display_.Get(), source_);
            display_.Failed();
        }
    }
    CDrop(const CDrop&) = delete;
    CDrop& operator=(const CDrop&) = delete;

    // Runs the whole exchange in order: find the receiver and version, create the source window,
    // get a server time, own the selection, announce the drag, then answer events. One deadline
    // covers all the waiting, so a slow early step leaves less time for the later ones.
    long Run(int rootX, int rootY) {
        ::Display* d = display_.Get();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDropWaitMs);
        // Messages go to the target's proxy when it names a proxy that
        // names itself.
        Window to = target_;
        const auto proxy =
            Longs(display_, target_, display_.Intern("XdndProxy"), XA_WINDOW);
        if (proxy && !proxy->empty()) {
            const auto back = Longs(display_, Window((*proxy)[0]),
                                    display_.Intern("XdndProxy"), XA_WINDOW);
            if (back && !back->empty() && (*back)[0] == (*proxy)[0]) {
                // Only the destination changes; the messages still name target_ as their window.
                to = Window((*proxy)[0]);
            }
        }
        // Speaks the lower of the target's version and 5: a target at 4 gives 4, one at 6 gives 5.
        // A window without XdndAware gives 0 and is refused below.
        version_ = std::min(DndVersion(display_, to), 5L);
        if (version_ < 3 || display_.Failed()) {
            return kDropRefused;
        }
        // Never mapped, so it doesn't show. It owns the selection and is the address to which the
        // target replies.
        source_ = ::XCreateSimpleWindow(d, display_.Root(), -10, -10, 1, 1, 0, 0, 0);
        if (display_.Failed() || source_ == None) {
            // The id was handed out by Xlib even if the server refused the window, so it is
            // cleared to keep the destructor from destroying it.
            source_ = None;
            return kDropNoMemory;
        }
        ::XSelectInput(d, source_, PropertyChangeMask);
        // A time stamp of the server's, for the selection.
        const Atom stamp = display_.Intern("_MODEVA_DROP_TIME");
        ::XChangeProperty(d, source_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        // CurrentTime marks "no stamp yet". Appending zero bytes changes nothing in the property
        // but still brings a PropertyNotify carrying the server's time.
        time_ = CurrentTime;
        XEvent event;
        // Looks through queued events before waiting, since the notification may already have been
        // read. If the deadline passes first, time_ stays CurrentTime and the exchange goes on
        // with that.
        do {
            while (time_ == CurrentTime &&
                   ::XCheckTypedWindowEvent(d, source_, PropertyNotify, &event)) {
                time_ = event.xproperty.time;
            }
        } while (time_ == CurrentTime && Await(deadline));
        ::XSetSelectionOwner(d, xdndSelection_, source_, time_);
        // The server ignores a claim whose time is out of date without raising an error, so
        // ownership has to be read back.
        if (::XGetSelectionOwner(d, xdndSelection_) != source_) {
            return kDropRefused;
        }
        // The version sits in the top byte, so 5 becomes 0x05000000. The low bit stays clear
        // because the one offered type fits in the message itself.
        const long enter[5] = {long(source_), version_ << 24, long(uriList_), 0, 0};
        SendClientMessage(display_, to, target_, display_.Intern("XdndEnter"), enter);
        // The root position is packed as x in the high and y in the low 16 bits: (300, 200)
        // becomes 0x012C00C8. The mask keeps the sign bits of a negative y out of x.
        const long position[5] = {long(source_), 0,
                                  (long(rootX) << 16) | (rootY & 0xFFFF), long(time_),
                                  long(copy_)};
        SendClientMessage(display_, to, target_, display_.Intern("XdndPosition"),
                          position);
        if (display_.Failed()) {
            return kDropRefused;
        }
        // Splits the exchange in two: before the drop just a status message moves it on,
        // afterwards just the finished message. Later status messages are therefore ignored and
        // the drop is sent once.
        bool dropped = false;
        while (true) {
            // Empties the queue before waiting, because events already read by Xlib would not wake
            // a poll on the socket.
            while (::XPending(d) > 0) {
                ::XNextEvent(d, &event);
                if (event.type == SelectionRequest) {
                    // Answered in either phase, since the target needs the data before it can
                    // report that it has finished.
                    Give(event.xselectionrequest);
                } else if (event.type == ClientMessage &&
                           Window(event.xclient.data.l[0]) == target_) {
                    const Atom type = event.xclient.message_type;
                    if (type == display_.Intern("XdndStatus") && !dropped) {
                        // Bit 0 says whether the target would take the drop here. The source
                        // answers a refusal by leaving, so that the target can end its drag state.
                        if ((event.xclient.data.l[1] & 1) == 0) {
                            Leave(to);
                            return kDropRefused;
                        }
                        // Carries the time at which the selection was taken, for the target to use
                        // when it asks for the data.
                        const long drop[5] = {long(source_), 0, long(time_), 0, 0};
                        SendClientMessage(display_, to, target_,
                                          display_.Intern("XdndDrop"), drop);
                        ::XFlush(d);
                        dropped = true;
                    } else if (type == display_.Intern("XdndFinished") && dropped) {
                        // The success bit exists from version 5 on; with 3 or 4, finishing at all
                        // counts as accepted.
                        const bool done =
                            version_ < 5 || (event.xclient.data.l[1] & 1) != 0;
                        return done ? kDropAccepted : kDropRefused;
                    }
                }
            }
            if (!Await(deadline)) {
                break;
            }
        }
        // Reached when time runs out. Once the drop was sent there is no drag left to leave, but
        // without a finished message the answer is still a refusal.
        if (!dropped) {
            Leave(to);
        }
        return kDropRefused;
    }

  private:
    // Waits for input from the server until |deadline|; false once it passed.
    bool Await(std::chrono::steady_clock::time_point deadline) const {
        ::XFlush(display_.Get());
        // Rounded down to whole milliseconds, so less than one left counts as passed. The flush
        // above has to come first, or the target could be waiting for requests still in our
        // buffer.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        // Round trips may have read events in already.
        if (::XEventsQueued(display_.Get(), QueuedAlready) > 0) {
            return true;
        }
        pollfd p{ConnectionNumber(display_.Get()), POLLIN, 0};
        ::poll(&p, 1, int(left));
        // Also true when poll timed out or was interrupted: the caller looks at its queue once
        // more, and the next call finds the deadline passed.
        return true;
    }
    void Leave(Window to) const {
        const long leave[5] = {long(source_), 0, 0, 0, 0};
        SendClientMessage(display_, to, target_, display_.Intern("XdndLeave"), leave);
        ::XFlush(display_.Get());
    }
    // Answers a request for the selection: the URI list, or the list of
    // what it can be given as.
    void Give(const XSelectionRequestEvent& request) const {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_.Get();
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // The reply starts as a refusal; it names a property only after the data has been stored
        // there. An unknown target or a foreign selection thus still gets an answer and the
        // requestor isn't left waiting.
        reply.xselection.property = None;
        // Old clients may leave the property out; by convention the target atom then serves as the
        // property's name.
        const Atom property =
            request.property != None ? request.property : request.target;
        if (request.selection == xdndSelection_ && request.owner == source_) {
            if (request.target == uriList_) {
                ::XChangeProperty(display_.Get(), request.requestor, property, uriList_,
                                  8, PropModeReplace,
                                  reinterpret_cast<const unsigned char*>(data_.data()),
                                  int(data_.size()));
                reply.xselection.property = property;
            } else if (request.target == targets_) {
                // An array of long, because Xlib takes 32-bit items as longs whatever the size of
                // long.
                const long offered[2] = {long(targets_), long(uriList_)};
                ::XChangeProperty(display_.Get(), request.requestor, property, XA_ATOM,
                                  32, PropModeReplace,
                                  reinterpret_cast<const unsigned char*>(offered), 2);
                reply.xselection.property = property;
            }
        }
        ::XSendEvent(display_.Get(), request.requestor, False, NoEventMask, &reply);
        ::XFlush(display_.Get());
    }

    const CDisplay& display_;
    Window target_;
    std::string data_;
    Window source_ = None;
    long version_ = 0;
    Time time_ = CurrentTime;
    Atom xdndSelection_ = None;
    Atom uriList_ = None;
    Atom targets_ = None;
    Atom copy_ = None;
};

}  // namespace

int EnumWindows(WNDENUMPROC proc, std::intptr_t data) {
    CDisplay display;
    if (display.Get() == nullptr || proc == nullptr) {
        return 0;
    }
    // The list is complete before |proc| first runs, so windows that come or go during the calls
    // don't disturb the loop. |proc| may therefore be handed a window that has since closed.
    std::vector<HTOPWND> windows;
    const auto clients =
        Longs(display, display.Root(), display.Intern("_NET_CLIENT_LIST"), XA_WINDOW);
    // An empty client list counts as an answer and gives no windows; the tree is searched only
    // when the property can't be read.
    if (clients) {
        windows.assign(clients->begin(), clients->end());
    } else {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree(display.Get(), display.Root(), &root, &parent, &children,
                         &count) != 0) {
            // Children come bottom to top.
            for (unsigned int i = count; i-- > 0;) {
                // A window that closed since the query fails here and is skipped. Unmapped and
                // input-only windows are left out, as they show nothing.
                XWindowAttributes attributes;
                if (::XGetWindowAttributes(display.Get(), children[i], &attributes) !=
                        0 &&
                    attributes.map_state == IsViewable &&
                    attributes.c_class == InputOutput) {
                    windows.push_back(children[i]);
                }
            }
        }
        if (children != nullptr) {
            ::XFree(children);
        }
        // Drops errors from windows that vanished during the search, so that calls made by |proc|
        // on the shared connection don't see them as their own.
        display.Failed();
    }
    for (HTOPWND window : windows) {
        if (proc(window, data) == 0) {
            break;
        }
    }
    return 1;
}

std::uint32_t GetWindowThreadProcessId(HTOPWND window, std::uint32_t* processId) {
    std::uint32_t id = 0;
    CDisplay display;
    if (display.Get() != nullptr && window != 0) {
        const auto pid =
            Longs(display, Window(window), display.Intern("_NET_WM_PID"), XA_CARDINAL);
        // A window that is gone, or one without the property, leaves the id 0.
        if (!display.Failed() && pid && !pid->empty()) {
            id = std::uint32_t((*pid)[0]);
        }
    }
    if (processId != nullptr) {
        *processId = id;
    }
    return id;
}

int GetClassNameA(HTOPWND window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Set before anything can fail, so the buffer holds an empty string on each later failure.
    buffer[0] = '\0';
    CDisplay display;
    if (display.Get() == nullptr || window == 0) {
        return 0;
    }
    std::string name;
    const auto types =
        Longs(display, Window(window), display.Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM);
    // The tooltip type wins over WM_CLASS, which isn't read in that case.
    if (Holds(types, display.Intern("_NET_WM_WINDOW_TYPE_TOOLTIP"))) {
        name = "tooltips_class32";
    } else {
        // Zeroed so that the two frees below can test the fields even when the call fails and
        // fills in nothing. The strings belong to the caller and are freed one by one.
        XClassHint hint{};
        if (::XGetClassHint(display.Get(), Window(window), &hint) != 0) {
            if (hint.res_class != nullptr) {
                name = hint.res_class;
            }
        }
        if (hint.res_name != nullptr) {
            ::XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            ::XFree(hint.res_class);
        }
    }
    if (display.Failed()) {
        return 0;
    }
    // Leaves room for the terminator: "Editor" with size 4 copies "Edi" and answers 3.
    const std::size_t copied = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return int(copied);
}

bool SetForegroundWindow(HTOPWND window) {
    CDisplay display;
    if (display.Get() == nullptr || window == 0) {
        return false;
    }
    XWindowAttributes attributes;
    // Checks that the window exists before anything is sent, as the root would accept a message
    // about a dead one.
    if (::XGetWindowAttributes(display.Get(), Window(window), &attributes) == 0 ||
        display.Failed()) {
        return false;
    }
    // Source 1: an application asks.
    const long activate[5] = {1, long(CurrentTime), 0, 0, 0};
    // Goes to the root with the masks a window manager listens on, while the message itself names
    // the window to activate.
    SendClientMessage(display, display.Root(), Window(window),
                      display.Intern("_NET_ACTIVE_WINDOW"), activate,
                      SubstructureRedirectMask | SubstructureNotifyMask);
    ::XRaiseWindow(display.Get(), Window(window));
    // True means that the requests raised no error; the window manager may still decline to
    // activate the window.
    return !display.Failed();
}

bool GetClientRect(HTOPWND window, RECT* rect) {
    CDisplay display;
    if (display.Get() == nullptr || window == 0 || rect == nullptr) {
        return false;
    }
    // The attributes' width and height exclude the border, so they are the inside size. |rect| is
    // left untouched on failure.
    XWindowAttributes attributes;
    if (::XGetWindowAttributes(display.Get(), Window(window), &attributes) == 0 ||
        display.Failed()) {
        return false;
    }
    *rect = RECT{0, 0, attributes.width, attributes.height};
    return true;
}

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // Unsigned, because bytes from 0x80 up could be negative as char and would index outside
        // kHex.
        const auto byte = static_cast<unsigned char>(c);
        // The test for 0 is needed because strchr also finds the string's terminator. The explicit
        // ranges keep the result independent of the locale.
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') ||
            (byte != 0 && std::strchr("/-._~", byte) != nullptr)) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri;
}

long DropFiles(HTOPWND window, POINT point, const std::string& path) {
    // Building the strings and property lists can run out of memory; unwinding still destroys the
    // source window and closes the connection before the answer is given.
    try {
        CDisplay display;
        if (display.Get() == nullptr || window == 0) {
            return kDropRefused;
        }
        int rootX = 0;
        int rootY = 0;
        Window child = None;
        // The protocol wants root coordinates. The translation also shows whether the window still
        // exists.
        if (::XTranslateCoordinates(display.Get(), Window(window), display.Root(),
                                    point.x, point.y, &rootX, &rootY, &child) == 0 ||
            display.Failed()) {
            return kDropRefused;
        }
        // Each line of a URI list ends in CR LF. Declared after |display|, so it is destroyed
        // first, while the connection is still open.
        CDrop drop(display, Window(window), FileUri(path) + "\r\n");
        return drop.Run(rootX, rootY);
    } catch (const std::bad_alloc&) {
        return kDropNoMemory;
    }
}

}  // namespace win32
