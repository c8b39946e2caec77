// The message and question box of the whole program ("$d6 body"): a title,
// a message and up to three buttons whose codes, labels and visibility the
// caller sets before each run. As made, button 0 ("YES_") shows, buttons 1
// ("NO__") and 2 ("CNCL") are hidden. Two detail lines under the message
// ("$d6 detail 1" and "2", when the file has them) are empty unless a
// caller fills them for its run.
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
    // Detail line |n| (0 or 1); null when the file has none.
    CTxElement* Detail(int n) const { return n == 0 || n == 1 ? details_[n] : nullptr; }

  private:
    static CGenericDialog* instance_;
    CTxElement* message_ = nullptr;
    CTxElement* details_[2] = {};
};
