// The host-application layer. The program's application object derives
// from CTalmoApp, which stands on CHostTalmoApp and the framework's CAppl:
// Run calls StartUpHost, runs the main loop until Stop (also when Stop is
// called from inside the start-up hook, the loop is then skipped), and ends
// with RunEnd, then TerminateHost.
#pragma once

#include <cstdint>
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"

class CInstanceLock;

class CHostTalmoApp : public CAppl, public CPlatform {
  public:
    CHostTalmoApp() = default;
    explicit CHostTalmoApp(const CPlatformParms& parms) : CAppl(parms) {}

    // The lock this copy holds (not owned): while the loop runs, a second
    // copy's request to activate this one raises the window.
    void SetInstanceLock(CInstanceLock* lock) { lock_ = lock; }
    // How often the request is looked for, milliseconds.
    static constexpr std::uint32_t kActivationPollMs = 200;

    // The host's own clean-up after RunEnd; called once.
    virtual void TerminateHost() {}

  protected:
    // The program's start-up; a non-zero status skips the loop.
    virtual long StartUpHost() { return 0; }

  private:
    long StartUp() final;
    CInstanceLock* lock_ = nullptr;
};

class CTalmoApp : public CHostTalmoApp {
  public:
    CTalmoApp() = default;
    explicit CTalmoApp(const CPlatformParms& parms) : CHostTalmoApp(parms) {}

  protected:
    void RunEnd() override { TerminateHost(); }
};

// One running copy per user: a lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder) held while the program
// runs. A second copy finds the lock taken, hands over to the first
// (RequestActivation: a byte through a pipe beside the lock, which only the
// first reads) and ends with status 0.
class CInstanceLock {
  public:
    // |name| is the lock file's name in the runtime folder.
    explicit CInstanceLock(const std::string& name);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Whether this copy holds the lock (false: another copy runs).
    bool First() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // The second copy's: asks the first to come to the front; false when
    // no first copy listens.
    bool RequestActivation() const;
    // The first copy's: whether activation was asked for since the last
    // question (requests are taken in).
    bool ActivationRequested();

  private:
    std::string path_;
    int fd_ = -1;
    int pipe_ = -1;  // the first copy's end, read without waiting
};
