// The polyhedron base over a small box kind of the test's own: pose and
// vertex block with its derivatives, cached face polygons, texture ids and
// their call order on the handler, drawing, world objects, the solver's
// freezing rules and the record.
#include "model/primitives/polyhedronprimitive.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "drawing/pixels.h"
#include "model/changestamp.h"
#include "model/persisttext.h"
#include "model/primitives/modelsettings.h"
#include "model/primitives/primitivecheck_test.h"
#include "model/primitives/worldobject.h"
#include "model/progressbar.h"
#include "scene/camera/worldcamera.h"
#include "testutil/testutil.h"

namespace {

// A box of length, width and height (parameters 6, 7, 8) over the base
// z = 0; any further shape parameters are unused. Faces clockwise seen from
// outside: -x, +x, -y, +y, bottom, top, each sharing the texture of its
// opposite face.
const std::uint32_t kBoxFaceEnds[] = {4, 8, 12, 16, 20, 24};
const std::uint32_t kBoxCorners[] = {2, 3, 7, 6, 1, 5, 4, 0, 0, 4, 7, 3,
                                     1, 2, 6, 5, 5, 6, 7, 4, 1, 0, 3, 2};
const double kBoxUV[] = {0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0,
                         1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1,
                         0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1};
const std::int32_t kBoxShares[] = {1, 0, 3, 2, 5, 4};

class TTestBox : public TPolyhedronPrimitive {
  public:
    explicit TTestBox(std::uint32_t shapeCount = 3, const char* name = "box",
                      const std::uint32_t* corners = kBoxCorners)
        : TPolyhedronPrimitive(6, 8, shapeCount, TRefString(name)),
          topology_(8, 6, kBoxFaceEnds, corners, kBoxUV, kBoxShares) {
        SetShapeName(0, TRefString("L"));
        SetShapeName(1, TRefString("W"));
        SetShapeName(2, TRefString("H"));
    }
    std::unique_ptr<TPrimitive> Clone(const TRefString& /*name*/) override {
        return nullptr;
    }
    TVector3D GetLocalVertex(std::uint32_t i) override {
        const double l = GetParameterValue(6) * 0.5;
        const double w = GetParameterValue(7) * 0.5;
        const double h = GetParameterValue(8);
        return TVector3D(i % 4 < 2 ? l : -l, (i % 4 == 0 || i % 4 == 3) ? -w : w,
                         i < 4 ? h : 0);
    }
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override {
        if (k == 6) return TVector3D(i % 4 < 2 ? 0.5 : -0.5, 0, 0);
        if (k == 7) return TVector3D(0, (i % 4 == 0 || i % 4 == 3) ? -0.5 : 0.5, 0);
        if (k == 8) return TVector3D(0, 0, i < 4 ? 1 : 0);
        return TVector3D(0, 0, 0);
    }
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

    void SetSize(double l, double w, double h) {
        GetStateObject()->SetValue(6, l);
        GetStateObject()->SetValue(7, w);
        GetStateObject()->SetValue(8, h);
    }
    using TPolyhedronPrimitive::BuildWorldObject;

