// Movies and rendered images of the document, read back by ffprobe, ffmpeg
// and ImageMagick: the movie's samples and timing at the animation's rate,
// numbered stills that equal the movie's frames, a render against the
// scene rendered directly, the photograph behind the model, and movies
// stopped by the cancel key or by a failing frame. Then the makers on
// their own: movie paths, still names, wide frames, the version query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/media/rastrelstreamer.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/imagelibrary_test.h"
#include "app/view/modevaview.h"
#include "app/view/moviemaker.h"
#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/primitives/boxprimitives.h"
#include "model/stateobject.h"
#include "platform/quicktime/movie_test.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/filedialog.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/vantrel_test.h"
#include "render/drask3drenderer.h"
#include "render/drasktask.h"
#include "render/pixelbufferinfo.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/keyframeinterpolator.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;

namespace outputtest {

// A photograph whose pixels are given, needing no file.
class TGivenPhotograph : public TWorldImage {
  public:
    // Fills a two-way gradient, so a shift, flip or wrong scale of the photograph would show.
    // Column i % width sets bits 16 to 23 and row i / width bits 8 to 15. At 160 x 120 the last
    // pixel has column 159, giving 159 * 255 / 160 = 253, and row 119, giving 119 * 255 / 120 =
    // 252.
    TGivenPhotograph(const char* name, int width, int height)
        : TWorldImage(TRefString(name)), pixels_(width, height) {
        TPixelsLock lock(&pixels_, false);
        for (int i = 0; i < width * height; ++i) {
            lock.Words()[i] = std::uint32_t(i % width * 255 / width) << 16 |
                              std::uint32_t(i / width * 255 / height) << 8 | 0x40u;
        }
    }
    // Hands out the address of the member, so the pixels stay owned by this photograph and live
    // exactly as long as it does. Repeated calls give the same buffer.
    TPixels* OpenPhoto() override { return &pixels_; }
    TVector2D PhotoSize() const override {
        return TVector2D(pixels_.GetWidth(), pixels_.GetHeight());
    }

  private:
    TPixels pixels_;
};

// The controls' application, scripted, with the document as its shell
// host's.
class TOutputAppl : public CVtAppl, public MShellHost {
  public:
    TOutputAppl() {
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The script is therefore usable only while the application keeps this back end.
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        script = backEnd.get();
        SetBackEnd(std::move(backEnd));
    }
    // The document is borrowed: the fixture sets the pointer once start-up has succeeded and
    // clears it in TearDown.
    CShellDocument* CurrentDocument() const override { return document; }
    CShellDocument* document = nullptr;
    CScriptedBackEnd* script = nullptr;
};

// A main view whose frames can be made to fail, or the cancel key pressed,
// at a chosen frame (counted from 1).
class TScriptedView : public CModevaView {
  public:
    using CModevaView::CModevaView;
    // Counts before it compares, so the first frame is 1 and the default of -1 matches no frame. A
    // cancel only queues the key press and the frame is still drawn; a failure returns its error
    // without drawing. A test that starts a second run must set frames back to 0, or the chosen
    // frame number will already have gone by.
    long Redraw() override {
        ++frames;
        if (frames == cancelAt) {
            sTalmoEvent down;
            down.kind = eTalmoEvent::kKeyDown;
            down.vkey = CPlatform::UserCancelKey();
            appl->script->Script(down);
        }
        if (frames == failAt) {
            return SetErr_(kTalmoMemory);
        }
        return CModevaView::Redraw();
    }
    TOutputAppl* appl = nullptr;
    int frames = 0;
    int cancelAt = -1;
    int failAt = -1;
};

// The 1-based filter index of the image save dialog for |extension|
// (".bmp"), found by choosing each type in turn.
long WriterFilter(const std::string& extension) {
    // Each turn scripts a fresh dialog that picks type i, gives a name and confirms, then compares
    // the type reported back. That type comes without its dot, so "bmp" is matched as ".bmp". The
    // search stops after 63 types, and 0 means that none matched.
    for (long i = 1; i < 64; ++i) {
        CScriptedFileDialogs dialogs;
        dialogs.Expect({{CScriptedFileDialogs::sStep::kFilter, "", i},
                        {CScriptedFileDialogs::sStep::kName, "/tmp/probe", 0},
                        {CScriptedFileDialogs::sStep::kOk, "", 0}});
        CFileSp chosenFile;
        TRefString chosen;
        if (AskImageSaveFileSpec(chosenFile, chosen) &&
            "." + std::string(chosen.CharPointer()) == extension) {
            return i;
        }
    }
    return 0;
}

// Directory iteration has no set order, so the names are sorted to let tests compare whole lists.
// Subfolders are listed too, which includes the "decoded" folder that Decode makes.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The AE metric is the number of differing pixels, so 0 means identical images. ImageMagick prints
// it on the error stream, hence the redirection. Output that does not begin with a digit, such as
// a message about differing sizes or a missing file, becomes 1e9 so that a test for equality
// fails.
double CompareAE(const fs::path& a, const fs::path& b) {
    const std::string out = movietest::Run("compare -metric AE '" + a.string() + "' '" +
                                           b.string() + "' null: 2>&1");
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))
               ? 1e9
               : std::atof(out.c_str());
}

