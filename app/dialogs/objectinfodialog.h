// The object information dialog ("$d1 body"): the selected primitive's
// name, which the user may change, its kind, its relations to other
// primitives and four one-shot actions on it. "OK__" renames the primitive
// (also to the name it has) and runs the actions chosen.
#pragma once

#include <cstdint>

#include "app/dialogs/primitiveinfodialog.h"

class CObjectInfoDialog : public CPrimitiveInfoDialog {
  public:
    // The caption opacity of an action that is off.
    static constexpr float kDimmed = 0.7f;

    explicit CObjectInfoDialog(const CElemCreate& creation);
    ~CObjectInfoDialog() override;

    static CObjectInfoDialog* Instance() { return instance_; }
    // Made with the name and environment of |name|; read on its first run.
    static long CreateFromRes(CObjectInfoDialog*& out, CResourceEnv* env,
                              const char* name);

    long FinishCreate(CExObject& parms) override;
    // The shared part, then the kind: text (kind - 100) of the application's
    // list "$primitive types".
    long Prepare() override;

    CTxElement* KindText() const { return kind_; }
    static long ToggleProc(CElement* toggle, CElement*& handled, const C2iVector& point,
                           CPlatformData& data);

  private:
    static CObjectInfoDialog* instance_;
    CTxElement* kind_ = nullptr;
};
