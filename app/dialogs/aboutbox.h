// The about box: the element "$about box" shown over a host element in a
// nested modal loop until any key or any click, on the box or anywhere on
// the host. While it shows, the host's clicks are the box's: the host's
// button procedure and user data 0 are replaced and given back however
// the loop ends (dismissed, or the program quitting).
//
// The box is a stack object; its element is destroyed from the deferred
// queue after the event that dismissed it, and the posted destruction is
// withdrawn when the element goes with its tree first.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/mainloop.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/resourceenv.h"
#include "talmoui/element.h"
#include "talmoui/imelement.h"

class CAboutBox : public CBaseObject {
  public:
    // Valid with an environment, a name and a host, none null. The name is
    // only asked for: the element made is always "$about box".
    CAboutBox(CResourceEnv* env, const char* name, CElement* host);
    // Destroys an element that was made but never shown.
    ~CAboutBox() override;

    virtual unsigned char IsValid() const { return valid_; }
    // Shows the box and runs the nested loop until it is dismissed or the
    // program quits. 1 without an environment or a host, the framework's
    // error (9 when nothing results) when the element cannot be made; 0
    // once the box is gone again.
    virtual long Run();
    // Gives the host back its procedure and user data, ends the nested
    // loop and posts the element's destruction. 15 when the box is not up.
    virtual long Dismiss();
    virtual void SetHost(CElement* host) { host_ = host; }
    virtual void SetResourceEnv(CResourceEnv* env) { env_ = env; }

    // The element while it shows; null before and after.
    CImElement* Element() const { return element_; }

  private:
    // Takes the host's clicks; gives them back.
    void CaptureHost();
    void ReleaseHost();

    unsigned char valid_ = 0;
    CImElement* element_ = nullptr;
    CResourceEnv* env_ = nullptr;
    CElement* host_ = nullptr;
    CElButtonProc hostButton_ = nullptr;
    std::intptr_t hostUserData0_ = 0;
    bool hostCaptured_ = false;
    bool hostStoppedButtons_ = false;
};

// The about command: a box over |host| with |env|, run when it is valid.
// 1 when it is not (a null host or environment), 0 otherwise.
long RunAboutBox(CResourceEnv* env, CElement* host);

// The about element's and the host's procedures while the box shows: any
// click or key dismisses the box that the element's user data 0 names.
long AboutBoxButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                        CPlatformData& data);
long AboutBoxKeyProc(CElement* element, CElement*& handled, CPlatformData& data);

// The deferred procedure that destroys the element parms.parm[0] names in
// its parent; nothing for a null element. Answers 0.
long DestroyPostedElementProc(CCFEntryParms& parms);