// Gives width and height as "40 30". Error text is folded into the result, so an unreadable file
// yields a string that equals no expected size.
std::string Identify(const fs::path& path) {
    return movietest::Run("identify -format '%w %h' '" + path.string() + "' 2>&1");
}

// Sets up a document with one scripted main view, a given photograph and a box. The tests run
// WriteMovie or RenderImage against scripted file dialogs and then examine what is left in the
// scratch folder.
class MovieOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!movietest::HaveTool("ffprobe") || !movietest::HaveTool("compare")) {
            GTEST_SKIP()
                << "ffmpeg or ImageMagick missing (bash scripts/deps.sh --tests)";
        }
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ASSERT_EQ(appl.OpenResourceFile(MODEVA_DATA_DIR "/modeva.dat"), 0);
        ASSERT_EQ(StartImageLibraryForTests(), 0);
        static const TJpegImageStreamer jpeg(90, false);
        static const TPNGImageStreamer png(false);
        RegisterImageStreamers(jpeg, png);
        // The notifier captures this fixture, so the previous one has to be put back before the
        // fixture is destroyed. Until then error texts collect in messages, where tests can count
        // and read them.
        previous_ = CPlatform::SetErrorNotifier(
            [this](const char* text) { messages.push_back(text); });
        ASSERT_TRUE(DraskStartup(nullptr, false));
        appl.document = &doc;
        // The view's own size is unlike any image size the tests ask for, so output made at the
        // view's size instead of the requested one would be noticed.
        view = new TScriptedView(CElemCreate(CiRect{0, 0, 60, 80}, 1, 1, 0, "view"),
                                 nullptr);
        view->appl = &appl;
        view->SetPrefs(&prefs);
        ASSERT_EQ(doc.AddView(view), 0);
        auto given = std::make_unique<TGivenPhotograph>("front.jpg", 160, 120);
        // The scene takes ownership in AddImage, so the pointer is saved first. It stays borrowed
        // from the scene.
        photo = given.get();
        ASSERT_TRUE(Scene().AddImage(std::move(given)));
        Scene().SetCurrentImage(photo);
        // The photograph's camera, and the world camera on it, look at the
        // box from in front.
        TWorldCamera& seen = photo->GetCamera();
        // The eye stands at (3, -12, 6) and looks at (0, 0, 1) with z up. The world camera is then
        // matched to this camera, which is the position at which the photograph can appear behind
        // the model.
        const TVector3D eye(3, -12, 6);
        seen.SetEye(eye);
        seen.SetAngles(
            CameraAnglesFromLookAt(eye, TVector3D(0, 0, 1), TVector3D(0, 0, 1)));
        seen.SetFocalLength(35);
        Scene().GetWorldCamera().MatchCamera(seen, false);
        auto box = std::make_unique<TCubePrimitive>(TRefString("Box"));
        const double values[] = {0, 0, 0, -1, -1, 0, 2, 2, 2};
        // The state values are set by index, so the order of the array matters.
        for (std::uint32_t k = 0; k < 9; ++k) {
            box->GetStateObject()->SetValue(k, values[k]);
        }
        ASSERT_TRUE(Scene().AddPrimitive(std::move(box)));
        // The pin names the box and the photograph by string, so both names must stay the same as
        // those given when the two were added.
        Scene().AddConstraint(std::make_unique<TSymbolicPointConstraint>(
            10, 10, TVertexName("Box", 0), "front.jpg"));
        Scene().SetEditLocked(kNavigationMode);
        prefs.SetBackgroundColor(0x305070, false);
    }
    void TearDown() override {
        // The view pointer also records whether this clean-up is still to be done. A test that
        // removes the view itself sets it to null, and must then shut Drask down and restore the
        // notifier on its own.
        if (view != nullptr) {
            ASSERT_EQ(doc.RemoveView(view, 1), 0);
            DraskShutdown();
            CPlatform::SetErrorNotifier(std::move(previous_));
        }
        // The document is declared after the application and so is destroyed before it. Clearing
        // the pointer keeps the application from holding a dead document in between.
        appl.document = nullptr;
        // The movie maker is shared by the whole process. Deleting it keeps a codec chosen by one
        // test from carrying over into the next.
        CQuicktimeMovieMaker::DeleteInstance();
        ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    }
    TWorldScene& Scene() { return doc.Scene(); }
    // |keys| key frames, the camera moving sideways, at |rate| frames per
    // second and one second a segment.
    void AddKeyframes(int keys, int rate) {
        // Works on a copy of the world camera, so adding keys does not move the scene's own
        // camera. The frame count comes to (keys - 1) * rate + 1, because both ends are included:
        // 3 keys at rate 10 last 2 seconds and give 21 frames. Keys are appended, so a test that
        // calls this twice must clear the old ones first.
        TKeyframeInterpolator& k = Scene().GetKeyframes();
        TWorldCamera camera(Scene().GetWorldCamera());
        for (int i = 0; i < keys; ++i) {
            ASSERT_TRUE(k.AddKeyframe(camera));
            camera.SetEye(camera.GetEye() + TVector3D(0.3, 0.1, 0.0));
        }
        ASSERT_TRUE(k.SetFrameRate(rate));
        ASSERT_TRUE(k.SetDuration(keys - 1));
    }
    // WriteMovie of a movie file chosen as |name| in the scratch folder.
    long Movie(const std::string& name, long width, long height) {
        // The scripted dialogs live only for this call, so each movie answers its own save dialog.
        // The 1 passed to WriteMovie asks for a movie file, where Stills passes 2 for numbered
        // images.
        CScriptedFileDialogs dialogs;
        dialogs.ExpectChoice((dir_ / name).string());
        return doc.WriteMovie(1, width, height);
    }
    // WriteMovie of stills chosen as |name| of the save dialog's type
    // |extension|.
    long Stills(const std::string& name, const std::string& extension, long width,
                long height) {
        // WriterFilter runs its own scripted dialogs while this object already exists. They are
        // finished before Expect queues the steps here, because arguments are evaluated before the
        // call.
        CScriptedFileDialogs dialogs;
        dialogs.Expect(
            {{CScriptedFileDialogs::sStep::kFilter, "", WriterFilter(extension)},
             {CScriptedFileDialogs::sStep::kName, (dir_ / name).string(), 0},
             {CScriptedFileDialogs::sStep::kOk, "", 0}});
        return doc.WriteMovie(2, width, height);
    }
    // The shared movie maker compresses with |codec| from now on.
    void UseCodec(CodecType codec) {
        // Sets the codec on the shared instance, the one WriteMovie uses, without showing the
        // compression dialog. The small blank sample only serves the call and goes away at the end
        // of this method.
        CQuicktimeMovieMaker* maker = CQuicktimeMovieMaker::Instance();
        ASSERT_NE(maker, nullptr);
        TPixels sample(8, 8);
        SCSpatialSettings spatial{codec, 0, 24, codecHighQuality};
        ASSERT_TRUE(maker->SetSettings(&sample, spatial, SCTemporalSettings{}));
    }
    // Unpacks the movie to f1.png, f2.png and so on. ffmpeg counts from 1 while the stills count
    // from 0000, so still number f matches decoded frame f + 1. The folder is made inside the
    // scratch folder and therefore shows up in later listings of it.
    fs::path Decode(const fs::path& movie) {
        const fs::path out = dir_ / "decoded";
        fs::create_directories(out);
        int status = -1;
        movietest::Run("ffmpeg -v error -y -i '" + movie.string() + "' -pix_fmt rgb24 '" +
                           (out / "f%d.png").string() + "' 2>&1",
                       &status);
        EXPECT_EQ(status, 0);
        return out;
    }

    // Members are destroyed in reverse order, so the document goes before the preferences and the
    // application that its view was given. Keep these two declared ahead of it.
    TOutputAppl appl;
    CModevaPrefs prefs;
    CModevaDoc doc;
    // Borrowed, like the photograph below: the fixture never deletes either pointer directly.
    TScriptedView* view = nullptr;
    TGivenPhotograph* photo = nullptr;
    testutil::ScratchDir dir_;
    std::vector<std::string> messages;
    CPlatform::ErrorNotifier previous_;
    std::string cwd_;
};