  private:
    TStaticPolyhedronTopology topology_;
};

// A handler that records every call and issues texture ids 1, 2, ...
class TRecordingHandler : public TDrawHandler {
  public:
    explicit TRecordingHandler(std::uint32_t set = kDisplayTextureSet) : set_(set) {}
    TTextureId AddTexture(TPixels* /*image*/) override {
        calls.push_back("add " + std::to_string(next_));
        return next_++;
    }
    void RemoveTexture(TTextureId id) override {
        calls.push_back("remove " + std::to_string(id));
    }
    void DrawPolygon(std::uint32_t faceId, TPolygon3D* polygon,
                     TGrowArray<TVector2D>* texture, TTextureId textureId) override {
        calls.push_back("face " + std::to_string(faceId) + " n" +
                        std::to_string(polygon->GetCount()) + " t" +
                        std::to_string(texture->GetCount()) + " id" +
                        std::to_string(textureId));
    }
    void BeginObject(TPrimitive* primitive) override {
        calls.push_back("begin " + std::string(primitive->GetName().CharPointer()));
    }
    void EndObject(TPrimitive* primitive) override {
        calls.push_back("end " + std::string(primitive->GetName().CharPointer()));
    }
    // Records the offer's revision, and with |offers| the offer and its ids
    // among the calls; answers |redraw|, and leaves a kept object of its
    // own in an empty slot.
    bool RedrawKeptFaces(TKeptFacesSlot& slot, std::uint64_t revision,
                         const TTextureId* textureIds, std::uint32_t faceCount) override {
        std::string offer = "offer";
        for (std::uint32_t f = 0; f < faceCount; ++f)
            offer += " id" + std::to_string(textureIds[f]);
        if (offers) calls.push_back(offer);
        revisions.push_back(revision);
        if (slot.kept == nullptr) slot.kept = std::make_unique<sKept>(keptAlive);
        kept = slot.kept.get();
        return redraw;
    }
    std::uint32_t TextureSetIndex() const override { return set_; }

    std::vector<std::string> calls;
    std::vector<std::uint64_t> revisions;
    bool offers = false, redraw = false;
    // The object in the slot at the last offer, and how many of its kind
    // are alive.
    TKeptFaces* kept = nullptr;
    int keptAlive = 0;

