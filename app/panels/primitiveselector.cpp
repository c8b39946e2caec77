/*
 * Builds one tile of the creation strip and makes its class known to the element registry. Create
 * assembles the parts from the inside out: the glow goes into the icon control, the control into
 * the bevelled selector, and FinishCreate then finds the control again by its name. Until a part
 * is handed to its new owner a unique_ptr holds it, so an early return frees what was made. The
 * registry functions offer a second way in, setting a selector up from records by id or by name.
 * Both ways rely on the address of one shared type string as the identity of the class.
 */
#include "app/panels/primitiveselector.h"

#include <memory>
#include <string>

#include "app/panels/creationpanel.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/control.h"
#include "talmoui/elclass.h"
#include "talmoui/talmoui.h"

// Identity, Initialize and Terminate use the address of this array, not its text, as the key.
// Another array with the same letters would not match, so there must be just this one definition.
const char kCPrimitiveSelectorResType[] = "prsl";

namespace {

constexpr const char* kBevelImage = "$primitive bevel";
constexpr const char* kNameList = "$primitive name";
constexpr const char* kIconSuffix = " icon";
constexpr const char* kRolloverSuffix = " icon rollover";
constexpr float kIconDisabledOpacity = 0.3f;

// Alpha on, then the image |name| of |env| (shared with the environment's
// cache, disposed with the element), then the element fitted around it.
long ShowIconImage(CImElement& element, CResourceEnv& env, const std::string& name) {
    TALMO_RETURN_IF_ERROR(element.SetImUseAlpha(1, 1));
    TALMO_RETURN_IF_ERROR(element.SetImage(env, name.c_str(), 1, 0, 1, 1, 1, 1));
    // The fitting comes last because it takes its size from the image set above.
    return element.ResizeAroundIm(1, 0, 1, C2iVector(), C2iVector());
}

// The tip of |kind|: entry kind - 1 of the name list; empty when the list
// or the entry is missing.
std::string TipOf(const CResourceEnv& env, long kind) {
    CIxText names(env, kNameList, -1);
    // Kinds count from 1 and list entries from 0: kind 2 reads entry 1, which is "Box" in the
    // program's element file.
    if (!names.IsValid() || names.SetIndex(kind - 1) != 0) {
        return "";
    }
    return names.Text();
}

}  // namespace

CPrimitiveSelector::CPrimitiveSelector(const CElemCreate& creation)
    : CImElement(creation) {}

CPrimitiveSelector::~CPrimitiveSelector() = default;

long CPrimitiveSelector::Identity() const {
    return reinterpret_cast<std::intptr_t>(kCPrimitiveSelectorResType);
}

