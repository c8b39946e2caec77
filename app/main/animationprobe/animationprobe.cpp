// A test program: the program's application object and window, which once
// started shows the animation panel of BottomPanels.dat at the foot of the
// desktop over a document holding a box and four key frames, the second
// selected, and prints "animation up x y w h" (the panel's place in the
// window) once it is drawn. It runs on until the user quits.
#include <cstdio>
#include <memory>

#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/panels/animationpanel.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/talmo/resourceenv.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace {

class CAnimationProbeApp : public CModevaApp {
  public:
    using CModevaApp::CModevaApp;
    ~CAnimationProbeApp() override {
        if (panel_ != nullptr && CurrentDoc() != nullptr) {
            CurrentDoc()->RemoveView(panel_, 0);
        }
    }

  protected:
    long StartUpHost() override {
        const long status = CModevaApp::StartUpHost();
        if (status == 0) {
            PostToASQ([this] { ShowPanel(); });
        }
        return status;
    }

    void RunEnd() override {
        // The panel goes with the interface; the document must not tell it
        // of its going.
        if (panel_ != nullptr && CurrentDoc() != nullptr) {
            CurrentDoc()->RemoveView(panel_, 0);
        }
        panel_ = nullptr;
        CModevaApp::RunEnd();
    }

  private:
    void Fail(const char* why) {
        std::printf("no panel: %s\n", why);
        std::fflush(stdout);
        Stop();
    }

    void ShowPanel() {
        CModevaDoc* document = CurrentDoc();
        CElement* layer = StandardLayer();
        if (document == nullptr || layer == nullptr) {
            return Fail("no document");
        }
        env_ = std::make_unique<CResourceEnv>(CFileSp("|velmos|data|BottomPanels.dat"));
        CAnimationPanel* panel = nullptr;
        if (CAnimationPanel::CreateFromRes(panel, *env_, "$animation panel") != 0) {
            return Fail("not built");
        }
        const CiRect area = layer->LocalLocation();
        const CiRect at = panel->Location();
        // At the foot of the desktop, below the place of the splash.
        panel->SetLocation(C2iVector(area.left + 8, area.bottom - at.Height() - 2), 0);
        if (layer->AddDescendent(panel, 0x3FFFFFFF, 0, nullptr, CExSysCreation()) != 0) {
            return Fail("not added");
        }
        CExObject parms{CExObjCreate()};
        if (panel->FinishCreate(parms) != 0 || document->AddView(panel) != 0) {
            return Fail("not finished");
        }
        panel_ = panel;

        TWorldScene& scene = document->Scene();
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        const double values[] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
        for (std::uint32_t i = 0; i < 9; ++i) {
            box->GetStateObject()->SetValue(i, values[i]);
        }
        scene.AddPrimitive(std::move(box));
        TWorldCamera& world = scene.GetWorldCamera();
        for (int i = 0; i < 4; ++i) {
            const TVector3D eye(2.2 - 1.2 * i, -3.0 + 0.4 * i, 1.8 + 0.3 * i);
            world.SetEye(eye);
            world.SetAngles(CameraAnglesFromLookAt(eye, TVector3D(0.5, 0.5, 0.5),
                                                   TVector3D(0, 0, 1)));
            world.SetFocalLength(35.0);
            document->AddKeyframe(-1);
        }
        panel->SetSelectedIndex(1);
        panel->ShowSelection(1, 0);
        layer->Invalidated(1);
        PostToASQ([this, panel] {
            // The whole desktop once more, now that everything is in place.
            Desktop()->Invalidated(1);
            const CiRect r = panel->LocalToTalmoDesktop(panel->LocalLocation());
            std::printf("animation up %ld %ld %ld %ld\n", r.left, r.top, r.Width(),
                        r.Height());
            std::fflush(stdout);
        });
    }

    std::unique_ptr<CResourceEnv> env_;
    CAnimationPanel* panel_ = nullptr;
};

}  // namespace

int main() {
    TalmoSysInitialize_(0, 0, 0);
    int status = 1;
    {
        CPlatformParms parms;
        CAnimationProbeApp app(MakePlatformParms(parms, nullptr));
        if (app.OpenResourceFile("|modeva.dat") == 0) {
            app.Run();
            status = 0;
        }
    }
    TalmoSysTerminate_(0);
    return status;
}
