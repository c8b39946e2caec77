// The text-edit element: the edit shown through the text element, and the
// "teel" record (28 bytes).
#include "talmoui/teelement.h"

#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"

using namespace elrec;

const char kCTeElementResType[] = "teel";

namespace {
constexpr std::size_t kTeelBytes = 28;
}  // namespace

CTeElement::CTeElement(const CElemCreate& creation) : CTxElement(creation) {
    edit_.SetNotify(
        [](CTeCanvas*, long what, void* user) {
            if (what == CTeCanvas::kNotifyChanged) {
                static_cast<CTeElement*>(user)->ShowEdit();
            }
        },
        this);
}

CTeElement::~CTeElement() {
    edit_.SetNotify(nullptr, nullptr);
    if (IsValid()) {
        Hide(1);
    }
}

long CTeElement::Identity() const {
    return kTeElementIdentity;
}

long CTeElement::BeginTeEdit(std::size_t limit) {
    const char* shown = TxDrawnText();
    edit_.Begin(shown ? shown : "", limit);
    ShowEdit();
    return 0;
}

void CTeElement::ShowEdit() {
    // The shown text is a local copy the element owns.
    SetTxLocalString(edit_.Shown().c_str(), 0, 1, 1, 1, 1);
    SetTxDestructString(1);
}

long CTeElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CTxElement::SetupFromRes(env, id, name));
    return WithRecord(this, env, kCTeElementResType, kTeelBytes, id, name,
                      [](const CRecordReader&, const sFound&) -> long { return 0; });
}

long CTeElement::CreateFromRes(CTeElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CTeElement::CreateFromRes(CTeElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CTeElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CTeElement>(kCTeElementResType, parms);
}
unsigned char CTeElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCTeElementResType), &CTeElement::RegistryP);
}
unsigned char CTeElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCTeElementResType));
    return 1;
}
