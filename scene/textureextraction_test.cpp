// The texture pass end to end: photographs ray-cast from a known texture on
// a box's faces through the camera model, pinned; the extracted textures
// against the source (PSNR), the folders, the cache, cancellation, both
// blend modes on a face two photographs each half cover. Also the z-buffer
// span procedure and the id batches of the visibility pass.
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/rawstreamer.h"
#include "drawing/visitor/drawhandler.h"
#include "model/extractionsettings.h"
#include "model/notificationhandler.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/depthfunction.h"
#include "model/progressbar.h"
#include "platform/talmo/shellhost.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/symbolicpins.h"
#include "scene/visibility.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;

// The cameras get a screen box of the same size, so projected points and photograph pixels share
// one coordinate system.
constexpr int kPhotoWidth = 160, kPhotoHeight = 120;

// The source texture: smooth colours over the unit square.
std::uint32_t SourceTexel(double u, double v) {
    // The red and green waves stay within 28 to 228 and the blue one within 38 to 218, so the
    // clamp does not flatten the present colours.
    const auto channel = [](double value) {
        return std::uint32_t(std::lround(std::clamp(value, 0.0, 255.0)));
    };
    const std::uint32_t r = channel(128 + 100 * std::sin(2 * M_PI * u));
    const std::uint32_t g = channel(128 + 100 * std::cos(2 * M_PI * v));
    const std::uint32_t b = channel(128 + 90 * std::sin(2 * M_PI * (u + 0.5 * v)));
    // Packs the colour as 0x00RRGGBB. At (0.25, 0) red and green are 228 and blue is 218, which
    // gives 0x00E4E4DA. The top byte stays zero because the visibility pass keeps its ids there.
    return r << 16 | g << 8 | b;
}

// Compares columns x0 up to but not including x1 over the full height, as peak signal-to-noise
// ratio in decibels over the three colour channels. 25 dB means a root mean square error of about
// 14 levels out of 255. The range must hold at least one column.
double Psnr(const TPixels& texture, int x0, int x1) {
    const TPixelsLock lock(&texture, true);
    const std::uint32_t* words = lock.Words();
    const int w = texture.GetWidth(), h = texture.GetHeight();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Sampling at pixel centres and dividing by the texture's own size lets the same
            // source serve as reference for whatever size the extraction chose.
            const std::uint32_t want = SourceTexel((x + 0.5) / w, (y + 0.5) / h);
            const std::uint32_t got = words[y * w + x];
            for (int shift = 0; shift < 24; shift += 8) {
                const double d =
                    double((got >> shift) & 0xFF) - double((want >> shift) & 0xFF);
                sum += d * d;
                ++count;
            }
        }
    }
    const double mse = sum / count;
    // An exact match would divide by zero, so it gets a fixed high value instead.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Ray-casts the primitives' faces into a photograph of |camera|: each
