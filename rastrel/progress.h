// Progress displays of the image library. A display has a title and a step
// count; an advance is shown at most every 800 ms and only when something
// changed, and the user's cancel key is read at most every 300 ms (a press
// answers 24). While the global switch is set no display is made or moved.
//
// The framework's progress listeners see every display's begin, advances
// and end through MRsProgressListener; the headless build has no window, so
// the listener is what tests observe.
#pragma once

#include <chrono>
#include <string>

#include "rastrel/rastrelexport.h"

class MRsProgressListener {
  public:
    virtual ~MRsProgressListener() = default;
    virtual void Begin(const std::string& title, long total) = 0;
    virtual void Advance(long done) = 0;
    // Answers true when the user asked to cancel.
    virtual bool CancelPressed() { return false; }
    virtual void End() = 0;
};

class RASTREL_EXPORT CRsProgress {
  public:
    CRsProgress(const char* title, long total);
    ~CRsProgress();
    CRsProgress(const CRsProgress&) = delete;
    CRsProgress& operator=(const CRsProgress&) = delete;

    // One step more; 0, or 24 when the user cancelled.
    long Advance();
    long Done() const { return done_; }

    // The listener told of every display (null for none); not owned.
    static void SetListener(MRsProgressListener* listener);
    // While |off| is set no display is made or advanced.
    static void GlobalProgressDisable(unsigned char off);

  private:
    long total_;
    long done_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastShown_;
    std::chrono::steady_clock::time_point lastKey_;
};
