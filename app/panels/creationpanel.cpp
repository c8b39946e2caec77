/*
 * Runs the panel from which the user creates primitives: a scrolling strip of tiles, plus stack,
 * align and concentric buttons with captions. FinishCreate comes first, since it finds the parts,
 * makes the shared caption styles and fills the strip. From then on Update matches what is enabled
 * to the current document's photograph, selection and primitive count. A click on a tile combines
 * the option buttons with the held modifier keys and ends in a call through sCreate. The two
 * button procedures are free functions and reach the panel through sInstance.
 */
#include "app/panels/creationpanel.h"

#include "app/dialogs/modevadialog.h"
#include "app/dialogs/numberdialog.h"
#include "app/document/modevadoc.h"
#include "app/document/talmodocument.h"
#include "app/panels/primitiveselector.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/elclass.h"
#include "talmoui/elsystem.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

// The registry key is the address of this array, not its characters, so Identity, Initialize and
// Terminate must all use this one object.
const char kCCreationPanelResType[] = "crea";

// Set by the constructor, so the panel built last is the current one; null while there is none,
// which both button procedures allow for.
CCreationPanel* CCreationPanel::sInstance = nullptr;

namespace {

constexpr const char* kWhiteStyleName = "$helvetica bold 11 white [C]";
constexpr const char* kBlackStyleName = "$helvetica bold 11 black [C]";
constexpr const char* kStairsMenu = "$create stairs submenu";
// The stairs menu's item that asks for another number of steps.
constexpr long kOtherStepsItem = 5;

// Opacities of a button's image and its caption. SetOptionState applies them only when the enabled
// state changes.
constexpr float kEnabledImage = 1.0f;
constexpr float kDisabledImage = 0.3f;
constexpr float kEnabledCaption = 0.5f;
constexpr float kDisabledCaption = 0.15f;

// The tiles of the strip, in their order.
struct sTile {
    const char* name;
    long kind;
    long extra;
};
// A row's place decides where its tile stands: "$roof" is row 3, so it lands at 3 * kTileStep
// although its kind is 6. Inserting a row shifts the later tiles but leaves the kinds alone.
constexpr sTile kTiles[] = {
    {"$cube", 2, 0},       {"$h-rectangle", 3, 0}, {"$v-rectangle", 4, 0},
    {"$roof", 6, 0},       {"$roof2", 7, 0},       {"$pyramid", 5, 0},
    {"$pyramid2", 9, 0},   {"$table", 12, 0},      {"$arch", 8, 0},
    {"$h-t-sweep", 17, 1}, {"$v-t-sweep", 18, 2},  {"$h-polygon", 14, 0},
    {"$v-polygon", 15, 0}, {"$curtain", 13, 4},    {"$stairs", 16, 5},
    {"$line", 1, 0},       {"$floor", 20, 0},
};

// The default for sCreate: wraps the member call in a plain function, so that another one can take
// its place through SetCreateProc.
long DocumentCreate(CModevaDoc& doc, int kind, bool stacked, bool align, bool concentric,
                    std::int32_t extra) {
    return doc.CreatePrimitive(kind, stacked, align, concentric, extra);
}

// Null when there is no host, no document, or a document of another class; callers must test for
// it.
CModevaDoc* CurrentDocument() {
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    return host != nullptr ? dynamic_cast<CModevaDoc*>(host->CurrentDocument()) : nullptr;
}

// Whether the current photograph of |doc| opens.
bool PhotographOpens(CModevaDoc& doc) {
    // Having a current image is not enough: its photograph must really open, so an image whose
    // file is missing counts as none.
    TWorldImage* current = doc.Scene().GetCurrentImage();
    return current != nullptr && current->OpenPhoto() != nullptr;
}

// A button that has not been found yet reads as off.
double ValueOf(const CControl* button) {
    return button != nullptr ? button->GetValue(0) : 0.0;
}

// The number of steps the stairs menu gives: 0 when the user chose none
// (or cancelled the number dialog).
long AskStairSteps() {
    CResourceEnv* env = CAppl::appl_ != nullptr ? CAppl::appl_->ResourceEnv() : nullptr;
    if (env == nullptr) {
        return 0;
    }
    CIxText texts(*env, kStairsMenu, -1);
    if (!texts.IsValid()) {
        return 0;
    }
    CPopupMenu menu(texts, 1);
    const long item = menu.Run();
    if (item < 1) {
        return 0;
    }
    if (item != kOtherStepsItem) {
        // For example, item 3 gives 4 steps. Each positive item except kOtherStepsItem comes
        // through here, so adding or reordering menu items changes the step counts.
        return item + 1;  // items 1 to 4: 2 to 5 steps
    }
    // The dialog must already exist, as it is not created here; without it the user hears a beep
    // and no stairs are made.
    CGetNumberDialog* dialog = CGetNumberDialog::Instance();
    if (dialog == nullptr) {
        TalmoBeep_();
        return 0;
    }
    if (dialog->Run(0) != kDialogOk) {
        return 0;
    }
    // A number of 0 means the same to the caller as cancelling.
    return dialog->Number();
}

}  // namespace