// pixel shows the source texture of the nearest face its ray meets.
void RenderPhoto(const std::vector<TPolyhedronPrimitive*>& primitives,
                 TWorldCamera& camera, const fs::path& path) {
    TVector3D origin, uAxis, vAxis;
    // The frame gives the world position of image point (0, 0) and the world vectors for one pixel
    // to the right and one pixel down the rows.
    camera.GetImageFrame(origin, uAxis, vAxis);
    const TVector3D eye = camera.GetEye();
    TPixels photo(kPhotoWidth, kPhotoHeight);
    {
        const TPixelsLock lock(&photo, false);
        std::uint32_t* words = lock.Words();
        for (int y = 0; y < kPhotoHeight; ++y) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                // The direction is not normalised. That does no harm, because t is compared only
                // between faces met by the same ray.
                const TVector3D dir =
                    origin + (x + 0.5) * uAxis + (y + 0.5) * vAxis - eye;
                double best = 1e30;
                std::uint32_t colour = 0x000000u;
                for (TPolyhedronPrimitive* p : primitives) {
                    for (std::uint32_t f = 0; f < p->GetFaceCount(); ++f) {
                        const TPolygon3D& face = p->GetMappedFacePolygon3D(f);
                        const TPolygon2D& tex = p->GetMappedFacePolygon2D(f);
                        // Edges 0-1 and 0-3 span the face. The test below projects onto each edge
                        // separately, which is right only for rectangles, so the primitives given
                        // here need rectangular faces.
                        const TVector3D e1 = face[1] - face[0], e2 = face[3] - face[0];
                        const TVector3D n = e1.Cross(e2);
                        const double denom = Dot(n, dir);
                        // A ray nearly parallel to the face has no usable intersection, and
                        // dividing by this value would blow up t.
                        if (std::fabs(denom) < 1e-12) continue;
                        const double t = Dot(n, face[0] - eye) / denom;
                        // Faces behind the eye are skipped, and so are those no nearer than the
                        // best so far; at equal distance the first face met stays.
                        if (t <= 0 || t >= best) continue;
                        const TVector3D q = eye + t * dir - face[0];
                        const double a = Dot(q, e1) / Dot(e1, e1);
                        const double b = Dot(q, e2) / Dot(e2, e2);
                        if (a < 0 || a > 1 || b < 0 || b > 1) continue;
                        best = t;
                        // The fractions a and b along the 3D edges are applied to the face's
                        // texture polygon, so a pixel halfway along both edges shows the colour at
                        // the middle of that polygon.
                        const TVector2D uv =
                            tex[0] + a * (tex[1] - tex[0]) + b * (tex[3] - tex[0]);
                        colour = SourceTexel(uv.x, uv.y);
                    }
                }
                words[y * kPhotoWidth + x] = colour;
            }
        }
    }
    // The inner block has ended the write lock by now, so the streamer gets the finished pixels.
    ASSERT_TRUE(TRawImageStreamer().Write(TRefString(path.c_str()), &photo));
}

class THouse : public TNotificationHandler {
  public:
    // Keeps the codes in order of arrival, so that tests can check what came first and last.
    void Notify(int code) override { codes.push_back(code); }
    void ShowMessage(const TUIString&) override {}
    // ExtractTextures builds its folder names from this: "house Temp" or, with the cache kept,
    // "house Cache".
    TRefString DocumentName() override { return "house"; }
    std::vector<int> codes;
};

// Keeps a copy of every texture it is given.
class TKeepingHandler : public TDrawHandler {
  public:
    // The image belongs to the caller, and ExtractTextures frees it right after SetFaceAttachment,
    // so a copy is stored. Ids start at 1 because the counter is raised first.
    TTextureId AddTexture(TPixels* image) override {
        textures[++next] = std::make_unique<TPixels>(*image);
        return next;
    }
    void RemoveTexture(TTextureId id) override { textures.erase(id); }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }
    // Returns nullptr when the face's attachment is no id in the map. The pointer lasts only until
    // RemoveTexture takes the entry out, which the next extraction may cause.
    const TPixels* Texture(TPrimitive& primitive, std::uint32_t face) {
        auto it = textures.find(primitive.GetFaceAttachment(*this, face));
        return it == textures.end() ? nullptr : it->second.get();
    }
    std::map<TTextureId, std::unique_ptr<TPixels>> textures;
    TTextureId next = 0;
};

class TextureExtractionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so that the registration happens once for all tests in the process and the
        // streamer lives on between them.
        static TRawImageStreamer raw;
        static const bool registered = TStreamerFactory::RegisterStreamer(".raw\0", &raw);
        (void)registered;
        saved_ = fs::current_path();
        // The settings are shared by the whole process; TearDown puts them back so that the values
        // set here do not reach other tests.
        savedSettings_ = TextureExtractionSettings();
        TextureExtractionSettings().resolutionExponent = 0;
        TextureExtractionSettings().maxTextureSize = 64;
        fs::create_directory(tree_ / "docs");
        // The document's folder is where the texture folders are made, and ExtractTextures ends
        // with it as the current folder.
        document_.SetFile(CFileSp((tree_ / "docs" / "house.3dv").c_str()));
        shell_.SetCurrentDocument(&document_);
        scene_.SetNotificationHandler(&house_);
        auto box = std::make_unique<TCubePrimitive>("Box");
        const double values[] = {0, 0, 0, -1, -1, 0, 2, 2, 2};
        for (std::uint32_t i = 0; i < 9; ++i)
            box->GetStateObject()->SetValue(i, values[i]);
        // The pointer is taken before ownership passes to the scene; from then on the scene
        // decides how long the box lives.
        box_ = box.get();
        scene_.AddPrimitive(std::move(box));
    }
    void TearDown() override {
        TextureExtractionSettings() = savedSettings_;
        // document_ is declared after shell_ and so destroyed before it, hence the shell must let
        // go of it first.
        shell_.SetCurrentDocument(nullptr);
        // Extraction leaves the process in the document's folder inside the scratch tree, so the
        // old folder must be current again before the tree is removed.
        fs::current_path(saved_);
    }

    // A pinned photograph from |eye| looking at |target|.
    TWorldImage* AddPhoto(const std::string& name, const TVector3D& eye,
                          const TVector3D& target, bool pinned = true) {
        const fs::path path = tree_ / name;
        auto image = std::make_unique<TWorldImage>(path.c_str());
        TWorldImage* raw = image.get();
        TWorldCamera& camera = raw->GetCamera();
        camera.SetScreenFromBox(TBox2D(0, 0, kPhotoWidth, kPhotoHeight));
        camera.SetEye(eye);
        camera.SetAngles(CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1)));
        camera.SetFocalLength(30);
        // The camera must be complete by now, since the photograph is computed from it. The file
        // has to exist before an extraction opens it.
        RenderPhoto({box_}, camera, path);
        EXPECT_TRUE(scene_.AddImage(std::move(image)));
        // The pin sits where the corner is seen, so that it moves nothing.
        if (pinned) {
            const TVector2D at = camera.Project(box_->GetWorldVertex(0));
            // ExtractTextures renders visibility ids only into photographs with at least one pin,
            // so this constraint is what makes the photograph take part.
            scene_.AddConstraint(std::make_unique<TSymbolicPointConstraint>(
                at.x, at.y, TVertexName("Box", 0), TRefString(path.c_str())));
        }
        return raw;
    }

    // The face whose normal points most nearly along |direction|.
    std::uint32_t FaceFacing(const TVector3D& direction) {
        std::uint32_t best = 0;
        // Two unit vectors have a dot product of at least -1, so the first face always replaces
        // this start value. On a tie the lower face index stays.
        double bestDot = -2;
        for (std::uint32_t f = 0; f < box_->GetFaceCount(); ++f) {
            const double d = Dot(box_->GetMappedFacePolygon3D(f).GetNormal(), direction);
            if (d > bestDot) bestDot = d, best = f;
        }
        return best;
    }

    void Extract(TProgressBar& progress, bool keepCache) {
        // ExtractTextures does not bring the world objects up to date itself, so this has to come
        // first.
        scene_.UpdateWorldObjects(false);
        scene_.ExtractTextures(handler_, progress, keepCache);
    }

    std::vector<fs::path> FilesEndingIn(const std::string& ending) const {
        std::vector<fs::path> found;
        // Searches the whole scratch tree and not just the current folder, so a file left in the
        // wrong place is found too.
        for (const auto& entry : fs::recursive_directory_iterator(tree_.path())) {
            const std::string name = entry.path().filename().string();
            // The length check comes first because the subtraction is unsigned: for a name shorter
            // than the ending it would wrap round.
            if (name.size() >= ending.size() &&
                name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                found.push_back(entry.path());
        }
        return found;
    }

    // Members are destroyed in reverse order, so the scratch folder, declared first, is the last
    // to go.
    testutil::ScratchDir tree_;
    CHeadlessShell shell_;
    CShellDocument document_;
    // Declared before the scene, which is given a pointer to it, so it outlives the scene.
    THouse house_;
    TWorldScene scene_;
    TCubePrimitive* box_ = nullptr;
    TKeepingHandler handler_;
    fs::path saved_;
    sTextureExtractionSettings savedSettings_;
};

