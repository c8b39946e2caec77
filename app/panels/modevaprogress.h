// The progress element: an image element that shows the framework's
// progress (CProgress) with a growing indicator bar, and its message in a
// status text. It stays hidden until a run has lasted more than one second
// and hides again at the run's end.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/timer.h"
#include "talmoui/imelement.h"

class CTxElement;

class CModevaProgress : public CImElement {
  public:
    explicit CModevaProgress(const CElemCreate& creation);
    // Withdraws the progress procedure subscribed under this element.
    ~CModevaProgress() override;

    // The element of the record |name| of |env| with its indicator
    // ("$modeva progress indicator") found: 0; 9 out of memory, 13 not
    // valid, 14 without the indicator, or the set-up's error, |out| null
    // then.
    static long Create(CModevaProgress*& out, CResourceEnv& env, const char* name);
    // Creates it and subscribes ProgressIndicatorProc under it.
    static long CreateAndSubscribe(CModevaProgress*& out, CResourceEnv& env,
                                   const char* name);

    CElement* Indicator() const { return indicator_; }
    // The text that shows the progress's message (not owned; may be null).
    CTxElement* StatusText() const { return statusText_; }
    void SetStatusText(CTxElement* text) { statusText_ = text; }
    CTimer& DisplayTimer() { return timer_; }

  private:
    CElement* indicator_ = nullptr;
    CTxElement* statusText_ = nullptr;
    CTimer timer_;
};

// The progress procedure of a CModevaProgress (|identity| is the element):
// at a begin the indicator shrinks to no width and the display timer starts;
// at an advance the indicator grows (never shrinks; the drawn width is kept
// in data[1]) to the outermost progress's fraction of its image's width,
// and the element shows once the run has lasted more than 60 ticks; at a
// message the status text shows the progress's message; at an end the
// element hides and the status text empties. 24 when an advance finds the
// cancel key held in a run that allows cancelling, else 0.
long ProgressIndicatorProc(std::intptr_t identity, const CCFEntryParms* parms,
                           CCFEntryData* data);