// Never null, because SetCreateProc turns null into the default; the tile procedure therefore
// calls it without a test.
CCreationPanel::CreateProc CCreationPanel::sCreate = DocumentCreate;

// Returns the procedure it replaces, so a caller can put it back; null restores the default.
CCreationPanel::CreateProc CCreationPanel::SetCreateProc(CreateProc proc) {
    const CreateProc before = sCreate;
    sCreate = proc != nullptr ? proc : DocumentCreate;
    return before;
}

CCreationPanel::CCreationPanel(const CElemCreate& creation) : CElement(creation) {
    sInstance = this;
}

CCreationPanel::~CCreationPanel() {
    // The captions must let go of the two shared styles before these are deleted below. A caption
    // is null if FinishCreate stopped before reaching it.
    for (CTxElement* caption : {stackCaption_, alignCaption_, concentricCaption_}) {
        if (caption != nullptr) {
            caption->SetTxStyle(nullptr, 0, 1, 1, 1);
        }
    }
    delete whiteStyle_;
    delete blackStyle_;
    // A newer panel may have taken over sInstance; destroying an older one must not clear it.
    if (sInstance == this) {
        sInstance = nullptr;
    }
}

long CCreationPanel::Identity() const {
    return reinterpret_cast<std::intptr_t>(kCCreationPanelResType);
}

// --- the element registry ---------------------------------------------------------

unsigned char CCreationPanel::Initialize() {
    // Must run before a resource containing this panel is read, since the registry makes the
    // element through RegistryP. Gives 0 when there is no registry or it refuses the subscription.
    return CTalmoUI::ercf != nullptr &&
                   CTalmoUI::ercf->SubscribeToERCF(
                       reinterpret_cast<std::intptr_t>(kCCreationPanelResType),
                       &CCreationPanel::RegistryP)
               ? 1
               : 0;
}

void CCreationPanel::Terminate() {
    if (CTalmoUI::ercf != nullptr) {
        CTalmoUI::ercf->RemoveFromERCF(
            reinterpret_cast<std::intptr_t>(kCCreationPanelResType));
    }
}

long CCreationPanel::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return elrec::RegistryFor<CCreationPanel>(kCCreationPanelResType, parms);
}

long CCreationPanel::CreateFromRes(CCreationPanel*& out, CResourceEnv& env, long id) {
    return elrec::CreateDrawing(out, env, id, nullptr);
}

long CCreationPanel::CreateFromRes(CCreationPanel*& out, CResourceEnv& env,
                                   const char* name) {
    return elrec::CreateDrawing(out, env, 0, name);
}

// --- finishing ----------------------------------------------------------------------