TEST_F(TextureExtractionTest, FullySeenFacesMatchTheSourceAndTheTempFolderGoes) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE("blend mode " + std::to_string(mode));
        TextureExtractionSettings().blendMode = mode;
        // Both rounds share one scene, so the photograph is added only in the first. The second
        // extraction begins by clearing the textures of the first.
        if (scene_.ImageCount() == 0)
            AddPhoto("front.raw", TVector3D(0.5, -5, 6), TVector3D(-1, -1, 0.5));
        TScriptedProgressBar progress;
        Extract(progress, false);
        for (const TVector3D& side : {TVector3D(0, -1, 0), TVector3D(0, 0, 1)}) {
            const std::uint32_t face = FaceFacing(side);
            const TPixels* texture = handler_.Texture(*box_, face);
            ASSERT_NE(texture, nullptr) << "face " << face;
            const int w = texture->GetWidth(), h = texture->GetHeight();
            // Zero only for powers of two: 64 & 63 is 0, while 48 & 47 is 32.
            EXPECT_EQ(w & (w - 1), 0);
            EXPECT_EQ(h & (h - 1), 0);
            EXPECT_LE(std::max(w, h), 64);
            EXPECT_GE(Psnr(*texture, 0, w), 25.0)
                << "face " << face << " " << w << "x" << h;
        }
        // The face the camera cannot see has no texture.
        EXPECT_EQ(handler_.Texture(*box_, FaceFacing(TVector3D(0, 1, 0))), nullptr);
        EXPECT_FALSE(fs::exists(tree_ / "docs" / "house Temp"));
        EXPECT_TRUE(FilesEndingIn(".raw").size() == 1);  // only the photograph
        // The canonical form is needed because the scratch path may run through a symbolic link,
        // while the current path comes back resolved.
        EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs"));
        // For one box with F faces the range ends at 1 + 2F. The load phase sets the value to 2F
        // and then steps once per primitive, so the bar ends exactly full even if some faces got
        // no texture.
        EXPECT_EQ(progress.GetValue(), progress.GetMaximum());
        ASSERT_FALSE(house_.codes.empty());
        // The codes pile up over both rounds: the front one comes from the first extraction, the
        // back one from the extraction just finished.
        EXPECT_EQ(house_.codes.front(), TWorldScene::kNotifyTexturePassStarts);
        EXPECT_EQ(house_.codes.back(), TWorldScene::kNotifyTexturesChanged);
    }
}

TEST_F(TextureExtractionTest, KeepCacheReusesTheFilesItFinds) {
    AddPhoto("front.raw", TVector3D(1.5, -7, 4), TVector3D(0, 0, 1));
    TScriptedProgressBar first;
    Extract(first, true);
    const fs::path cache = tree_ / "docs" / "house Cache";
    const std::uint32_t face = FaceFacing(TVector3D(0, -1, 0));
    // The same pattern as in the extraction, object name, dash and face. Any other name would not
    // be found as a cached file.
    const fs::path file = cache / ("Box-" + std::to_string(face) + ".jpg");
    ASSERT_TRUE(fs::exists(file));
    // A file put in the cache stands for the face's texture from now on.
    TPixels marker(4, 2);
    marker.Fill(0x00204060u);
    ASSERT_TRUE(TJpegImageStreamer(99).Write(TRefString(file.c_str()), &marker));
    TScriptedProgressBar second;
    Extract(second, true);
    const TPixels* texture = handler_.Texture(*box_, face);
    ASSERT_NE(texture, nullptr);
    // The file exists, so the face is not extracted again and the load phase reads the marker, 4
    // pixels wide. A fresh extraction would have written over it.
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs"));
}

TEST_F(TextureExtractionTest, CancellingAfterSomeFacesLeavesNoPieceFiles) {
    TextureExtractionSettings().blendMode = 1;
    AddPhoto("front.raw", TVector3D(1.5, -7, 4), TVector3D(0, 0, 1));
    AddPhoto("side.raw", TVector3D(7, -2, 3), TVector3D(0, 0, 1));
    // The counts stop the pass at different stages. Blending waits for twelve pending faces or for
    // the last face of the last primitive, so with a single box an earlier cancel finds the pieces
    // of the faces done so far still waiting, and they must be deleted.
    for (int k : {0, 1, 3, 5}) {
        SCOPED_TRACE("cancel after " + std::to_string(k));
        TScriptedProgressBar progress;
        progress.CancelAfterSteps(k);
        Extract(progress, false);
        // Searched over the whole tree, so a piece file left behind would raise the count above
        // the two photographs.
        EXPECT_EQ(FilesEndingIn(".raw").size(), 2u);  // the photographs
        // The way back to the document's folder hangs on a guard object, so it also holds when the
        // pass returns early.
        EXPECT_EQ(fs::current_path(), fs::canonical(tree_ / "docs"));
    }
}