long CPrimitiveSelector::Create(CResourceEnv& env, CPrimitiveSelector*& out,
                                const char* name, long kind, long extra) {
    // Cleared before any step can fail, so each early return leaves the caller with null.
    out = nullptr;
    std::unique_ptr<CControl> icon(new CControl(CElemCreate(CiRect(), 1, 1)));
    std::unique_ptr<CImElement> glow(new CImElement(CElemCreate(CiRect(), 1, 1)));
    // The rectangle takes top, left, bottom, right, so the height of 41 stands before the width of
    // 62.
    std::unique_ptr<CPrimitiveSelector> selector(
        new CPrimitiveSelector(CElemCreate(CiRect(0, 0, kHeight, kWidth), 1, 1)));
    if (icon == nullptr || glow == nullptr || selector == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // The icon keeps its own size, centred in the tile.
    std::unique_ptr<CPositioner> positioner(new CPositioner(
        C2Vector(0.0f, 0.0f), C2Vector(27.0f, 20.0f), C2Vector(0.0f, 0.0f),
        C2Vector(0.0f, 0.0f), C2Vector(0.5f, 0.5f), 0, 0, 1, 1));
    if (positioner == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    const std::string base = name != nullptr ? name : "";
    const std::string iconName = base + kIconSuffix;
    const std::string rolloverName = base + kRolloverSuffix;

    TALMO_RETURN_IF_ERROR(ShowIconImage(*glow, env, rolloverName));
    TALMO_RETURN_IF_ERROR(ShowIconImage(*icon, env, iconName));
    // The control takes the glow over, also when it refuses it.
    TALMO_RETURN_IF_ERROR(icon->SetGlowingElement(glow.release(), 1));
    TALMO_RETURN_IF_ERROR(icon->SetPositioner(positioner.release(), 1));
    TALMO_RETURN_IF_ERROR(icon->SetWanted(
        CElement::EWantsMessage(CElement::kWantsButton | CElement::kWantsHeartbeat), 1));

    // The name has to be set before FinishCreate runs, since the look-up there searches for this
    // same string.
    icon->SetName(iconName.c_str());
    // The tile's kind and extra value travel on the control, the element whose button procedure is
    // set below, and not on the selector.
    TALMO_RETURN_IF_ERROR(icon->SetUserData(CExObject::kUserData0, kind));
    TALMO_RETURN_IF_ERROR(icon->SetUserData(CExObject::kUserData1, extra));
    icon->SetButton(CreationPrimitiveButtonProc);
    icon->SetDisabledOpacity(kIconDisabledOpacity);
    icon->SetDisplayTipOnOver(1);
    icon->SetTipText(TipOf(env, kind).c_str());

    TALMO_RETURN_IF_ERROR(selector->SetImage(env, kBevelImage, 1, 0, 1, 1, 1, 1));
    TALMO_RETURN_IF_ERROR(selector->SetImUseAlpha(1, 1));

    // A plain pointer is kept because |icon| is emptied once the selector owns the control, while
    // SetLocation still needs it.
    CControl* control = icon.get();
    // Passing get() leaves the ownership here until the call succeeds: after a refusal |icon|
    // still frees the control. Releasing it earlier would leak it on that path, and not releasing
    // it afterwards would delete it twice.
    TALMO_RETURN_IF_ERROR(
        selector->AddDescendent(icon.get(), 0x3FFFFFFF, 0, nullptr, CExSysCreation()));
    icon.release();  // the selector's child now
    TALMO_RETURN_IF_ERROR(control->SetLocation(1));

    CExObject parms{CExObjCreate()};
    // Only the address of the characters is passed. That holds because |iconName| lives until
    // Create returns, and FinishCreate does not keep the pointer.
    TALMO_RETURN_IF_ERROR(parms.SetUserData(
        CExObject::kUserData0, reinterpret_cast<std::intptr_t>(iconName.c_str())));
    TALMO_RETURN_IF_ERROR(selector->FinishCreate(parms));
    TALMO_RETURN_IF_ERROR(selector->SetWanted(
        CElement::EWantsMessage(CElement::kWantsButton | CElement::kWantsHeartbeat), 1));
    // Handed out only after the last step that can fail.
    out = selector.release();
    return SetErr_(kTalmoNoErr);
}

long CPrimitiveSelector::FinishCreate(CExObject& parms) {
    // Cleared first, so a failed repeat of the look-up cannot leave the control of an earlier one
    // in place.
    iconControl_ = nullptr;
    const auto* path =
        reinterpret_cast<const char*>(parms.UserData(CExObject::kUserData0));
    CElement* found = nullptr;
    if (path == nullptr || FindByPathName(path, found) != 0 || found == nullptr) {
        return SetErr_(kTalmoNothingFound);
    }
    // An element that has the right name but is no CControl counts as not found.
    iconControl_ = dynamic_cast<CControl*>(found);
    return SetErr_(iconControl_ != nullptr ? kTalmoNoErr : kTalmoNothingFound);
}

// --- the element registry ---------------------------------------------------------

unsigned char CPrimitiveSelector::Initialize() {
    // The answer is 1 only when a registry exists and accepts the subscription; without a registry
    // nothing is subscribed and the answer is 0.
    return CTalmoUI::ercf != nullptr &&
                   CTalmoUI::ercf->SubscribeToERCF(
                       reinterpret_cast<std::intptr_t>(kCPrimitiveSelectorResType),
                       &CPrimitiveSelector::RegistryP)
               ? 1
               : 0;
}

void CPrimitiveSelector::Terminate() {
    if (CTalmoUI::ercf != nullptr) {
        CTalmoUI::ercf->RemoveFromERCF(
            reinterpret_cast<std::intptr_t>(kCPrimitiveSelectorResType));
    }
}

// The identity argument is not used; the type string and the request in |parms| go to the shared
// registry helper.
long CPrimitiveSelector::RegistryP(std::intptr_t, const CCFEntryParms* parms,
                                   CCFEntryData*) {
    return elrec::RegistryFor<CPrimitiveSelector>(kCPrimitiveSelectorResType, parms);
}

long CPrimitiveSelector::CreateFromRes(CPrimitiveSelector*& out, CResourceEnv& env,
                                       long id) {
    // The two overloads differ only in the key they pass on: an id with a null name here, id 0
    // with a name below.
    return elrec::CreateDrawing(out, env, id, nullptr);
}

long CPrimitiveSelector::CreateFromRes(CPrimitiveSelector*& out, CResourceEnv& env,
                                       const char* name) {
    return elrec::CreateDrawing(out, env, 0, name);
}
