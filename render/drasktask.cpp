// Task table, task contexts, the global state and the lock.
#include "render/drasktask.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "platform/win32/win32gdi.h"
#include "render/draskservices.h"
#include "render/drasktask_internal.h"

namespace {

// Keeps a table that maps task numbers to contexts; each context points to its reference-counted
// global state. Start-up attaches the task first and then acquires the global state, since the
// state is reached through the context; shut-down goes the other way round. Attach and detach
// change the table under a lock whose own lifetime is counted separately, so a use is counted
// before the lock is entered and dropped after it is left. Settings passed at start-up count only
// for the first attach or first reference; later ones just raise the counts.
struct TaskEntry {
    std::uint32_t task = 0;  // 0: free
    TDraskTaskContext* context = nullptr;
};

TaskEntry gTasks[kDraskTaskSlots];
// Must not be 0, because 0 marks a free table entry.
std::uint32_t gCurrentTask = 1;

// The lock: created by its first user, closed when the last one leaves.
std::atomic<std::int32_t> gLockUses{-1};
// Null while nobody uses the layer; DraskLock and DraskUnlock then do nothing.
std::unique_ptr<win32::TLockEvent> gLock;

TaskEntry* FindTask(std::uint32_t task) {
    for (TaskEntry& entry : gTasks)
        if (entry.task == task) return &entry;
    return nullptr;
}

// Attaches the caller; |first| tells whether this made its context.
bool Attach(bool* first) {
    *first = false;
    DraskLockUse(true);  // stays counted until the matching detach
    DraskLock();
    const std::uint32_t task = DraskCurrentTask();
    if (TaskEntry* entry = FindTask(task)) {
        entry->context->attachCount++;
        DraskUnlock();
        return true;
    }
    // Free entries carry task 0, so the same search finds an empty place.
    TaskEntry* free = FindTask(0);
    if (!free) {
        DraskUnlock();
        return false;
    }
    auto* context = new (std::nothrow) TDraskTaskContext;
    if (!context) {
        DraskUnlock();
        return false;
    }
    free->task = task;
    free->context = context;
    context->attachCount = 1;
    *first = true;
    DraskUnlock();
    return true;
}

// The top bit of the version is clear on the NT family. Otherwise the low byte, the major version,
// decides: 0x80000003 gives 2 and 0x80000004 gives 3.
std::uint32_t OsKind(std::uint32_t version) {
    if (!(version & 0x80000000u)) return 1;
    return (version & 0xFFu) < 4 ? 2 : 3;
}

}  // namespace

// The global state is only forgotten here, not deleted, so its references must be released before
// the last detach.
TDraskTaskContext::~TDraskTaskContext() {
    globalState = nullptr;
    memoryHooks = TDraskMemoryHooks{};
    bytesInUse = peakBytes = byteBudget = 0;
    purgeCallback = nullptr;
    purging = 0;
    taskCallback = nullptr;
    taskCallbackBusy = 0;
    attachCount = 0;
    for (ValueSlot& slot : valueSlots) slot = ValueSlot{};
}

// Clears the fields without freeing path buffers or closing DrawDib; both must be dealt with while
// the state is still reachable.
TDraskGlobalState::~TDraskGlobalState() {
    refCount = 0;
    for (PathEntry& entry : paths) entry = PathEntry{};
    cursorState = 0;
    osKind = processorCount = screenDepth = 0;
    notifyCallback = nullptr;
    notifyBusy = 0;
    drawDib = nullptr;
}

std::uint32_t DraskCurrentTask() {
    return gCurrentTask;
}

TDraskTaskContext* DraskGetTaskContext() {
    const TaskEntry* entry = FindTask(DraskCurrentTask());
    return entry ? entry->context : nullptr;
}

bool DraskHasContext() {
    return DraskGetTaskContext() != nullptr;
}

TDraskGlobalState* DraskGetGlobalState() {
    TDraskTaskContext* context = DraskGetTaskContext();
    return context ? context->globalState : nullptr;
}

bool DraskHasGlobalState() {
    return DraskGetGlobalState() != nullptr;
}

bool DraskTaskAttach() {
    bool first;
    return Attach(&first);
}

bool DraskAttachAndSetHooks(const TDraskMemoryHooks* hooks) {
    bool first;
    if (!Attach(&first)) return false;
    // Later attaches leave the hooks alone: blocks handed out by one set of functions must go back
    // to the same set.
    if (first && hooks) DraskGetTaskContext()->memoryHooks = *hooks;
    return true;
}

bool DraskTaskAttachWithSettings(std::uint32_t byteBudget, TDraskPurgeCallback purge,
                                 TDraskTaskCallback task,
                                 const TDraskMemoryHooks* hooks) {
    bool first;
    if (!Attach(&first)) return false;
    if (first) {
        TDraskTaskContext* context = DraskGetTaskContext();
        context->byteBudget = byteBudget;
        context->purgeCallback = purge;
        context->taskCallback = task;
        if (hooks) context->memoryHooks = *hooks;
    }
    return true;
}

bool DraskTaskDetach() {
    DraskLock();
    TaskEntry* entry = FindTask(DraskCurrentTask());
    if (!entry) {
        DraskUnlock();
        // Attach counts its lock use before it can fail, so a detach without an entry still gives
        // one use back.
        DraskLockUse(false);
        return false;
    }
    if (--entry->context->attachCount == 0) {
        entry->task = 0;
        delete entry->context;
        entry->context = nullptr;
    }
    // The lock must be left before the use is dropped, as the last use destroys it.
    DraskUnlock();
    DraskLockUse(false);
    return true;
}

