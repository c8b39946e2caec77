// A test program: the program's application object and window, which once
// started shows the message dialog and then the number dialog, and prints
// what each answered. Each dialog's line "<dialog> up x y" tells where in
// the window its zone to click lies; "<dialog> <code> [number]" follows
// when it ends. The program then quits. With MODEVA_PROBE=splash it only
// shows the splash a while ("splash up") and quits after the start-up.
// With MODEVA_PROBE=object it puts two boxes into the document, "Tower"
// sharing its position with "Base", selects "Tower" and shows the object
// information dialog ("object up x y" at the name's zone); when it ends,
// "object <code> <the selected primitive's name>", and the program runs on
// until it is quit.
// With MODEVA_PROBE=browser it opens the document MODEVA_DOCUMENT, tells
// where the photograph browser's second thumbnail lies ("browser up x y")
// and runs on until the user quits.
// With MODEVA_PROBE=colors it tells where the floating window's second
// colour swatch (the outline colour) lies ("disk up left top right
// bottom") and runs on until the user quits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/dialogs/genericdialog.h"
#include "app/dialogs/numberdialog.h"
#include "app/dialogs/objectinfodialog.h"
#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/windoid.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "scene/relations.h"
#include "scene/worldscene.h"
#include "talmoui/txelement.h"

namespace {

std::string Code(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        text += c >= ' ' && c < 127 ? c : '?';
    }
    return text;
}

class CProbeApp : public CModevaApp {
  public:
    using CModevaApp::CModevaApp;

  protected:
    long StartUpHost() override {
        const long status = CModevaApp::StartUpHost();
        if (status == 0 && splashOnly_) {
            Stop();
        } else if (status == 0 && Probe() == "colors") {
            PostToASQ([] { AnnounceDisk(); });
        } else if (status == 0 && Probe() == "browser") {
            PostToASQ([this] { OpenDocument(); });
        } else if (status == 0) {
            PostToASQ([this] { RunDialogs(); });
        }
        return status;
    }
    // With MODEVA_PROBE=splash the splash stays in the window for a while
    // before the interface is built, and the program then quits.
    long CreateUserInterface() override {
        if (splashOnly_) {
            PresentInterface();
            std::printf("splash up\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        }
        return CModevaApp::CreateUserInterface();
    }

  private:
    static bool Mode(const char* mode) {
        const char* probe = std::getenv("MODEVA_PROBE");
        return probe != nullptr && std::string(probe) == mode;
    }
    static std::string Probe() {
        const char* probe = std::getenv("MODEVA_PROBE");
        return probe != nullptr ? probe : "";
    }
    void OpenDocument() {
        const char* path = std::getenv("MODEVA_DOCUMENT");
        CImageBrowser* browser = CImageBrowser::Instance();
        // As the file menu opens it: a new document, its views attached.
        const CFileSp file(path != nullptr ? path : "");
        const long opened = path != nullptr ? OpenDocumentCommand(&file) : -1;
        const long attached = opened == 0 && CurrentDoc() != nullptr ? 0 : -1;
        if (browser == nullptr || attached != 0 || browser->Count() < 2) {
            std::printf("no document %ld %ld %zu\n", opened, attached,
                        browser != nullptr ? browser->Count() : 0);
            std::fflush(stdout);
            return;
        }
        Announce("browser", nullptr, browser->Thumbnail(1)->Picture());
    }
    static void AnnounceDisk() {
        CWindoid* windoid = CWindoid::Get();
        CElement* disk = windoid != nullptr ? windoid->Disk(1) : nullptr;
        if (disk == nullptr) {
            std::printf("no disk\n");
        } else {
            const CiRect r = disk->LocalToTalmoDesktop(disk->LocalLocation());
            std::printf("disk up %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        }
        std::fflush(stdout);
    }
    const bool splashOnly_ = Mode("splash");
    const bool objectOnly_ = Mode("object");
    // Announces |dialog| once it shows, with the middle of |zone| in window
    // coordinates.
    void Announce(const char* name, CModevaDialog* dialog, CElement* zone) {
        PostToASQ([name, dialog, zone] {
            CElement* at = zone != nullptr ? zone : dialog;
            const CiRect r = at->LocalToTalmoDesktop(at->LocalLocation());
            std::printf("%s up %ld %ld\n", name, r.left + r.Width() / 2,
                        r.top + r.Height() / 2);
            std::fflush(stdout);
        });
    }

    // A box of size |size| at |x| in the scene.
    static TPrimitive* AddBox(TWorldScene& scene, const char* name, double x,
                              double size) {
        auto box = std::make_unique<TCubePrimitive>(TRefString(name));
        const double values[] = {0, 0, 0, x, 0, 0, size, size, size};
        for (std::uint32_t i = 0; i < 9; ++i) {
            box->GetStateObject()->SetValue(i, values[i]);
        }
        TPrimitive* raw = box.get();
        return scene.AddPrimitive(std::move(box)) ? raw : nullptr;
    }

    void RunObject() {
        CObjectInfoDialog* dialog = ObjectInfoDialog();
        CModevaDoc* document = CurrentDoc();
        TWorldScene* scene = document != nullptr ? &document->Scene() : nullptr;
        TPrimitive* base = scene != nullptr ? AddBox(*scene, "Base", 0, 2) : nullptr;
        TPrimitive* tower = scene != nullptr ? AddBox(*scene, "Tower", 3, 1) : nullptr;
        if (dialog == nullptr || base == nullptr || tower == nullptr) {
            std::printf("no dialogs\n");
            std::fflush(stdout);
            Stop();
            return;
        }
        ShareParameter(*base, *tower, TPrimitive::kX0, scene->GetGlobals());
        scene->SetSelectedPrimitive(tower);
        PostToASQ([this, dialog] { Announce("object", dialog, dialog->NameZone()); });
        const std::uint32_t code = dialog->Run(0);
        TPrimitive* selected = scene->GetSelectedPrimitive();
        std::printf("object %s %s\n", Code(code).c_str(),
                    selected != nullptr ? selected->GetName().CharPointer() : "-");
        std::fflush(stdout);
    }

    void RunDialogs() {
        if (objectOnly_) {
            RunObject();
            return;
        }
        CGenericDialog* generic = GenericDialog();
        CGetNumberDialog* number = NumberDialog();
        if (generic == nullptr || number == nullptr) {
            std::printf("no dialogs\n");
            std::fflush(stdout);
            Stop();
            return;
        }
        generic->SetTitle("Modeva");
        SetTextFitted(generic->Message(), "Keep the changes made to this document?");
        generic->SetButton(0, true, kDialogYes);
        generic->SetButton(1, true, kDialogNo);
        generic->SetButton(2, true, kDialogCancel);
        generic->SetButtonLabels(generic->Label(0), 2);
        generic->SetButtonLabels(generic->Label(1), 3);
        generic->SetButtonLabels(generic->Label(2), 1);
        Announce("generic", generic, nullptr);
        std::printf("generic %s\n", Code(generic->Run(0)).c_str());
        std::fflush(stdout);
        // The number dialog is read on its first run; its zone is known
        // once it shows.
        PostToASQ([this, number] { Announce("number", number, number->EditionZone()); });
        const std::uint32_t code = number->Run(0);
        std::printf("number %s %d\n", Code(code).c_str(), int(number->Number()));
        std::fflush(stdout);
        Stop();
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
            app.Run();
            status = 0;
        }
    }
    TalmoSysTerminate_(0);
    return status;
}
