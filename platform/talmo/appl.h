// The application object of the framework. Exactly one exists while the
// program runs, reachable as CAppl::appl_; it owns the spool system that
// images and memory blocks are created in and the application's resource
// environment, from which indexed texts are read.
#pragma once

#include <memory>

#include "platform/talmo/mainloop.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/persstore.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/spoolmem.h"

class CAppl : public CBaseObject {
  public:
    // The one application object; null while none exists.
    static CAppl* appl_;

    // Becomes appl_ (replacing none: a second object leaves appl_ alone).
    CAppl();
    ~CAppl() override;

    CSpoolSys* SpoolSys() { return &spoolSys_; }
    // The application's resource environment; null until one is set.
    CResourceEnv* ResourceEnv() const { return resourceEnv_; }
    // Takes |env| over (null allowed), deleting the one before.
    void SetResourceEnv(CResourceEnv* env);
    // Opens the container |path| (a "|" path or a POSIX path) as the
    // resource environment; on failure the environment before is kept and
    // the status answered.
    long OpenResourceFile(const char* path);

    // The main loop over |backEnd| (taken over); replaces the loop before.
    void SetBackEnd(std::unique_ptr<MTalmoBackEnd> backEnd);
    // The main loop; a scripted one is made on first use when none was set.
    CMainLoop* Loop();

    // Calls StartUp; unless that failed or asked to stop, runs the main
    // loop until Stop or quit; then RunEnd. Answers StartUp's status.
    long Run();
    // Ends the main loop and every nested one.
    void Stop() { Loop()->Stop(); }
    // Runs a nested loop at modality |level| until StopNested.
    void RunModal(int level, int flags);
    void RunNested() { Loop()->RunNested(); }
    void StopNested() { Loop()->StopNested(); }
    void SubscribeToRCF(std::uint32_t id, CMainLoop::ReceiverProc proc, long priority) {
        Loop()->SubscribeToRCF(id, std::move(proc), priority);
    }
    void RemoveFromRCF(std::uint32_t id) { Loop()->RemoveFromRCF(id); }
    CMainLoop::AsqId PostToASQ(CMainLoop::DeferredProc proc) {
        return Loop()->PostToASQ(std::move(proc));
    }
    bool WithdrawFromASQ(CMainLoop::AsqId id) { return Loop()->WithdrawFromASQ(id); }
    void ProcessASQ() { Loop()->ProcessASQ(); }

    // Modality: a nesting level that modal loops raise and lower.
    void BeginModality() { ++modality_; }
    void EndModality() {
        if (modality_ > 0) {
            --modality_;
        }
    }
    int Modality() const { return modality_; }

    // The pointer: hidden is counted (each HidePointer needs a ShowPointer).
    void HidePointer() { ++pointerHidden_; }
    void ShowPointer() {
        if (pointerHidden_ > 0) {
            --pointerHidden_;
        }
    }
    bool PointerHidden() const { return pointerHidden_ > 0; }

    // Reports |code| to the user; the last one is kept for tests and logs.
    virtual void Tell(long code) { lastTold_ = code; }
    long LastTold() const { return lastTold_; }

    // The persistent data store in the user's data folder: PersAccess
    // reads it (once; 0, or the read's status with an empty store),
    // PersAtom reads a value, PersAdd sets one and writes the store.
    long PersAccess();
    long PersAtom(const std::string& section, const std::string& key, std::string* value);
    long PersAdd(const std::string& section, const std::string& key,
                 const std::string& value);

  protected:
    // Hooks of Run. StartUp may call Stop, which Run honours.
    virtual long StartUp() { return 0; }
    virtual void RunEnd() {}
    // Every event the main loop takes; the application dispatches it.
    virtual void Dispatch(const sTalmoEvent& event) { (void)event; }
    // The heartbeat, only while the program is in front.
    virtual void Heartbeat() {}

  private:
    CSpoolSys spoolSys_;
    std::unique_ptr<CMainLoop> loop_;
    std::unique_ptr<CPersStore> pers_;
    int modality_ = 0;
    int pointerHidden_ = 0;
    long lastTold_ = 0;
    CResourceEnv* resourceEnv_ = nullptr;
};
