// Exports that carry their textures, end to end as a user meets them: a
// generated scene of boxes (scene/testdata/boxsolve_fixture.py, its start
// document and its truth) gets photographs ray-cast here from the truth,
// each box's surface a smooth colour field over its own normalised frame.
// The document names its photographs relatively ("cam0.photo640"); it is
// opened by a relative path from another current folder, solved, and
// exported as OBJ through both export paths: with no texture source (the
// scene's own extraction pass runs inside the export) and with the display's
// texture store filled by the texture command first. Every face the
// photographs show must come out textured, the textures must match the
// surface colours (PSNR over the texels a photograph shows, median at least
// 25 dB), and assimp must read the OBJ with every texture file it names.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/imagestreamer.h"
#include "drawing/jpegstreamer.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "drawing/writers/wavefrontwriter.h"
#include "drawing/writers/writerfixture_test.h"
#include "model/extractionsettings.h"
#include "model/notificationhandler.h"
#include "model/primitives/primitive.h"
#include "model/progressbar.h"
#include "platform/talmo/shellhost.h"
#include "scene/scenefile.h"
#include "scene/solvecommand.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;
using writertest::RunCommand;

constexpr int kCase = 3;  // five boxes, four photographs
constexpr int kWidth = 640, kHeight = 480;
constexpr int kSamples = 2;  // per pixel side, for the photographs' edges

struct sBox {
    double l, w, h, x0, y0, alpha;
};

struct sCamera {
    std::string name;
    double f = 0, cx = 0, cy = 0;
    std::array<double, 3> eye{};
    std::array<std::array<double, 3>, 3> rows{};
};

struct sTruth {
    std::vector<std::string> boxNames;
    std::vector<sBox> boxes;
    std::vector<sCamera> cameras;
};

sTruth ReadTruth() {
    sTruth truth;
    std::istringstream file(testutil::ReadFileBytes(testutil::SourcePath(
        "scene/testdata/boxsolve_" + std::to_string(kCase) + ".txt")));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind, name;
        in >> kind >> name;
        if (kind == "box") {
            sBox box{};
            in >> box.l >> box.w >> box.h >> box.x0 >> box.y0 >> box.alpha;
            truth.boxNames.push_back(name);
            truth.boxes.push_back(box);
        } else if (kind == "camera") {
            sCamera camera;
            camera.name = name;
            in >> camera.f >> camera.cx >> camera.cy;
            for (double& e : camera.eye) in >> e;
            for (auto& row : camera.rows)
                for (double& r : row) in >> r;
            truth.cameras.push_back(camera);
        }
    }
    return truth;
}

using V3 = std::array<double, 3>;

// A box's normalised frame: x and y across the box from -0.5 to 0.5, z from
// 0 (ground) to 1 (top), for a box of size (l, w, h) at (x0, y0) turned by
// alpha about z.
V3 IntoBox(const V3& p, double l, double w, double h, double x0, double y0,
           double alpha) {
    const double c = std::cos(alpha), s = std::sin(alpha);
    const double dx = p[0] - x0, dy = p[1] - y0;
    return {(c * dx + s * dy) / l, (-s * dx + c * dy) / w, p[2] / h};
}

V3 OutOfBox(const V3& n, const sBox& b) {
    const double c = std::cos(b.alpha), s = std::sin(b.alpha);
    const double lx = n[0] * b.l, ly = n[1] * b.w;
    return {lx * c - ly * s + b.x0, lx * s + ly * c + b.y0, n[2] * b.h};
}

// The face of the normalised box a point on its surface lies on: 0/1 the
// -x/+x sides, 2/3 -y/+y, 4 the ground, 5 the top.
int FaceOf(const V3& n) {
    const double d[6] = {std::fabs(n[0] + 0.5), std::fabs(n[0] - 0.5),
                         std::fabs(n[1] + 0.5), std::fabs(n[1] - 0.5),
                         std::fabs(n[2]),       std::fabs(n[2] - 1)};
    return int(std::min_element(d, d + 6) - d);
}

