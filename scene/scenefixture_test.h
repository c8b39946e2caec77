// Stand-ins the scene's tests share: a primitive with a box, a one-quad
// topology and a visibility switch, a pin that names one corner, a draw
// handler that records the order of the objects, a function block that
// reports its destruction, and an image streamer that counts its reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drawing/imagestreamer.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "scene/symbolicconstraint.h"

namespace scenetest {

// One quadrilateral face over vertices 0 to 3.
inline const TStaticPolyhedronTopology& QuadTopology() {
    static const std::uint32_t kFaceEnds[] = {4};
    static const std::uint32_t kCorners[] = {0, 1, 2, 3};
    static const double kCoordinates[] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const TStaticPolyhedronTopology topology(4, 1, kFaceEnds, kCorners,
                                                    kCoordinates);
    return topology;
}

// A primitive whose outputs are its parameters (pose and one shape
// parameter, bound to its own state object), with a settable box. Its world
// object is the quad of QuadTopology at (X0 + 10 k, 0) for corner k, or none
// while |visible| is false.
class TStubPrimitive : public TPrimitive {
  public:
    explicit TStubPrimitive(const TRefString& name)
        : TPrimitive(name),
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
        return std::make_unique<TStubPrimitive>(name);
    }
    TBox3D GetBoundingBox() override {
        ++boxRequests;
        return box;
    }
    void Draw(TDrawHandler& handler) override {
        handler.BeginObject(this);
        handler.EndObject(this);
    }
    TVector3D GetWorldVertex(std::uint32_t) override { return TVector3D::Zero; }
    std::uint32_t GetFaceId(std::uint32_t face) override { return face; }
    std::uint32_t GetFaceCount() override { return 1; }
    void SetParametersFrozen(std::uint32_t, std::uint32_t, bool) override {}
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera&) override {
        if (!visible) return nullptr;
        auto object = std::make_unique<TWorldPolyhedron>(&QuadTopology(), GetName());
        const double x0 = state_.GetValue(3);
        TPolygon2D outline;
        for (std::uint32_t k = 0; k < 4; ++k) outline.Append(TVector2D(x0 + 10.0 * k, 0));
        object->SetFaceOutline(0, outline);
        return object;
    }
    TStateObject* GetStateObject() override { return &state_; }
    std::uint32_t GetVertexCount() override { return 4; }
    TFunctionBlock* GetFunctionBlock() override { return &block_; }

    TBox3D box;
    int boxRequests = 0;
    bool visible = true;

  private:
    TStateObject state_;
    TAddConstantBlock block_;
};

// A pin on one corner of one primitive. With |point| set it behaves as a
// point pin (it holds its corner in its photograph); |tag| tells pins apart.
class TStubPin : public TSymbolicConstraint {
  public:
    TStubPin(int tagIn, const TVertexName& corner, const TRefString& image, bool imagePin,
             bool point)
        : tag(tagIn),
          corner_(corner),
          image_(image),
          imagePin_(imagePin),
          point_(point) {}

    std::unique_ptr<TConstraint> Instantiate(TWorldScene&) const override {
        return nullptr;
    }
    int KindCode() const override { return 2; }
    bool IsImagePin() const override { return imagePin_; }
    TRefString GetImageName() const override { return imagePin_ ? image_ : TRefString(); }
    TVector2D GetImagePosition(TVector2D& position) const override {
        position = position_;
        return position;
    }
    void SetImagePosition(double x, double y) override { position_ = TVector2D(x, y); }
    TRefString GetPrimitiveName() const override { return corner_.GetPrimitiveName(); }
    void AppendReferencedNames(TVertexNameList& list) const override {
        list.Append(&corner_);
    }
    bool RefersTo(const TRefString& name) const override {
        return corner_.GetPrimitiveName() == name;
    }
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override {
        if (corner_.GetPrimitiveName() == oldName) corner_.SetPrimitiveName(newName);
    }
    bool GetPinnedVertex(TVertexName& vertex) const override {
        if (point_) vertex = corner_;
        return point_;
    }

    const TVertexName& Corner() const { return corner_; }

    const int tag;

  private:
    TVertexName corner_;
    TRefString image_;
    bool imagePin_;
    bool point_;
    TVector2D position_ = TVector2D::Zero;
};

// Records the name of every object it is shown, in order.
class TRecordingHandler : public TDrawHandler {
  public:
    void BeginObject(TPrimitive* primitive) override {
        names.emplace_back(primitive->GetName().CharPointer());
    }
    std::uint32_t TextureSetIndex() const override { return 0; }

    std::vector<std::string> names;
};

// A one-input block that sets |*destroyed| when it goes.
class TWatchedBlock : public TAddConstantBlock {
  public:
    TWatchedBlock(TPort* port, std::uint32_t output, bool* destroyed)
        : TAddConstantBlock(0.0, port, output, 1), destroyed_(destroyed) {}
    ~TWatchedBlock() override { *destroyed_ = true; }

  private:
    bool* destroyed_;
};

// Answers paths ending in ".stubphoto": a path holding "unreadable" has no
// pixels and no size, one holding "sizeonly" a size but no pixels; any other
// is a 6 x 4 image. Counts its reads and its size reads.
class TCountingStreamer : public TImageStreamer {
  public:
    static constexpr int kWidth = 6;
    static constexpr int kHeight = 4;

    bool Recognize(TRefString) const override { return false; }
    bool Write(TRefString, const TPixels*) const override { return false; }
    std::unique_ptr<TPixels> Read(TRefString path) const override {
        ++reads;
        if (Holds(path, "unreadable") || Holds(path, "sizeonly")) return nullptr;
        return std::make_unique<TPixels>(kWidth, kHeight);
    }
    bool ReadSize(TRefString path, int& width, int& height) const override {
        ++sizeReads;
        if (Holds(path, "unreadable")) return false;
        width = kWidth;
        height = kHeight;
        return true;
    }
    TRefString FormatName() const override { return "stubphoto"; }

    mutable int reads = 0;
    mutable int sizeReads = 0;

  private:
    static bool Holds(const TRefString& path, const char* part) {
        return std::string(path.CharPointer()).find(part) != std::string::npos;
    }
};

// The program's registry keeps what is registered for the whole run: the
// stub streamer is registered once per test process.
inline TCountingStreamer& CountingStreamer() {
    static TCountingStreamer streamer;
    static const bool registered =
        TStreamerFactory::RegisterStreamer(".stubphoto\0", &streamer);
    (void)registered;
    return streamer;
}

}  // namespace scenetest
