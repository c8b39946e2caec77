// What every primitive kind shares: free variables with their bounds, the
// stress factor, parameter bindings, parameter copies and the change stamp;
// and the registry of kinds by keyword and type id.
#include "model/primitives/primitive.h"

#include <string>

#include <gtest/gtest.h>

#include "model/changestamp.h"
#include "model/persisttext.h"
#include "model/primitives/primitivetypes.h"
#include "model/primitives/worldobject.h"
#include "model/standardblocks.h"
#include "model/stateobject.h"

namespace {

// A primitive with |shapeCount| shape parameters whose outputs are its
// parameters and whose bounding box is set by the test.
class TTestPrimitive : public TPrimitive {
  public:
    // The block adds 0 to its inputs, so output i equals parameter i. Variable, input and output
    // share one index, and the names "v0", "v1" ... are the ones the record tests write in their
    // texts.
    explicit TTestPrimitive(std::uint32_t shapeCount)
        : TPrimitive("test"),
          state_(kPoseCount + shapeCount),
          block_(0.0, &state_, 0, kPoseCount + shapeCount) {
        for (std::uint32_t i = 0; i < state_.GetCount(); ++i) {
            // Binding to the own state object also leaves the variable unmarked as shared, the
            // starting point the binding tests rely on.
            BindParameter(i, i, &state_);
            state_.SetVariableName(i, TRefString(("v" + std::to_string(i)).c_str()));
        }
    }

    double GetValue(std::uint32_t i) override { return block_.GetValue(i); }
    const TSparseVector& GetGradient(std::uint32_t i) override {
        return block_.GetGradient(i);
    }
    std::uint32_t GetCount() const override { return block_.GetCount(); }
    std::unique_ptr<TPrimitive> Clone(const TRefString& /*name*/) override {
        return nullptr;
    }
    TBox3D GetBoundingBox() override { return box; }
    void Draw(TDrawHandler& /*handler*/) override {}
    TVector3D GetWorldVertex(std::uint32_t /*i*/) override { return TVector3D::Zero; }
    std::uint32_t GetFaceId(std::uint32_t face) override { return face; }
    std::uint32_t GetFaceCount() override { return 0; }
    void SetParametersFrozen(std::uint32_t, std::uint32_t, bool) override {}
    std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& /*camera*/) override {
        return nullptr;
    }
    TStateObject* GetStateObject() override { return &state_; }
    std::uint32_t GetVertexCount() override { return 0; }
    TFunctionBlock* GetFunctionBlock() override { return &block_; }

    // Opens the protected stamp to the tests, so that it can be set on either side of the current
    // one.
    void SetOwnStamp(TChangeStamp stamp) { changeStamp_ = stamp; }
    // A test that writes a record needs this, since the constructor leaves type id 0, which has no
    // keyword.
    void SetKind(std::uint32_t typeId) { SetTypeId(typeId); }

    TBox3D box;

  private:
    // Declared ahead of the block because members are built in this order and the block's
    // constructor is given the state object's address.
    TStateObject state_;
    TAddConstantBlock block_;
};

// Nine parameters, 0 .. 8: pose variable 2 and shape parameter 7 are frozen and 8 reads another
// port, which leaves the six indices expected below.
TEST(Primitive, FreeVariablesSkipFrozenAndBoundElsewhere) {
    TTestPrimitive primitive(3);
    primitive.box = TBox3D(TVector3D(1, 1, 2), TVector3D(4, 5, 2));  // size (3, 4, 0)
    primitive.GetStateObject()->SetFrozen(2, true);
    primitive.GetStateObject()->SetFrozen(7, true);
    TStateObject shared(1);
    primitive.BindParameter(8, 0, &shared);

    TVariableList list;
    list.Append(TVariableRef{nullptr, 99, 0, 0});  // entries already there stay
    ASSERT_EQ(primitive.CollectFreeVariables(list), 6u);
    ASSERT_EQ(list.GetCount(), 7u);
    const std::uint32_t expectedVariables[] = {0, 1, 3, 4, 5, 6};
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Index 0 holds the entry that was there before the call, so the appended ones start at 1.
        const TVariableRef& ref = list[k + 1];
        EXPECT_EQ(ref.port, primitive.GetStateObject());
        EXPECT_EQ(ref.variable, expectedVariables[k]);
        if (ref.variable < TPrimitive::kPoseCount) {
            EXPECT_EQ(ref.lower, -1e30);
            EXPECT_EQ(ref.upper, 1e30);
        } else {
            // The diagonal of (3, 4, 0) is 5, so the bounds are 5 / 60 and 5 * 5.
            EXPECT_DOUBLE_EQ(ref.lower, 5.0 / 60);
            EXPECT_DOUBLE_EQ(ref.upper, 25.0);
        }
    }
}

