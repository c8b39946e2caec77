// The document's rendered output: movies along the key frames and single
// rendered images.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/document/modevadoc.h"
#include "app/document/progressbar.h"
#include "app/document/shellutil.h"
#include "app/media/rastrelstreamer.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "app/view/moviemaker.h"
#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/exceptions.h"
#include "model/uistring.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/talmo/talmoerror.h"
#include "render/drask3drenderer.h"
#include "render/pixelbufferinfo.h"
#include "scene/camera/worldcamera.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// "$strings" texts.
constexpr long kOutOfMemoryText = 11;
constexpr long kMovieNameText = 30;
constexpr long kMoviePromptText = 40;
constexpr long kMovieFailedText = 47;
constexpr long kImageFailedText = 48;
// This and the next are also what DrawBackdrop answers, where 0 means that nothing went wrong, so
// both must stay nonzero.
constexpr long kBackdropUnreadableText = 49;
constexpr long kBackdropOutsideText = 50;

// The kind of WriteMovie that makes a movie file.
constexpr long kMovieFileKind = 1;
// Eye and angles closer than this: the same camera.
constexpr double kBackdropSameCamera = 1e-5;
constexpr std::size_t kPathBytes = 4096;

// Needed before a file is written by its bare name. Without a shell there is no folder to change
// and the answer is true.
bool EnterFolder(const std::string& folder) {
    MShellHost* shell = MShellHost::Of(CAppl::appl_);
    return shell == nullptr || shell->SetWorkingFolder(folder.c_str());
}

// The folder of |file| (with its trailing '/') and its name given
// |extension|: 0, or the error of the path operations.
long FolderAndName(const CFileSp& file, const TRefString& extension, std::string* folder,
                   std::string* name) {
    // One buffer serves for both parts, so the folder is copied out before the name overwrites it.
    // With extension "mov", the file "/out/walk.tif" gives "/out/" and "walk.mov".
    char buffer[kPathBytes];
    TALMO_RETURN_IF_ERROR(GetFileSpecFolder(file, buffer, sizeof buffer));
    *folder = buffer;
    CIntlSupport::CopyString(buffer, file.FileName().c_str(), sizeof buffer);
    TALMO_RETURN_IF_ERROR(
        ReplaceExtension(buffer, sizeof buffer, extension.CharPointer()));
    *name = buffer;
    return kTalmoNoErr;
}

// Ends the maker on every way out: the normal end closes it, any other
// abandons what is unfinished; the still maker is deleted, the shared movie
// maker kept.
class CMakerEnd {
  public:
    CMakerEnd(TMovieMaker* maker, bool owned) : maker_(maker), owned_(owned) {}
    // After a Close maker_ is null and nothing happens here, so a maker is ended once, either by
    // Close or by Abandon.
    ~CMakerEnd() {
        if (maker_ != nullptr) {
            maker_->Abandon();
            Release();
        }
    }
    // A copy would end, and for a still maker delete, the same maker twice.
    CMakerEnd(const CMakerEnd&) = delete;
    CMakerEnd& operator=(const CMakerEnd&) = delete;
    // The normal end: false when the output could not be finished.
    bool Close() {
        // The maker is let go of even when its Close failed. It is null afterwards, so this may be
        // called once at most.
        const bool ok = maker_->Close();
        Release();
        return ok;
    }

  private:
    void Release() {
        if (owned_) {
            delete maker_;
        }
        maker_ = nullptr;
    }
    TMovieMaker* maker_;
    bool owned_;
};