TEST_F(TextureExtractionTest, TwoHalfCoveringPhotographsFillTheFace) {
    // Two photographs straight at the front face, each with the face's
    // centre on one image border.
    TVector3D centre(0, 0, 0);
    {
        const TPolygon3D& front =
            box_->GetMappedFacePolygon3D(FaceFacing(TVector3D(0, -1, 0)));
        // The mean of the corners, with the divisor 4 because the face is a rectangle.
        for (std::uint32_t k = 0; k < front.GetCount(); ++k)
            centre = centre + front[k] / 4.0;
    }
    auto eyeFor = [&](double shift) { return centre + TVector3D(shift, -6, 0); };
    // Find the shift that puts the centre on the right border: the
    // projection moves linearly with a sideways shift of eye and target.
    auto borderShift = [&](double border) {
        // A camera of its own with the same screen and focal length as AddPhoto uses, so the
        // measured shift also holds for the real photographs.
        TWorldCamera camera;
        camera.SetScreenFromBox(TBox2D(0, 0, kPhotoWidth, kPhotoHeight));
        camera.SetFocalLength(30);
        // Eye and target move together, so the viewing direction and the distance to the face stay
        // the same; only then is the position linear in the shift.
        auto px = [&](double s) {
            camera.SetEye(eyeFor(s));
            camera.SetAngles(CameraAnglesFromLookAt(
                eyeFor(s), centre + TVector3D(s, 0, 0), TVector3D(0, 0, 1)));
            return camera.Project(centre).x;
        };
        const double p0 = px(0), p1 = px(1);
        // Solves p0 + s * (p1 - p0) = border for s. If p0 were 80 and p1 were 70, the border at
        // 160 would need a shift of -8 and the border at 0 a shift of 8.
        return (border - p0) / (p1 - p0);
    };
    // With the centre on the right border at 160, the first photograph shows the left half of the
    // face; with the centre at 0, the second shows the right half.
    const double left = borderShift(kPhotoWidth), right = borderShift(0);
    AddPhoto("left.raw", eyeFor(left), centre + TVector3D(left, 0, 0));
    AddPhoto("right.raw", eyeFor(right), centre + TVector3D(right, 0, 0));
    const std::uint32_t face = FaceFacing(TVector3D(0, -1, 0));
    for (int mode : {0, 1}) {
        SCOPED_TRACE("blend mode " + std::to_string(mode));
        TextureExtractionSettings().blendMode = mode;
        TScriptedProgressBar progress;
        Extract(progress, false);
        const TPixels* texture = handler_.Texture(*box_, face);
        ASSERT_NE(texture, nullptr);
        const int w = texture->GetWidth();
        // Compositing copies each half from the photograph that shows it;
        // blending also smooths the coarse bands across the seam.
        const double floor = mode == 0 ? 20.0 : 15.0;
        // Each half is measured by itself, so a missing half cannot hide behind a good one. The
        // limits of 20 and 15 dB allow a root mean square error of about 25 and 45 levels.
        EXPECT_GE(Psnr(*texture, 0, w / 2), floor);
        EXPECT_GE(Psnr(*texture, w / 2, w), floor);
    }
}

TEST_F(TextureExtractionTest, PhotographsWithoutPinsAreNeverRendered) {
    AddPhoto("front.raw", TVector3D(1.5, -7, 4), TVector3D(0, 0, 1));
    TWorldImage* loose =
        AddPhoto("loose.raw", TVector3D(2, -6, 5), TVector3D(0, 0, 1), false);
    TScriptedProgressBar progress;
    Extract(progress, false);
    const TPixels* pixels = loose->GetPixels();
    // Without pixels in memory there is nothing that could have been rendered into.
    if (pixels != nullptr) {
        // RenderPhoto writes colours with a zero top byte and ids begin at 1, so a non-zero top
        // byte would show that a visibility pass had touched this photograph.
        const TPixelsLock lock(pixels, true);
        for (int i = 0; i < kPhotoWidth * kPhotoHeight; ++i)
            ASSERT_EQ(lock.Words()[i] >> 24, 0u) << i;
    }
}