  private:
    struct sKept : TKeptFaces {
        explicit sKept(int& alive) : alive_(alive) { ++alive_; }
        ~sKept() override { --alive_; }
        int& alive_;
    };
    std::uint32_t set_;
    TTextureId next_ = 1;
};

TPixels* FakeImage() {
    static int storage;
    return reinterpret_cast<TPixels*>(&storage);
}

constexpr double kQuarterTurn = 1.570796327;

void ExpectNear(const TVector3D& a, const TVector3D& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(PolyhedronPrimitive, NewPrimitiveHasPoseAtZeroAndNamedVariables) {
    TTestBox box;
    box.SetSize(2, 4, 3);
    TStateObject* state = box.GetStateObject();
    ASSERT_EQ(state->GetCount(), 9u);
    const char* names[] = {"alpha", "beta", "gamma", "X0", "Y0", "Z0", "L", "W", "H"};
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(state->GetOutputName(i), TRefString(names[i]));
        if (i < 6) {
            EXPECT_EQ(state->GetValue(i), 0.0);
        }
    }
    EXPECT_EQ(state->GetName(), TRefString("box"));
    EXPECT_EQ(box.GetFunctionBlock()->GetName(), TRefString("box"));
    EXPECT_EQ(box.GetCount(), 24u);
    EXPECT_EQ(box.GetVertexCount(), 8u);
    EXPECT_EQ(box.GetFaceCount(), 6u);
    EXPECT_EQ(box.GetOutputName(0), TRefString("p0x"));
    EXPECT_EQ(box.GetOutputName(23), TRefString("p7z"));
    for (std::uint32_t v = 0; v < 8; ++v) {
        EXPECT_EQ(box.GetWorldVertex(v), box.GetLocalVertex(v)) << v;
    }
    EXPECT_EQ(box.GetWorldVertex(0), TVector3D(1, -2, 3));
    EXPECT_EQ(box.GetWorldVertex(6), TVector3D(-1, 2, 0));
}

// Primitives share the texts of their pose names; renaming one primitive's
// pose variable leaves every other primitive's names as they were.
TEST(PolyhedronPrimitive, RenamingOnePosesVariableLeavesTheOthersNames) {
    TTestBox a;
    TTestBox b;
    a.GetStateObject()->SetVariableName(3, TRefString("Left"));
    TTestBox c;
    EXPECT_EQ(a.GetStateObject()->GetOutputName(3), TRefString("Left"));
    const char* names[] = {"alpha", "beta", "gamma", "X0", "Y0", "Z0"};
    for (TTestBox* box : {&b, &c}) {
        for (std::uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(box->GetStateObject()->GetOutputName(i), TRefString(names[i]));
        }
    }
}

TEST(PolyhedronPrimitive, PoseTurnsThenMoves) {
    TTestBox box;
    box.SetSize(2, 2, 0);  // vertex 4 at (1, -1, 0)
    TStateObject* state = box.GetStateObject();
    state->SetValue(TPolyhedronPrimitive::kAlpha, kQuarterTurn);
    ExpectNear(box.GetWorldVertex(4), TVector3D(1, 1, 0));  // counter-clockwise about z

    state->SetValue(TPolyhedronPrimitive::kAlpha, 0);
    state->SetValue(TPolyhedronPrimitive::kBeta, kQuarterTurn);
    box.SetSize(0, 2, 0);  // vertex 5 at (0, 1, 0)
    ExpectNear(box.GetWorldVertex(5), TVector3D(0, 0, 1));

    state->SetValue(TPolyhedronPrimitive::kBeta, 0);
    state->SetValue(TPolyhedronPrimitive::kX0, 10);
    ExpectNear(box.GetWorldVertex(5), TVector3D(10, 1, 0));
}

// Every column of the block's derivatives against a central difference of
// its values, with a pose that mixes all three angles.
TEST(PolyhedronPrimitive, BlockDerivativesMatchCentralDifferences) {
    TTestBox box;
    box.SetSize(2.5, 1.5, 3);
    const double pose[] = {0.3, -0.7, 1.1, 4, -2, 0.5};
    for (std::uint32_t i = 0; i < 6; ++i) box.GetStateObject()->SetValue(i, pose[i]);
    TFunctionBlock* block = box.GetFunctionBlock();
    const std::uint32_t rows = block->GetCount();
    const std::uint32_t columns = block->GetInputCount();
    TDenseVector values(rows);
    TDenseMatrix jacobian(rows, columns);
    block->Evaluate(values, jacobian);
    TDenseVector valuesOnly(rows);
    block->EvaluateValues(valuesOnly);
    for (std::uint32_t r = 0; r < rows; ++r) EXPECT_EQ(values[r], valuesOnly[r]) << r;

    const double h = 1e-6;
    for (std::uint32_t k = 0; k < columns; ++k) {
        TStateObject* state = box.GetStateObject();
        const double x = state->GetValue(k);
        TDenseVector up(rows);
        TDenseVector down(rows);
        state->SetValue(k, x + h);
        block->EvaluateValues(up);
        state->SetValue(k, x - h);
        block->EvaluateValues(down);
        state->SetValue(k, x);
        for (std::uint32_t r = 0; r < rows; ++r) {
            EXPECT_NEAR(jacobian[r][k], (up[r] - down[r]) / (2 * h), 1e-7)
                << "row " << r << " column " << k;
        }
        if (k >= 3 && k < 6) {
            for (std::uint32_t r = 0; r < rows; ++r) {
                EXPECT_EQ(jacobian[r][k], r % 3 == k - 3 ? 1.0 : 0.0);
            }
        }
    }
}

TEST(PolyhedronPrimitive, BlockCloneKeepsCountsButNoBindings) {
    TTestBox box;
    std::unique_ptr<TFunctionBlock> copy = box.GetFunctionBlock()->Clone();
    EXPECT_EQ(copy->GetName(), TRefString("box"));
    EXPECT_EQ(copy->GetCount(), 24u);
    EXPECT_EQ(copy->GetInputCount(), 9u);
    EXPECT_EQ(copy->GetOutputName(5), TRefString("p1z"));
    std::uint32_t output = 0;
    TPort* port = nullptr;
    copy->GetInputBinding(0, output, port);
    EXPECT_EQ(port, nullptr);
}

// The block names its outputs when asked: every name is the one a name per
// vertex and axis set at construction gave, asked in any order, again and
// on a clone; a name set overrides it before or after the first ask.
TEST(PolyhedronPrimitive, BlockOutputNamesMadeWhenAskedAreTheVertexAxisNames) {
    TTestBox box;
    TFunctionBlock* block = box.GetFunctionBlock();
    std::unique_ptr<TFunctionBlock> copy = block->Clone();
    const char axes[] = "xyz";
    for (std::uint32_t k = 0; k < block->GetCount(); ++k) {
        const std::uint32_t i = block->GetCount() - 1 - k;  // backwards
        const std::string expected = "p" + std::to_string(i / 3) + axes[i % 3];
        EXPECT_EQ(block->GetOutputName(i), TRefString(expected.c_str())) << i;
        EXPECT_EQ(block->GetOutputName(i), TRefString(expected.c_str())) << i;
        EXPECT_EQ(copy->GetOutputName(i), TRefString(expected.c_str())) << i;
        EXPECT_EQ(box.GetOutputName(i), TRefString(expected.c_str())) << i;
    }
    block->SetOutputName(4, TRefString("asked"));
    copy->SetOutputName(4, TRefString("unasked"));
    copy->SetOutputName(7, TRefString(""));
    EXPECT_EQ(block->GetOutputName(4), TRefString("asked"));
    EXPECT_EQ(copy->GetOutputName(4), TRefString("unasked"));
    EXPECT_TRUE(copy->GetOutputName(7).IsEmpty());
    EXPECT_EQ(copy->GetOutputName(5), TRefString("p1z"));

    TTestBox fresh;
    fresh.GetFunctionBlock()->SetOutputName(0, TRefString("first"));
    EXPECT_EQ(fresh.GetOutputName(0), TRefString("first"));
    EXPECT_EQ(fresh.GetOutputName(1), TRefString("p0y"));
}

TEST(PolyhedronPrimitive, FacePolygonsAreRebuiltOncePerChange) {
    TTestBox box;
    box.SetSize(2, 4, 3);
    const std::uint64_t before = box.GetRebuildCount();
    const TPolygon3D& top = box.GetFacePolygon3D(5);
    box.GetFacePolygon3D(0);
    box.GetFacePolygon2D(3);
    EXPECT_EQ(box.GetRebuildCount(), before + 1);
    ASSERT_EQ(top.GetCount(), 4u);
    EXPECT_EQ(top[0], TVector3D(1, 2, 3));  // vertex 1
    ExpectNear(top.GetNormal(), TVector3D(0, 0, 1));
    ExpectNear(box.GetFacePolygon3D(4).GetNormal(), TVector3D(0, 0, -1));
    ExpectNear(box.GetFacePolygon3D(0).GetNormal(), TVector3D(-1, 0, 0));
    EXPECT_EQ(box.GetFacePolygon2D(5)[0], TVector2D(0, 1));

    // A change anywhere, even in another object, makes the next request
    // rebuild, once.
    TStateObject elsewhere(1);
    elsewhere.SetValue(0, 1);
    box.GetFacePolygon3D(1);
    box.GetMappedFacePolygon2D(1);
    EXPECT_EQ(box.GetRebuildCount(), before + 2);
    box.GetStateObject()->SetValue(TPolyhedronPrimitive::kZ0, 1);
    EXPECT_EQ(box.GetFacePolygon3D(5)[0], TVector3D(1, 2, 4));
    EXPECT_EQ(box.GetRebuildCount(), before + 3);
}

TEST(PolyhedronPrimitive, BoundingBoxAndFreeVariableBounds) {
    TTestBox box;
    box.SetSize(3, 4, 0);
    box.GetStateObject()->SetValue(TPolyhedronPrimitive::kX0, 7);
    const TBox3D bounds = box.GetBoundingBox();
    EXPECT_EQ(bounds.GetMin(), TVector3D(5.5, -2, 0));
    EXPECT_EQ(bounds.GetMax(), TVector3D(8.5, 2, 0));

    box.GetStateObject()->SetFrozen(7, true);
    TVariableList list;
    ASSERT_EQ(box.CollectFreeVariables(list), 8u);
    for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
        const TVariableRef& ref = list[k];
        if (ref.variable < 6) {
            EXPECT_EQ(ref.lower, -1e30);
            EXPECT_EQ(ref.upper, 1e30);
        } else {
            EXPECT_NE(ref.variable, 7u);
            EXPECT_DOUBLE_EQ(ref.lower, 5.0 / 60);
            EXPECT_DOUBLE_EQ(ref.upper, 25.0);
        }
    }
}