// Guards against projections without a usable result: a NaN or an infinity would otherwise pass
// through std::min and std::max into the boxes below.
bool FinitePoint(const TVector2D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The photograph behind the model, when the view's rule puts it there:
// 0 (drawn or not wanted), or the "$strings" text of why it cannot be.
long DrawBackdrop(TWorldScene& scene, const CModevaPrefs* prefs, TWorldCamera& camera,
                  TPixels& output, long width, long height) {
    TWorldImage* photo = scene.GetCurrentImage();
    TWorldCamera& world = scene.GetWorldCamera();
    // The distances are tested as "not smaller than", so that a NaN counts as a different camera.
    // The scene's own camera is compared, not the one passed in, which RenderImage has fitted to
    // the image.
    if (photo == nullptr || prefs == nullptr || !prefs->BackgroundImage() ||
        !((world.GetEye() - photo->GetCamera().GetEye()).Length() <
          kBackdropSameCamera) ||
        !((world.GetAngles() - photo->GetCamera().GetAngles()).Length() <
          kBackdropSameCamera)) {
        return 0;
    }
    TPixels* pixels = photo->OpenPhoto();
    if (pixels == nullptr) {
        return kBackdropUnreadableText;
    }
    TWorldCamera& p = photo->GetCamera();
    const TVector2D size = photo->PhotoSize();
    // Two opposite corners of the output go through the world into the photograph, which shows the
    // part of the photograph that the output covers.
    const TVector2D a = p.Project(camera.ImagePointToWorld(TVector2D(0.001, 0.001)));
    const TVector2D b = p.Project(camera.ImagePointToWorld(
        TVector2D(double(width) + 0.001, double(height) + 0.001)));
    if (!FinitePoint(a) || !FinitePoint(b)) {
        return kBackdropOutsideText;
    }
    // The projected corners may come in either order on each axis, so the box is built from their
    // smaller and larger values.
    TBox2D box(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
               std::max(a.y, b.y));
    // Only the part that lies on the photograph can be copied; when nothing is left, the output
    // looks past it.
    box.Intersect(TBox2D(0.0, 0.0, size.x, size.y));
    if (box.IsEmpty()) {
        return kBackdropOutsideText;
    }
    // The way back: the clipped part is projected into the output to find where it lands and how
    // large it becomes there.
    const TVector2D q0 = camera.Project(
        p.ImagePointToWorld(TVector2D(box.GetMin().x + 0.001, box.GetMin().y + 0.001)));
    const TVector2D q1 = camera.Project(
        p.ImagePointToWorld(TVector2D(box.GetMax().x + 0.002, box.GetMax().y + 0.002)));
    if (!FinitePoint(q0) || !FinitePoint(q1)) {
        return kBackdropOutsideText;
    }
    // A target far beyond the image (a photograph seen edge on) is cut to
    // what the copy can address.
    const double limit = 4.0 * double(std::max(width, height)) + 4.0;
    // For an 800 by 600 image the limit is 4 * 800 + 4 = 3204, so a corner at 1e9 becomes 3204 and
    // the conversions to int below stay in range.
    const double x0 = std::clamp(std::trunc(q0.x), -limit, limit);
    const double y0 = std::clamp(std::trunc(q0.y), -limit, limit);
    const double x1 = std::clamp(std::trunc(q1.x), -limit, limit);
    const double y1 = std::clamp(std::trunc(q1.y), -limit, limit);
    // A target without width or height is left out and still answers 0, since it is no failure.
    if (x1 > x0 && y1 > y0) {
        output.CopyScaledFrom(*pixels, box, int(x1 - x0), int(y1 - y0), int(x0), int(y0));
    }
    return 0;
}

}  // namespace