TEST_F(MovieOutputTest, TheMovieHasEveryFrameAtTheAnimationsRate) {
    struct sCase {
        int rate;
        int duration;  // units of 1/600 s a sample
    };
    // The movie's clock runs at 600 units a second, so a frame lasts 600 / 10 = 60 units at the
    // first rate and 600 / 25 = 24 at the second.
    for (const sCase c : {sCase{10, 60}, sCase{25, 24}}) {
        SCOPED_TRACE(c.rate);
        // AddKeyframes appends, so the keys of the previous rate have to go first.
        Scene().GetKeyframes().Clear();
        AddKeyframes(3, c.rate);
        const int frames = Scene().GetKeyframes().FrameCount();
        ASSERT_EQ(frames, 2 * c.rate + 1);
        // The count restarts for each rate. Its later match with the frame count shows that every
        // frame was drawn exactly once.
        view->frames = 0;
        ASSERT_EQ(Movie("walk", 64, 48), 0);
        EXPECT_EQ(view->frames, frames);
        EXPECT_TRUE(messages.empty());
        const nlohmann::json probe = movietest::Probe((dir_ / "walk.mov").string());
        ASSERT_FALSE(probe.is_discarded());
        const nlohmann::json& stream = probe["streams"][0];
        EXPECT_EQ(stream["codec_tag_string"], "jpeg");
        EXPECT_EQ(stream["time_base"], "1/600");
        EXPECT_EQ(stream["width"], 64);
        EXPECT_EQ(stream["height"], 48);
        // ffprobe reports this count as a string but the width and height as numbers, hence the
        // conversion here only.
        EXPECT_EQ(stream["nb_frames"], std::to_string(frames));
        ASSERT_EQ(probe["packets"].size(), std::size_t(frames));
        for (const auto& packet : probe["packets"]) {
            EXPECT_EQ(packet["duration"], c.duration);
        }
        // The last frame has a full duration too, so the movie lasts frames / rate seconds: 21 /
        // 10 = 2.1 and 51 / 25 = 2.04.
        EXPECT_NEAR(std::atof(probe["format"]["duration"].get<std::string>().c_str()),
                    double(frames) / c.rate, 0.05);
        // Back in the document's folder, the movie's own not kept.
        EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});
    }
}