TEST(PolyhedronPrimitive, StressFactorCountsSmallShapeParameters) {
    TTestBox box(4);
    const double shape[] = {0.05, -0.099, 0.1, 2};
    for (std::uint32_t k = 0; k < 4; ++k) box.GetStateObject()->SetValue(6 + k, shape[k]);
    EXPECT_DOUBLE_EQ(box.GetStressFactor(), 0.25);
}

std::string FrozenPattern(TTestBox& box) {
    std::string pattern;
    TStateObject* state = box.GetStateObject();
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
        pattern += state->IsFrozen(i)
                       ? (state->TestFlags(i, TStateObject::kAutoFrozen) ? 'a' : 'u')
                       : '-';
    }
    return pattern;
}

// Variables: alpha beta gamma X0 Y0 Z0 L W H; 'a' held by the solver set-up,
// 'u' frozen by the user, '-' free.
TEST(PolyhedronPrimitive, FreezingForASolve) {
    TTestBox box;
    box.GetStateObject()->SetFrozen(7, true);  // the user froze W
    box.SetParametersFrozen(1, 5, true);
    EXPECT_EQ(FrozenPattern(box), "aaa---aua");
    box.SetParametersFrozen(3, 5, true);
    EXPECT_EQ(FrozenPattern(box), "-------u-");
    box.SetParametersFrozen(0, 1, false);
    EXPECT_EQ(FrozenPattern(box), "aaaaaaaua");
    // Not dragged but the drag holds several pins: the rules by pin count.
    box.SetParametersFrozen(2, 2, false);
    EXPECT_EQ(FrozenPattern(box), "-------u-");
    box.SetParametersFrozen(0, 2, false);
    EXPECT_EQ(FrozenPattern(box), "aaa---aua");
}

