// The conversion of documents without a version: the documented cube, turned
// boxes checked against their own corners, sweeps by their axis, stacked
// primitives through their z-plane block, and the primitives it must skip.
#include "scene/legacyconversion.h"

#include <string>

#include <gtest/gtest.h>

#include "model/functionblock.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/primitive.h"
#include "model/primitives/translationsweep.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"
#include "model/trace.h"
#include "scene/worldscene.h"

namespace {

template <typename TKind>
TKind* Add(TWorldScene& scene, std::unique_ptr<TKind> primitive,
           std::initializer_list<double> values) {
    TKind* raw = primitive.get();
    std::uint32_t i = 0;
    for (double v : values) raw->GetStateObject()->SetValue(i++, v);
    EXPECT_TRUE(scene.AddPrimitive(std::move(primitive)));
    return raw;
}

TVector3D Position(TPrimitive& p) {
    TStateObject& s = *p.GetStateObject();
    return TVector3D(s.GetValue(3), s.GetValue(4), s.GetValue(5));
}

TEST(LegacyConversionTest, CubeOfTwoByFourMovesByOneAndTwo) {
    TWorldScene scene;
    TCubePrimitive* cube = Add(scene, std::make_unique<TCubePrimitive>("Cube"),
                               {0, 0, 0, 10, 20, 3, 2, 4, 1});
    ConvertLegacyPrimitives(scene);
    EXPECT_EQ(Position(*cube), TVector3D(11, 22, 3));
    // The shape stays.
    EXPECT_EQ(cube->GetStateObject()->GetValue(6), 2.0);
    EXPECT_EQ(cube->GetStateObject()->GetValue(7), 4.0);
}

TEST(LegacyConversionTest, TurnedKindsKeepTheirOldBaseCornerInPlace) {
    // Each kind's corner at local (-L/2, -W/2, 0) was the old reference
    // point: after the conversion it lies where the position was.
    TWorldScene scene;
    struct sCase {
        TPrimitive* primitive;
        std::uint32_t baseCorner;
    };
    const sCase cases[] = {
        {Add(scene, std::make_unique<TCubePrimitive>("A"),
             {0.3, 0.4, 0.5, 1, 2, 3, 2, 4, 1}),
         7},
        {Add(scene, std::make_unique<TPyramidPrimitive>("B"),
             {1.0, 0, 0.2, 1, 2, 0, 3, 1, 2}),
         3},
        {Add(scene, std::make_unique<TTruncatedPyramidPrimitive>("C"),
             {0, 0.7, 0, 1, 2, 0, 3, 1, 2, 0.5, 2}),
         7},
        {Add(scene, std::make_unique<TRoofPrimitive>("D"),
             {0, 0, 1.2, -1, 2, 0, 5, 3, 2}),
         3},
    };
    TVector3D before[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i)
        before[i] = Position(*cases[i].primitive);
    ConvertLegacyPrimitives(scene);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].primitive->GetName().CharPointer());
        const TVector3D corner = cases[i].primitive->GetWorldVertex(cases[i].baseCorner);
        EXPECT_NEAR((corner - before[i]).Length(), 0.0, 1e-9);
    }
}

TEST(LegacyConversionTest, SweepsMoveByTheirLengthAlongXOrY) {
    TWorldScene scene;
    auto* alongX = Add(scene, std::make_unique<TTranslationSweepPrimitive>("X", 0, 3),
                       {0, 0, 0, 1, 1, 1, 4});
    auto* alongY = Add(scene, std::make_unique<TTranslationSweepPrimitive>("Y", 1, 3),
                       {0, 0, 0, 1, 1, 1, 4});
    auto* alongZ = Add(scene, std::make_unique<TTranslationSweepPrimitive>("Z", 2, 3),
                       {0, 0, 0, 1, 1, 1, 4});
    ConvertLegacyPrimitives(scene);
    EXPECT_EQ(Position(*alongX), TVector3D(3, 1, 1));
    EXPECT_EQ(Position(*alongY), TVector3D(1, 3, 1));
    EXPECT_EQ(Position(*alongZ), TVector3D(1, 1, 1));
}