// Asks for the output file, picks the maker by kind, then poses the camera, redraws the view and
// renders an offscreen image for each key frame step, handing the image to the maker. Returns
// after the maker is in CMakerEnd's hands need no cleanup of their own: its destructor abandons
// the output unless Close was reached.
long CModevaDoc::WriteMovie(long kind, long width, long height) {
    auto* view = dynamic_cast<CModevaView*>(MainView());
    TKeyframeInterpolator& keys = scene_->GetKeyframes();
    if (view == nullptr || keys.FrameCount() <= 0 || width <= 0 || height <= 0) {
        return SetErr_(1);
    }

    // The output file.
    CFileSp file;
    TRefString extension;
    if (kind == kMovieFileKind) {
        std::string prompt;
        std::string name;
        LoadShellString(kMoviePromptText, &prompt);
        LoadShellString(kMovieNameText, &name);
        const std::vector<char> promptText = SystemText(prompt);
        const std::vector<char> nameText = SystemText(name + ".mov");
        if (documentFile_ != 0 || photographFolder_ != 0) {
            file = File();
        }
        unsigned char ok = 0;
        const long chosen =
            CPlatform::PutFile(file, ok, "*.mov", promptText.data(), nameText.data());
        // A cancelled choice is refused, as a cancelled still-image one is.
        if (chosen == kTalmoDialogCancelled || (chosen == kTalmoNoErr && ok == 0)) {
            return SetErr_(1);
        }
        TALMO_RETURN_IF_ERROR(chosen);
        extension = "mov";
    } else if (!AskImageSaveFileSpec(file, extension)) {
        return SetErr_(1);
    }
    std::string folder;
    std::string name;
    // The name takes the chosen extension whatever was typed, and for still images it is also what
    // FindStreamer gets below.
    TALMO_RETURN_IF_ERROR(FolderAndName(file, extension, &folder, &name));

    // The maker.
    TMovieMaker* maker = nullptr;
    // The outcome of Open is kept and tested only after CMakerEnd has the maker; returning at once
    // would leak the still maker.
    bool opened = false;
    if (kind == kMovieFileKind) {
        CQuicktimeMovieMaker* movie = CQuicktimeMovieMaker::Instance();
        if (movie == nullptr) {
            return SetErr_(1);
        }
        maker = movie;
        // The movie maker gets the whole path, as it keeps a reference to the file. The still
        // maker below gets the bare name and depends on the working folder at each write.
        opened = maker->Open(TRefString((folder + name).c_str()));
    } else {
        const TImageStreamer* streamer = TStreamerFactory::FindStreamer(name.c_str());
        if (streamer == nullptr) {
            return SetErr_(1);
        }
        maker = new (std::nothrow) TMultiFrameMovieMaker(streamer);
        if (maker == nullptr) {
            return SetErr_(1);
        }
        opened = maker->Open(TRefString(name.c_str()));
    }
    // Only the still maker was made here with new; the movie maker belongs to Instance and must
    // not be deleted.
    CMakerEnd end(maker, kind != kMovieFileKind);
    CBackToDocumentFolder back(*this);
    if (!opened) {
        ShowShellString(kMovieFailedText);
        return SetErr_(1);
    }
    maker->SetFrameRate(keys.GetFrameRate());

    // A reference, so the loop moves the scene's own camera and not a copy.
    TWorldCamera& world = scene_->GetWorldCamera();
    const std::int32_t frames = keys.FrameCount();
    keys.BeginPlayback(0, 0);
    CProgressBar progress(0, frames);
    try {
        std::int32_t written = 0;
        // Step poses the last frame too, answering false for it: the frames
        // are counted, so that the movie has every one of them.
        for (std::int32_t i = 0; i < frames && !progress.IsCancelled(); ++i) {
            keys.Step(world);
            progress.Step();
            TALMO_RETURN_IF_ERROR(view->Redraw());
            // Freed at the end of each round, so one rendered frame at a time is held in memory.
            std::unique_ptr<TPixels> frame(view->CreateRenderPixels(width, height));
            // Entered anew for each frame, after the drawing, so that the still maker's bare file
            // names land in the chosen folder even if the working folder changed meanwhile.
            if (!EnterFolder(folder)) {
                ShowShellString(kMovieFailedText);
                return SetErr_(1);
            }
            // A frame that could not be made is skipped without ending the movie. The cancel is
            // asked for again because rendering lies between this and the loop's own test.
            if (frame != nullptr && !progress.IsCancelled()) {
                if (!maker->AddFrame(frame.get())) {
                    ShowShellString(kMovieFailedText);
                    return SetErr_(1);
                }
                ++written;
                TraceChannelPrintf(0, "$$$ Writing frame %d of %d\n", int(written),
                                   int(frames));
            }
        }
    } catch (const TMemoryException&) {
        // Leaving from here lets CMakerEnd abandon the output, as the other failures do.
        ShowShellString(kOutOfMemoryText);
        return SetErr_(kTalmoMemory);
    }
    // A cancel merely ends the loop and arrives here too, so the frames added up to then are
    // finished into a shorter movie.
    if (!end.Close()) {
        ShowShellString(kMovieFailedText);
        return SetErr_(1);
    }
    return SetErr_(kTalmoNoErr);
}