bool DraskReleaseTask() {
    if (!DraskHasContext()) return false;
    DraskTaskDetach();
    return true;
}

bool DraskAcquireGlobalState(std::uintptr_t owner, bool openDrawDib,
                             TDraskNotifyCallback notify) {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context) return false;
    if (context->globalState) {
        context->globalState->refCount++;
    } else {
        auto* state = new (std::nothrow) TDraskGlobalState;
        if (!state) return false;
        state->refCount = 1;
        // The state has to hang on the context before the program path is registered below,
        // because the registry is found through it.
        context->globalState = state;
    }
    TDraskGlobalState* state = context->globalState;
    // Later holders only add a reference; their owner, DrawDib and notify arguments have no
    // effect.
    if (state->refCount > 1) return true;
    if (openDrawDib) state->drawDib = win32::DrawDibOpen();
    state->osKind = OsKind(win32::GetVersion());
    state->processorCount = win32::ProcessorCount();
    state->screenDepth = DraskScreenDepth();
    state->notifyCallback = notify;
    // A failed registration does not fail the acquire.
    if (owner != 0) DraskRegisterProgramPath(owner);
    return true;
}

bool DraskReleaseGlobalState() {
    TDraskTaskContext* context = DraskGetTaskContext();
    if (!context || !context->globalState) return false;
    TDraskGlobalState* state = context->globalState;
    // The last reference is tidied up before the count drops, while the path functions can still
    // find the registry through the context.
    if (state->refCount <= 1) {
        win32::HDRAWDIB drawDib = state->drawDib;
        state->drawDib = nullptr;
        if (drawDib) win32::DrawDibClose(drawDib);
        if (DraskPathOwner(kDraskProgramPathId) != 0)
            DraskRemovePath(kDraskProgramPathId);
    }
    if (--state->refCount == 0) {
        context->globalState = nullptr;
        delete state;
    }
    return true;
}

// The state goes first, since the detach may delete the context that leads to it. The result tells
// only whether a state was released.
bool DraskReleaseGlobalStateAndDetach() {
    const bool released = DraskReleaseGlobalState();
    DraskReleaseTask();
    return released;
}

bool DraskStartup(const TDraskMemoryHooks* hooks, bool openDrawDib) {
    if (!DraskAttachAndSetHooks(hooks)) return false;
    return DraskAcquireGlobalState(0, openDrawDib, nullptr);
}

bool DraskStartupWithOwner(std::uintptr_t owner, bool openDrawDib) {
    if (!DraskTaskAttach()) return false;
    return DraskAcquireGlobalState(owner, openDrawDib, nullptr);
}

bool DraskStartupFull(std::uintptr_t owner, bool openDrawDib, std::uint32_t byteBudget,
                      TDraskPurgeCallback purge, TDraskTaskCallback task,
                      TDraskNotifyCallback notify, const TDraskMemoryHooks* hooks) {
    if (!DraskTaskAttachWithSettings(byteBudget, purge, task, hooks)) return false;
    return DraskAcquireGlobalState(owner, openDrawDib, notify);
}

bool DraskShutdown() {
    // Without a global state the task may still be attached, for instance after a start-up whose
    // second step failed, so it is detached here too.
    if (!DraskHasGlobalState()) {
        DraskReleaseTask();
        return false;
    }
    DraskReleaseGlobalState();
    return DraskReleaseTask();
}

// The count rests at -1 for no users. The first user takes it to 0 and creates the lock, a second
// takes it to 1; on the way back, 1 to 0 keeps the lock and 0 to -1 closes it.
bool DraskLockUse(bool acquire) {
    if (acquire) {
        if (gLockUses.fetch_add(1) + 1 != 0) return true;
        if (gLock) return false;
        gLock.reset(new (std::nothrow) win32::TLockEvent);
        return gLock != nullptr;
    }
    if (gLockUses.fetch_sub(1) - 1 >= 0) return true;
    if (!gLock) {
        // A release without a user: keep the count at "no users" so that
        // the next user still creates the lock.
        gLockUses.fetch_add(1);
        return false;
    }
    gLock.reset();
    return true;
}

void DraskLock() {
    if (gLock) gLock->Wait();
}

void DraskUnlock() {
    if (gLock) gLock->Signal();
}

std::uint32_t DraskScreenDepth() {
    // A null window asks for the device context of the whole screen, which must be released like
    // any other.
    win32::HDC screen = win32::GetDC(nullptr);
    if (!screen) return 0;
    const int depth = win32::GetDeviceCaps(screen, win32::BITSPIXEL);
    win32::ReleaseDC(nullptr, screen);
    return depth > 0 ? std::uint32_t(depth) : 0u;
}

// Lets one thread act as several tasks; contexts already in the table stay under their old
// numbers.
void DraskSetCurrentTaskForTesting(std::uint32_t task) {
    gCurrentTask = task;
}
bool DraskLockExistsForTesting() {
    return gLock != nullptr;
}
// Gives -1 with no users and 0 with one, so it is one less than the number of users.
std::int32_t DraskLockUseCountForTesting() {
    return gLockUses.load();
}