TEST(Primitive, StressFactorHalvesPerShapeParameterNearZero) {
    TTestPrimitive primitive(4);
    TStateObject* state = primitive.GetStateObject();
    state->SetValue(0, 0.0);  // pose values do not count
    // Two of these are below 0.1 in magnitude; the third lies exactly on the limit and does not
    // count, and the sign is ignored. That makes 0.5 * 0.5.
    const double shape[] = {0.05, -0.099, 0.1, 2};
    for (std::uint32_t k = 0; k < 4; ++k) state->SetValue(6 + k, shape[k]);
    EXPECT_DOUBLE_EQ(primitive.GetStressFactor(), 0.25);

    // A parameter bound elsewhere counts with the value it reads there.
    TStateObject shared(1);
    shared.SetValue(0, 0.01);
    // Parameter 9 held 2 and was not under stress. It now reads 0.01, a third halving, although
    // its own state variable still holds 2.
    primitive.BindParameter(9, 0, &shared);
    EXPECT_DOUBLE_EQ(primitive.GetStressFactor(), 0.125);
}

TEST(Primitive, BindingMarksSharedVariables) {
    TTestPrimitive primitive(1);
    TStateObject* state = primitive.GetStateObject();
    TStateObject shared(2);
    shared.SetValue(1, 4.5);
    // Variable 6 reads output 1, so the test would notice if the variable's index were used in
    // place of the output index.
    primitive.BindParameter(6, 1, &shared);
    EXPECT_TRUE(state->TestFlags(6, TStateObject::kShared));
    EXPECT_DOUBLE_EQ(primitive.GetParameterValue(6), 4.5);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    primitive.GetParameterBinding(6, output, port);
    EXPECT_EQ(port, &shared);
    EXPECT_EQ(output, 1u);

    // Going back to the own state object takes the variable's own index as output index, and
    // clears the flag.
    primitive.BindParameter(6, 6, state);
    EXPECT_FALSE(state->TestFlags(6, TStateObject::kShared));
}

TEST(Primitive, CopyTakesFlagsAndValuesButNotBindings) {
    TTestPrimitive source(2);
    TTestPrimitive destination(2);
    source.GetStateObject()->SetValue(7, 3.25);
    // The flag is set by hand and the source stays bound to itself, so only the copying of the
    // flag word is tested here.
    source.GetStateObject()->SetFlags(7, TStateObject::kFrozen | TStateObject::kShared);
    source.GetStateObject()->SetValue(1, -2);

    EXPECT_EQ(&CopyPrimitiveParameters(source, destination), &destination);
    TStateObject* copy = destination.GetStateObject();
    EXPECT_EQ(copy->GetFlags(7), TStateObject::kFrozen | TStateObject::kShared);
    EXPECT_EQ(copy->GetValue(7), 3.25);
    EXPECT_EQ(copy->GetValue(1), -2);
    std::uint32_t output = 0;
    TPort* port = nullptr;
    destination.GetParameterBinding(7, output, port);
    // The copy is flagged as shared, yet its parameter still reads its own state object: flags
    // travel, bindings do not.
    EXPECT_EQ(port, copy);
}

TEST(Primitive, ChangeStampIsNeverOlderThanTheCurrentStamp) {
    TTestPrimitive primitive(0);
    AdvanceCurrentStamp();
    const TChangeStamp current = CurrentChangeStamp();
    // One stamp below the current one and one above it cover both outcomes of the maximum.
    primitive.SetOwnStamp(current - 1);
    EXPECT_EQ(primitive.GetChangeStamp(), current);
    primitive.SetOwnStamp(current + 7);
    EXPECT_EQ(primitive.GetChangeStamp(), current + 7);
}

TEST(Primitive, BaseDefaults) {
    TTestPrimitive primitive(0);
    EXPECT_EQ(primitive.GetTypeId(), 0u);
    EXPECT_EQ(primitive.GetName(), TRefString("test"));
    EXPECT_TRUE(primitive.StartsVisibilityGroup(0));
    EXPECT_FALSE(primitive.StartsVisibilityGroup(1));
    EXPECT_TRUE(primitive.IsConsistent());
}

TEST(Primitive, RecordRoundTrip) {
    TTestPrimitive primitive(1);
    // Id 104 is the fifth keyword of the table, "cube", which the record must begin with.
    primitive.SetKind(104);
    primitive.GetStateObject()->SetValue(6, 2.5);
    primitive.GetStateObject()->SetFrozen(6, true);
    TStringStream out;
    ASSERT_TRUE(primitive.Write(out));
    const std::string text = out.GetText();
    // Searching backwards from position 0 can only match at the very start, so this tests a
    // prefix. The expected text also fixes the space after each token and the line break after
    // "{".
    ASSERT_EQ(text.rfind("cube test { \n", 0), 0u) << text;

    // The document reader takes keyword and name; the record starts at "{".
    TStringStream in(text.c_str() + text.find('{'));
    TStringStream again(text.c_str() + text.find('{'));
    TTestPrimitive named(1);
    ASSERT_TRUE(named.Read(again));
    // This name comes from the constructor: the text after "{" holds none, and a primitive that
    // has a name does not look for one.
    EXPECT_EQ(named.GetName(), TRefString("test"));
    EXPECT_EQ(named.GetStateObject()->GetValue(6), 2.5);
    // The frozen flag is part of the state record, so it survives the round trip together with the
    // value.
    EXPECT_TRUE(named.GetStateObject()->IsFrozen(6));
}