TEST(PolyhedronPrimitive, TiedPositionLeavesEverythingButTheTurnFree) {
    TTestBox box;
    TStateObject shared(1);
    box.BindParameter(TPolyhedronPrimitive::kY0, 0, &shared);
    box.SetParametersFrozen(0, 1, false);
    EXPECT_EQ(FrozenPattern(box), "aaaaaaaaa");
    box.SetParametersFrozen(1, 3, true);
    EXPECT_EQ(FrozenPattern(box), "a--------");
}

TEST(PolyhedronPrimitive, DrawReportsEveryFaceBetweenBeginAndEnd) {
    TTestBox box;
    box.SetSize(1, 1, 1);
    TRecordingHandler handler;
    box.SetFaceAttachment(handler, 2, FakeImage());
    handler.calls.clear();
    box.Draw(handler);
    const std::vector<std::string> expected = {
        "begin box",        "face 0 n4 t4 id0", "face 1 n4 t4 id0", "face 2 n4 t4 id1",
        "face 3 n4 t4 id0", "face 4 n4 t4 id0", "face 5 n4 t4 id0", "end box"};
    EXPECT_EQ(handler.calls, expected);
}

// Draw offers the faces' revision and their ids as the faces report them
// (shared textures followed or not); the revision stays while nothing
// changes and moves with the faces; a handler that redraws is handed no
// face; what it keeps stays with the primitive until the primitive goes.
TEST(PolyhedronPrimitive, DrawOffersTheKeptFacesAtTheFacesRevision) {
    TRecordingHandler handler;
    handler.offers = true;
    {
        TTestBox box;
        box.SetSize(1, 1, 1);
        box.SetFaceAttachment(handler, 2, FakeImage());  // face 3 shares it
        for (const bool share : {false, true}) {
            SCOPED_TRACE(share ? "shared" : "own");
            SetShareFaceTextures(share);
            handler.calls.clear();
            box.Draw(handler);
            const std::string id3 = share ? "id1" : "id0";
            const std::vector<std::string> expected = {
                "begin box",        "offer id0 id0 id1 " + id3 + " id0 id0",
                "face 0 n4 t4 id0", "face 1 n4 t4 id0",
                "face 2 n4 t4 id1", "face 3 n4 t4 " + id3,
                "face 4 n4 t4 id0", "face 5 n4 t4 id0",
                "end box"};
            EXPECT_EQ(handler.calls, expected);
        }
        SetShareFaceTextures(false);
        TKeptFaces* const kept = handler.kept;
        box.Draw(handler);
        EXPECT_EQ(handler.kept, kept);
        box.SetSize(1, 2, 1);
        box.Draw(handler);
        box.Draw(handler);
        // A change elsewhere may have moved the faces too.
        TTestBox other(3, "other");
        other.SetSize(3, 3, 3);
        box.Draw(handler);
        const std::vector<std::uint64_t>& r = handler.revisions;
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[1], r[0]);
        EXPECT_EQ(r[2], r[0]);
        EXPECT_NE(r[3], r[2]);
        EXPECT_EQ(r[4], r[3]);
        EXPECT_NE(r[5], r[4]);
        EXPECT_EQ(handler.kept, kept);

        handler.redraw = true;
        handler.calls.clear();
        box.Draw(handler);
        EXPECT_EQ(handler.calls,
                  (std::vector<std::string>{"begin box", "offer id0 id0 id1 id0 id0 id0",
                                            "end box"}));
        EXPECT_EQ(handler.keptAlive, 1);
        box.SetFaceAttachment(handler, 2, nullptr);
    }
    EXPECT_EQ(handler.keptAlive, 0);
}

