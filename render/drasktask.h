// The spine of the engine's platform layer: start-up and shut-down, the
// table of task contexts (each client's settings and byte accounting), the
// reference-counted global state, and the one process-wide lock.
//
// The layer serves up to 16 tasks in principle; DraskCurrentTask gives 1
// for every caller, so the program has one task. Only attach and detach run
// under the lock; everything else looks its context up without locking.
#pragma once

#include <cstdint>

#include "platform/win32/win32system.h"

// Asked to free memory when the byte budget would be exceeded by |excess|.
using TDraskPurgeCallback = bool (*)(std::uint32_t excess);
using TDraskTaskCallback = bool (*)();
using TDraskNotifyCallback = void (*)(std::uintptr_t first, std::uintptr_t second);

// A client's own memory functions. While the low byte of |enabled| is
// nonzero every engine memory operation goes through them.
struct TDraskMemoryHooks {
    void* (*allocate)(std::uint32_t size, std::uint32_t zeroFill) = nullptr;
    void (*free)(void* block) = nullptr;
    void* (*reallocate)(void* block, std::uint32_t size,
                        std::uint32_t zeroFill) = nullptr;
    std::uint32_t (*size)(void* block) = nullptr;
    void* (*allocateMoveable)(std::uint32_t size, std::uint32_t zeroFill) = nullptr;
    void (*freeMoveable)(void* handle) = nullptr;
    void* (*reallocateMoveable)(void* handle, std::uint32_t size,
                                std::uint32_t zeroFill) = nullptr;
    std::uint32_t (*sizeMoveable)(void* handle) = nullptr;
    void* (*lockMoveable)(void* handle) = nullptr;
    void (*unlockMoveable)(void* handle) = nullptr;
    std::uintptr_t reserved = 0;  // never called
    std::uintptr_t enabled = 0;   // low byte
};

inline constexpr std::uint32_t kDraskTaskSlots = 16;
inline constexpr std::uint32_t kDraskPathEntries = 256;
inline constexpr std::uint32_t kDraskValueSlots = 32;
// Bytes of a path buffer: the "stored" byte and a zero-terminated path.
inline constexpr std::uint32_t kDraskPathBufferBytes = 261;
// The identifier under which the program's own file path is registered.
inline constexpr std::uint32_t kDraskProgramPathId = 25001;

class TDraskGlobalState;

// One attached task's settings and accounting.
class TDraskTaskContext {
  public:
    TDraskTaskContext() = default;
    TDraskTaskContext(const TDraskTaskContext&) = delete;
    TDraskTaskContext& operator=(const TDraskTaskContext&) = delete;
    // Zeroes the context before it is freed.
    virtual ~TDraskTaskContext();

    struct ValueSlot {
        std::uint8_t inUse = 0;
        std::uintptr_t value = 0;
    };

    TDraskGlobalState* globalState = nullptr;
    TDraskMemoryHooks memoryHooks;
    std::uint32_t bytesInUse = 0;  // kept non-negative
    std::uint32_t peakBytes = 0;
    std::uint32_t byteBudget = 0;  // 0: no budget
    TDraskPurgeCallback purgeCallback = nullptr;
    std::uint8_t purging = 0;  // re-entry guard of the purge callback
    TDraskTaskCallback taskCallback = nullptr;
    std::uint8_t taskCallbackBusy = 0;
    std::uint32_t attachCount = 0;
    ValueSlot valueSlots[kDraskValueSlots];
};

// The process's shared state while some holder keeps a reference.
class TDraskGlobalState {
  public:
    TDraskGlobalState() = default;
    TDraskGlobalState(const TDraskGlobalState&) = delete;
    TDraskGlobalState& operator=(const TDraskGlobalState&) = delete;
    virtual ~TDraskGlobalState();

    struct PathEntry {
        std::uintptr_t owner = 0;
        std::uint32_t identifier = 0;
        std::uint8_t* path = nullptr;  // kDraskPathBufferBytes of engine memory
    };

    std::uint32_t refCount = 0;
    PathEntry paths[kDraskPathEntries];
    std::int32_t cursorState = 0;  // -1 while the layer hides the cursor
    // 1 NT family, 2 Win32s, 3 the 95 family.
    std::uint32_t osKind = 0;
    std::uint32_t processorCount = 0;
    std::uint32_t screenDepth = 0;  // 0: no screen device context
    TDraskNotifyCallback notifyCallback = nullptr;
    std::uint8_t notifyBusy = 0;
    win32::HDRAWDIB drawDib = nullptr;
};

// Attaches the caller and takes a reference to the global state (no path
// owner, no notify callback), optionally with |hooks| (copied at the first
// attach) and DrawDib. False when either step fails; a successful attach
// is not undone.
bool DraskStartup(const TDraskMemoryHooks* hooks, bool openDrawDib);
// Start-up registering the program's path under |owner| when it is nonzero.
bool DraskStartupWithOwner(std::uintptr_t owner, bool openDrawDib);
// Start-up whose budget, callbacks and hooks take effect at the first attach.
bool DraskStartupFull(std::uintptr_t owner, bool openDrawDib, std::uint32_t byteBudget,
                      TDraskPurgeCallback purge, TDraskTaskCallback task,
                      TDraskNotifyCallback notify, const TDraskMemoryHooks* hooks);
// Releases the global state and detaches the task; false when the caller
// held no global state (the task is detached all the same).
bool DraskShutdown();

std::uint32_t DraskCurrentTask();
TDraskTaskContext* DraskGetTaskContext();
bool DraskHasContext();
bool DraskHasGlobalState();
// The caller's global state or null.
TDraskGlobalState* DraskGetGlobalState();

bool DraskTaskAttach();
bool DraskTaskDetach();
// Attach, then copy |hooks| when this was the first attach.
bool DraskAttachAndSetHooks(const TDraskMemoryHooks* hooks);
bool DraskTaskAttachWithSettings(std::uint32_t byteBudget, TDraskPurgeCallback purge,
                                 TDraskTaskCallback task, const TDraskMemoryHooks* hooks);
// Detaches the caller when it has a context; gives whether it had one.
bool DraskReleaseTask();

// Takes a reference to the global state; only the first fills it.
bool DraskAcquireGlobalState(std::uintptr_t owner, bool openDrawDib,
                             TDraskNotifyCallback notify);
// Drops a reference without detaching; the last closes DrawDib and removes
// the program path.
bool DraskReleaseGlobalState();
bool DraskReleaseGlobalStateAndDetach();

// Counts one user of the lock in (|acquire|) or out. The first user creates
// the lock, the last one closes it.
bool DraskLockUse(bool acquire);
// Enter and leave the lock (no-ops while it does not exist).
void DraskLock();
void DraskUnlock();

// The screen's bits per pixel, 0 when no screen device context can be had.
std::uint32_t DraskScreenDepth();
