// State objects and the state vector: where a bound variable's value lives,
// stamps, unit gradients, unique names and the state record.
#include "model/stateobject.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/changestamp.h"
#include "model/persisttext.h"
#include "model/statevector.h"

namespace {

// The tests follow a variable's value between its two homes: the object's own storage while
// unbound, a TStateVector entry while bound. The object's SetValue writes both, the vector's
// SetValue only the entry, and StoreToStateObjects carries entries back except for frozen
// variables. Destroying either side, or assigning to a bound object, must cut the link between
// them. Other tests cover change stamps, flags, unique names, and the state record as text. Many
// expected numbers come from this helper, which gives variable i the value i + 0.5.
TStateObject MakeObject(const std::vector<std::string>& names) {
    TStateObject object;
    for (std::size_t i = 0; i < names.size(); ++i) {
        object.AddVariable(static_cast<double>(i) + 0.5, names[i].c_str());
    }
    return object;
}

// Reads the text into a fresh, empty object and turns the outcome into a value: the thrown code,
// or 0 when the record was accepted.
MPersistent::EError ReadError(const char* text) {
    TStateObject object;
    TStringStream stream(text);
    try {
        object.Read(stream);
    } catch (MPersistent::EError e) {
        return e;
    }
    return static_cast<MPersistent::EError>(0);
}

TEST(StateObjectTest, NewVariablesAreZeroUnboundAndUnnamed) {
    TStateObject object(3);
    EXPECT_EQ(object.GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(object.GetValue(i), 0.0);
        EXPECT_EQ(object.GetFlags(i), 0u);
        EXPECT_TRUE(object.GetOutputName(i).IsEmpty());
        EXPECT_EQ(object.GetStateVectorIndex(i), -1);
        // Compares addresses: unbound variables share one empty gradient and make none of their
        // own.
        EXPECT_EQ(&object.GetGradient(i), &TSparseVector::SharedEmpty());
    }
    EXPECT_EQ(object.GetStateVector(), nullptr);
    EXPECT_TRUE(object.GetName().IsEmpty());
}

TEST(StateObjectTest, SetValueMakesEveryEarlierCacheStale) {
    TStateObject object(1);
    // Stands for a cache filled at this moment; it stays valid until the current stamp moves past
    // it.
    TChangeStamp cache = TakeChangeStamp();
    EXPECT_TRUE(IsCacheValid(cache));
    object.AddVariable(1.0, "x");  // adding is no change of a value
    EXPECT_TRUE(IsCacheValid(cache));
    object.SetFlagBits(0, TStateObject::kShared, true);  // neither are flags
    EXPECT_TRUE(IsCacheValid(cache));
    object.SetValue(1, 4.0);
    EXPECT_FALSE(IsCacheValid(cache));
    // SetValue brought the current stamp up to the last one handed out, so a cache filled next
    // would again count as fresh.
    EXPECT_EQ(CurrentChangeStamp() + 1, PeekNextChangeStamp());
    EXPECT_EQ(object.GetValue(1), 4.0);
}

TEST(StateObjectTest, FlagWordOperations) {
    TStateObject object(2);
    object.SetFlags(0, TStateObject::kFrozen | TStateObject::kAutoFrozen);
    EXPECT_TRUE(object.IsFrozen(0));
    // One bit of the mask is enough: kShared is clear, but kAutoFrozen is set.
    EXPECT_TRUE(object.TestFlags(0, TStateObject::kShared | TStateObject::kAutoFrozen));
    object.SetFrozen(0, false);
    // Clearing kFrozen takes the word from 9 to 8; the solver's own bit survives.
    EXPECT_EQ(object.GetFlags(0), TStateObject::kAutoFrozen);
    object.SetAllFrozen(true);
    EXPECT_EQ(object.GetFlags(0), 9u);
    EXPECT_EQ(object.GetFlags(1), 1u);
    // The mask is 3 and the word 1. Clearing kShared, which was not set, does no harm.
    object.SetFlagBits(1, TStateObject::kShared | TStateObject::kFrozen, false);
    EXPECT_EQ(object.GetFlags(1), 0u);
}

TEST(StateVectorTest, BoundValueLivesInTheVectorUntilStoredBack) {
    TStateObject other(3), owner(2);
    owner.SetValue(1, 2.0);
    auto vector = std::make_unique<TStateVector>();
    EXPECT_EQ(TStateVector::Current(), vector.get());
    // Three foreign entries come first, so the owner's variable 1 lands in entry 3 and the two
    // indices cannot be confused unnoticed.
    for (std::uint32_t i = 0; i < 3; ++i) vector->AddVariable(other, i);
    vector->AddVariable(owner, 1);
    EXPECT_EQ(owner.GetStateVectorIndex(1), 3);
    EXPECT_EQ(owner.GetStateVector(), vector.get());
    EXPECT_EQ(vector->GetValue(3), 2.0);
    EXPECT_EQ(TStateVector::CurrentStateVectorCount(), 4u);

    TChangeStamp cache = TakeChangeStamp();
    // Changes the entry alone. The owner reports 7 at once because it reads through the vector,
    // while its own storage still holds 2.
    vector->SetValue(3, 7.0);
    EXPECT_FALSE(IsCacheValid(cache));
    EXPECT_EQ(owner.GetValue(1), 7.0);
    vector->StoreToStateObjects();
    EXPECT_EQ(owner.GetValue(1), 7.0);

    // From here the two homes part: the entry goes to 9, then SetAndFreeze puts 5 in both, then
    // the entry alone goes to 6.
    vector->SetValue(3, 9.0);
    owner.SetAndFreeze(1, 5.0);  // writes the entry too
    EXPECT_EQ(vector->GetValue(3), 5.0);
    vector->SetValue(3, 6.0);
    vector->StoreToStateObjects();  // frozen: left alone
    owner.SetFrozen(1, false);
    EXPECT_EQ(owner.GetValue(1), 6.0);  // still read from the vector
    // The vector's destructor unbinds the variable, so reads fall back to the own value, which is
    // still the 5 from SetAndFreeze.
    vector.reset();
    EXPECT_EQ(owner.GetStateVectorIndex(1), -1);
    EXPECT_EQ(owner.GetValue(1), 5.0);  // the value never stored back is lost
}

TEST(StateVectorTest, DestructionUnbindsAndClearsTheCurrentVector) {
    TStateObject owner(2);
    owner.SetValue(0, 1.5);
    {
        TStateVector vector;
        vector.AddVariable(owner, 0);
        // Never stored back, so the 3.0 vanishes with the vector and the owner returns to 1.5
        // after the scope.
        vector.SetValue(0, 3.0);
        EXPECT_EQ(owner.GetValue(0), 3.0);
        EXPECT_EQ(owner.GetGradient(0).GetCount(), 1u);
    }
    EXPECT_EQ(TStateVector::Current(), nullptr);
    EXPECT_EQ(TStateVector::CurrentStateVectorCount(), 0u);
    EXPECT_EQ(owner.GetStateVector(), nullptr);
    EXPECT_EQ(owner.GetValue(0), 1.5);
    EXPECT_EQ(&owner.GetGradient(0), &TSparseVector::SharedEmpty());
}

TEST(StateVectorTest, AnOlderVectorGoingAwayLeavesTheNewerCurrent) {
    auto older = std::make_unique<TStateVector>();
    TStateVector newer;
    // Constructing the second vector made it current. The destructor of the first may clear the
    // current pointer only if it still points to itself.
    older.reset();
    EXPECT_EQ(TStateVector::Current(), &newer);
}

TEST(StateVectorTest, UnitGradientKeepsTheDimensionItWasMadeWith) {
    TStateObject owner(4);
    TStateVector vector;
    vector.AddVariable(owner, 0);
    vector.AddVariable(owner, 2);
    // The gradient is made on this first request, when the vector has two entries, and is then
    // kept.
    const TSparseVector& g = owner.GetGradient(2);
    EXPECT_EQ(g.GetDeclaredDim(), 2u);
    ASSERT_EQ(g.GetCount(), 1u);
    // Variable 2 was bound second, so its unit element sits at entry index 1.
    EXPECT_EQ(g.GetEntry(0).index, 1u);
    EXPECT_EQ(g.GetEntry(0).value, 1.0);
    vector.AddVariable(owner, 3);
    // Growing the vector neither moves nor remakes a gradient already handed out, so the reference
    // stays usable, though with its old dimension 2. Code that needs the full dimension must bind
    // all variables before asking.
    EXPECT_EQ(&vector.GetGradient(1), &g);
    EXPECT_EQ(g.GetDeclaredDim(), 2u);
    EXPECT_EQ(vector.GetGradient(2).GetDeclaredDim(), 3u);
    EXPECT_EQ(vector.GetName(), TRefString("statevector"));
}

TEST(StateVectorTest, ObjectDestroyedWhileBoundIsForgotten) {
    TStateVector vector;
    {
        TStateObject owner = MakeObject({"a", "b"});
        // The owner dies before the vector here; its destructor has to tell the vector, or the
        // entry would keep a dangling pointer.
        vector.AddVariable(owner, 1);
        EXPECT_EQ(vector.GetOutputName(0), TRefString("b"));
    }
    EXPECT_EQ(vector.GetOwner(0), nullptr);
    // The entry itself remains, so later entries keep their indices; only its owner and name are
    // gone.
    EXPECT_EQ(vector.GetOutputName(0), TRefString("unnamed"));
    vector.StoreToStateObjects();  // nothing to store into
}

TEST(StateObjectTest, CopiesAreUnbound) {
    TStateObject source = MakeObject({"x", "y"});
    source.SetName("global");
    source.SetFrozen(1, true);
    TStateVector vector;
    vector.AddVariable(source, 0);
    // Makes the entry, 8, differ from the source's own 0.5, to show which of the two a copy takes.
    vector.SetValue(0, 8.0);
    TStateObject copy(source);
    EXPECT_EQ(copy.GetStateVector(), nullptr);
    EXPECT_EQ(copy.GetStateVectorIndex(0), -1);
    EXPECT_EQ(copy.GetValue(0), 0.5);  // the own value, not the entry
    EXPECT_EQ(copy.GetName(), TRefString("global"));
    EXPECT_TRUE(copy.IsFrozen(1));
    TStateObject assigned = MakeObject({"p", "q"});
    // The target is bound before the assignment, which must release this entry as well as copy the
    // variables. Both objects have two variables, as assignment requires.
    vector.AddVariable(assigned, 1);
    assigned = source;
    EXPECT_EQ(assigned.GetOutputName(1), TRefString("y"));
    EXPECT_EQ(assigned.GetStateVector(), nullptr);
    EXPECT_EQ(vector.GetOwner(1), nullptr);
    // Returns before anything is released or copied.
    assigned = assigned;
    EXPECT_EQ(assigned.GetCount(), 2u);
}

// One row of the name table: the variables present, the base name asked for, and the name that
// must come back.
struct UniqueNameCase {
    const char* name;
    std::vector<std::string> variables;
    const char* request;
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const UniqueNameCase& c, std::ostream* os) {
    *os << c.name;
}

class UniqueNameTest : public ::testing::TestWithParam<UniqueNameCase> {};

TEST_P(UniqueNameTest, MakesTheExpectedName) {
    TStateObject object = MakeObject(GetParam().variables);
    EXPECT_EQ(object.MakeUniqueVariableName(GetParam().request),
              TRefString(GetParam().expected));
}

// For "shared5" the stem is "shared" and the suffixes count as 0, 2 and 0, giving 3; the 5 of the
// request plays no part. Suffix "007" counts as 7, below 10, hence 11. The 23 nines exceed a
// 64-bit integer and test the carry through a digit string. "5" leaves an empty stem, with which
// each name begins, so 12 leads to 13. The closing lambda supplies the test names, which
// GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueNameTest,
    ::testing::Values(
        UniqueNameCase{"NoVariables", {}, "t", "t"},
        UniqueNameCase{"StemTaken", {"t"}, "t", "t1"},
        UniqueNameCase{"LargestPlusOne", {"t", "t7"}, "t", "t8"},
        UniqueNameCase{"OnlyOtherSuffix", {"tx"}, "t", "t1"},
        UniqueNameCase{"OtherSuffixNotCounted",
                       {"shared", "shared2", "sharedX"},
                       "shared5",
                       "shared3"},
        UniqueNameCase{"OtherSuffixFirst", {"sharedX", "shared4"}, "shared", "shared5"},
        UniqueNameCase{"DigitsStripped", {"width"}, "width12", "width1"},
        UniqueNameCase{"StemFree", {"height", "h2o"}, "width3", "width"},
        UniqueNameCase{"LongSuffixCountsExactly",
                       {"t99999999999999999999999", "t123"},
                       "t",
                       "t100000000000000000000000"},
        UniqueNameCase{"LeadingZeros", {"t007", "t10"}, "t", "t11"},
        UniqueNameCase{"AllDigitsRequest", {"12", "x"}, "5", "13"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(StateObjectTest, WritesTheStateRecordWithUserFreezesOnly) {
    TStateObject object = MakeObject({"width", "My Var", "auto"});
    object.SetFlags(0, TStateObject::kFrozen);
    // Frozen, but by the solver set-up: the record must leave out the marker for this variable.
    object.SetFlags(2, TStateObject::kFrozen | TStateObject::kAutoFrozen);
    object.SetValue(1, 0.123456789);
    TStringStream stream;
    object.Write(stream);
    // Values are rounded to five decimals, 0.123456789 becoming 0.12346, and a name with a space
    // is put in quotes so that it reads back as one token.
    EXPECT_STREQ(stream.GetText(),
                 "state { \n"
                 "width { 0.50000 f } \n"
                 "\"My Var\" { 0.12346 } \n"
                 "auto { 2.50000 } \n"
                 "} \n");
}

TEST(StateObjectTest, ReadSetsKnownAppendsNewAndNeverUnfreezes) {
    TStateObject object = MakeObject({"a", "b"});
    object.SetFrozen(0, true);
    // Reading sets known variables through SetValue, so this stamp must be stale afterwards;
    // appending alone would not move it.
    TChangeStamp cache = TakeChangeStamp();
    TStringStream stream("{ a { 1234.56789 } \"new one\" { -2 f } b { 3 f } }");
    EXPECT_TRUE(object.Read(stream));
    EXPECT_FALSE(IsCacheValid(cache));
    ASSERT_EQ(object.GetCount(), 3u);
    // The number passes through a float on reading. Near 1234 floats are about 0.00012 apart, and
    // this is the one nearest to 1234.56789.
    EXPECT_EQ(object.GetValue(0), 1234.56787109375);
    // The record gives no "f" for this variable; a missing marker does not unfreeze.
    EXPECT_TRUE(object.IsFrozen(0));
    EXPECT_EQ(object.GetValue(1), 3.0);
    EXPECT_TRUE(object.IsFrozen(1));
    EXPECT_EQ(object.GetOutputName(2), TRefString("new one"));
    EXPECT_EQ(object.GetValue(2), -2.0);
    EXPECT_EQ(object.GetFlags(2), TStateObject::kFrozen);
}

// Objects of a few variables and of many (which the reader looks up
// through an index of their names) read a record alike: a name sets the
// first variable of that name, a new name is added once and found again.
TEST(StateObjectTest, ReadFindsTheFirstNamesakeInSmallAndLargeObjects) {
    // The reader scans up to 32 names and uses its hash index beyond that, so 5 and 201 names take
    // the two different paths.
    for (const std::size_t count : {std::size_t{4}, std::size_t{200}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) names.push_back("v" + std::to_string(i));
        names.push_back("v3");  // a namesake behind the first "v3"
        TStateObject object = MakeObject(names);
        const std::uint32_t n = static_cast<std::uint32_t>(count);
        const std::string last = "v" + std::to_string(n - 2);
        // The second "w" must find the variable that the first one appended, so names added during
        // the read have to become visible to the lookup.
        const std::string record = "{ v3 { 7 } w { 1 } " + last + " { 5 f } w { 2 } }";
        TStringStream stream(record.c_str());
        EXPECT_TRUE(object.Read(stream));
        // The n numbered names, the namesake at index n, and a single "w" at n + 1.
        ASSERT_EQ(object.GetCount(), n + 2);
        EXPECT_EQ(object.GetValue(3), 7.0);
        EXPECT_EQ(object.GetValue(n), n + 0.5);  // the namesake is untouched
        EXPECT_EQ(object.GetValue(n - 2), 5.0);
        EXPECT_TRUE(object.IsFrozen(n - 2));
        EXPECT_EQ(object.GetOutputName(n + 1), TRefString("w"));
        EXPECT_EQ(object.GetValue(n + 1), 2.0);
    }
}

TEST(StateObjectTest, WrittenRecordReadsBack) {
    TStateObject source = MakeObject({"alpha", "x 0", "z"});
    source.SetFrozen(1, true);
    // Five decimals and a float both hold this value exactly, as they do 0.5 and 1.5, so the round
    // trip can be compared without a tolerance.
    source.SetValue(2, -999999.25);
    TStringStream out;
    source.Write(out);
    // Takes over the buffer, which lives to the end of the test and so outlasts the stream reading
    // it.
    std::unique_ptr<char[]> text = out.DetachText();
    TStringStream in(text.get());
    // Write puts out the keyword but Read starts behind it, so the caller has to consume it first.
    EXPECT_EQ(PersistReadKeyword(in), kPersistState);
    TStateObject copy;
    copy.Read(in);
    ASSERT_EQ(copy.GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.GetOutputName(i), source.GetOutputName(i));
        EXPECT_EQ(copy.GetValue(i), source.GetValue(i));
        EXPECT_EQ(copy.GetFlags(i), source.GetFlags(i));
    }
    // White space may remain after the last brace; then the stream is not at its end, but no
    // further keyword follows.
    EXPECT_TRUE(in.AtEnd() || PersistReadKeyword(in) == kPersistNoKeyword);
}

TEST(StateObjectTest, MalformedRecordsThrowTheirCodes) {
    EXPECT_EQ(ReadError("a { 1 } }"), MPersistent::kErrStructure);  // no "{"
    EXPECT_EQ(ReadError("{ a 1 } }"), MPersistent::kErrStructure);
    EXPECT_EQ(ReadError("{ a { 1 g } }"), MPersistent::kErrStructure);
    EXPECT_EQ(ReadError("{ a { 1 f x }"), MPersistent::kErrStructure);
    EXPECT_EQ(ReadError("{ a { 1 }"), MPersistent::kErrStructure);  // truncated
    // Text that is no number and a number out of range have separate codes: 2e6 is well formed but
    // too large.
    EXPECT_EQ(ReadError("{ a { one } }"), MPersistent::kErrBadReal);
    EXPECT_EQ(ReadError("{ a { 2e6 } }"), MPersistent::kErrRealRange);
    // The name buffer has 32 characters including the terminator, so 32 letters are one too many
    // and the 31 below just fit.
    std::string longName = "{ " + std::string(32, 'n') + " { 1 } }";
    EXPECT_EQ(ReadError(longName.c_str()), MPersistent::kErrTokenTooLong);
    std::string longest = "{ " + std::string(31, 'n') + " { 1 } }";
    EXPECT_EQ(ReadError(longest.c_str()), static_cast<MPersistent::EError>(0));
}

}  // namespace
