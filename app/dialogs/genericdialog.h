// The message and question box of the whole program ("$d6 body"): a title,
// a message and up to three buttons whose codes, labels and visibility the
// caller sets before each run. As made, button 0 ("YES_") shows, buttons 1
// ("NO__") and 2 ("CNCL") are hidden.
#pragma once

#include "app/dialogs/modevadialog.h"

class CGenericDialog : public CModevaDialog {
  public:
    explicit CGenericDialog(const CElemCreate& creation);
    ~CGenericDialog() override;

    // The one live instance; null when none.
    static CGenericDialog* Instance() { return instance_; }
    // Made and read from |name| of |env| at once; FinishCreate follows.
    static long CreateFromRes(CGenericDialog*& out, CResourceEnv* env, const char* name);

    long FinishCreate(CExObject& parms) override;
    CTxElement* Message() const { return message_; }

  private:
    static CGenericDialog* instance_;
    CTxElement* message_ = nullptr;
};
