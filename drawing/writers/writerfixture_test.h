// Stand-ins the writers' tests share: a primitive that reports a given list
// of faces, a display handler that supplies textures by key, a notification
// handler that keeps the messages, test image streamers (BMP, none), and a
// fixture that runs an export into a scratch folder and reads the files
// back.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "drawing/pngstreamer.h"
#include "drawing/visitor/facetextures.h"
#include "drawing/writers/filewriter.h"
#include "model/notificationhandler.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/progressbar.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/uistring.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace writertest {

// One face of a TFacePrimitive: its corners, texture coordinates and the
// texture key it shows in a display handler (0: none).
struct sFace {
    std::vector<TVector3D> corners;
    std::vector<TVector2D> uv;
    TTextureId displayKey = 0;
};

// A primitive that reports |faces| in order through DrawPolygon, each with
// the normal of its corners. Its pose and one shape parameter are its own
// state object's variables.
class TFacePrimitive : public TPrimitive {
  public:
    TFacePrimitive(const TRefString& name, std::vector<sFace> faces)
        : TPrimitive(name),
          faces_(std::move(faces)),
          textures_(static_cast<std::uint32_t>(faces_.size())),
          state_(kPoseCount + 1),
          block_(0.0, &state_, 0, kPoseCount + 1) {
        state_.SetName(name);
        for (std::uint32_t i = 0; i < state_.GetCount(); ++i)
            BindParameter(i, i, &state_);
    }

    double GetValue(std::uint32_t i) override { return block_.GetValue(i); }
    const TSparseVector& GetGradient(std::uint32_t i) override {
        return block_.GetGradient(i);
    }
    std::uint32_t GetCount() const override { return block_.GetCount(); }
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override {
        return std::make_unique<TFacePrimitive>(name, faces_);
    }
    TBox3D GetBoundingBox() override {
        TVector3D lo(1e30, 1e30, 1e30);
        TVector3D hi(-1e30, -1e30, -1e30);
        for (const sFace& f : faces_) {
            for (const TVector3D& p : f.corners) {
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
        }
        return TBox3D(lo, hi);
    }
    void Draw(TDrawHandler& handler) override {
        handler.BeginObject(this);
        for (std::uint32_t f = 0; f < faces_.size(); ++f) {
            TPolygon3D polygon;
            for (const TVector3D& p : faces_[f].corners) polygon.Append(p);
            polygon.ComputeNormal();
            TGrowArray<TVector2D> uv;
            for (const TVector2D& t : faces_[f].uv) uv.Append(t);
            handler.DrawPolygon(f, &polygon, &uv, GetFaceAttachment(handler, f));
        }
        handler.EndObject(this);
    }
    void SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                           TPixels* image) override {
        textures_.Store(owner, face, image);
    }
    TTextureId GetFaceAttachment(TDrawHandler& owner, std::uint32_t face) override {
        if (face >= faces_.size()) return 0;
        if (owner.TextureSetIndex() == kDisplayTextureSet) return faces_[face].displayKey;
        return textures_.Get(kExportTextureSet, face);
    }
    TVector3D GetWorldVertex(std::uint32_t) override { return TVector3D::Zero; }
    std::uint32_t GetFaceId(std::uint32_t face) override { return face; }
    std::uint32_t GetFaceCount() override {
        return static_cast<std::uint32_t>(faces_.size());
    }
    void SetParametersFrozen(std::uint32_t, std::uint32_t, bool) override {}
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera&) override {
        return nullptr;
    }
    TStateObject* GetStateObject() override { return &state_; }
    std::uint32_t GetVertexCount() override { return 0; }
    TFunctionBlock* GetFunctionBlock() override { return &block_; }

    // Stores |id| as the export texture of |face| as it is.
    void SetExportId(std::uint32_t face, TTextureId id) {
        textures_.Set(kExportTextureSet, face, id);
    }

  private:
    std::vector<sFace> faces_;
    TFaceTextures textures_;
    TStateObject state_;
    TAddConstantBlock block_;
};

// A face from flat corner lists: {x, y, z, ...} and {u, v, ...}.
inline sFace Face(std::initializer_list<double> xyz,
                  std::initializer_list<double> uv = {}, TTextureId key = 0) {
    sFace face;
    const std::vector<double> p(xyz);
    for (std::size_t i = 0; i + 2 < p.size(); i += 3)
        face.corners.emplace_back(p[i], p[i + 1], p[i + 2]);
    const std::vector<double> t(uv);
    for (std::size_t i = 0; i + 1 < t.size(); i += 2)
        face.uv.emplace_back(t[i], t[i + 1]);
    face.displayKey = key;
    return face;
}

