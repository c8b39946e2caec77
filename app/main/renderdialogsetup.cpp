// The render and animation dialogs in the program.
#include "app/main/renderdialogsetup.h"

#include <memory>
#include <string>
#include <utility>

#include "app/dialogs/animationsettingsdialog.h"
#include "app/dialogs/renderdialogs.h"
#include "app/document/modevadoc.h"
#include "app/document/shellutil.h"
#include "app/main/infodialogs.h"
#include "app/main/mainview.h"
#include "app/main/modevaapp.h"
#include "app/panels/animationpanel.h"
#include "app/view/modevaview.h"
#include "drawing/pixels.h"

namespace {

// The static is built on first use and handed out by reference, so SetMovieMakerHooks changes the
// same hooks that the dialogs' host reads later.
sMovieMakerHooks& MovieHooks() {
    static sMovieMakerHooks hooks;
    return hooks;
}

// The program's side of the dialogs.
class CProgramRenderHost : public MRenderDialogHost {
  public:
    bool MainViewSize(long& width, long& height) override {
        CModevaApp* app = CModevaApp::Get();
        CModevaView* view = app != nullptr ? FindMainView(*app) : nullptr;
        if (view == nullptr) {
            return false;
        }
        const CiRect r = view->LocalLocation();
        width = r.Width();
        height = r.Height();
        return true;
    }
    // Null without an application or a current document. The pointer is into the document, so it
    // is valid no longer than that document.
    TWorldScene* Scene() override {
        CModevaApp* app = CModevaApp::Get();
        CModevaDoc* doc = app != nullptr ? app->CurrentDoc() : nullptr;
        return doc != nullptr ? &doc->Scene() : nullptr;
    }
    bool MovieOutputAvailable() override {
        // An unset hook counts as no movie output; it is tested first because it may be empty.
        return MovieHooks().available && MovieHooks().available();
    }
    void EditMovieSettings() override {
        CModevaApp* app = CModevaApp::Get();
        CModevaView* view = app != nullptr ? FindMainView(*app) : nullptr;
        if (view == nullptr || !MovieHooks().editSettings) {
            return;
        }
        // The sample belongs to this call and is freed on return, so the hook must not keep the
        // pointer it gets.
        const std::unique_ptr<TPixels> sample(view->CreateRenderPixels(-1, -1));
        if (sample != nullptr) {
            MovieHooks().editSettings(sample.get());
        }
    }
};

// The host lives to the end of the process, so the address given to SetRenderDialogHost stays good
// until it is withdrawn.
CProgramRenderHost& ProgramRenderHost() {
    static CProgramRenderHost host;
    return host;
}

// Null means not created or already taken down, and the Run functions below then answer 0. The
// dialogs are destroyed through the layer, not deleted through these pointers.
CImageRenderDialog* gImageDialog = nullptr;
CAnimationRenderDialog* gAnimationDialog = nullptr;
CAnimationSettingsDialog* gSettingsDialog = nullptr;

// Takes the pointer by reference so that the global itself is cleared. With a null layer nothing
// is destroyed here, but the pointer is still forgotten.
template <class T>
void TakeDown(CElement* layer, T*& dialog) {
    if (dialog != nullptr && layer != nullptr) {
        layer->DestroyDescendent(dialog, 1, 0);
    }
    dialog = nullptr;
}

// The image render dialog in |mode|; on "OK__" its output in |width| and
// |height|.
std::uint32_t RunSizeDialog(int mode, long& width, long& height) {
    // The mode is set before the dialog runs; a nonzero result from setting it gives 0 without
    // showing the dialog. Any |mode| but 1 selects SetMode2.
    if (gImageDialog == nullptr ||
        (mode == 1 ? gImageDialog->SetMode1() : gImageDialog->SetMode2()) != 0) {
        return 0;
    }
    const std::uint32_t answer = gImageDialog->Run(0);
    if (answer == kDialogOk) {
        width = gImageDialog->OutputWidth();
        height = gImageDialog->OutputHeight();
    }
    return answer;
}

}  // namespace

sMovieMakerHooks SetMovieMakerHooks(sMovieMakerHooks hooks) {
    // Returns the hooks that were in place, so a caller can put them back afterwards.
    return std::exchange(MovieHooks(), std::move(hooks));
}

void CreateRenderDialogs(CModevaApp& app, CResourceEnv* file, CElement* layer) {
    if (file != nullptr && layer != nullptr) {
        MakeHiddenDialog(file, layer, "$d3 body", gImageDialog);
        MakeHiddenDialog(file, layer, "$d4 body", gAnimationDialog);
        MakeHiddenDialog(file, layer, "$d9 body", gSettingsDialog);
        SetRenderDialogHost(&ProgramRenderHost());
        CAnimationPanel::SetSettingsRunner(&RunAnimationSettingsDialog);
    }
    // The hook keeps this pointer into |app|, so |app| must outlive it; DestroyRenderDialogs drops
    // the hook. It is set even when |file| or |layer| is null and no dialogs are made.
    CModevaPrefs* prefs = &app.Prefs();
    SetImageEditorHooks({[prefs](std::string* editor) {
                             if (!prefs->EnsureEditorLocation()) {
                                 return false;
                             }
                             *editor = prefs->EditorLocation().ExistingPath();
                             return !editor->empty();
                         },
                         {}});
}

void DestroyRenderDialogs(CElement* layer) {
    // The hooks, runner and host are withdrawn first, so that nothing is led to the dialogs
    // through them while these are destroyed.
    SetImageEditorHooks({});
    CAnimationPanel::SetSettingsRunner(nullptr);
    SetRenderDialogHost(nullptr);
    TakeDown(layer, gImageDialog);
    TakeDown(layer, gAnimationDialog);
    TakeDown(layer, gSettingsDialog);
}

// 0 when the dialog does not exist, otherwise its answer; |seconds| and |framesPerSecond| change
// only on "OK__".
long RunAnimationSettingsDialog(double& seconds, std::int32_t& framesPerSecond) {
    if (gSettingsDialog == nullptr) {
        return 0;
    }
    const std::uint32_t answer = gSettingsDialog->Run(0);
    if (answer == kDialogOk) {
        seconds = gSettingsDialog->Duration();
        framesPerSecond = gSettingsDialog->FrameRate();
    }
    return long(answer);
}

std::uint32_t RunImageRenderDialog(std::int32_t& width, std::int32_t& height) {
    // RunSizeDialog needs references to long, which 32-bit integers cannot bind to; the locals
    // also leave the caller's size untouched unless the answer is "OK__".
    long w = 0;
    long h = 0;
    const std::uint32_t answer = RunSizeDialog(1, w, h);
    if (answer == kDialogOk) {
        width = std::int32_t(w);
        height = std::int32_t(h);
    }
    return answer;
}

std::uint32_t RunViewSizeDialog(long& width, long& height) {
    return RunSizeDialog(2, width, height);
}

std::uint32_t RunAnimationRenderDialog(bool& movie, std::int32_t& width,
                                       std::int32_t& height) {
    if (gAnimationDialog == nullptr) {
        return 0;
    }
    const std::uint32_t answer = gAnimationDialog->Run(0);
    // Any other answer leaves all three outputs as the caller set them.
    if (answer == kDialogOk) {
        movie = gAnimationDialog->ModuleChoice() == CAnimationRenderDialog::kMovie;
        width = gAnimationDialog->OutputWidth();
        height = gAnimationDialog->OutputHeight();
    }
    return answer;
}
