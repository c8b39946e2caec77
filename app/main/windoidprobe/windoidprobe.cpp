// A test program: the program itself, with a stand-in for the tool bar (a
// red band along the top of the standard layer, kept off by the floating
// window as the tool bar is) and a dark blue view background, so that the
// view shows apart from the desktop. Once started it prints, in window
// coordinates, "windoid L T R B", "title L T R B", "resizer L T R B" and
// "toolbar L T R B"; after every move or resize of the floating window,
// "placed L T R B", "size <the size text>" and "view <width> <height>
// <image width> <image height>". It ends as the program does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main/modevaapp.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "talmoui/coelement.h"
#include "talmoui/txelement.h"

namespace {

void PrintRect(const char* what, const CElement* e) {
    const CiRect r = e->LocalToTalmoDesktop(e->LocalLocation());
    std::printf("%s %ld %ld %ld %ld\n", what, r.left, r.top, r.right, r.bottom);
}

class CProbeApp : public CModevaApp {
  public:
    using CModevaApp::CModevaApp;

  protected:
    long StartUpHost() override {
        const long status = CModevaApp::StartUpHost();
        if (status == 0) {
            PostToASQ([this] { Prepare(); });
        }
        return status;
    }

  private:
    void Prepare() {
        CWindoid* window = CWindoid::Get();
        if (window == nullptr || StandardLayer() == nullptr) {
            std::printf("no window\n");
            std::fflush(stdout);
            return;
        }
        const CiRect layer = StandardLayer()->LocalLocation();
        auto* toolBar =
            new CCoElement(CElemCreate(CiRect(0, 0, 40, layer.right), 1, 1, 0,
                                       "tool bar stand-in", nullptr, nullptr));
        toolBar->SetFillColor(CImVector(0xFFB03030u), 0);
        toolBar->SetSolidFill(1, 0);
        StandardLayer()->AddDescendent(toolBar, 0x5300, 0, nullptr, CExSysCreation());
        SetPlacementPanel(kPlaceToolBar, toolBar);
        // The window is dragged down, where the bottom panels lie: here they
        // are no panel it is kept off.
        SetPlacementPanel(kPlaceBottomPanels, nullptr);
        Prefs().SetBackgroundColor(0x203060, true);

        sWindoidLinks links = CWindoid::Links();
        const auto free = links.placementFree;
        links.placementFree = [this, free](const CiRect& r) {
            const bool answer = free ? free(r) : true;
            // Told once the drag is over and the window has its place.
            PostToASQ([] { Report(); });
            return answer;
        };
        CWindoid::SetLinks(std::move(links));

        PrintRect("windoid", window);
        PrintRect("title", window->TitleText());
        CElement* resizer = nullptr;
        window->FindByPathName("$resizer", resizer);
        if (resizer != nullptr) {
            PrintRect("resizer", resizer);
        }
        PrintRect("toolbar", toolBar);
        std::fflush(stdout);
    }

    static void Report() {
        CWindoid* window = CWindoid::Get();
        if (window == nullptr) {
            return;
        }
        PrintRect("placed", window);
        const char* size = window->SizeText()->TxDrawnText();
        std::printf("size %s\n", size != nullptr ? size : "");
        CModevaView* view = window->View();
        const CiRect v = view->Location();
        CImage* image = view->Image();
        std::printf("view %ld %ld %ld %ld\n", v.Width(), v.Height(),
                    image != nullptr ? long(image->Width()) : 0L,
                    image != nullptr ? long(image->Height()) : 0L);
        std::fflush(stdout);
    }
};

}  // namespace

int main() {
    TalmoSysInitialize_(0, 0, 0);
    int status = 1;
    {
        CPlatformParms parms;
        CProbeApp app(MakePlatformParms(parms, nullptr));
        if (app.OpenResourceFile("|modeva.dat") == 0) {
            LoadPlugIns(app, MODEVA_PLUGIN_DIR);
            app.Run();
            status = 0;
        }
    }
    TalmoSysTerminate_(0);
    return status;
}