// The surface colour of box |box| at normalised point |n|, as 0xRRGGBB.
std::array<double, 3> SurfaceColour(const V3& n, int box) {
    const double phase = 0.7 * box, tau = 2 * std::numbers::pi;
    return {
        128 + 100 * std::sin(tau * (0.9 * n[0] + 0.6 * n[2]) + phase),
        128 + 100 * std::sin(tau * (0.8 * n[1] - 0.7 * n[2]) + 1 + phase),
        128 + 90 * std::sin(tau * (0.6 * n[0] + 0.7 * n[1] + 0.5 * n[2]) + 2 + phase)};
}

// A photograph of the truth through |camera|: its colours, and for each
// pixel centre the box and face seen there (-1: none).
struct sPhoto {
    std::unique_ptr<TPixels> pixels;
    std::vector<int> ids;  // box * 6 + face
};

// The model of the generator: (xc, yc, z) = R (P - E), F = f / 25,
// pixel = ((CX - F xc / z) H + W / 2, (CY + F yc / z) H + H / 2).
bool Project(const sCamera& c, const V3& p, double& px, double& py) {
    double d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = c.rows[k][0] * (p[0] - c.eye[0]) + c.rows[k][1] * (p[1] - c.eye[1]) +
               c.rows[k][2] * (p[2] - c.eye[2]);
    if (d[2] >= 0) return false;
    const double f = c.f / 25;
    px = (c.cx - f * d[0] / d[2]) * kHeight + kWidth / 2.0;
    py = (c.cy + f * d[1] / d[2]) * kHeight + kHeight / 2.0;
    return true;
}

// The nearest face of the boxes |candidates| the ray through photograph
// point (px, py) meets.
int CastRay(const sTruth& truth, const std::vector<std::size_t>& candidates,
            const sCamera& c, double px, double py, V3& hitNormalised) {
    const double f = c.f / 25;
    // Camera coordinates of the ray with z = -1, then into the world.
    const double a = -(c.cx - (px - kWidth / 2.0) / kHeight) / f;
    const double b = -((py - kHeight / 2.0) / kHeight - c.cy) / f;
    const double cam[3] = {a, b, -1};
    V3 dir{};
    for (int k = 0; k < 3; ++k)
        dir[k] = c.rows[0][k] * cam[0] + c.rows[1][k] * cam[1] + c.rows[2][k] * cam[2];
    double best = 1e30;
    int id = -1;
    for (const std::size_t i : candidates) {
        const sBox& box = truth.boxes[i];
        const V3 o = IntoBox(c.eye, box.l, box.w, box.h, box.x0, box.y0, box.alpha);
        const V3 tip = IntoBox({c.eye[0] + dir[0], c.eye[1] + dir[1], c.eye[2] + dir[2]},
                               box.l, box.w, box.h, box.x0, box.y0, box.alpha);
        const V3 d{tip[0] - o[0], tip[1] - o[1], tip[2] - o[2]};
        const double lo[3] = {-0.5, -0.5, 0}, hi[3] = {0.5, 0.5, 1};
        double t0 = 0, t1 = 1e30;
        bool miss = false;
        for (int k = 0; k < 3 && !miss; ++k) {
            if (std::fabs(d[k]) < 1e-15) {
                miss = o[k] < lo[k] || o[k] > hi[k];
                continue;
            }
            double ta = (lo[k] - o[k]) / d[k], tb = (hi[k] - o[k]) / d[k];
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
            miss = t0 > t1;
        }
        if (miss || t0 <= 0 || t0 >= best) continue;
        best = t0;
        hitNormalised = {o[0] + t0 * d[0], o[1] + t0 * d[1], o[2] + t0 * d[2]};
        id = int(i) * 6 + FaceOf(hitNormalised);
    }
    return id;
}