TEST_F(MovieOutputTest, StillsAreNumberedFromZeroAndEqualTheFramesOfALosslessMovie) {
    AddKeyframes(2, 1);
    ASSERT_EQ(Scene().GetKeyframes().FrameCount(), 2);
    // Stills and movie frames can be compared pixel for pixel only if the codec loses nothing. The
    // JPEG that the maker otherwise uses would change the pixels.
    UseCodec(kPNGCodecType);
    // A row 2500 pixels wide takes 10000 bytes at four bytes a pixel, more than the 8191 that 13
    // bits can hold. The second size has an odd width and height, which brings out mistakes in row
    // length and padding.
    for (const auto& [w, h] : {std::pair<long, long>{2500, 1875}, {301, 199}}) {
        SCOPED_TRACE(w);
        // Empties the folder of the previous size's stills, movie and decoded frames. Otherwise
        // the exact listing below would fail, and old frames could be compared by mistake.
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            fs::remove_all(e.path());
        }
        ASSERT_EQ(Stills("walk.bmp", ".bmp", w, h), 0);
        EXPECT_EQ(FolderEntries(dir_.path()),
                  (std::vector<std::string>{"walk0000.bmp", "walk0001.bmp"}));
        ASSERT_EQ(Movie("walk.mov", w, h), 0);
        const fs::path decoded = Decode(dir_ / "walk.mov");
        for (int f = 0; f < 2; ++f) {
            const fs::path still = dir_ / ("walk000" + std::to_string(f) + ".bmp");
            EXPECT_EQ(Identify(still), std::to_string(w) + " " + std::to_string(h));
            EXPECT_EQ(CompareAE(still, decoded / ("f" + std::to_string(f + 1) + ".png")),
                      0.0)
                << f;
        }
        // The movie's second frame is not the first: the camera moved.
        EXPECT_GT(CompareAE(decoded / "f1.png", decoded / "f2.png"), 0.0);
        // The codec is chosen again before the next size, so the comparison does not depend on
        // what the finished movie left in the shared maker.
        UseCodec(kPNGCodecType);
    }
}

TEST_F(MovieOutputTest, WithoutFramesOrAMainViewNothingIsAskedOrWritten) {
    // Nothing is scripted here: the test expects WriteMovie to give up before it shows any dialog,
    // and Shown() would reveal one.
    CScriptedFileDialogs dialogs;
    EXPECT_EQ(doc.WriteMovie(1, 64, 48), 1);  // no key frames
    AddKeyframes(2, 5);
    ASSERT_EQ(doc.RemoveView(view, 1), 0);
    view = nullptr;
    EXPECT_EQ(doc.WriteMovie(1, 64, 48), 1);
    EXPECT_TRUE(dialogs.Shown().empty());
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
    // With the view set to null, TearDown skips these two steps, so they are done here.
    DraskShutdown();
    CPlatform::SetErrorNotifier(std::move(previous_));
}

TEST_F(MovieOutputTest, CancellingTheChoicesWritesNothing) {
    AddKeyframes(2, 5);
    CScriptedFileDialogs dialogs;
    // One cancel is queued for each of the three calls below, and Remaining() confirms that all
    // were used. The results differ: a cancelled movie returns 1, while a cancelled render returns
    // 0.
    dialogs.ExpectCancel();
    dialogs.ExpectCancel();
    dialogs.ExpectCancel();
    EXPECT_EQ(doc.WriteMovie(1, 64, 48), 1);
    EXPECT_EQ(doc.WriteMovie(2, 64, 48), 1);
    EXPECT_EQ(doc.RenderImage(64, 48), 0);
    EXPECT_EQ(dialogs.Remaining(), 0u);
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
    // No frame was drawn, so the file is asked for before any rendering starts.
    EXPECT_EQ(view->frames, 0);
}

