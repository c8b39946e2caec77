// The commands the menus, the shortcuts and the heartbeat ask of the
// document, the main view, the panels and the dialogs.
#include "app/main/shellcommands.h"

#include "app/dialogs/guideinfodialog.h"
#include "app/dialogs/objectinfodialog.h"
#include "app/document/modevadoc.h"
#include "app/main/mainview.h"
#include "app/main/modevaapp.h"
#include "app/main/prefsdialogs.h"
#include "app/main/renderdialogsetup.h"
#include "app/panels/animationpanel.h"
#include "app/panels/bottompanels.h"
#include "app/panels/creationpanel.h"
#include "app/view/modevaview.h"
#include "app/view/movieoutput.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"

namespace {

// A command that is not there: a beep, and nothing done.
long Absent() {
    // The beep is the only sign that nothing ran: the status handed back is kTalmoNoErr, so a
    // caller cannot tell an absent command from a completed one by its answer.
    TalmoBeep_();
    return SetErr_(kTalmoNoErr);
}

}  // namespace

// Defaulted here and not in the header, so this file holds the destructor's code; as the class's
// first virtual function it is also what ties the vtable to this file under the usual C++ ABI.
CShellCommands::~CShellCommands() = default;

// Like most of the document commands below, this hands straight on to |doc| and returns its status
// unchanged. No beep is added here when the document refuses.
long CShellCommands::AddPhotograph(CModevaDoc& doc) {
    return doc.AddPhotograph();
}
long CShellCommands::DeleteSelection(CModevaDoc& doc) {
    return doc.DeleteSelection();
}
bool CShellCommands::CanDeleteSelection(CModevaDoc& doc) {
    return doc.CanDeleteSelection();
}
long CShellCommands::CloneSelection(CModevaDoc& doc, bool shift) {
    return doc.CloneSelection(shift);
}
// The creation panel's align and concentric options hold for the menu's
// primitives too; without the panel both are off.
long CShellCommands::CreatePrimitive(CModevaDoc& doc, long kind, bool stacked,
                                     long extra) {
    // Both options are read at the moment of the call, so a change in the panel counts from the
    // next primitive on. A missing button counts as off, like a missing panel; the null test on
    // |panel| must stay first in each && below, since the button is fetched through it.
    const CCreationPanel* panel = CCreationPanel::Instance();
    const auto on = [](const CControl* button) {
        return button != nullptr && button->Selected() != 0;
    };
    return doc.CreatePrimitive(
        int(kind), stacked, panel != nullptr && on(panel->AlignButton()),
        panel != nullptr && on(panel->ConcentricButton()), std::int32_t(extra));
}
bool CShellCommands::CurrentPhotographOpens(CModevaDoc& doc) {
    return doc.CurrentPhotographOpens();
}
// This switch and the one in CanParameter must cover the same commands. A command added only there
// would be offered and then just beep; one added only here would work but be reported as
// unavailable.
long CShellCommands::Parameter(CModevaDoc& doc, eParameterCommand command) {
    switch (command) {
        case eParameterCommand::kRotate90:
            return doc.Rotate90();
        case eParameterCommand::kUnfixY:
            return doc.UnfixY();
        case eParameterCommand::kUnfixO:
            return doc.UnfixO();
        case eParameterCommand::kUnfixP:
            return doc.UnfixP();
        case eParameterCommand::kDeletePins:
            return doc.DeletePins();
        case eParameterCommand::kDeletePinsInPhotograph:
            return doc.DeletePinsInPhotograph();
    }
    // Reached only by a value that matches none of the cases, since each case returns.
    return Absent();
}
bool CShellCommands::CanParameter(CModevaDoc& doc, eParameterCommand command) {
    switch (command) {
        case eParameterCommand::kRotate90:
            return doc.CanRotate90();
        case eParameterCommand::kUnfixY:
            return doc.CanUnfixY();
        case eParameterCommand::kUnfixO:
            return doc.CanUnfixO();
        case eParameterCommand::kUnfixP:
            return doc.CanUnfixP();
        case eParameterCommand::kDeletePins:
            return doc.CanDeletePins();
        case eParameterCommand::kDeletePinsInPhotograph:
            return doc.CanDeletePinsInPhotograph();
    }
    // A value that matches no case counts as not possible, in step with Parameter, which only
    // beeps for it.
    return false;
}
long CShellCommands::Solve(CModevaDoc& doc) {
    return doc.Solve();
}
long CShellCommands::ExtractTextures(CModevaDoc& doc, bool final) {
    return doc.ExtractTextures(final);
}
long CShellCommands::ExportModel(CModevaDoc& doc, long format) {
    return doc.ExportModel(int(format));
}
long CShellCommands::AddKeyframe(CModevaDoc& doc, long position) {
    // The document takes 32 bits, so where long is wider a position outside that range would not
    // arrive unchanged.
    return doc.AddKeyframe(std::int32_t(position));
}
bool CShellCommands::CanAddKeyframe(CModevaDoc& doc) {
    return doc.CanAddKeyframe();
}
bool CShellCommands::CanPlayAnimation(CModevaDoc& doc) {
    return doc.CanPlayAnimation();
}
long CShellCommands::ClearKeyframes(CModevaDoc& doc) {
    return doc.ClearKeyframes();
}
bool CShellCommands::CanClearKeyframes(CModevaDoc& doc) {
    return doc.CanClearKeyframes();
}
long CShellCommands::ViewFromCurrentPhotograph(CModevaDoc& doc) {
    return doc.ViewFromCurrentPhotograph();
}
CElement* CShellCommands::MainViewElement() {
    CModevaApp* app = CModevaApp::Get();
    // Null stands both for no application and for an application without a main view; callers need
    // only the one test.
    return app != nullptr ? FindMainView(*app) : nullptr;
}
// The menu's directions (0 left, 1 right, 2 up, 3 down) in the view's own
// numbering (0 right, 1 left, 2 down, 3 up).
long CShellCommands::PanStep(int direction) {
    // Indexed by the menu's direction: menu 0 (left) gives 1, the view's left, and menu 3 (down)
    // gives 2, the view's down. Each pair is simply swapped.
    static constexpr long kViewDirection[] = {1, 0, 3, 2};
    CModevaApp* app = CModevaApp::Get();
    CModevaView* view = app != nullptr ? FindMainView(*app) : nullptr;
    // The range test must come before the table is read, because |direction| is used as the index
    // unchecked below. A bad direction is treated like a missing view: beep and status 0.
    if (view == nullptr || direction < 0 || direction > 3) {
        return Absent();
    }
    return view->PanStep(kViewDirection[direction]);
}
long CShellCommands::ZoomAtCenter(bool in) {
    CModevaApp* app = CModevaApp::Get();
    CModevaView* view = app != nullptr ? FindMainView(*app) : nullptr;
    // The view takes a number for the sense of the zoom: 1 for in, 0 for out.
    return view != nullptr ? view->ZoomAtCenter(in ? 1 : 0) : Absent();
}
// Without an application or a main view this does nothing and stays silent, unlike the pan and
// zoom commands, which beep.
void CShellCommands::ReloadEditedTexturesNow() {
    if (CModevaApp* app = CModevaApp::Get()) {
        if (CModevaView* view = FindMainView(*app)) {
            view->ReloadEditedTexturesNow();
        }
    }
}
CElement* CShellCommands::FloatingWindowElement() {
    const CModevaApp* app = CModevaApp::Get();
    return app != nullptr ? app->WindoidElement() : nullptr;
}
bool CShellCommands::IsWindoidPlacementFree(const CiRect& location) {
    const CModevaApp* app = CModevaApp::Get();
    // With no application there is nothing to collide with, so any location counts as free.
    return app == nullptr || app->IsWindoidPlacementFree(location);
}
std::vector<CElement*> CShellCommands::HoverPanels() {
    const CModevaApp* app = CModevaApp::Get();
    return app != nullptr ? app->HoverPanels() : std::vector<CElement*>();
}
long CShellCommands::SelectedKeyframe() {
    const CAnimationPanel* panel = CAnimationPanel::sInstance;
    // -1 and not 0 marks the missing panel, because 0 could be read as the index of a keyframe.
    return panel != nullptr ? panel->SelectedIndex() : -1;
}
long CShellCommands::RemoveSelectedKeyframe() {
    CAnimationPanel* panel = CAnimationPanel::sInstance;
    // The panel works on its own selection, so no index is passed; only a missing panel beeps
    // here.
    return panel != nullptr ? panel->RemoveSelectedKeyframe() : Absent();
}
long CShellCommands::ShowAnimationPanel() {
    CBottomPanels* panels = CBottomPanels::sInstance;
    return panels != nullptr ? panels->ShowTab(CBottomPanels::kAnimationTab) : Absent();
}
long CShellCommands::PlayAnimation() {
    CAnimationPanel* panel = CAnimationPanel::sInstance;
    return panel != nullptr ? panel->Play() : Absent();
}
long CShellCommands::RunInfoDialog(bool guide) {
    const CModevaApp* app = CModevaApp::Get();
    CModevaDialog* dialog = nullptr;
    if (app != nullptr) {
        // The casts give both branches the common base type, which the conditional operator needs
        // because the two dialog classes differ.
        dialog = guide ? static_cast<CModevaDialog*>(app->GuideInfoDialog())
                       : static_cast<CModevaDialog*>(app->ObjectInfoDialog());
    }
    if (dialog == nullptr) {
        return Absent();
    }
    // The dialog's answer is dropped, so the status is success whichever button closed it.
    dialog->Run(0);
    return SetErr_(kTalmoNoErr);
}
// |answer| must not be null, as it is written without a test. The status is 0 whatever the user
// chose; the choice is found only in |answer|. The leading :: is needed because this method's name
// hides the free function's.
long CShellCommands::RunPreferencesDialog(std::uint32_t* answer) {
    *answer = ::RunPreferencesDialog();
    return SetErr_(kTalmoNoErr);
}
// The render dialogs ask for the size (and the animation's module); a
// cancelled dialog renders nothing.
long CShellCommands::RenderImage(CModevaDoc& doc) {
    // Tested before the dialog runs, so the user is not asked for a size that no view could
    // render.
    if (doc.MainView() == nullptr) {
        return Absent();
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    // An absent dialog answers 0, which differs from "OK__" too, so it ends like a cancel: status
    // 0, no beep, nothing rendered. The sizes are used only after "OK__".
    if (RunImageRenderDialog(width, height) != FourCC_("OK__")) {
        return SetErr_(kTalmoNoErr);
    }
    return doc.RenderImage(width, height);
}
long CShellCommands::RenderAnimation(CModevaDoc& doc) {
    if (doc.MainView() == nullptr) {
        return Absent();
    }
    bool movie = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (RunAnimationRenderDialog(movie, width, height) != FourCC_("OK__")) {
        return SetErr_(kTalmoNoErr);
    }
    // The document takes the module as a number: 1 for a movie, 0 for numbered still images. As
    // with the single image, only "OK__" gets this far.
    return doc.WriteMovie(movie ? 1 : 0, width, height);
}