TEST(PolyhedronPrimitive, AttachmentsCallTheOwnersStoreInOrder) {
    TTestBox box;
    TRecordingHandler display;
    TRecordingHandler exporter(kExportTextureSet);
    box.SetFaceAttachmentRaw(display, 1, FakeImage());
    box.SetFaceAttachmentRaw(display, 1, FakeImage());
    box.SetFaceAttachmentRaw(exporter, 1, FakeImage());
    box.SetFaceAttachmentRaw(display, 1, nullptr);
    box.SetFaceAttachmentRaw(display, 3, nullptr);  // nothing held: no call
    EXPECT_EQ(display.calls,
              (std::vector<std::string>{"add 1", "remove 1", "add 2", "remove 2"}));
    EXPECT_EQ(exporter.calls, (std::vector<std::string>{"add 1"}));
    EXPECT_EQ(box.GetFaceAttachmentRaw(display, 1), 0u);
    EXPECT_EQ(box.GetFaceAttachmentRaw(exporter, 1), 1u);
}

TEST(PolyhedronPrimitive, SharedTexturesFollowThePreference) {
    TTestBox box;
    TRecordingHandler handler;
    box.SetFaceAttachment(handler, 0, FakeImage());  // face 1 shares face 0's
    EXPECT_EQ(box.GetFaceAttachment(handler, 1), 0u);
    SetShareFaceTextures(true);
    EXPECT_EQ(box.GetFaceAttachment(handler, 1), 1u);
    EXPECT_EQ(box.GetFaceAttachment(handler, 2), 0u);  // face 3 holds nothing
    SetShareFaceTextures(false);
}

// Setting a texture after a change must not leave the face polygons of
// before the change in place.
TEST(PolyhedronPrimitive, AttachmentChangeKeepsFacePolygonsCurrent) {
    TTestBox box;
    box.SetSize(1, 1, 1);
    box.GetFacePolygon3D(5);
    box.SetSize(2, 2, 2);
    const TChangeStamp before = CurrentChangeStamp();
    TRecordingHandler handler;
    box.SetFaceAttachmentRaw(handler, 5, FakeImage());
    EXPECT_EQ(CurrentChangeStamp(), before);
    EXPECT_GT(box.GetChangeStamp(), before);
    EXPECT_EQ(box.GetFacePolygon3D(5)[0], TVector3D(1, 1, 2));
}