TEST_F(MovieOutputTest, TheCancelKeyKeepsAPlayableMovieOfTheFramesWritten) {
    AddKeyframes(3, 5);
    // Three keys at rate 5 would give 11 frames. The key goes down during the fourth, which leaves
    // the first three in the movie. Cancelling counts as success, so WriteMovie still returns 0.
    view->cancelAt = 4;
    ASSERT_EQ(Movie("walk.mov", 40, 30), 0);
    const nlohmann::json probe = movietest::Probe((dir_ / "walk.mov").string());
    ASSERT_FALSE(probe.is_discarded());
    // The frame made while the key went down is not written.
    EXPECT_EQ(probe["streams"][0]["nb_frames"], "3");
    EXPECT_EQ(probe["packets"].size(), 3u);
    const fs::path decoded = Decode(dir_ / "walk.mov");
    EXPECT_TRUE(fs::exists(decoded / "f3.png"));
    EXPECT_FALSE(fs::exists(decoded / "f4.png"));
}

TEST_F(MovieOutputTest, AFailingFrameLeavesNoPartialMovieAndTheNextOneIsWhole) {
    AddKeyframes(3, 5);
    const int frames = Scene().GetKeyframes().FrameCount();
    // A file already stands at the chosen path. It must survive the failed movie byte for byte,
    // and the listing afterwards must show no temporary file beside it.
    testutil::WriteFileBytes(dir_ / "walk.mov", "an earlier movie");
    view->failAt = 4;
    // The error set in Redraw comes back unchanged as the result of WriteMovie.
    EXPECT_EQ(Movie("walk.mov", 40, 30), kTalmoMemory);
    EXPECT_EQ(testutil::ReadFileBytes(dir_ / "walk.mov"), "an earlier movie");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"walk.mov"});

    // Stills written before the failure stay whole.
    view->frames = 0;
    // Unlike a movie, each still is a complete file once written. A failure at the fourth frame
    // therefore leaves numbers 0000 to 0002 in place.
    EXPECT_EQ(Stills("still.bmp", ".bmp", 40, 30), kTalmoMemory);
    EXPECT_EQ(FolderEntries(dir_.path()),
              (std::vector<std::string>{"still0000.bmp", "still0001.bmp", "still0002.bmp",
                                        "walk.mov"}));
    for (const char* name : {"still0000.bmp", "still0001.bmp", "still0002.bmp"}) {
        EXPECT_EQ(Identify(dir_ / name), "40 30") << name;
    }

    view->frames = 0;
    view->failAt = -1;
    ASSERT_EQ(Movie("walk.mov", 40, 30), 0);
    const nlohmann::json probe = movietest::Probe((dir_ / "walk.mov").string());
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(probe["streams"][0]["nb_frames"], std::to_string(frames));
    // A first timestamp of 0 shows that the new movie starts afresh and carries no time over from
    // the failed one.
    EXPECT_EQ(probe["packets"][0]["pts"], 0);
}

TEST_F(MovieOutputTest, AMovieThatCannotBeWrittenSaysSo) {
    AddKeyframes(2, 5);
    // A path longer than the movie calls take.
    EXPECT_EQ(Movie(std::string(240, 'w') + ".mov", 40, 30), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("movie could not be written"), std::string::npos)
        << messages[0];
    // A frame too large for the movie calls.
    messages.clear();
    EXPECT_EQ(Movie("wide.mov", 40000, 30), 1);
    // The list was cleared before this call, so the test demands exactly one message for each
    // failed movie.
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(FolderEntries(dir_.path()).empty());
}

// The scene rendered straight through RenderScene3D at |width| x |height|.
std::unique_ptr<TPixels> DirectRender(TWorldScene& scene, int width, int height) {
    // Points the renderer straight at the image's words, with rows of width * 4 bytes, and draws
    // the scene without the view or the document. The result is the reference for RenderImage. The
    // output bitmap must be set before the depth buffer is made and the output locked before the
    // scene is drawn. It draws no photograph, so it matches only renders without a backdrop.
    auto pixels = std::make_unique<TPixels>(width, height);
    TDrask3DRenderer renderer;
    TPixelsLock lock(pixels.get(), false);
    TPixelBufferInfo info;
    info.Setup(reinterpret_cast<std::uint8_t*>(lock.Words()), std::uint32_t(width) * 4,
               std::uint32_t(width), height, 32, 32, 4, 1, kDraskFormatView32);
    EXPECT_TRUE(renderer.SetOutputBitmap(&info));
    EXPECT_TRUE(renderer.CreateDepthBuffer());
    renderer.Clear(nullptr);
    EXPECT_TRUE(renderer.LockOutput());
    // A copy is fitted to the image and the model, so the scene's camera keeps its values and the
    // render under test is not affected.
    TWorldCamera camera(scene.GetWorldCamera());
    camera.SetScreenFromBox(TBox2D(0.0, 0.0, width, height));
    camera.FitToBox(scene.GetBoundingBox());
    RenderScene3D(renderer, scene, camera, false);
    renderer.UnlockOutput();
    return pixels;
}

