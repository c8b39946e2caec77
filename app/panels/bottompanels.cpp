// The bottom panels: the tabs, the panel container and the two panels.
#include "app/panels/bottompanels.h"

#include <cstring>

#include "app/document/modevadoc.h"
#include "app/panels/animationpanel.h"
#include "app/panels/creationpanel.h"
#include "app/panels/panelcommands.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/fostyle.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "talmoui/elsystem.h"
#include "talmoui/txelement.h"

// The panels constructed last. The tabs' button procedure receives only the pressed element, so
// this is its way to the object whose tab was pressed.
CBottomPanels* CBottomPanels::sInstance = nullptr;

namespace {

constexpr const char* kWhiteTitleStyle = "$interstate bold 18 white";
constexpr const char* kBlackTitleStyle = "$interstate bold 18 black";

// |found| = the part |path| names under |from| as a |T|: 14 when there is
// none or it is of another class.
template <class T>
long FindBottomPart(CElement& from, const char* path, T*& found) {
    found = nullptr;
    CElement* element = nullptr;
    // The search's own status is dropped: a failed search and a null result both answer 14.
    if (from.FindByPathName(path, element) != 0 || element == nullptr) {
        return SetErr_(kTalmoNothingFound);
    }
    // An element of another class makes the cast null, so |found| may be used only when the answer
    // is 0.
    found = dynamic_cast<T*>(element);
    return SetErr_(found != nullptr ? kTalmoNoErr : kTalmoNothingFound);
}

// The element named |name| anywhere below |from| (depth first, in the
// children's order); null when there is none.
CElement* FindNamedBelow(CElement& from, const char* name) {
    // The recursion ends at elements that have no descendants.
    CElSystem* children = from.Descendency();
    if (children == nullptr) {
        return nullptr;
    }
    for (unsigned long i = 0; i < children->Count(); ++i) {
        CElement* child = nullptr;
        if (children->Element(i, child) != 0 || child == nullptr) {
            continue;
        }
        // A child is compared before its own descendants, so of two elements with one name the
        // first met on the way down wins. An unnamed child is skipped here, but the search still
        // goes on below it.
        if (child->Name() != nullptr && std::strcmp(child->Name(), name) == 0) {
            return child;
        }
        if (CElement* below = FindNamedBelow(*child, name)) {
            return below;
        }
    }
    return nullptr;
}

// The busy pointer around a tab's work: set busy when it was not, the
// pointer's heart run at the start and at the end, ready again only when
// it was set here.
class CBusyPointer {
  public:
    CBusyPointer() {
        if (CAppl* appl = CAppl::appl_) {
            // These objects nest: ChooseTab holds one while ShowTab makes another. The inner one
            // finds the pointer busy already, keeps false here, and so leaves it busy for the
            // outer one to reset.
            setHere_ = !appl->PointerBusy();
            if (setHere_) {
                appl->SetPointerBusy();
            }
            appl->PointerHeart(0);
        }
    }
    ~CBusyPointer() {
        if (CAppl* appl = CAppl::appl_) {
            if (setHere_) {
                appl->SetPointerReady();
            }
            appl->PointerHeart(0);
        }
    }
    // A copy would carry |setHere_| along, and the pointer would be set ready twice, the first
    // time too early.
    CBusyPointer(const CBusyPointer&) = delete;
    CBusyPointer& operator=(const CBusyPointer&) = delete;

  private:
    bool setHere_ = false;
};

}  // namespace

CBottomPanels::CBottomPanels(const CElemCreate& creation) : CControl(creation) {
    sInstance = this;
}

CBottomPanels::~CBottomPanels() {
    // Another instance may have been constructed since; its entry must stay.
    if (sInstance == this) {
        sInstance = nullptr;
    }
    // The titles keep the styles while they live: they let go of them
    // first, and the styles go with this object.
    for (CTxElement* title : {creationTabTitle_, animationTabTitle_}) {
        // A title is still null when FinishCreate never ran or failed before finding it.
        if (title != nullptr) {
            title->SetTxStyle(nullptr, 0, 1, 1, 0);
        }
    }
    delete whiteStyle_;
    delete blackStyle_;
}

long CBottomPanels::Identity() const {
    return FourCC_("btmp");
}

VANTREL_RECORD_CLASS_DEFINE(CBottomPanels, "btmp")

long CBottomPanels::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    return CControl::SetupFromRes(env, id, name);
}