template <class T>
long CCreationPanel::FindPart(const char* path, T*& part) {
    // Cleared first, so a failed search leaves null and not an old pointer. A part that exists but
    // has another type fails with the same error as a missing one.
    part = nullptr;
    CElement* found = nullptr;
    if (FindByPathName(path, found) != 0 || found == nullptr) {
        return SetErr_(kTalmoNothingFound);
    }
    part = dynamic_cast<T*>(found);
    return SetErr_(part != nullptr ? kTalmoNoErr : kTalmoNothingFound);
}

long CCreationPanel::SetUpCaption(const char* path, CTxElement*& caption) {
    CTxElement* found = nullptr;
    TALMO_RETURN_IF_ERROR(FindPart(path, found));
    // Stored before the style is applied, so the destructor detaches this caption even if a later
    // step fails.
    caption = found;
    // The second argument is 1 only here, where the style being replaced is the caption's own.
    // Later calls pass 0, because they replace one of the panel's two styles, which all three
    // captions share.
    TALMO_RETURN_IF_ERROR(caption->SetTxStyle(blackStyle_, 1, 1, 1, 1));
    return caption->TxChanged(1, 1, 1);
}

// Takes the resource environment in user data 0, which is required, and the tip manager in user
// data 1, which may be null. The order matters: styles before captions, buttons and captions
// before their states, the strip before its tiles. The first error ends the work and leaves the
// later parts unset.
long CCreationPanel::FinishCreate(CExObject& parms) {
    auto* env = reinterpret_cast<CResourceEnv*>(parms.UserData(CExObject::kUserData0));
    tipManager_ = reinterpret_cast<CTipManager*>(parms.UserData(CExObject::kUserData1));
    if (env == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // The panel owns both styles and deletes them in its destructor.
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*env, kWhiteStyleName, whiteStyle_));
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*env, kBlackStyleName, blackStyle_));

    for (auto [path, button] : {std::pair{"$stack button", &stackButton_},
                                std::pair{"$align button", &alignButton_},
                                std::pair{"$concentric button", &concentricButton_}}) {
        TALMO_RETURN_IF_ERROR(FindPart(path, *button));
        (*button)->SetButton(CreationOptionButtonProc);
    }
    // Each caption's own style (of its record) goes: nothing else holds it.
    TALMO_RETURN_IF_ERROR(SetUpCaption("$stack caption", stackCaption_));
    TALMO_RETURN_IF_ERROR(SetUpCaption("$align caption", alignCaption_));
    TALMO_RETURN_IF_ERROR(SetUpCaption("$concentric caption", concentricCaption_));

    // The options start off and disabled; Update enables them once a primitive is selected and the
    // photograph opens.
    TALMO_RETURN_IF_ERROR(SetConcentricState(0, 0));
    TALMO_RETURN_IF_ERROR(SetStackState(0, 0));
    TALMO_RETURN_IF_ERROR(SetAlignState(0, 0));

    TALMO_RETURN_IF_ERROR(FindPart("$primitives scrollable list", primitivesList_));
    TALMO_RETURN_IF_ERROR(FindPart(
        "$primitives scrollable list|$primitives scrollable area", primitivesArea_));
    TALMO_RETURN_IF_ERROR(FindPart("$primitives scrollbar", primitivesScrollbar_));

    for (const sTile& tile : kTiles) {
        TALMO_RETURN_IF_ERROR(AddPrimitiveButton(*env, tile.name, tile.kind, tile.extra));
    }

    // The list gets the strip only after the tiles have been added and have sized it; the
    // scrollbar then attaches to a list that has its content.
    TALMO_RETURN_IF_ERROR(primitivesList_->SetScrollable(1));
    TALMO_RETURN_IF_ERROR(primitivesList_->SetContent(primitivesArea_, 0));
    TALMO_RETURN_IF_ERROR(primitivesScrollbar_->Attach(primitivesList_));
    return SetErr_(kTalmoNoErr);
}