TEST_F(MovieOutputTest, ARenderedImageIsTheSceneRenderedAtItsSize) {
    // Away from the photograph's camera: no backdrop.
    TWorldCamera& world = Scene().GetWorldCamera();
    // Moving the eye by 0.2 is enough to part the world camera from the photograph's. The render
    // then has no backdrop and can equal DirectRender exactly.
    world.SetEye(world.GetEye() + TVector3D(0.2, 0.0, 0.0));
    for (const auto& [w, h] : {std::pair<int, int>{301, 199}, {2500, 1875}}) {
        SCOPED_TRACE(w);
        CScriptedFileDialogs dialogs;
        dialogs.Expect(
            {{CScriptedFileDialogs::sStep::kFilter, "", WriterFilter(".bmp")},
             {CScriptedFileDialogs::sStep::kName, (dir_ / "still.bmp").string(), 0},
             {CScriptedFileDialogs::sStep::kOk, "", 0}});
        ASSERT_EQ(doc.RenderImage(w, h), 0);
        EXPECT_EQ(Identify(dir_ / "still.bmp"),
                  std::to_string(w) + " " + std::to_string(h));
        // The model shows over the background.
        EXPECT_GT(std::atoi(movietest::Run("identify -format '%k' '" +
                                           (dir_ / "still.bmp").string() + "'")
                                .c_str()),
                  2);
        std::unique_ptr<TPixels> direct = DirectRender(Scene(), w, h);
        {
            // The words are copied out while the lock is held, and the copy is what gets written
            // to the file.
            TPixelsLock lock(direct.get(), true);
            std::vector<std::uint32_t> words(lock.Words(), lock.Words() + w * h);
            movietest::WritePpm((dir_ / "direct.ppm").string(), w, h, words);
        }
        EXPECT_EQ(CompareAE(dir_ / "still.bmp", dir_ / "direct.ppm"), 0.0);
    }
}