sPhoto RenderPhoto(const sTruth& truth, const sCamera& camera) {
    sPhoto photo;
    photo.pixels = std::make_unique<TPixels>(kWidth, kHeight);
    photo.ids.assign(kWidth * kHeight, -1);
    // Each box's outline lies inside the rectangle of its corners' images.
    std::vector<std::array<double, 4>> extents;
    for (const sBox& box : truth.boxes) {
        std::array<double, 4> e{1e30, 1e30, -1e30, -1e30};
        for (int corner = 0; corner < 8; ++corner) {
            const V3 n{corner & 1 ? 0.5 : -0.5, corner & 2 ? 0.5 : -0.5,
                       corner & 4 ? 1.0 : 0.0};
            double px = 0, py = 0;
            if (!Project(camera, OutOfBox(n, box), px, py)) ADD_FAILURE() << "behind";
            e = {std::min(e[0], px), std::min(e[1], py), std::max(e[2], px),
                 std::max(e[3], py)};
        }
        extents.push_back(e);
    }
    const TPixelsLock lock(photo.pixels.get(), false);
    std::uint32_t* words = lock.Words();
    std::vector<std::size_t> candidates;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            candidates.clear();
            for (std::size_t i = 0; i < extents.size(); ++i)
                if (x + 1 >= extents[i][0] && x <= extents[i][2] &&
                    y + 1 >= extents[i][1] && y <= extents[i][3])
                    candidates.push_back(i);
            V3 n{};
            photo.ids[y * kWidth + x] =
                CastRay(truth, candidates, camera, x + 0.5, y + 0.5, n);
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const int id =
                        CastRay(truth, candidates, camera, x + (sx + 0.5) / kSamples,
                                y + (sy + 0.5) / kSamples, n);
                    // The ground and the sky: a plain grey.
                    const std::array<double, 3> colour =
                        id < 0 ? std::array<double, 3>{90, 90, 90}
                               : SurfaceColour(n, id / 6);
                    for (int k = 0; k < 3; ++k) sum[k] += colour[k];
                }
            }
            std::uint32_t word = 0;
            for (int k = 0; k < 3; ++k) {
                const double v = std::clamp(sum[k] / (kSamples * kSamples), 0.0, 255.0);
                word = word << 8 | std::uint32_t(std::lround(v));
            }
            words[y * kWidth + x] = word;
        }
    }
    return photo;
}

// The face ids a photograph shows well inside a face: the pixel and its four
// neighbours show the same face.
bool SeenInside(const sPhoto& photo, int x, int y, int id) {
    if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) return false;
    for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        if (photo.ids[(y + dy) * kWidth + x + dx] != id) return false;
    return true;
}

// ---- reading the exported OBJ and MTL ------------------------------------------

struct sObjFace {
    std::string group;
    std::string material;
    std::vector<V3> corners;                // scene axes
    std::vector<std::array<double, 2>> uv;  // as written (u, 1 - v)
};

struct sObj {
    std::vector<sObjFace> faces;
    std::map<std::string, std::string> textureOf;  // material -> map_Kd
};

sObj ReadObj(const fs::path& obj) {
    sObj out;
    std::vector<V3> v;
    std::vector<std::array<double, 2>> vt;
    std::string group, material, line;
    std::istringstream text(testutil::ReadFileBytes(obj));
    while (std::getline(text, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "v") {
            double x, y, z;
            in >> x >> y >> z;
            v.push_back({-x, z, y});  // written as (-x, z, y)
        } else if (key == "vt") {
            double s, t;
            in >> s >> t;
            vt.push_back({s, t});
        } else if (key == "g") {
            in >> group;
        } else if (key == "usemtl") {
            in >> material;
        } else if (key == "f") {
            sObjFace face{group, material, {}, {}};
            std::string corner;
            while (in >> corner) {
                unsigned a = 0, b = 0;
                if (std::sscanf(corner.c_str(), "%u/%u", &a, &b) < 1 || a == 0 ||
                    a > v.size())
                    ADD_FAILURE() << "corner " << corner;
                face.corners.push_back(v.at(a - 1));
                face.uv.push_back(b > 0 && b <= vt.size() ? vt[b - 1]
                                                          : std::array<double, 2>{0, 0});
            }
            out.faces.push_back(face);
        }
    }
    fs::path mtl = obj;
    mtl.replace_extension(".mtl");
    std::istringstream materials(testutil::ReadFileBytes(mtl));
    std::string current;
    while (std::getline(materials, line)) {
        std::istringstream in(line);
        std::string key, value;
        in >> key >> value;
        if (key == "newmtl") current = value;
        if (key == "map_Kd") out.textureOf[current] = value;
    }
    return out;
}