long CBottomPanels::Create(CBottomPanels*& out, CResourceEnv& env, const char* name) {
    return SetErr_(CreateFromRes(out, env, name));
}

long CBottomPanels::Create(CBottomPanels*& out, CResourceEnv& env, long id) {
    return SetErr_(CreateFromRes(out, env, id));
}

CModevaDoc* CBottomPanels::Doc() const {
    // Null without a document or with one of another class; callers have to check.
    return dynamic_cast<CModevaDoc*>(Document());
}

long CBottomPanels::SetUpTab(const char* tab, const char* title, CFoStyle* style,
                             CTxElement*& found) {
    CElement* tabElement = nullptr;
    TALMO_RETURN_IF_ERROR(FindBottomPart(*this, tab, tabElement));
    // Both tabs share this procedure. It tells them apart by the element's user value 0, so each
    // tab element must carry 1 or 2 there.
    tabElement->SetButton(&BottomTabButtonProc);
    TALMO_RETURN_IF_ERROR(FindBottomPart(*tabElement, title, found));
    TALMO_RETURN_IF_ERROR(found->SetTxStyle(style, 1, 1, 1, 1));
    return found->ResizeAroundTx(1, 0, 1, C2iVector(0, 0), C2iVector(0, 0));
}

long CBottomPanels::FinishCreate(CExObject& parms) {
    // The pointer travels as an integer, so the cast cannot check its type: the caller must have
    // stored a CResourceEnv* and nothing else.
    auto* env = reinterpret_cast<CResourceEnv*>(parms.UserData(CExObject::kUserData0));
    if (env == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*env, kWhiteTitleStyle, whiteStyle_));
    TALMO_RETURN_IF_ERROR(CFoStyle::CreateFromRes(*env, kBlackTitleStyle, blackStyle_));
    // The titles own no style: the bottom panels keep both.
    TALMO_RETURN_IF_ERROR(
        SetUpTab("$creation tab", "$creation tab title", whiteStyle_, creationTabTitle_));
    TALMO_RETURN_IF_ERROR(SetUpTab("$animation tab", "$animation tab title", blackStyle_,
                                   animationTabTitle_));

    TALMO_RETURN_IF_ERROR(FindBottomPart(*this, "$panels", panels_));
    // ETab's values double as the container's panel numbers, so a tab can be passed as it is.
    // ShowTab isn't needed here, as the titles have just received the matching colours.
    TALMO_RETURN_IF_ERROR(panels_->ShowPanel(kCreationTab, 0));
    panels_->SetUseOwnTracking(1);

    // The tips show in the layer the bottom panels lie in, over the other
    // panels.
    tipManager_ = std::make_unique<CTipManager>(Parent() != nullptr ? Parent() : this);
    // This must come before the two panels' FinishCreate calls below, which are given the same
    // |parms|. The manager itself stays owned by |tipManager_|.
    parms.SetUserData(CExObject::kUserData1,
                      reinterpret_cast<std::intptr_t>(tipManager_.get()));

    CElement* leftPart = nullptr;
    TALMO_RETURN_IF_ERROR(
        FindBottomPart(*panels_, "$creation panel", creationPanelElement_));
    TALMO_RETURN_IF_ERROR(
        FindBottomPart(*creationPanelElement_, "$creation panel left part", leftPart));
    TALMO_RETURN_IF_ERROR(tipManager_->AddTipSubscriber(leftPart));
    TALMO_RETURN_IF_ERROR(
        FindBottomPart(*panels_, "$animation panel", animationPanelElement_));
    TALMO_RETURN_IF_ERROR(
        FindBottomPart(*animationPanelElement_, "$animation panel left part", leftPart));
    TALMO_RETURN_IF_ERROR(tipManager_->AddTipSubscriber(leftPart));

    // The panels are finished only after their left parts were found, so a missing one ends the
    // set-up before either panel's own has begun.
    TALMO_RETURN_IF_ERROR(creationPanelElement_->FinishCreate(parms));
    TALMO_RETURN_IF_ERROR(animationPanelElement_->FinishCreate(parms));

    // Without the floating window (its file may be missing) there is
    // nothing of it to subscribe.
    if (CWindoid* floating = CWindoid::Get()) {
        // The 11 names fill slots 0 to 10 and the main view takes slot 11, the last of the 12.
        // Another name in the list needs a larger |floatingTips_|.
        std::size_t n = 0;
        for (const char* name : kFloatingTipElements) {
            // They lie in the window's title bar and below.
            CElement* element = FindNamedBelow(*floating, name);
            if (element == nullptr) {
                return SetErr_(kTalmoNothingFound);
            }
            TALMO_RETURN_IF_ERROR(tipManager_->AddTipSubscriber(element));
            // Noted only once subscribed, so after a failure part way ForgetFloatingWindow still
            // removes just the elements that were really added.
            floatingTips_[n++] = element;
        }
        if (CModevaView* view = floating->View()) {
            TALMO_RETURN_IF_ERROR(tipManager_->AddTipSubscriber(view));
            floatingTips_[n] = view;
        }
    }
    return SetErr_(kTalmoNoErr);
}