TEST_F(TextureExtractionTest, NamesThatWouldLeaveTheFolderGetNoTexture) {
    // '.' is refused in primitive names where they enter; a separator is not,
    // so it is the texture file's name that must keep it in its folder.
    ASSERT_FALSE(scene_.RenamePrimitive(box_, "../Box"));
    // The slash makes TextureFileName return an empty name. The face then counts as empty in the
    // extraction and is skipped when textures are loaded.
    ASSERT_TRUE(scene_.RenamePrimitive(box_, "up/Box"));
    AddPhoto("front.raw", TVector3D(1.5, -7, 4), TVector3D(0, 0, 1));
    TScriptedProgressBar progress;
    // The cache is kept on purpose: without it the pass deletes its files after loading, and a
    // file written to the wrong place could go unnoticed.
    Extract(progress, true);
    EXPECT_TRUE(FilesEndingIn(".jpg").empty());
    EXPECT_EQ(handler_.Texture(*box_, FaceFacing(TVector3D(0, -1, 0))), nullptr);
}

// A depth function with one constant depth.
class TFlatDepth : public TDepthFunction {
  public:
    explicit TFlatDepth(float depth) : depth_(depth) {}
    bool GetDepth(std::uint32_t, std::uint32_t x0, std::uint32_t x1,
                  float* depths) override {
        // Depths are stored at the absolute column and not counted from x0, and x1 is included.
        for (std::uint32_t x = x0; x <= x1; ++x) depths[x] = depth_;
        return true;
    }

  private:
    float depth_;
};

TEST(ZBufferSpanProc, NearerWinsEqualDepthKeepsTheFirstAndTheTopBitStays) {
    // Each word holds a flag in the top bit, the id in the next seven bits and the colour in the
    // lower 24. Seven bits are why a batch ends at id 127. The second pixel has its flag set to
    // show that it survives.
    std::vector<std::uint32_t> pixels = {0x00112233u, 0x80112233u, 0x00445566u,
                                         0x00778899u};
    TZBufferSpanProc proc(pixels.data(), 4, 1);
    ASSERT_TRUE(proc.IsValid());
    // The larger value is the nearer one: 0.7 replaces 0.2 in pixel 2, while an equal 0.2 changes
    // nothing.
    TFlatDepth far(0.2f), same(0.2f), near(0.7f);
    proc.SetDepthFunction(&far);
    proc.SetId(5);
    proc.Span(0, 0, 2);
    proc.SetDepthFunction(&same);
    proc.SetId(6);
    proc.Span(0, 0, 1);
    proc.SetDepthFunction(&near);
    proc.SetId(7);
    proc.Span(0, 2, 2);
    // Id 5 beside the set flag gives 0x85. Pixel 3 lies in none of the spans and keeps id 0.
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x05112233u, 0x85112233u, 0x07445566u,
                                                  0x00778899u}));
}