TEST(PolyhedronPrimitive, RecordRoundTripNamesBlockAndState) {
    TTestBox box;
    box.SetSize(2, 4, 3);
    TStringStream out;
    ASSERT_TRUE(box.Write(out));
    const std::string text = out.GetText();
    // A primitive without a name takes the one its record holds.
    const std::string record = "{ box " + text.substr(text.find('{') + 1);
    TStringStream in(record.c_str());
    TTestBox read(3, "");
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read.GetName(), TRefString("box"));
    EXPECT_EQ(read.GetFunctionBlock()->GetName(), TRefString("box"));
    EXPECT_EQ(read.GetStateObject()->GetName(), TRefString("box"));
    EXPECT_EQ(read.GetWorldVertex(0), TVector3D(1, -2, 3));
}

TEST(PolyhedronPrimitive, TextureSlotsOfTheBaseGiveNothing) {
    TTestBox box;
    TScriptedProgressBar progress;
    EXPECT_EQ(box.ExtractFaceTexture(1, 0, {}, {}, {}, progress), nullptr);
    EXPECT_EQ(box.BlendFaceTexture(std::make_unique<TPieceSet>(), progress), nullptr);
}

// A camera at |eye| with the given angles over a 640 x 480 photograph.
TWorldCamera MakeCamera(const TVector3D& eye, const TVector3D& angles) {
    TWorldCamera camera;
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    camera.SetEye(eye);
    camera.SetAngles(angles);
    return camera;
}

std::vector<std::uint32_t> VisibleFaces(TWorldObject& world) {
    std::vector<std::uint32_t> faces;
    std::uint32_t handle = world.FirstVisibleFace();
    std::uint32_t face = 0;
    while (world.NextVisibleFace(face, handle)) faces.push_back(face);
    return faces;
}

