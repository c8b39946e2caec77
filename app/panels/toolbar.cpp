// The tool bar.
#include "app/panels/toolbar.h"

#include <cstring>
#include <string>

#include "app/document/modevadoc.h"
#include "app/panels/panelcommands.h"
#include "app/panels/panelformat.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/timer.h"
#include "talmoui/elclass.h"

namespace {

// The tool buttons in the order of the interaction modes.
constexpr const char* kToolNames[CToolBar::kTools] = {
    "$select", "$glue", "$zoom", "$pan", "$add point", "$edit texture"};

// Presses of the zoom tool this close together (in ticks) view the scene
// from the current photograph.
constexpr std::uint32_t kZoomDoubleTicks = 20;

}  // namespace

// Points at the tool bar that the button procedures act on; null while there is none.
CToolBar* CToolBar::instance_ = nullptr;

CToolBar::CToolBar(const CElemCreate& creation) : CControl(creation) {
    // The newest tool bar takes the place, so presses go to it from construction on, even before
    // FinishCreate has found the buttons.
    instance_ = this;
}

CToolBar::~CToolBar() {
    // A tool bar that has already been replaced must not clear its successor's entry.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CToolBar::Create(CToolBar*& out, CResourceEnv& env, const char* name) {
    return SetErr_(elrec::CreateDrawing(out, env, 0, name));
}

long CToolBar::Create(CToolBar*& out, CResourceEnv& env, long id) {
    return SetErr_(elrec::CreateDrawing(out, env, id, nullptr));
}

// Works in an order that matters: the tools first, then the tip format, then the tip made from
// both. A missing tool ends it before the format is read.
long CToolBar::FinishCreate(CExObject& parms) {
    (void)parms;
    defaultRect_ = Location();
    for (int mode = 0; mode < kTools; ++mode) {
        CControl* button = nullptr;
        if (FindByPathName(kToolNames[mode], button) != 0 || button == nullptr) {
            return SetErr_(kTalmoNothingFound);
        }
        tools_[mode] = button;
        // The press later reads the mode from the button's own user data 0, not from this index,
        // so the element file must number the buttons in the same order.
        button->SetButton(ToolButtonProc);
    }
    // The bar's own tip is still the format here. It is copied before RefreshTip overwrites it,
    // and the cut to 63 bytes leaves room for the closing null in the 64-byte field.
    const std::string format = CutUtf8(TipText(), kTipFormatChars);
    std::memcpy(tipFormat_, format.c_str(), format.size() + 1);
    RefreshTip();
    if (FindByPathName("$quick apply", quickApply_) != 0 || quickApply_ == nullptr ||
        FindByPathName("$quality apply", qualityApply_) != 0 ||
        qualityApply_ == nullptr) {
        // Both pointers are cleared together, so a failed set-up never leaves one apply button
        // known without the other.
        quickApply_ = nullptr;
        qualityApply_ = nullptr;
        return SetErr_(kTalmoNothingFound);
    }
    quickApply_->SetButton(ApplyButtonProc);
    qualityApply_->SetButton(ApplyButtonProc);
    return SetErr_(kTalmoNoErr);
}

// Relies on currentTool_ staying within 0 to 5, which PressTool and Refresh check before they
// store it. A tool not found yet gives an empty name.
void CToolBar::RefreshTip() {
    const CControl* button = tools_[currentTool_];
    const std::string tip =
        FormatText(tipFormat_, button != nullptr ? button->TipText() : "");
    SetTipText(CutUtf8(tip, kTipChars - 1).c_str());
}