void CBottomPanels::ForgetFloatingWindow() {
    for (CElement*& element : floatingTips_) {
        if (element != nullptr && tipManager_ != nullptr) {
            tipManager_->RemoveTipSubscriber(element);
        }
        // Clearing the slot makes a second call do nothing.
        element = nullptr;
    }
}

long CBottomPanels::ShownTab() const {
    return panels_ != nullptr ? panels_->ShownPanel() : 0;
}

long CBottomPanels::ShowTab(ETab tab) {
    // All three are found by FinishCreate; before that there is nothing to switch.
    if (panels_ == nullptr || creationTabTitle_ == nullptr ||
        animationTabTitle_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    const bool creation = tab == kCreationTab;
    creationTabTitle_->SetTxStyle(creation ? whiteStyle_ : blackStyle_, 0, 1, 1, 1);
    creationTabTitle_->TxChanged(1, 1, 1);
    animationTabTitle_->SetTxStyle(creation ? blackStyle_ : whiteStyle_, 0, 1, 1, 1);
    animationTabTitle_->TxChanged(1, 1, 1);
    CBusyPointer busy;
    return panels_->ShowPanel(tab, 1);
}

long CBottomPanels::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                           std::intptr_t d) {
    // The creation panel comes first, and its failure ends the update before any tab changes.
    if (creationPanelElement_ != nullptr) {
        TALMO_RETURN_IF_ERROR(creationPanelElement_->Update(hint, a, b, c, d));
    }
    CModevaDoc* doc = Doc();
    if (doc == nullptr || panels_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const CElement* shown = panels_->Panel(panels_->ShownPanel());
    if (hint == kHintSceneMode) {
        // While navigating, the tab stays whatever it is, so a creation tab chosen in navigation
        // mode is kept too.
        if (doc->InNavigationMode() || shown == creationPanelElement_) {
            return SetErr_(kTalmoNoErr);
        }
        return ShowTab(kCreationTab);
    }
    if (hint == kHintKeyframeAdded) {
        if (shown == animationPanelElement_) {
            return SetErr_(kTalmoNoErr);
        }
        // ShowTab rather than ChooseTab: the tab follows the new key frame, but the scene mode
        // stays as it was.
        return ShowTab(kAnimationTab);
    }
    return SetErr_(kTalmoNoErr);
}

long CBottomPanels::ChooseTab(ETab tab) {
    // The panels' common document goes first; the one this element belongs to is the fallback.
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        doc = Doc();
    }
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CBusyPointer busy;
    if (tab == kCreationTab) {
        // Choosing this tab never changes the mode: coming from the animation tab, the document
        // stays in navigation mode.
        if (doc->CanSetSceneMode(kEditMode)) {
            return ShowTab(kCreationTab);
        }
    } else if (tab == kAnimationTab && doc->CanSetSceneMode(kNavigationMode)) {
        // The tab is shown before the mode changes, so if showing fails the document keeps its
        // mode.
        TALMO_RETURN_IF_ERROR(ShowTab(kAnimationTab));
        return doc->SetSceneMode(kNavigationMode, false, false);
    }
    // A tab the scene does not allow is no error: nothing changes and the answer is 0.
    return SetErr_(kTalmoNoErr);
}

long BottomTabButtonProc(CElement* element, CElement*& handled, const C2iVector& point,
                         CPlatformData& data) {
    (void)handled;
    (void)point;
    (void)data;
    CBottomPanels* panels = CBottomPanels::sInstance;
    if (panels == nullptr || element == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const std::intptr_t tab = element->UserData(CExObject::kUserData0);
    // Checked before the cast to ETab, so ChooseTab receives one of the two real tabs.
    if (tab != CBottomPanels::kCreationTab && tab != CBottomPanels::kAnimationTab) {
        return SetErr_(kTalmoNoErr);
    }
    return panels->ChooseTab(CBottomPanels::ETab(tab));
}