long CCreationPanel::AddPrimitiveButton(CResourceEnv& env, const char* name, long kind,
                                        long extra) {
    CPrimitiveSelector* selector = nullptr;
    TALMO_RETURN_IF_ERROR(CPrimitiveSelector::Create(env, selector, name, kind, extra));
    // Looks the strip up itself if it is not known yet. Until the strip accepts the selector it
    // belongs to this method, so each failure path deletes it.
    if (primitivesArea_ == nullptr &&
        FindPart("$primitives scrollable list|$primitives scrollable area",
                 primitivesArea_) != 0) {
        delete selector;
        return SetErr_(kTalmoNothingFound);
    }
    // The floor tile starts disabled; Update enables it once the scene holds a primitive.
    if (kind == kFloorKind) {
        floorSelector_ = selector;
        selector->IconControl()->Disable();
    }
    CElSystem* tiles = primitivesArea_->Descendency();
    // Counts the tiles already in the strip, which gives the new one its place: with 3 present it
    // goes to x = 3 * kTileStep.
    const long n = tiles != nullptr && tiles->IsValid() ? long(tiles->Count()) : 0;
    selector->SetLocation(C2iVector(kTileStep * n, kTileTop), 1);
    if (primitivesArea_->AddDescendent(
            selector, 0x3FFFFFFF, 0, nullptr,
            CExSysCreation(
                CAppl::appl_ != nullptr ? CAppl::appl_->SpObjectsEnv() : nullptr,
                CDynParms(32, 32))) != 0) {
        // The strip refused it: nothing refers to it.
        if (floorSelector_ == selector) {
            // Otherwise it would point at the deleted selector, and EnableFloorButton would use
            // it.
            floorSelector_ = nullptr;
        }
        delete selector;
        // A refused tile is no error to FinishCreate, which goes on with the next; that one takes
        // the free place, as the count has not grown.
        return SetErr_(kTalmoNoErr);
    }
    primitivesArea_->ResizeAroundDe(1, 0, 0, 0, 0, 1, C2iVector(), C2iVector());
    if (tipManager_ != nullptr) {
        tipManager_->AddTipSubscriber(selector->IconControl());
    }
    return SetErr_(kTalmoNoErr);
}

// --- options ------------------------------------------------------------------------

