// A test program: the program's application object and window, which once
// started runs the image render dialog (mode 1), the animation render
// dialog and the animation settings dialog one after the other, as the
// render commands and the animation panel run them. Each dialog's line
// "<dialog> up x y" tells where in the window the zone of its first value
// lies; "<dialog> <code> ..." follows with what it answered:
//   image <code> <width> <height>
//   animation <code> <movie or stills> <width> <height>
//   settings <code> <seconds> <frames per second>
// The program then runs on until it is quit.
#include <cstdio>
#include <string>

#include "app/dialogs/animationsettingsdialog.h"
#include "app/dialogs/renderdialogs.h"
#include "app/main/modevaapp.h"
#include "app/main/renderdialogsetup.h"

namespace {

std::string Code(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(code >> shift & 0xFF);
        text += c >= ' ' && c < 127 ? c : '?';
    }
    return text;
}

class CRenderProbeApp : public CModevaApp {
  public:
    using CModevaApp::CModevaApp;

  protected:
    long StartUpHost() override {
        const long status = CModevaApp::StartUpHost();
        if (status == 0) {
            PostToASQ([this] { RunDialogs(); });
        }
        return status;
    }

  private:
    // Announces, once it shows, where the middle of |zone| lies.
    void Announce(const char* name, CElement* zone) {
        PostToASQ([name, zone] {
            const CiRect r = zone->LocalToTalmoDesktop(zone->LocalLocation());
            std::printf("%s up %ld %ld\n", name, r.left + r.Width() / 2,
                        r.top + r.Height() / 2);
            std::fflush(stdout);
        });
    }

    void RunDialogs() {
        CImageRenderDialog* image = CImageRenderDialog::Instance();
        CAnimationRenderDialog* animation = CAnimationRenderDialog::Instance();
        CAnimationSettingsDialog* settings = CAnimationSettingsDialog::Instance();
        if (image == nullptr || animation == nullptr || settings == nullptr) {
            std::printf("no dialogs\n");
            std::fflush(stdout);
            return;
        }
        // The zones are known once each dialog is read, on its first run.
        PostToASQ([this, image] { Announce("image", image->WidthZone()); });
        std::int32_t width = 0;
        std::int32_t height = 0;
        const std::uint32_t imaged = RunImageRenderDialog(width, height);
        std::printf("image %s %d %d\n", Code(imaged).c_str(), int(width), int(height));
        std::fflush(stdout);

        PostToASQ([this, animation] { Announce("animation", animation->WidthZone()); });
        bool movie = false;
        width = 0;
        height = 0;
        const std::uint32_t animated = RunAnimationRenderDialog(movie, width, height);
        std::printf("animation %s %s %d %d\n", Code(animated).c_str(),
                    movie ? "movie" : "stills", int(width), int(height));
        std::fflush(stdout);

        PostToASQ([this, settings] { Announce("settings", settings->DurationZone()); });
        double seconds = 0;
        std::int32_t rate = 0;
        const long set = RunAnimationSettingsDialog(seconds, rate);
        std::printf("settings %s %.2f %d\n", Code(std::uint32_t(set)).c_str(), seconds,
                    int(rate));
        std::fflush(stdout);
    }
};

}  // namespace

int main() {
    TalmoSysInitialize_(0, 0, 0);
    int status = 1;
    {
        CPlatformParms parms;
        CRenderProbeApp app(MakePlatformParms(parms, nullptr));
        if (app.OpenResourceFile("|modeva.dat") == 0) {
            app.Run();
            status = 0;
        }
    }
    TalmoSysTerminate_(0);
    return status;
}