TEST_F(MovieOutputTest, ThePhotographBehindTheModelIsDrawnOrTheImageRefused) {
    ASSERT_EQ(prefs.SetBackgroundImage(true, false), 0);
    // At the photograph's camera the photograph fills what it covers.
    {
        CScriptedFileDialogs dialogs;
        dialogs.Expect(
            {{CScriptedFileDialogs::sStep::kFilter, "", WriterFilter(".bmp")},
             {CScriptedFileDialogs::sStep::kName, (dir_ / "shown.bmp").string(), 0},
             {CScriptedFileDialogs::sStep::kOk, "", 0}});
        // The image has the photograph's own size of 160 x 120, 19200 pixels. More than half of
        // them, 9600, must differ from the plain render for the photograph to count as drawn.
        ASSERT_EQ(doc.RenderImage(160, 120), 0);
        std::unique_ptr<TPixels> direct = DirectRender(Scene(), 160, 120);
        {
            TPixelsLock lock(direct.get(), true);
            std::vector<std::uint32_t> words(lock.Words(), lock.Words() + 160 * 120);
            movietest::WritePpm((dir_ / "direct.ppm").string(), 160, 120, words);
        }
        // The background differs: most pixels show the photograph.
        EXPECT_GT(CompareAE(dir_ / "shown.bmp", dir_ / "direct.ppm"), 160 * 120 / 2);
    }
    // The photograph's file is missing: nothing is written.
    auto missing = std::make_unique<TWorldImage>(TRefString("gone.jpg"));
    TWorldImage* gone = missing.get();
    ASSERT_TRUE(Scene().AddImage(std::move(missing)));
    Scene().SetCurrentImage(gone);
    // The photograph is wanted only when the world camera stands at its camera. Without this match
    // its missing file might never be noticed and the render could succeed.
    Scene().GetWorldCamera().MatchCamera(gone->GetCamera(), false);
    messages.clear();
    CScriptedFileDialogs dialogs;
    dialogs.Expect(
        {{CScriptedFileDialogs::sStep::kFilter, "", WriterFilter(".bmp")},
         {CScriptedFileDialogs::sStep::kName, (dir_ / "still.bmp").string(), 0},
         {CScriptedFileDialogs::sStep::kOk, "", 0}});
    EXPECT_EQ(doc.RenderImage(64, 48), 1);
    EXPECT_FALSE(fs::exists(dir_ / "still.bmp"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("cannot be read"), std::string::npos) << messages[0];
}

// ---- the makers on their own ------------------------------------------------------

TEST(MoviePathTest, TheExtensionIsAddedWhenThePathLeavesRoomForIt) {
    // A refused path has its result left unchecked: the loop compares the text only for accepted
    // ones.
    struct sCase {
        std::string path;
        bool ok;
        std::string result;
    };
    // A path of 249 bytes becomes 253 with ".mov" added and is accepted, while 250 bytes is
    // refused. A path that already ends in ".mov" gets nothing added and may be up to 254 bytes
    // long, as mov254 is with 3 + 247 + 4.
    const std::string long249 = "/a/" + std::string(246, 'w');
    const std::string long250 = long249 + "w";
    const std::string mov254 = "/a/" + std::string(247, 'w') + ".mov";
    const sCase cases[] = {
        {"/a/walk", true, "/a/walk.mov"},
        {"/a/walk.MOV", true, "/a/walk.MOV"},
        {"/a/walk.mov", true, "/a/walk.mov"},
        {"/a/walk.bmp", true, "/a/walk.bmp.mov"},
        {"walk", true, "walk.mov"},
        {long249, true, long249 + ".mov"},
        {long250, false, long250},
        {mov254, true, mov254},
        {mov254 + "x", false, mov254 + "x"},
        {"/a/" + std::string(248, 'w') + ".mov", false, ""},
    };
    for (const sCase& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(NormalizeMoviePath(path), c.ok) << c.path.size();
        if (c.ok) {
            EXPECT_EQ(path, c.result);
        }
    }
}

TEST(MoviePathTest, BytesSwapAndTheVersionIsTheTopTwoBytes) {
    EXPECT_EQ(SwapBytes32(0xAABBCCDDu), 0xDDCCBBAAu);
    EXPECT_EQ(SwapBytes32(0x00000001u), 0x01000000u);
    // Both start at 9, a value neither call should return, so a call that left them untouched
    // would fail the test.
    unsigned short major = 9;
    unsigned short minor = 9;
    GetQuickTimeVersion(&major, &minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 0);
    EXPECT_TRUE(QuickTimeAvailable());
    // The switch affects the whole process and must be turned back, or later tests would find no
    // movie maker. The checks in between are EXPECT rather than ASSERT, so a failure there does
    // not skip the reset.
    QTSetAbsentForTesting(true);
    EXPECT_FALSE(QuickTimeAvailable());
    GetQuickTimeVersion(&major, &minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(CQuicktimeMovieMaker::Create(), nullptr);
    QTSetAbsentForTesting(false);
    std::unique_ptr<CQuicktimeMovieMaker> maker(CQuicktimeMovieMaker::Create());
    EXPECT_NE(maker, nullptr);
}

// A streamer that keeps the names it was asked to write.
class TRecordingStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    // Records the name even when it refuses the write. With refuse at 2 the first call has one
    // name and succeeds (1 < 2), and the second and later ones fail. At 0 no write is refused.
    bool Write(TRefString path, const TPixels*) const override {
        names.push_back(path.CharPointer());
        return refuse == 0 || names.size() < refuse;
    }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int&, int&) const override { return false; }
    TRefString FormatName() const override { return "bmp"; }
    // Write is const in the base class, so the record has to be mutable.
    mutable std::vector<std::string> names;
    std::size_t refuse = 0;
};

TEST(StillMakerTest, TheBaseNameLosesTheFormatsExtensionAndNumbersGrowPastFourDigits) {
    struct sCase {
        const char* path;
        const char* base;
    };
    const TRecordingStreamer streamer;
    // Only the last extension is dropped, and it need not be the streamer's own: "walk.tif" loses
    // ".tif" although the format is bmp. A name that is nothing but an extension, or that has no
    // dot, stays whole.
    for (const sCase c : {sCase{"walk.bmp", "walk"}, sCase{"walk.tif", "walk"},
                          sCase{"walk", "walk"}, sCase{".bmp", ".bmp"},
                          sCase{"a.b.png", "a.b"}, sCase{"walkxbmp", "walkxbmp"}}) {
        TMultiFrameMovieMaker maker(&streamer);
        EXPECT_STREQ(maker.BaseName().CharPointer(), "movie");
        EXPECT_TRUE(maker.Open(c.path));
        EXPECT_STREQ(maker.BaseName().CharPointer(), c.base) << c.path;
    }
    TMultiFrameMovieMaker maker(&streamer);
    maker.Open("walk.bmp");
    TPixels frame(1, 1);
    // Four digits are a minimum width, not a limit: frame 9999 is followed by 10000 with five
    // digits, so no earlier file is overwritten. FrameIndex is the number the next still would
    // take.
    for (int i = 0; i < 10001; ++i) {
        ASSERT_TRUE(maker.AddFrame(&frame));
    }
    ASSERT_EQ(streamer.names.size(), 10001u);
    EXPECT_EQ(streamer.names[0], "walk0000.bmp");
    EXPECT_EQ(streamer.names[9999], "walk9999.bmp");
    EXPECT_EQ(streamer.names[10000], "walk10000.bmp");
    EXPECT_EQ(maker.FrameIndex(), 10001u);
}