// Renders the scene once into a pixel buffer of the asked size and writes it through the streamer
// that fits the file name. The buffer is filled in layers: cleared, then the photograph, then the
// model.
long CModevaDoc::RenderImage(long width, long height) {
    if (width <= 0 || height <= 0) {
        return SetErr_(1);
    }
    CFileSp file;
    TRefString extension;
    if (!AskImageSaveFileSpec(file, extension)) {
        // Without a chosen file this is a normal end, whereas WriteMovie answers 1.
        return SetErr_(kTalmoNoErr);
    }
    auto* view = dynamic_cast<CModevaView*>(MainView());
    // Without a view there are no preferences, and DrawBackdrop then draws nothing and answers 0.
    const CModevaPrefs* prefs = view != nullptr ? view->Prefs() : nullptr;
    CProgressBar progress(0, 7);
    try {
        auto pixels = std::make_unique<TPixels>(int(width), int(height));
        std::unique_ptr<TDrask3DRenderer> renderer(new (std::nothrow) TDrask3DRenderer());
        // Turned into the exception the handler below expects, so that a shortage of memory is
        // reported in one place.
        if (renderer == nullptr) {
            throw TMemoryException();
        }
        progress.Step();
        {
            TPixelsLock lock(pixels.get(), false);
            TPixelBufferInfo info;
            // The renderer draws straight into the locked words, so nothing is copied afterwards.
            // A row is four bytes a pixel without padding: 800 pixels make 3200 bytes.
            info.Setup(
                reinterpret_cast<std::uint8_t*>(lock.Words()),
                static_cast<std::uint32_t>(width) * 4, static_cast<std::uint32_t>(width),
                static_cast<std::int32_t>(height), 32, 32, 4, 1, kDraskFormatView32);
            if (!renderer->SetOutputBitmap(&info) || !renderer->CreateDepthBuffer()) {
                throw TMemoryException();
            }
            // Must come before DrawBackdrop, which writes into the same pixels and would be wiped
            // out by a later clear.
            renderer->Clear(nullptr);
            const bool locked = renderer->LockOutput();
            progress.Step();

            // A copy, so that fitting it to the image leaves the scene's camera as it is.
            TWorldCamera camera(scene_->GetWorldCamera());
            // The screen is the image itself, so projected points come out in its pixels, as
            // DrawBackdrop expects.
            camera.SetScreenFromBox(TBox2D(0.0, 0.0, double(width), double(height)));
            camera.FitToBox(scene_->GetBoundingBox());
            const long refused =
                DrawBackdrop(*scene_, prefs, camera, *pixels, width, height);
            if (refused != 0) {
                // The renderer is still locked on this early way out and must be unlocked here,
                // since the normal unlocking is skipped.
                if (locked) {
                    renderer->UnlockOutput();
                }
                ShowShellString(refused);
                return SetErr_(1);
            }
            progress.Step();
            if (locked) {
                RenderScene3D(*renderer, *scene_, camera, false);
            }
            progress.Step();
            if (locked) {
                renderer->UnlockOutput();
            }
            progress.Step();
            // Let go of inside the lock's scope, because its output bitmap points into the locked
            // words.
            renderer.reset();
        }

        std::string folder;
        std::string name;
        TALMO_RETURN_IF_ERROR(FolderAndName(file, extension, &folder, &name));
        const TImageStreamer* streamer = TStreamerFactory::FindStreamer(name.c_str());
        CBackToDocumentFolder back(*this);
        // The order matters: the streamer gets a bare name, so the folder must have been entered
        // before Write runs.
        if (streamer == nullptr || !EnterFolder(folder) ||
            !streamer->Write(TRefString(name.c_str()), pixels.get())) {
            ShowShellString(kImageFailedText);
            return SetErr_(1);
        }
        progress.Step();
    } catch (const TMemoryException&) {
        ShowShellString(kOutOfMemoryText);
        return SetErr_(kTalmoMemory);
    }
    return SetErr_(kTalmoNoErr);
}