long CCreationPanel::SetOptionState(CControl* button, CTxElement* caption,
                                    unsigned char enable, unsigned char select) {
    // Selection and enabling are handled separately, and each acts only on a difference, so
    // repeated calls with the same state change nothing. The value is compared with exactly 0.0
    // and 1.0; a button holding anything else keeps its value.
    if (button == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    bool changed = false;
    const double value = button->GetValue(0);
    if (select && value == 0.0) {
        button->SetValue(1.0, 0, 1, 1);
        button->Select();
        if (caption != nullptr) {
            caption->SetTxStyle(whiteStyle_, 0, 1, 1, 1);
        }
        changed = true;
    } else if (!select && value == 1.0) {
        button->SetValue(0.0, 0, 1, 1);
        button->Deselect();
        if (caption != nullptr) {
            caption->SetTxStyle(blackStyle_, 0, 1, 1, 1);
        }
        changed = true;
    }
    if (enable && !button->Enabled()) {
        button->SetImOpacity(kEnabledImage, 1);
        button->Enable();
        if (caption != nullptr) {
            caption->SetTxOpacity(kEnabledCaption, 1);
        }
        changed = true;
    } else if (!enable && button->Enabled()) {
        button->SetImOpacity(kDisabledImage, 1);
        button->Disable();
        if (caption != nullptr) {
            caption->SetTxOpacity(kDisabledCaption, 1);
        }
        changed = true;
    }
    if (changed && caption != nullptr) {
        // Style and opacity may both have changed, so the caption is resized and refreshed once,
        // after both.
        caption->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
        caption->TxChanged(1, 1, 1);
    }
    return SetErr_(kTalmoNoErr);
}

long CCreationPanel::SetConcentricState(unsigned char enable, unsigned char select) {
    return SetOptionState(concentricButton_, concentricCaption_, enable, select);
}

long CCreationPanel::SetStackState(unsigned char enable, unsigned char select) {
    return SetOptionState(stackButton_, stackCaption_, enable, select);
}

long CCreationPanel::SetAlignState(unsigned char enable, unsigned char select) {
    return SetOptionState(alignButton_, alignCaption_, enable, select);
}

// --- following the document ---------------------------------------------------------

long CCreationPanel::Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                            std::intptr_t) {
    // Without a document the panel keeps its last state.
    CModevaDoc* doc = CurrentDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The tiles depend only on whether the photograph opens, so they are looked at only for hints
    // that can change that.
    if (hint == kHintDocumentOpened || hint == kHintPhotoAdded ||
        hint == kHintPhotoDeleted) {
        TALMO_RETURN_IF_ERROR(UpdatePrimitiveButtons());
    }
    TWorldScene& scene = doc->Scene();
    // The selection is tested first, so no photograph is opened when nothing is selected.
    const unsigned char usable =
        scene.GetSelectedPrimitive() != nullptr && PhotographOpens(*doc) ? 1 : 0;
    // Creating or deleting a primitive switches the options off, even if they stay enabled. With
    // stack on and usable 1, a creation hint gives SetStackState(1, 0), while another hint gives
    // SetStackState(1, 1) and keeps the user's choice.
    if (hint == kHintPrimitiveCreated || hint == kHintPrimitiveDeleted) {
        TALMO_RETURN_IF_ERROR(SetConcentricState(usable, 0));
        TALMO_RETURN_IF_ERROR(SetStackState(usable, 0));
        TALMO_RETURN_IF_ERROR(SetAlignState(usable, 0));
    } else {
        const auto keep = [usable](const CControl* button) -> unsigned char {
            return usable && ValueOf(button) != 0.0 ? 1 : 0;
        };
        TALMO_RETURN_IF_ERROR(SetConcentricState(usable, keep(concentricButton_)));
        TALMO_RETURN_IF_ERROR(SetStackState(usable, keep(stackButton_)));
        TALMO_RETURN_IF_ERROR(SetAlignState(usable, keep(alignButton_)));
    }
    // Has to come last: UpdatePrimitiveButtons treats the floor tile like the others, so with a
    // photograph that opens and an empty scene it has just enabled it, and this disables it again.
    return scene.PrimitiveCount() > 0 ? EnableFloorButton() : DisableFloorButton();
}

long CCreationPanel::UpdatePrimitiveButtons() {
    CModevaDoc* doc = CurrentDocument();
    // Unlike in Update, having no document counts here as unavailable.
    const unsigned char available = doc != nullptr && PhotographOpens(*doc) ? 1 : 0;
    // Compares with the state applied last, so the strip is walked only on a change.
    if (available == primitivesEnabled_) {
        return SetErr_(kTalmoNoErr);
    }
    if (CElSystem* tiles =
            primitivesArea_ != nullptr ? primitivesArea_->Descendency() : nullptr) {
        CElWalkHold hold(*tiles);
        for (unsigned long i = 0; i < tiles->Count(); ++i) {
            CElement* child = nullptr;
            if (tiles->Element(i, child) != 0) {
                continue;
            }
            auto* selector = dynamic_cast<CPrimitiveSelector*>(child);
            if (selector == nullptr || selector->IconControl() == nullptr) {
                continue;
            }
            if (available) {
                selector->IconControl()->Enable();
            } else {
                selector->IconControl()->Disable();
            }
        }
    }
    primitivesEnabled_ = available;
    return SetErr_(kTalmoNoErr);
}

