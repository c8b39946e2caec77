// The main loop.
#include "platform/talmo/mainloop.h"

#include <algorithm>

#include "platform/talmo/timer.h"

// Drives the program from one thread: each turn runs deferred procedures, takes in back end
// events, dispatches at most one, fires due timers and beats, then waits if nothing was done.
// Handlers may call back into the loop at any of these points, so entries are copied or removed
// before their procedures run. Times are 32-bit milliseconds compared by difference, which stays
// right when the clock wraps. Starting lastBeat_ at the present makes the first beat wait a full
// interval.
CMainLoop::CMainLoop(std::unique_ptr<MTalmoBackEnd> backEnd)
    : backEnd_(std::move(backEnd)) {
    lastBeat_ = CTimer::MilliSeconds();
}

CMainLoop::~CMainLoop() = default;

void CMainLoop::Run() {
    RunNested();
}

void CMainLoop::RunNested() {
    // Each running loop has its own flag on the stack, so stopping an inner loop leaves the outer
    // ones running, while quit_ ends them all.
    stops_.push_back(false);
    ++depth_;
    while (!quit_ && !stops_.back()) {
        Turn(heartInterval_);
    }
    --depth_;
    stops_.pop_back();
}

void CMainLoop::StopNested() {
    if (!stops_.empty()) {
        // Marks the innermost loop; the rest of its current turn still runs. With no loop running
        // the call does nothing.
        stops_.back() = true;
    }
}

void CMainLoop::Note(const sTalmoEvent& event) {
    switch (event.kind) {
        case eTalmoEvent::kKeyDown:
            // A set, so repeated presses of a held key count once and a single release clears
            // them.
            input_.keysDown.insert(event.vkey);
            input_.modifiers = event.modifiers;
            break;
        case eTalmoEvent::kKeyUp:
            input_.keysDown.erase(event.vkey);
            input_.modifiers = event.modifiers;
            break;
        case eTalmoEvent::kButtonDown:
            input_.buttonDown = true;
            input_.x = event.x;
            input_.y = event.y;
            break;
        case eTalmoEvent::kButtonUp:
            input_.buttonDown = false;
            input_.x = event.x;
            input_.y = event.y;
            break;
        case eTalmoEvent::kPointerMove:
        case eTalmoEvent::kRButtonDown:
        case eTalmoEvent::kRButtonUp:
            input_.x = event.x;
            input_.y = event.y;
            break;
        default:
            break;
    }
}

bool CMainLoop::Pump() {
    bool any = false;
    sTalmoEvent event;
    while (backEnd_->Poll(&event)) {
        // The input state changes when an event is taken in, not when it is dispatched, so it can
        // be ahead of what handlers have seen.
        Note(event);
        queue_.push_back(event);
        any = true;
    }
    return any;
}

void CMainLoop::FlushQueue() {
    // Takes in waiting input first so that it is dropped too. The input state still reflects it,
    // and other kinds, such as a quit, stay queued.
    Pump();
    std::erase_if(queue_, [](const sTalmoEvent& e) {
        return e.kind == eTalmoEvent::kKeyDown || e.kind == eTalmoEvent::kKeyUp ||
               e.kind == eTalmoEvent::kButtonDown || e.kind == eTalmoEvent::kButtonUp ||
               e.kind == eTalmoEvent::kPointerMove ||
               e.kind == eTalmoEvent::kRButtonDown || e.kind == eTalmoEvent::kRButtonUp;
    });
}

int CMainLoop::ButtonUpsInQueue() const {
    return static_cast<int>(std::count_if(
        queue_.begin(), queue_.end(),
        [](const sTalmoEvent& e) { return e.kind == eTalmoEvent::kButtonUp; }));
}

int CMainLoop::ButtonDownsInQueue() const {
    return static_cast<int>(std::count_if(
        queue_.begin(), queue_.end(),
        [](const sTalmoEvent& e) { return e.kind == eTalmoEvent::kButtonDown; }));
}

void CMainLoop::SubscribeToRCF(std::uint32_t id, ReceiverProc proc, long priority) {
    // Keeps ids unique. A receiver that subscribes again gets a new order number and so goes
    // behind others of equal priority.
    RemoveFromRCF(id);
    receivers_.push_back({id, priority, receiverOrder_++, std::move(proc)});
    std::stable_sort(
        receivers_.begin(), receivers_.end(), [](const sReceiver& a, const sReceiver& b) {
            return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
        });
}

void CMainLoop::RemoveFromRCF(std::uint32_t id) {
    std::erase_if(receivers_, [id](const sReceiver& r) { return r.id == id; });
}

void CMainLoop::SendToRCF(long message, void* sender, void* data) {
    // A receiver may subscribe or leave while it hears: deliver to a copy
    // of the list, skipping those that left meanwhile.
    const std::vector<sReceiver> hearers = receivers_;
    for (const sReceiver& r : hearers) {
        // The order number is compared as well as the id, so a receiver that was replaced during
        // delivery does not hear through its old procedure. The new one waits for the next
        // message.
        const bool still = std::any_of(
            receivers_.begin(), receivers_.end(),
            [&](const sReceiver& s) { return s.id == r.id && s.order == r.order; });
        if (still) {
            r.proc(message, sender, data);
        }
    }
}

CMainLoop::AsqId CMainLoop::PostToASQ(DeferredProc proc) {
    // Identifiers rise with each post, so the queue stays sorted by them; ProcessASQ relies on
    // that to find the end of its round.
    const AsqId id = nextAsq_++;
    asq_.emplace_back(id, std::move(proc));
    return id;
}