long CToolBar::PressTool(CControl& button) {
    const std::uint32_t now = CTimer::Ticks();
    const std::intptr_t mode = button.UserData(kUserData0);
    if (mode < 0 || mode >= kTools) {
        return SetErr_(kTalmoBadParameter);
    }
    // Set before the document is told: if the change comes back through Update, Refresh finds the
    // mode equal and does not select the button again.
    currentTool_ = int(mode);
    RefreshTip();
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoBusy);
    }
    doc->SetInteractionMode(currentTool_, true, 0);
    if (currentTool_ == kToolZoom) {
        // The difference is unsigned, so it stays right when the tick count wraps: a press at
        // 0xFFFFFFFA and one at 5 are 11 ticks apart.
        if (now - lastZoomPress_ < kZoomDoubleTicks) {
            TALMO_RETURN_IF_ERROR(PanelCommands().viewFromCurrentPhotograph(*doc));
        }
        // Not reached when the view command fails, so the earlier press time then stays.
        lastZoomPress_ = now;
    }
    return SetErr_(kTalmoNoErr);
}

long CToolBar::PressApply(CControl& button) {
    const std::intptr_t which = button.UserData(kUserData0);
    // A button with another number is ignored and counts as a success.
    if (which != 1 && which != 2) {
        return SetErr_(kTalmoNoErr);
    }
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoBusy);
    }
    TALMO_RETURN_IF_ERROR(PanelCommands().extractTextures(*doc, which == 2));
    TALMO_RETURN_IF_ERROR(doc->SetSceneMode(kNavigationMode, false, false));
    // Reached only when the extraction and the mode change both succeeded.
    return SetErr_(button.SetValue(0.0, 0, 1, 0));
}

long CToolBar::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                      std::intptr_t d) {
    (void)a;
    (void)b;
    (void)c;
    (void)d;
    if (hint != kHintDocumentOpened && hint != kHintSceneMode &&
        hint != kHintInteractionMode) {
        return 0;
    }
    // The error stays in err_; the views after this one still hear the hint.
    SetErr_(Refresh());
    return 0;
}

long CToolBar::Refresh() {
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        return kTalmoNoErr;
    }
    const std::int32_t mode = doc->GetInteractionMode();
    // A mode outside 0 to 5 has no button here and leaves the current tool as it is.
    if (mode != currentTool_ && mode >= 0 && mode < kTools) {
        currentTool_ = int(mode);
        if (CControl* button = tools_[currentTool_]) {
            TALMO_RETURN_IF_ERROR(button->Select());
            TALMO_RETURN_IF_ERROR(button->SetValue(1.0, 0, 1, 0));
        }
        RefreshTip();
    }
    const bool navigation = doc->InNavigationMode();
    const auto set = [](CControl* button, bool on) -> long {
        if (button == nullptr) {
            return kTalmoNoErr;
        }
        // The opacity after the state: a control may keep an opacity of
        // its own for its disabled state.
        TALMO_RETURN_IF_ERROR(on ? button->Enable() : button->Disable());
        return button->SetImOpacity(on ? 1.0f : 0.3f, 1);
    };
    // Glue and add point work outside navigation mode, edit texture only inside it; the other
    // three tools are not touched.
    TALMO_RETURN_IF_ERROR(set(tools_[kToolGlue], !navigation));
    TALMO_RETURN_IF_ERROR(set(tools_[kToolAddPoint], !navigation));
    return set(tools_[kToolEditTexture], navigation);
}

namespace {

// Hands a press of |button| to the tool bar's |press|.
long PressOnToolBar(CElement* button, CElement*& handled,
                    long (CToolBar::*press)(CControl&)) {
    // Set before the checks, so a refused press still counts as handled by this button.
    handled = button;
    auto* control = dynamic_cast<CControl*>(button);
    CToolBar* bar = CToolBar::Instance();
    if (control == nullptr || bar == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    return (bar->*press)(*control);
}

}  // namespace

long ToolButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                    CPlatformData& data) {
    (void)point;
    (void)data;
    return PressOnToolBar(button, handled, &CToolBar::PressTool);
}

long ApplyButtonProc(CElement* button, CElement*& handled, const C2iVector& point,
                     CPlatformData& data) {
    (void)point;
    (void)data;
    return PressOnToolBar(button, handled, &CToolBar::PressApply);
}