TEST(LegacyConversionTest, OtherKindsAreLeftAlone) {
    TWorldScene scene;
    TVerticalRectanglePrimitive* wall =
        Add(scene, std::make_unique<TVerticalRectanglePrimitive>("Wall"),
            {0, 0, 0, 1, 2, 3, 2, 4});
    ConvertLegacyPrimitives(scene);
    EXPECT_EQ(Position(*wall), TVector3D(1, 2, 3));
}

// A box stacked on a base: its position comes from a z-plane block whose
// in-plane inputs are the top's own variables 3 and 4 and whose height is
// the base's top.
class StackedConversionTest : public testing::Test {
  protected:
    void SetUp() override {
        base = Add(scene, std::make_unique<TCubePrimitive>("Base"),
                   {0, 0, 0, 0, 0, 0, 6, 6, 2});
        top = Add(scene, std::make_unique<TCubePrimitive>(name),
                  {0, 0, 0, 1, 1, 7, 2, 4, 1});
    }

    void Stack(TPort* s, std::uint32_t si, TPort* t, std::uint32_t ti) {
        block = new TZPlaneBlock(base, 2, s, si, t, ti);  // the scene deletes it
        for (std::uint32_t k = 0; k < 3; ++k) top->BindParameter(3 + k, k, block);
    }

    const char* name = "Top";
    TWorldScene scene;
    TCubePrimitive* base = nullptr;
    TCubePrimitive* top = nullptr;
    TZPlaneBlock* block = nullptr;
};

TEST_F(StackedConversionTest, OffsetGoesIntoTheBlocksInPlaneInputsNotTheHeight) {
    Stack(top->GetStateObject(), 3, top->GetStateObject(), 4);
    ConvertLegacyPrimitives(scene);
    EXPECT_EQ(Position(*top), TVector3D(2, 3, 7));  // Z0 is not the block's: untouched
    EXPECT_EQ(top->GetParameterValue(3), 2.0);
    EXPECT_EQ(top->GetParameterValue(4), 3.0);
    EXPECT_EQ(top->GetParameterValue(5), 2.0);  // still the base's top
}

TEST_F(StackedConversionTest, BlockBoundOtherwiseIsSkipped) {
    // s and t from two different state objects.
    Stack(top->GetStateObject(), 3, base->GetStateObject(), 4);
    ConvertLegacyPrimitives(scene);
    EXPECT_EQ(Position(*top), TVector3D(1, 1, 7));
    EXPECT_EQ(Position(*base), TVector3D(3, 3, 0));  // the base itself converts
    // s from a block rather than a state object (the scene deletes the
    // blocks the primitives reach).
    auto* constant = new TConstantBlock(5.0);
    block->BindInput(1, 0, constant);
    block->BindInput(2, 4, top->GetStateObject());
    EXPECT_FALSE(ConvertLegacyPrimitive(*top, 2, 4));
    EXPECT_EQ(Position(*top), TVector3D(1, 1, 7));
    // X0 driven by a block of another kind.
    auto* shift = new TAddConstantBlock(1.0, top->GetStateObject(), 3, 1);
    top->BindParameter(3, 0, shift);
    EXPECT_FALSE(ConvertLegacyPrimitive(*top, 2, 4));
    EXPECT_EQ(Position(*top), TVector3D(1, 1, 7));
}

std::string traced;

class NotedStackedConversionTest : public StackedConversionTest {
  protected:
    NotedStackedConversionTest() { name = "RectOnTopZ1"; }
};

TEST_F(NotedStackedConversionTest, VerticalRectangleOnTopIsNotedAndStillConverted) {
    Stack(top->GetStateObject(), 3, top->GetStateObject(), 4);
    traced.clear();
    TTraceSink previous = SetTraceSink([](const char* text) { traced += text; });
    ConvertLegacyPrimitives(scene);
    SetTraceSink(previous);
    EXPECT_NE(traced.find("Did not convert a vertical on top rect prim"),
              std::string::npos);
    EXPECT_EQ(Position(*top), TVector3D(2, 3, 7));
}

}  // namespace