bool CMainLoop::WithdrawFromASQ(AsqId id) {
    return std::erase_if(asq_, [id](const auto& entry) { return entry.first == id; }) > 0;
}

void CMainLoop::ProcessASQ() {
    // Only the entries waiting now run; one withdrawn by an earlier entry
    // of this round does not.
    const AsqId last = nextAsq_;
    while (!asq_.empty() && asq_.front().first < last) {
        // The entry leaves the queue before it runs, so it may post, withdraw or run a nested
        // loop. With entries 1 and 3 waiting, last is 4; what entry 1 posts becomes 4 and stays
        // for the next round.
        DeferredProc proc = std::move(asq_.front().second);
        asq_.erase(asq_.begin());
        proc();
    }
}

void CMainLoop::SetTimer(const void* owner, long timerId, std::uint32_t ms,
                         TimerProc proc) {
    // Keeps one timer for each owner and identifier, which the lookup in FireTimers depends on.
    KillTimer(owner, timerId);
    const std::uint32_t interval = ms > 0 ? ms : 1;
    timers_.push_back(
        {owner, timerId, interval, CTimer::MilliSeconds() + interval, std::move(proc)});
}

void CMainLoop::KillTimer(const void* owner, long timerId) {
    std::erase_if(timers_, [&](const sTimer& t) {
        return t.owner == owner && t.timerId == timerId;
    });
}

void CMainLoop::KillAllTimers(const void* owner) {
    std::erase_if(timers_, [&](const sTimer& t) { return t.owner == owner; });
}

bool CMainLoop::FireTimers() {
    const std::uint32_t now = CTimer::MilliSeconds();
    // Copy what is due first: a timer procedure may set or kill timers.
    std::vector<std::pair<const void*, long>> due;
    for (sTimer& t : timers_) {
        // The signed difference survives the clock's wrap: at 0xFFFFFFFE a timer due at 5 gives -7
        // and is not yet due.
        if (static_cast<std::int32_t>(now - t.due) >= 0) {
            due.emplace_back(t.owner, t.timerId);
            // Counted from now, so missed periods are not made up: interval 100, due at 100 and
            // seen at 250 fires once and is next due at 350. Moving it before the call also keeps
            // a nested loop from firing it again at once.
            t.due = now + t.interval;
        }
    }
    for (const auto& [owner, timerId] : due) {
        auto it = std::find_if(timers_.begin(), timers_.end(), [&](const sTimer& t) {
            return t.owner == owner && t.timerId == timerId;
        });
        // An earlier procedure of this round may have killed the timer.
        if (it != timers_.end()) {
            // A copy, because a procedure that kills its own timer destroys the stored one while
            // running.
            TimerProc proc = it->proc;
            proc(timerId);
        }
    }
    return !due.empty();
}

void CMainLoop::SetHeartbeat(std::function<void()> proc, std::uint32_t intervalMs) {
    heartbeat_ = std::move(proc);
    heartInterval_ = intervalMs > 0 ? intervalMs : 1;
}

bool CMainLoop::Beat() {
    const std::uint32_t now = CTimer::MilliSeconds();
    if (now - lastBeat_ < heartInterval_) {
        return false;
    }
    // Moved on even when the program is behind; otherwise NextDue would stay at 0 and the loop
    // would spin without waiting.
    lastBeat_ = now;
    if (!backEnd_->IsFront()) {
        return false;
    }
    ++pulses_;
    if (heartbeat_) {
        heartbeat_();
    }
    return true;
}

std::uint32_t CMainLoop::NextDue(std::uint32_t waitMs) const {
    const std::uint32_t now = CTimer::MilliSeconds();
    // The inner minimum keeps the unsigned subtraction from wrapping: interval 16 with 5 elapsed
    // leaves 11, with 20 elapsed leaves 0.
    std::uint32_t wait =
        std::min(waitMs, heartInterval_ - std::min(heartInterval_, now - lastBeat_));
    for (const sTimer& t : timers_) {
        const std::int32_t left = static_cast<std::int32_t>(t.due - now);
        wait = std::min<std::uint32_t>(wait,
                                       left > 0 ? static_cast<std::uint32_t>(left) : 0);
    }
    return wait;
}

bool CMainLoop::DispatchOne() {
    if (queue_.empty()) {
        return false;
    }
    // Copied and removed first, since the dispatcher may pump or run a nested loop, both of which
    // change the queue.
    const sTalmoEvent event = queue_.front();
    queue_.erase(queue_.begin());
    if (dispatcher_) {
        dispatcher_(event);
    }
    if (event.kind == eTalmoEvent::kQuit) {
        // Every loop ends once the application has heard, unless its
        // handler keeps the program running.
        if (quitHandler_) {
            quitHandler_();
        } else {
            Stop();
        }
    }
    return true;
}

void CMainLoop::DispatchPending() {
    Pump();
    // Only what is queued now: events a handler's polling takes in wait.
    for (std::size_t n = queue_.size(); n > 0 && DispatchOne(); --n) {
    }
}

void CMainLoop::Turn(std::uint32_t waitMs) {
    // Noted before ProcessASQ, which empties the queue.
    bool worked = !asq_.empty();
    ProcessASQ();
    Pump();
    // The call stands left of the operator so that earlier work cannot short-circuit it; the same
    // goes for the timers and the beat.
    worked = DispatchOne() || worked;
    worked = FireTimers() || worked;
    worked = Beat() || worked;
    // Waiting here would delay an entry posted meanwhile, or the end of a loop that is quitting.
    if (!worked && !quit_ && asq_.empty()) {
        const std::uint32_t wait = NextDue(waitMs);
        if (wait > 0) {
            backEnd_->Wait(wait);
        }
    }
}