TEST(PolyhedronPrimitive, WorldObjectShowsTheFacesTurnedToTheEye) {
    TTestBox box;
    box.SetSize(2, 2, 1);
    // Looking straight down (along -z) from above: the top only.
    TWorldCamera above = MakeCamera(TVector3D(0.2, 0.1, 10), TVector3D(0, 0, 0));
    std::unique_ptr<TWorldObject> world(box.CreateWorldObject(above));
    EXPECT_EQ(VisibleFaces(*world), std::vector<std::uint32_t>{5});
    TPolygon2D* outline = world->GetFaceImagePolygon(5);
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->GetCount(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const TVector2D expected =
            above.Project(box.GetWorldVertex(box.GetTopology()->GetFaceVertex(5, k)));
        EXPECT_NEAR((*outline)[k].x, expected.x, 1e-9);
        EXPECT_NEAR((*outline)[k].y, expected.y, 1e-9);
    }
    // The face's depth plane gives the depth of its corners.
    std::unique_ptr<TDepthFunction> depth = world->CreateDepthFunction(5);
    const TVector3D corner = above.ProjectWithDepth(box.GetWorldVertex(1));
    const std::uint32_t x = static_cast<std::uint32_t>(corner.x);
    const std::uint32_t y = static_cast<std::uint32_t>(corner.y);
    std::vector<float> depths(x + 1);
    ASSERT_TRUE(depth->GetDepth(y, x, x, depths.data()));
    EXPECT_NEAR(depths[x], corner.z, 1e-3);

    // From inside, every face is turned away.
    TWorldCamera inside = MakeCamera(TVector3D(0, 0, 0.5), TVector3D(0, 0, 0));
    std::unique_ptr<TWorldObject> none(box.CreateWorldObject(inside));
    EXPECT_EQ(none->FirstVisibleFace(), 0u);
    // Kinds that keep back faces see them all but the top, which lies
    // behind the eye.
    std::unique_ptr<TWorldObject> all(box.BuildWorldObject(inside, false));
    EXPECT_EQ(VisibleFaces(*all), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(PolyhedronPrimitive, WorldObjectClipsFacesAtTheEye) {
    TTestBox box;
    box.SetSize(20, 2, 1);
    // Above the top face's middle, looking along +x (turned down to the
    // horizon): the top face's near half is cut off by the clip.
    TWorldCamera camera =
        MakeCamera(TVector3D(0, 0, 3), TVector3D(-kQuarterTurn, kQuarterTurn, 0));
    std::unique_ptr<TWorldObject> world(box.CreateWorldObject(camera));
    const std::vector<std::uint32_t> faces = VisibleFaces(*world);
    ASSERT_FALSE(faces.empty());
    TGrowArray<TImageEdge> edges;
    world->CollectImageEdges(edges);
    bool anyClipped = false;
    for (std::uint32_t k = 0; k < edges.GetCount(); ++k) {
        anyClipped = anyClipped || edges[k].clippedA || edges[k].clippedB;
    }
    EXPECT_TRUE(anyClipped);
    TGrowArray<std::uint32_t> vertices;
    world->CollectOutlineVertices(vertices);
    for (std::uint32_t k = 0; k < vertices.GetCount(); ++k) {
        EXPECT_GT(box.GetWorldVertex(vertices[k]).x, 0) << vertices[k];  // ahead only
    }
}

// The shared kind checks pass on a sound box in any pose and catch a wrong
// derivative and a face turned inside out.
TEST(PolyhedronPrimitive, KindChecksHoldForASoundBox) {
    TTestBox box;
    box.SetSize(2, 4, 3);
    const double pose[] = {0.4, 1.2, -0.3, 5, 6, -1};
    for (std::uint32_t i = 0; i < 6; ++i) box.GetStateObject()->SetValue(i, pose[i]);
    primitivecheck::ExpectLocalDerivativesMatch(box);
    primitivecheck::ExpectClosedSolid(box, 24);
}

class TWrongDerivativeBox : public TTestBox {
  public:
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override {
        return k == 7 ? TVector3D(0, 0, 0) : TTestBox::GetLocalVertexDerivative(i, k);
    }
};

// The box with its top (face 5) listed counter-clockwise.
const std::uint32_t kBoxCornersTopReversed[] = {2, 3, 7, 6, 1, 5, 4, 0, 0, 4, 7, 3,
                                                1, 2, 6, 5, 5, 6, 7, 4, 2, 3, 0, 1};

// The messages of the failures |check| reports, kept from the test's result.
template <typename TCheck>
std::string FailuresOf(TCheck check) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
            &results);
        check();
    }
    std::string messages;
    for (int k = 0; k < results.size(); ++k) {
        messages += results.GetTestPartResult(k).message();
        messages += '\n';
    }
    return messages;
}

TEST(PolyhedronPrimitive, KindChecksCatchFaults) {
    using ::testing::HasSubstr;
    TWrongDerivativeBox wrong;
    wrong.SetSize(1, 1, 1);
    const std::string derivatives =
        FailuresOf([&] { primitivecheck::ExpectLocalDerivativesMatch(wrong); });
    EXPECT_THAT(derivatives, HasSubstr("vertex 0 parameter 7 (W) axis 1"));
    EXPECT_THAT(derivatives, ::testing::Not(HasSubstr("parameter 6")));

    TTestBox reversed(3, "reversed", kBoxCornersTopReversed);
    reversed.SetSize(1, 1, 1);
    const std::string solid =
        FailuresOf([&] { primitivecheck::ExpectClosedSolid(reversed, 1); });
    EXPECT_THAT(solid, HasSubstr("has no reverse"));
    EXPECT_THAT(solid, HasSubstr("face 5: the normal points into the solid"));
    EXPECT_THAT(solid, ::testing::Not(HasSubstr("face 4:")));

    TTestBox box;
    box.SetSize(1, 1, 1);
    EXPECT_THAT(FailuresOf([&] { primitivecheck::ExpectClosedSolid(box, 2); }),
                HasSubstr("DivergenceVolume"));
    EXPECT_EQ(FailuresOf([&] { primitivecheck::ExpectClosedSolid(box, 1); }), "");
}

}  // namespace