long CCreationPanel::EnableFloorButton() {
    // There is no floor selector before FinishCreate or if the strip refused it; that is not an
    // error.
    if (floorSelector_ != nullptr && floorSelector_->IconControl() != nullptr) {
        return floorSelector_->IconControl()->Enable();
    }
    return SetErr_(kTalmoNoErr);
}

long CCreationPanel::DisableFloorButton() {
    if (floorSelector_ != nullptr && floorSelector_->IconControl() != nullptr) {
        return floorSelector_->IconControl()->Disable();
    }
    return SetErr_(kTalmoNoErr);
}

// --- button procedures --------------------------------------------------------------

long CreationOptionButtonProc(CElement* element, CElement*& handled, const C2iVector&,
                              CPlatformData&) {
    (void)handled;
    auto* button = dynamic_cast<CControl*>(element);
    CCreationPanel* panel = CCreationPanel::sInstance;
    if (button == nullptr || panel == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CFoStyle* style =
        button->GetValue(0) != 0.0 ? panel->whiteStyle_ : panel->blackStyle_;
    CTxElement* caption = nullptr;
    // User data 0 tells which option the button stands for; with an unknown value no caption is
    // restyled.
    switch (button->UserData(CExObject::kUserData0)) {
        case CCreationPanel::kStackOption:
            caption = panel->stackCaption_;
            // The floor tile is disabled while stack is on. Switching stack off enables it without
            // counting primitives; Update leaves this button enabled only while a primitive is
            // selected.
            if (ValueOf(panel->stackButton_) == 1.0) {
                panel->DisableFloorButton();
            } else {
                panel->EnableFloorButton();
            }
            break;
        case CCreationPanel::kAlignOption:
            caption = panel->alignCaption_;
            break;
        case CCreationPanel::kConcentricOption:
            caption = panel->concentricCaption_;
            break;
        default:
            break;
    }
    if (caption != nullptr) {
        caption->SetTxStyle(style, 0, 1, 1, 1);
    }
    return SetErr_(kTalmoNoErr);
}

long CreationPrimitiveButtonProc(CElement* element, CElement*& handled, const C2iVector&,
                                 CPlatformData&) {
    const CCreationPanel* panel = CCreationPanel::sInstance;
    // Buttons and keys are read before the stairs menu or the wait for release, so letting go of a
    // key during either does not alter the result. A held key acts as its option for this one
    // click and leaves the button as it was.
    const bool stack = (panel != nullptr && ValueOf(panel->stackButton_) == 1.0) ||
                       CPlatform::OptionDown();
    const bool align = (panel != nullptr && ValueOf(panel->alignButton_) == 1.0) ||
                       CPlatform::ShiftDown();
    const bool concentric =
        (panel != nullptr && ValueOf(panel->concentricButton_) == 1.0) ||
        CPlatform::CommandDown();
    CModevaDoc* doc = CurrentDocument();
    if (doc == nullptr || element == nullptr) {
        return SetErr_(1);
    }
    const long kind = long(element->UserData(CExObject::kUserData0));
    if (kind == CCreationPanel::kStairsKind) {
        const long steps = AskStairSteps();
        if (steps == 0) {
            return SetErr_(kTalmoNoErr);
        }
        // Kept in the element's user data 1, from which the creation call below takes its extra
        // argument: menu item 3 arrives there as 4.
        element->SetUserData(CExObject::kUserData1, steps);
    } else {
        // Waits for the mouse button to come up, so that the primitive is created after the click
        // has ended.
        while (CPlatform::ButtonStillDown()) {
        }
    }
    CCreationPanel::sCreate(*doc, int(kind), stack, align, concentric,
                            std::int32_t(element->UserData(CExObject::kUserData1)));
    // Set only once the creation call has been made; a cancelled stairs menu leaves it untouched.
    handled = element;
    return SetErr_(kTalmoNoErr);
}