// The six faces of the unit cube, counter-clockwise seen from outside, all
// showing display key |key|.
inline std::vector<sFace> CubeFaces(TTextureId key = 0) {
    const std::initializer_list<double> uv = {0, 0, 1, 0, 1, 1, 0, 1};
    return {Face({0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, uv, key),
            Face({0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1}, uv, key),
            Face({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, uv, key),
            Face({1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1}, uv, key),
            Face({1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1}, uv, key),
            Face({0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1}, uv, key)};
}

// Gives |path| two key frames a tenth of a second apart; false when the
// path refuses them.
inline bool AddTourPath(TKeyframeInterpolator& path) {
    TWorldCamera camera;
    if (!path.AddKeyframe(camera)) return false;
    camera.SetEye(TVector3D(4, 0, 1));
    return path.AddKeyframe(camera) && path.SetDuration(0.1);
}

// A display handler whose texture of key k is a 4 x 2 image of colour k;
// key 99 has no image. Counts the copies it hands out.
class TKeyedTextureSource : public TDrawHandler {
  public:
    std::unique_ptr<TPixels> CopyTexture(TTextureId key) override {
        if (key == 0 || key == 99) return nullptr;
        ++copies;
        auto image = std::make_unique<TPixels>(4, 2);
        image->Fill(0x00102030u * key);
        return image;
    }
    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }

    int copies = 0;
};

// Keeps every message the scene is asked to show.
class TMessageLog : public TNotificationHandler {
  public:
    explicit TMessageLog(std::vector<std::string>* messages) : messages_(messages) {}
    void Notify(int) override {}
    void ShowMessage(const TUIString& message) override {
        messages_->emplace_back(message.GetText() ? message.GetText() : "");
    }

  private:
    std::vector<std::string>* messages_;
};

// Writes 24-bit uncompressed BMP files, bottom row first.
class TTestBmpStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString path, const TPixels* pixels) const override;
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int&, int&) const override { return false; }
    TRefString FormatName() const override { return "bmp"; }
};

// Writes nothing, as the export command's streamer for untextured formats.
class TNoImageStreamer : public TImageStreamer {
  public:
    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return true; }
    std::unique_ptr<TPixels> Read(TRefString) const override { return nullptr; }
    bool ReadSize(TRefString, int&, int&) const override { return true; }
    TRefString FormatName() const override { return ""; }
};

// A scene, a scratch folder and the export run.
class WriterTest : public ::testing::Test {
  protected:
    WriterTest() { scene.SetNotificationHandler(&messageLog); }
    ~WriterTest() override { scene.SetNotificationHandler(nullptr); }

    // Adds a primitive of |faces| named |name| and answers it.
    TFacePrimitive* Add(const char* name, std::vector<sFace> faces) {
        auto primitive = std::make_unique<TFacePrimitive>(name, std::move(faces));
        TFacePrimitive* p = primitive.get();
        EXPECT_TRUE(scene.AddPrimitive(std::move(primitive)));
        return p;
    }
    // Runs |writer| as |base| into the scratch folder with the display
    // texture source (unless |withSource| is false) and |streamer|.
    bool Export(TFileWriterDrawHandler& writer, const char* base,
                const TImageStreamer& streamer, bool withSource = true) {
        if (withSource) writer.SetTextureSource(&source);
        return writer.WriteScene(scene, dir.path().c_str(), base, streamer, progress);
    }
    bool Export(TFileWriterDrawHandler& writer, const char* base) {
        return Export(writer, base, png);
    }
    std::string Read(const std::string& name) const {
        return testutil::ReadFileBytes(dir / name);
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir / name);
    }
    // The names in the scratch folder, sorted.
    std::vector<std::string> Files() const;

    testutil::ScratchDir dir;
    TWorldScene scene;
    std::vector<std::string> messages;
    TMessageLog messageLog{&messages};
    TKeyedTextureSource source;
    TScriptedProgressBar progress;
    TPNGImageStreamer png;
};

// The number of times |part| occurs in |text|.
std::size_t Count(const std::string& text, const std::string& part);
// The lines of |text| that begin with |prefix|.
std::vector<std::string> LinesStartingWith(const std::string& text,
                                           const std::string& prefix);
// Compares |text| with the committed golden file drawing/writers/testdata/|name|;
// with MODEVA_UPDATE_GOLDEN=1 in the environment the file is rewritten instead.
void ExpectGolden(const std::string& text, const std::string& name);

// Runs |command| through the shell and answers its standard output;
// |status| gets the exit status.
inline std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    status = pclose(pipe);
    return out;
}

}  // namespace writertest
