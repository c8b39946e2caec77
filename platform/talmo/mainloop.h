// The main loop: one thread, one queue. Input comes from a back end
// (MTalmoBackEnd); the loop hands it out in the order it happened, runs the
// deferred procedures posted with PostToASQ, fires per-owner timers and the
// heartbeat (only while the program is in front), and delivers receiver
// messages to their subscribers by priority.
//
// Loops nest: RunNested runs until StopNested (or the program quits), and
// every nested loop keeps the heartbeat, the timers and the deferred queue
// going. The input state (keys and button held, pointer place) is updated
// as events are taken from the back end, also while a handler polls in a
// loop of its own, so that CPlatform's queries stay live during a drag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/talmovalues.h"

// Receiver messages the framework sends itself. kRcfDisplayRefresh: the
// program came back to the front, and what it shows may have changed
// meanwhile (files edited by other programs): receivers repaint and reload.
inline constexpr long kRcfDisplayRefresh = 4;

// What the loop knows of the keyboard, the button and the pointer.
struct sTalmoInputState {
    std::set<int> keysDown;
    std::uint32_t modifiers = 0;
    bool buttonDown = false;
    int x = 0;
    int y = 0;
};

class CMainLoop {
  public:
    // A receiver's procedure: |message| with its |sender| and |data|.
    using ReceiverProc = std::function<void(long message, void* sender, void* data)>;
    using DeferredProc = std::function<void()>;
    using TimerProc = std::function<void(long timerId)>;
    using EventProc = std::function<void(const sTalmoEvent&)>;
    // Identifies an entry of the deferred queue; pointer-sized, never 0.
    using AsqId = std::uintptr_t;

    explicit CMainLoop(std::unique_ptr<MTalmoBackEnd> backEnd);
    ~CMainLoop();

    MTalmoBackEnd* BackEnd() const { return backEnd_.get(); }
    const sTalmoInputState& Input() const { return input_; }
    // Places the pointer (the back end's warp is the caller's business).
    void SetPointerLoc(int x, int y) {
        input_.x = x;
        input_.y = y;
    }

    // Where every event taken from the queue goes.
    void SetDispatcher(EventProc dispatcher) { dispatcher_ = std::move(dispatcher); }
    // Puts |dispatcher| in place and answers the one before (a modal
    // handler takes the events for a while, then gives them back).
    EventProc SwapDispatcher(EventProc dispatcher) {
        EventProc before = std::move(dispatcher_);
        dispatcher_ = std::move(dispatcher);
        return before;
    }
    // What a quit event does once dispatched: by default Stop; with a
    // handler, the handler decides (it calls Stop, or the program runs on).
    void SetQuitHandler(std::function<void()> handler) {
        quitHandler_ = std::move(handler);
    }

    // Runs until Stop or quit; nested loops until StopNested or quit.
    void Run();
    void RunNested();
    // Ends the innermost running loop after the current dispatch.
    void StopNested();
    // Ends every loop: the program is leaving.
    void Stop() { quit_ = true; }
    bool Quitting() const { return quit_; }
    int Depth() const { return depth_; }

    // One turn of the loop: deferred procedures, at most one event, due
    // timers and the heartbeat; waits up to |waitMs| when nothing was done.
    void Turn(std::uint32_t waitMs);
    // Takes every event that has happened from the back end into the queue,
    // updating the input state; answers whether any came.
    bool Pump();
    // Takes in what has happened and dispatches every queued event now,
    // without waiting or running timers.
    void DispatchPending();
    // Drops queued input events (keys, buttons, pointer moves).
    void FlushQueue();
    // How many button presses wait in the queue.
    int ButtonDownsInQueue() const;
    // Button releases taken from the back end but not dispatched yet (the
    // release of a click whose press is being dispatched).
    int ButtonUpsInQueue() const;

    // Receivers: |id| is four characters; higher |priority| hears first,
    // equal priorities in the order they subscribed. A second subscription
    // of one id replaces the first.
    void SubscribeToRCF(std::uint32_t id, ReceiverProc proc, long priority);
    void RemoveFromRCF(std::uint32_t id);
    // Delivers |message| to every receiver now.
    void SendToRCF(long message, void* sender, void* data);

    // Deferred queue: runs |proc| at the start of a later turn; entries
    // posted while the queue runs wait for the next turn.
    AsqId PostToASQ(DeferredProc proc);
    // Withdraws an entry that has not run yet; false when it is gone.
    bool WithdrawFromASQ(AsqId id);
    // Runs the entries waiting now (not those they post).
    void ProcessASQ();

    // Timers of |owner|: |proc| fires every |ms| (at least 1) until killed.
    // Setting an identifier again restarts it.
    void SetTimer(const void* owner, long timerId, std::uint32_t ms, TimerProc proc);
    void KillTimer(const void* owner, long timerId);
    void KillAllTimers(const void* owner);

    // The heartbeat: |proc| every |intervalMs| while the program is in front.
    void SetHeartbeat(std::function<void()> proc, std::uint32_t intervalMs);
    // Heartbeats so far.
    std::uint64_t Pulses() const { return pulses_; }

  private:
    struct sReceiver {
        std::uint32_t id;
        long priority;
        std::uint64_t order;
        ReceiverProc proc;
    };
    struct sTimer {
        const void* owner;
        long timerId;
        std::uint32_t interval;
        std::uint32_t due;
        TimerProc proc;
    };
    void Note(const sTalmoEvent& event);
    bool DispatchOne();
    bool FireTimers();
    bool Beat();
    std::uint32_t NextDue(std::uint32_t waitMs) const;

    std::unique_ptr<MTalmoBackEnd> backEnd_;
    EventProc dispatcher_;
    std::function<void()> quitHandler_;
    std::vector<sTalmoEvent> queue_;
    sTalmoInputState input_;
    std::vector<sReceiver> receivers_;
    std::uint64_t receiverOrder_ = 0;
    std::vector<std::pair<AsqId, DeferredProc>> asq_;
    AsqId nextAsq_ = 1;
    std::vector<sTimer> timers_;  // in the order they were set
    std::function<void()> heartbeat_;
    std::uint32_t heartInterval_ = 16;
    std::uint32_t lastBeat_ = 0;
    std::uint64_t pulses_ = 0;
    std::vector<bool> stops_;
    int depth_ = 0;
    bool quit_ = false;
};