TEST(StillMakerTest, ARefusedWriteIsReportedAndNotCounted) {
    TRecordingStreamer streamer;
    // The second write is refused. FrameIndex then stays at 1, so the refused frame does not use
    // up its number.
    streamer.refuse = 2;
    TMultiFrameMovieMaker maker(&streamer);
    maker.Open("walk.bmp");
    TPixels frame(1, 1);
    EXPECT_TRUE(maker.AddFrame(&frame));
    EXPECT_FALSE(maker.AddFrame(&frame));
    EXPECT_EQ(maker.FrameIndex(), 1u);
    EXPECT_FALSE(maker.AddFrame(nullptr));
}

TEST(QuickTimeMakerTest, WideFramesKeepTheirRows) {
    if (!movietest::HaveTool("ffmpeg") || !movietest::HaveTool("compare")) {
        GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    }
    testutil::ScratchDir dir;
    // 2100 pixels: 8400 bytes a row, beyond 13 bits.
    const int w = 2100;
    // Three rows are enough to show a wrong row length, since every row after the first would be
    // shifted.
    const int h = 3;
    std::unique_ptr<CQuicktimeMovieMaker> maker(CQuicktimeMovieMaker::Create());
    ASSERT_NE(maker, nullptr);
    TPixels frame(w, h);
    const std::vector<std::uint32_t> words = movietest::Frame(w, h, 0);
    {
        TPixelsLock lock(&frame, false);
        std::copy(words.begin(), words.end(), lock.Words());
    }
    // The path has no extension, and the file read back below is "wide.mov", so Open adds it.
    ASSERT_TRUE(maker->Open((dir / "wide").string().c_str()));
    ASSERT_TRUE(maker->SetSettings(&frame, SCSpatialSettings{kPNGCodecType, 0, 24, 0},
                                   SCTemporalSettings{0, 0, 0}));
    maker->SetFrameRate(0);  // no rate anywhere: one unit a sample
    ASSERT_TRUE(maker->AddFrame(&frame));
    ASSERT_TRUE(maker->AddFrame(&frame));
    ASSERT_TRUE(maker->Close());
    EXPECT_EQ(maker->Record().frameCount, 0u);  // a fresh record
    const nlohmann::json probe = movietest::Probe((dir / "wide.mov").string());
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(probe["packets"][0]["duration"], 1);
    int status = -1;
    // Only the first of the two frames is decoded; it is enough to compare with the words that
    // went in.
    movietest::Run("ffmpeg -v error -y -i '" + (dir / "wide.mov").string() +
                       "' -frames:v 1 -pix_fmt rgb24 '" + (dir / "out.png").string() +
                       "' 2>&1",
                   &status);
    ASSERT_EQ(status, 0);
    movietest::WritePpm((dir / "in.ppm").string(), w, h, words);
    EXPECT_EQ(CompareAE(dir / "in.ppm", dir / "out.png"), 0.0);
}

TEST(QuickTimeMakerTest, FramesOfAnotherSizeFailTheMovieAndTheRecordStartsOver) {
    testutil::ScratchDir dir;
    std::unique_ptr<CQuicktimeMovieMaker> maker(CQuicktimeMovieMaker::Create());
    ASSERT_NE(maker, nullptr);
    TPixels frame(16, 8);
    TPixels other(17, 8);
    // The maker refuses frames before Open. Abandoning with no movie open does no harm either: the
    // Open that follows succeeds.
    EXPECT_FALSE(maker->AddFrame(&frame));  // not opened
    maker->Abandon();
    ASSERT_TRUE(maker->Open((dir / "walk.mov").string().c_str()));
    // The first frame fixes the movie's size at 16 x 8. One extra column is enough to fail the
    // next frame, and from then on even a frame of the right size is refused.
    ASSERT_TRUE(maker->AddFrame(&frame));
    EXPECT_FALSE(maker->AddFrame(&other));
    EXPECT_FALSE(maker->AddFrame(&frame));  // refused once failed
    EXPECT_NE(maker->LastError(), noErr);
    // Close reports the earlier failure, leaves no file behind and clears the error, so the same
    // maker can be opened again.
    EXPECT_FALSE(maker->Close());
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
    EXPECT_EQ(maker->LastError(), noErr);
    EXPECT_EQ(maker->Record().compressor, nullptr);
    EXPECT_EQ(maker->Record().movie, nullptr);
    // A movie Open finds unfinished is thrown away, not continued.
    ASSERT_TRUE(maker->Open((dir / "first.mov").string().c_str()));
    ASSERT_TRUE(maker->AddFrame(&frame));
    ASSERT_TRUE(maker->Open((dir / "second.mov").string().c_str()));
    ASSERT_TRUE(maker->AddFrame(&frame));
    ASSERT_TRUE(maker->Close());
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"second.mov"});
    // A folder that does not exist is reported by Open itself, before any frame has been made.
    EXPECT_FALSE(maker->Open((dir / "missing" / "x.mov").string().c_str()));
}

}  // namespace outputtest