class TExportDocument : public TNotificationHandler {
  public:
    void Notify(int) override {}
    void ShowMessage(const TUIString&) override { ++messages; }
    TRefString DocumentName() override { return "house"; }
    int messages = 0;
};

class TexturedExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static TPNGImageStreamer png;
        static const bool registered = TStreamerFactory::RegisterStreamer(".png\0", &png);
        (void)registered;
        truth_ = new sTruth(ReadTruth());
        photos_ = new std::vector<sPhoto>;
        for (const sCamera& camera : truth_->cameras)
            photos_->push_back(RenderPhoto(*truth_, camera));
    }
    static void TearDownTestSuite() {
        delete photos_;
        delete truth_;
    }

    void SetUp() override {
        saved_ = fs::current_path();
        savedSettings_ = TextureExtractionSettings();
        // The settings at start (other tests change them), with the finest
        // textures the texture commands offer.
        TextureExtractionSettings() = sTextureExtractionSettings();
        SetTextureLevelBias(0);
        SetTextureFinalQuality(true);
        ASSERT_EQ(truth_->boxes.size(), 5u);
        ASSERT_EQ(truth_->cameras.size(), 4u);
        fs::create_directories(tree_ / "documents");
        fs::create_directories(tree_ / "elsewhere");
        fs::copy_file(testutil::SourcePath("scene/testdata/boxsolve_" +
                                           std::to_string(kCase) + ".3dv"),
                      tree_ / "documents" / "house.3dv");
        // The photographs are PNG files under the names the document gives,
        // found by their contents.
        const TPNGImageStreamer png;
        for (std::size_t k = 0; k < photos_->size(); ++k) {
            const fs::path path = tree_ / "documents" / truth_->cameras[k].name;
            ASSERT_TRUE(png.Write(TRefString(path.c_str()), (*photos_)[k].pixels.get()));
        }
        fs::current_path(tree_ / "elsewhere");
        sDocumentResult result;
        scene_ = OpenSceneDocument("../documents/house.3dv", result);
        ASSERT_TRUE(scene_) << result.code;
        scene_->SetNotificationHandler(&house_);
        scene_->SetEditLocked(0);
        document_.SetFile(CFileSp((tree_ / "documents" / "house.3dv").c_str()));
        shell_.SetCurrentDocument(&document_);
        for (int solve = 0; solve < 12; ++solve) {
            TScriptedProgressBar progress;
            SolveSceneWithProgress(*scene_, progress, 20);
        }
        scene_->UpdateWorldObjects(false);
        fs::current_path(tree_ / "elsewhere");
    }
    void TearDown() override {
        if (scene_) scene_->SetNotificationHandler(nullptr);
        shell_.SetCurrentDocument(nullptr);
        fs::current_path(saved_);
        TextureExtractionSettings() = savedSettings_;
    }

    // The faces some photograph shows over at least 100 inner pixels.
    std::set<int> VisibleFaces() const {
        std::map<int, int> counts;
        for (const sPhoto& photo : *photos_)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int id = photo.ids[y * kWidth + x];
                    if (id >= 0 && SeenInside(photo, x, y, id)) ++counts[id];
                }
        std::set<int> visible;
        for (const auto& [id, count] : counts)
            if (count >= 100) visible.insert(id);
        return visible;
    }

    // Checks the export |obj|: every visible face textured by a file that is
    // there, and the median PSNR of the faces' seen texels.
    void CheckExport(const fs::path& obj) {
        const sObj model = ReadObj(obj);
        std::map<std::string, int> boxIndex;
        for (std::size_t i = 0; i < truth_->boxNames.size(); ++i)
            boxIndex[truth_->boxNames[i]] = int(i);
        const std::set<int> visible = VisibleFaces();
        ASSERT_GE(visible.size(), 12u);
        const TJpegImageStreamer jpeg;
        std::set<int> textured;
        std::vector<double> psnrs;
        for (const sObjFace& face : model.faces) {
            ASSERT_EQ(boxIndex.count(face.group), 1u) << face.group;
            const int box = boxIndex[face.group];
            TPrimitive* solved = scene_->FindPrimitive(TRefString(face.group.c_str()));
            ASSERT_NE(solved, nullptr);
            const double p[9] = {solved->GetParameterValue(0),
                                 0,
                                 0,
                                 solved->GetParameterValue(3),
                                 solved->GetParameterValue(4),
                                 0,
                                 solved->GetParameterValue(6),
                                 solved->GetParameterValue(7),
                                 solved->GetParameterValue(8)};
            const auto normalised = [&](const V3& q) {
                return IntoBox(q, p[6], p[7], p[8], p[3], p[4], p[0]);
            };
            V3 centre{0, 0, 0};
            for (const V3& c : face.corners)
                for (int k = 0; k < 3; ++k) centre[k] += c[k] / face.corners.size();
            const int id = box * 6 + FaceOf(normalised(centre));
            const auto texture = model.textureOf.find(face.material);
            if (texture == model.textureOf.end()) continue;
            const fs::path file = obj.parent_path() / texture->second;
            ASSERT_TRUE(fs::exists(file)) << file;
            textured.insert(id);
            if (visible.count(id) == 0) continue;
            std::unique_ptr<TPixels> image = jpeg.Read(TRefString(file.c_str()));
            ASSERT_TRUE(image) << file;
            // The affine map from the written (s, t) to the face, through
            // its first three corners.
            ASSERT_GE(face.corners.size(), 3u);
            const auto& t0 = face.uv[0];
            const double a[2] = {face.uv[1][0] - t0[0], face.uv[1][1] - t0[1]};
            const double b[2] = {face.uv[2][0] - t0[0], face.uv[2][1] - t0[1]};
            const double det = a[0] * b[1] - a[1] * b[0];
            ASSERT_GT(std::fabs(det), 1e-9);
            const int w = image->GetWidth(), h = image->GetHeight();
            const TPixelsLock lock(image.get(), true);
            const std::uint32_t* words = lock.Words();
            double sum = 0;
            long count = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const double ds = (x + 0.5) / w - t0[0],
                                 dt = 1 - (y + 0.5) / h - t0[1];
                    const double ka = (ds * b[1] - dt * b[0]) / det;
                    const double kb = (a[0] * dt - a[1] * ds) / det;
                    V3 q{};
                    for (int k = 0; k < 3; ++k)
                        q[k] = face.corners[0][k] +
                               ka * (face.corners[1][k] - face.corners[0][k]) +
                               kb * (face.corners[2][k] - face.corners[0][k]);
                    const V3 n = normalised(q);
                    // Seen in some photograph, well inside the face.
                    const V3 world = OutOfBox(n, truth_->boxes[box]);
                    bool seen = false;
                    for (std::size_t c = 0; c < photos_->size() && !seen; ++c) {
                        double px, py;
                        if (!Project(truth_->cameras[c], world, px, py)) continue;
                        seen = SeenInside((*photos_)[c], int(std::floor(px)),
                                          int(std::floor(py)), id);
                    }
                    if (!seen) continue;
                    const std::array<double, 3> want = SurfaceColour(n, box);
                    const std::uint32_t got = words[y * w + x];
                    for (int k = 0; k < 3; ++k) {
                        const double d =
                            double((got >> (16 - 8 * k)) & 0xFF) - std::lround(want[k]);
                        sum += d * d;
                        ++count;
                    }
                }
            }
            if (count < 3 * 50) continue;
            const double mse = sum / double(count);
            psnrs.push_back(mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
        }
        for (int id : visible)
            EXPECT_EQ(textured.count(id), 1u)
                << truth_->boxNames[id / 6] << " face " << id % 6 << " has no texture";
        ASSERT_GE(psnrs.size(), visible.size() / 2);
        std::sort(psnrs.begin(), psnrs.end());
        const double median = psnrs[psnrs.size() / 2];
        RecordProperty("median_psnr_db_" + obj.parent_path().filename().string(),
                       std::to_string(median));
        std::printf("%s: %zu visible faces, median PSNR %.2f dB (min %.2f, max %.2f)\n",
                    obj.parent_path().filename().c_str(), visible.size(), median,
                    psnrs.front(), psnrs.back());
        EXPECT_GE(median, 25.0);

        // assimp reads the model and every texture it names is there.
        int status = 0;
        RunCommand("assimp version >/dev/null 2>&1", status);
        if (status != 0) return;  // not installed (scripts/deps.sh --tests)
        const std::string info =
            RunCommand("assimp info '" + obj.string() + "' -v 2>&1", status);
        ASSERT_EQ(status, 0) << info;
        const std::size_t refs = info.find("\nTexture Refs:\n");
        ASSERT_NE(refs, std::string::npos) << info;
        std::set<std::string> named;
        std::istringstream lines(info.substr(refs + 15));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line) &&
               std::regex_match(line, m, std::regex(" *'(.*)'")))
            named.insert(m[1]);
        std::set<std::string> written;
        for (const auto& [material, file] : model.textureOf) written.insert(file);
        EXPECT_EQ(named, written);
        for (const std::string& file : named)
            EXPECT_TRUE(fs::exists(obj.parent_path() / file)) << file;
    }

    static sTruth* truth_;
    static std::vector<sPhoto>* photos_;
    testutil::ScratchDir tree_;
    fs::path saved_;
    sTextureExtractionSettings savedSettings_;
    CHeadlessShell shell_;
    CShellDocument document_;
    TExportDocument house_;
    std::unique_ptr<TWorldScene> scene_;
};