// Only a primitive that has no name yet takes one from its record.
TEST(Primitive, NamelessPrimitiveReadsItsName) {
    TStringStream in("{ fresh }");
    TTestPrimitive primitive(0);
    // The constructor always sets a name. Without clearing it, "fresh" would be taken for a
    // keyword and rejected, like "other" in RecordReading.
    primitive.SetName(TRefString());
    ASSERT_TRUE(primitive.Read(in));
    EXPECT_EQ(primitive.GetName(), TRefString("fresh"));
}

// Reads a record into a primitive without shape parameters and answers the error thrown, or 0 when
// the record is accepted. The primitive is already named "test", so the texts go straight from "{"
// to "state" or "}".
int ReadError(const char* text) {
    TStringStream in(text);
    TTestPrimitive primitive(0);
    try {
        primitive.Read(in);
    } catch (MPersistent::EError error) {
        return error;
    }
    return 0;
}

// The primitive has just the variables v0 .. v5, one per block input. A record may set some of
// them and leave out the rest, but w would be a seventh and is refused.
TEST(Primitive, RecordReading) {
    EXPECT_EQ(ReadError("{ }"), 0);
    EXPECT_EQ(ReadError("{ state { v0 { 1 } } }"), 0);
    EXPECT_EQ(ReadError("test { }"), MPersistent::kErrStructure);  // no "{"
    EXPECT_EQ(ReadError("{ other }"), MPersistent::kErrStructure);
    // The last brace closes the state record; the one that closes the primitive is absent.
    EXPECT_EQ(ReadError("{ state { v0 { 1 } }"), MPersistent::kErrStructure);
    EXPECT_EQ(ReadError("{"), MPersistent::kErrStructure);
    // A variable the primitive does not have.
    EXPECT_EQ(ReadError("{ state { v0 { 1 } w { 2 } } }"), MPersistent::kErrStructure);
}

// Serves only as a recognisable address for the registry; the tests below compare the pointer and
// never call it.
TPrimitive* ReadNothing(const TRefString& /*name*/, TStream& /*stream*/) {
    return nullptr;
}

TEST(PrimitiveTypes, KeywordsAndIdsFollowTheTable) {
    const char* const keywords[kPrimitiveTypeCount] = {"rectangle",
                                                       "verticalrectangle",
                                                       "pyramid",
                                                       "truncatedpyramid",
                                                       "cube",
                                                       "roof",
                                                       "slantedroof",
                                                       "imported",
                                                       "table",
                                                       "disk",
                                                       "sphere",
                                                       "stairs",
                                                       "translationsweep",
                                                       "cylinder",
                                                       "polygon",
                                                       "flatpolygon",
                                                       "curtain",
                                                       "arch",
                                                       "line",
                                                       "fcylinder",
                                                       "fcone"};
    // Ids count up from 100 in table order: "rectangle" is 100, "cube" 104 and "fcone", the last
    // of 21, is 120. Moving a keyword would change the ids of those after it.
    for (std::uint32_t k = 0; k < kPrimitiveTypeCount; ++k) {
        EXPECT_EQ(WritePrimitiveType(100 + k), TRefString(keywords[k]));
    }
    EXPECT_TRUE(WritePrimitiveType(0).IsEmpty());
    // 99 and 121 are the nearest ids outside the range, one on each side.
    EXPECT_TRUE(WritePrimitiveType(99).IsEmpty());
    EXPECT_TRUE(WritePrimitiveType(121).IsEmpty());
}

TEST(PrimitiveTypes, CreatorsAreFoundByExactKeyword) {
    // A null creator belongs to no kind, even if some kinds have no creator registered.
    EXPECT_EQ(GetPrimitiveTypeId(nullptr), 0u);
    // The box kind's own reader may be registered already; it comes back.
    const TPrimitiveCreator kept = FindPrimitiveCreator("cube");
    // Registering again replaces the earlier creator, which is why it was kept above.
    ASSERT_TRUE(RegisterPrimitiveCreator("cube", ReadNothing));
    EXPECT_EQ(FindPrimitiveCreator("cube"), ReadNothing);
    // Lookup minds upper and lower case and does not accept a mere beginning of a keyword.
    EXPECT_EQ(FindPrimitiveCreator("Cube"), nullptr);
    EXPECT_EQ(FindPrimitiveCreator("cub"), nullptr);
    EXPECT_EQ(GetPrimitiveTypeId(ReadNothing), 104u);
    // Only keywords of the table can be given a creator.
    EXPECT_FALSE(RegisterPrimitiveCreator("teapot", ReadNothing));
    // The registry outlives this test, so the earlier creator, or null, is put back for others
    // that use "cube". After that ReadNothing belongs to no kind and its id is 0 again.
    RegisterPrimitiveCreator("cube", kept);
    EXPECT_EQ(GetPrimitiveTypeId(ReadNothing), 0u);
    EXPECT_EQ(FindPrimitiveCreator("cube"), kept);
}

}  // namespace
