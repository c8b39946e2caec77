// The object information dialog.
#include "app/dialogs/objectinfodialog.h"

#include "model/primitives/primitive.h"
#include "model/primitives/primitivetypes.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/shellhost.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"

// Adds the primitive's kind to the shared information dialog. Set-up finds the shared elements
// first, then the kind's text, and each Prepare fills both from the selected primitive. Editing,
// renaming and running the chosen actions stay with the base class.
CObjectInfoDialog* CObjectInfoDialog::instance_ = nullptr;

CObjectInfoDialog::CObjectInfoDialog(const CElemCreate& creation)
    : CPrimitiveInfoDialog(creation, "$d1 ", kDimmed) {
    instance_ = this;
}

CObjectInfoDialog::~CObjectInfoDialog() {
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CObjectInfoDialog::CreateFromRes(CObjectInfoDialog*& out, CResourceEnv* env,
                                      const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

long CObjectInfoDialog::ToggleProc(CElement* toggle, CElement*& handled, const C2iVector&,
                                   CPlatformData&) {
    return FlipToggle(toggle, handled, kDimmed);
}

// The common FinishCreate comes last because it marks the push buttons that FinishShared has
// bound.
long CObjectInfoDialog::FinishCreate(CExObject& parms) {
    TALMO_RETURN_IF_ERROR(FinishShared("text edit zone", 0, &ToggleProc));
    TALMO_RETURN_IF_ERROR(Find("primitive type", kind_));
    return CModevaDialog::FinishCreate(parms);
}

long CObjectInfoDialog::Prepare() {
    TALMO_RETURN_IF_ERROR(CPrimitiveInfoDialog::Prepare());
    TWorldScene* scene = nullptr;
    // The selection is not null here: the shared Prepare fails with 15 when nothing is selected.
    TPrimitive* selected = Selected(scene);
    char kind[64] = "";
    const std::uint32_t type = selected->GetTypeId();
    // A smaller id would wrap around in the unsigned subtraction. It leaves the buffer empty,
    // which clears the kind of the previous run; with a first id of 100, type 103 loads text 3.
    if (type >= kFirstPrimitiveTypeId) {
        LoadIndexedString(CAppl::appl_ != nullptr ? CAppl::appl_->ResourceEnv() : nullptr,
                          "$primitive types",
                          static_cast<long>(type - kFirstPrimitiveTypeId), kind,
                          sizeof kind);
    }
    return SetTextFitted(kind_, kind);
}