TEST_F(TextureExtractionTest, OneHundredThirtyPrimitivesNeedTwoIdBatches) {
    // 130 one-group boxes on a grid under a camera looking down: the first
    // pass numbers the primitives in list order from 1, the second makes
    // the first ones occluders and numbers the rest from 1 again.
    scene_.DeletePrimitive(box_);
    std::vector<TCubePrimitive*> boxes;
    for (int b = 0; b < 130; ++b) {
        auto cube =
            std::make_unique<TCubePrimitive>(("C" + std::to_string(1000 + b)).c_str());
        // Thirteen columns and ten rows, 3 apart; b / 13 is an integer division. Cube 14 gets -15
        // and -10.5. The gaps keep one cube from covering the top of another.
        const double values[] = {0, 0, 0, 3.0 * (b % 13) - 18, 3.0 * (b / 13) - 13.5, 0,
                                 1, 1, 1};
        for (std::uint32_t i = 0; i < 9; ++i)
            cube->GetStateObject()->SetValue(i, values[i]);
        scene_.AddPrimitive(std::move(cube));
    }
    auto image = std::make_unique<TWorldImage>((tree_ / "top.raw").c_str());
    TWorldImage* photo = image.get();
    {
        // A black photograph is enough, since only the ids in the top byte are read. Its width of
        // 200 is the row length used in idAtTop.
        TPixels blank(200, 150);
        ASSERT_TRUE(
            TRawImageStreamer().Write(TRefString((tree_ / "top.raw").c_str()), &blank));
    }
    TWorldCamera& camera = photo->GetCamera();
    camera.SetEye(TVector3D(0.5, 0.5, 60));
    camera.SetAngles(CameraAnglesFromLookAt(TVector3D(0.5, 0.5, 60),
                                            TVector3D(0.5, 0.5, 0), TVector3D(0, 1, 0)));
    camera.SetFocalLength(30);
    scene_.AddImage(std::move(image));
    scene_.UpdateWorldObjects(false);
    auto idAtTop = [&](std::uint32_t i) {
        TPrimitive* p = scene_.GetPrimitive(i);
        TVector3D top(0, 0, 0);
        for (std::uint32_t v = 0; v < 8; ++v) top = top + p->GetWorldVertex(v);
        // The mean of the eight corners is the cube's centre, and half an edge up from there is
        // the middle of its top face, the side the camera sees.
        top = top / 8.0 + TVector3D(0, 0, 0.5);
        const TVector2D px = photo->GetCamera().Project(top);
        const TPixelsLock lock(photo->GetPixels(), true);
        return lock.Words()[int(px.y) * 200 + int(px.x)] >> 24;
    };
    // The batch is full after the face that got id 127, the first face of
    // primitive 126; that primitive's later faces wait for the next batch,
    // which the extraction loop starts at its face 1.
    std::uint32_t top = 0;
    {
        // The cubes are built alike, so the face index found on the first one holds for the
        // others. It matters for primitive 126, whose faces are split between the two batches.
        auto* cube = static_cast<TPolyhedronPrimitive*>(scene_.GetPrimitive(0));
        for (std::uint32_t f = 0; f < cube->GetFaceCount(); ++f)
            if (cube->GetMappedFacePolygon3D(f).GetNormal().z > 0.9) top = f;
    }
    TScriptedProgressBar progress;
    scene_.RenderVisibilityIds(*photo, 0, 0, progress);
    for (std::uint32_t i = 0; i < 130; ++i) {
        // Cube 0 gets id 1 and cube 125 id 126. Cube 126 shows 127 only if its top is face 0, the
        // one face that still fits; the cubes after it stay at 0.
        const std::uint32_t want = i < 126 ? i + 1 : (i == 126 && top == 0 ? 127u : 0u);
        EXPECT_EQ(idAtTop(i), want) << i;
    }
    // The extraction loop would make the same call: its counter reaches 127 at face 0 of primitive
    // 126, so the next face starts a new batch.
    scene_.RenderVisibilityIds(*photo, 126, 1, progress);
    for (std::uint32_t i = 0; i < 130; ++i) {
        // Numbering starts again with the remaining faces of cube 126, so cube 127 gets id 2 and
        // cube 129 id 4. The ids of the first pass must be gone, hence 0 for the cubes before.
        const std::uint32_t want =
            i < 126 ? 0u : (i == 126 ? (top == 0 ? 0u : 1u) : i - 125);
        EXPECT_EQ(idAtTop(i), want) << i;
    }
}

TEST_F(TextureExtractionTest, ReloadTexturesForgetsEditsAndReleasesTextures) {
    AddPhoto("front.raw", TVector3D(1.5, -7, 4), TVector3D(0, 0, 1));
    TScriptedProgressBar progress;
    Extract(progress, false);
    EXPECT_FALSE(handler_.textures.empty());
    scene_.GetTextureEdits().Add("Box", 0, "Box-0.png", 5);
    EXPECT_TRUE(scene_.HasTextureEdits());
    // Dropping the codes of the extraction makes sure that the last code checked below was sent by
    // the reload.
    house_.codes.clear();
    scene_.ReloadTextures(handler_);
    EXPECT_FALSE(scene_.HasTextureEdits());
    // The map empties only through RemoveTexture, so the reload must have handed each texture back
    // to the handler that made it.
    EXPECT_TRUE(handler_.textures.empty());
    EXPECT_EQ(house_.codes.back(), TWorldScene::kNotifyTexturesChanged);
    EXPECT_TRUE(scene_.CanUndo());
}

}  // namespace