sTruth* TexturedExportTest::truth_ = nullptr;
std::vector<sPhoto>* TexturedExportTest::photos_ = nullptr;

TEST_F(TexturedExportTest, WithoutATextureSourceTheExportExtractsTheTextures) {
    const fs::path out = tree_ / "extracted";
    fs::create_directories(out);
    TWavefrontFileWriter writer;
    const TJpegImageStreamer jpeg(90);
    TScriptedProgressBar progress;
    ASSERT_TRUE(writer.WriteScene(*scene_, out.c_str(), "house", jpeg, progress));
    EXPECT_EQ(house_.messages, 0);
    // The folder that was current stays so, and the texture folder went.
    EXPECT_EQ(fs::current_path(), tree_ / "elsewhere");
    EXPECT_FALSE(fs::exists(tree_ / "documents" / "house Temp"));
    CheckExport(out / "house.obj");
}

TEST_F(TexturedExportTest, WithTheDisplaysTexturesAsSourceTheExportWritesThem) {
    TDrask3DDrawHandler display;
    {
        TScriptedProgressBar progress;
        scene_->ExtractTextures(display, progress, false);
    }
    fs::current_path(tree_ / "elsewhere");
    const fs::path out = tree_ / "shown";
    fs::create_directories(out);
    TWavefrontFileWriter writer;
    writer.SetTextureSource(&display);
    const TJpegImageStreamer jpeg(90);
    TScriptedProgressBar progress;
    ASSERT_TRUE(writer.WriteScene(*scene_, out.c_str(), "house", jpeg, progress));
    CheckExport(out / "house.obj");
    scene_->ClearFaceTextures(display);
}

}  // namespace
