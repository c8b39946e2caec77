// The commands of parts that are not in the program yet.
#include "app/main/shellcommands.h"

#include "app/document/modevadoc.h"
#include "app/main/mainview.h"
#include "app/main/modevaapp.h"
#include "app/main/prefsdialogs.h"
#include "app/main/renderdialogsetup.h"
#include "app/panels/animationpanel.h"
#include "app/panels/bottompanels.h"
#include "app/view/modevaview.h"
#include "app/view/movieoutput.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"

namespace {

// A command that is not there: a beep, and nothing done.
long Absent() {
    TalmoBeep_();
    return SetErr_(kTalmoNoErr);
}

}  // namespace

CShellCommands::~CShellCommands() = default;

long CShellCommands::AddPhotograph(CModevaDoc&) {
    return Absent();
}
long CShellCommands::DeleteSelection(CModevaDoc&) {
    return Absent();
}
bool CShellCommands::CanDeleteSelection(CModevaDoc&) {
    return false;
}
long CShellCommands::CloneSelection(CModevaDoc&, bool) {
    return Absent();
}
long CShellCommands::CreatePrimitive(CModevaDoc&, long, bool, long) {
    return Absent();
}
bool CShellCommands::CurrentPhotographOpens(CModevaDoc&) {
    return false;
}
long CShellCommands::Parameter(CModevaDoc&, eParameterCommand) {
    return Absent();
}
bool CShellCommands::CanParameter(CModevaDoc&, eParameterCommand) {
    return false;
}
long CShellCommands::Solve(CModevaDoc&) {
    return Absent();
}
long CShellCommands::ExtractTextures(CModevaDoc&, bool) {
    return Absent();
}
long CShellCommands::ExportModel(CModevaDoc&, long) {
    return Absent();
}
long CShellCommands::AddKeyframe(CModevaDoc&, long) {
    return Absent();
}
bool CShellCommands::CanAddKeyframe(CModevaDoc&) {
    return false;
}
bool CShellCommands::CanPlayAnimation(CModevaDoc& doc) {
    return doc.CanPlayAnimation();
}
long CShellCommands::ClearKeyframes(CModevaDoc&) {
    return Absent();
}
bool CShellCommands::CanClearKeyframes(CModevaDoc&) {
    return false;
}
long CShellCommands::ViewFromCurrentPhotograph(CModevaDoc&) {
    return Absent();
}
CElement* CShellCommands::MainViewElement() {
    return nullptr;
}
long CShellCommands::PanStep(int) {
    return Absent();
}
long CShellCommands::ZoomAtCenter(bool) {
    return Absent();
}
void CShellCommands::ReloadEditedTexturesNow() {
    if (CModevaApp* app = CModevaApp::Get()) {
        if (CModevaView* view = FindMainView(*app)) {
            view->ReloadEditedTexturesNow();
        }
    }
}
CElement* CShellCommands::FloatingWindowElement() {
    return nullptr;
}
bool CShellCommands::IsWindoidPlacementFree(const CiRect&) {
    return true;
}
std::vector<CElement*> CShellCommands::HoverPanels() {
    const CModevaApp* app = CModevaApp::Get();
    return app != nullptr ? app->HoverPanels() : std::vector<CElement*>();
}
long CShellCommands::SelectedKeyframe() {
    const CAnimationPanel* panel = CAnimationPanel::sInstance;
    return panel != nullptr ? panel->SelectedIndex() : -1;
}
long CShellCommands::RemoveSelectedKeyframe() {
    CAnimationPanel* panel = CAnimationPanel::sInstance;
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
long CShellCommands::RunInfoDialog(bool) {
    return Absent();
}
long CShellCommands::RunPreferencesDialog(std::uint32_t* answer) {
    *answer = ::RunPreferencesDialog();
    return SetErr_(kTalmoNoErr);
}
// The render dialogs ask for the size (and the animation's module); a
// cancelled dialog renders nothing.
long CShellCommands::RenderImage(CModevaDoc& doc) {
    if (doc.MainView() == nullptr) {
        return Absent();
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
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
    return doc.WriteMovie(movie ? 1 : 0, width, height);
}
