// Sparse vector algebra against a dense reference on seeded random vectors,
// plus the storage rule and the edge cases of the merge walks.
#include "model/sparsevector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace {

// Builds sparse vectors from fixed seeds or by hand, runs an operation on them and compares the
// outcome with the same arithmetic done element by element on plain arrays. The random tests
// expand their operands to dense form before an in-place call, because that call overwrites its
// left side. Results are judged twice: the entry list itself for order and stored zeros, which a
// dense copy would hide, and then the expanded values. Hand-built vectors cover what random data
// rarely hits: exact cancellation, aliasing, capacity steps and summation order. A test that draws
// random values seeds its own generator, so tests can run alone or in any order.
constexpr std::uint32_t kDim = 40;

std::vector<double> Dense(const TSparseVector& v, std::uint32_t dim = kDim) {
    std::vector<double> d(dim, 0.0);
    // The bounds-checked access makes an entry at or beyond the requested dimension throw instead
    // of writing past the array. Two entries with one index would silently leave the later value,
    // so a dense copy alone cannot prove the entry list correct.
    for (const TSparseEntry& e : v) d.at(e.index) = e.value;
    return d;
}

// Entries strictly increasing, no stored exact zero.
void ExpectWellFormed(const TSparseVector& v) {
    for (std::uint32_t i = 0; i < v.GetCount(); ++i) {
        EXPECT_NE(v.GetEntry(i).value, 0.0) << "entry " << i;
        if (i > 0) {
            EXPECT_LT(v.GetEntry(i - 1).index, v.GetEntry(i).index) << "entry " << i;
        }
    }
}

TSparseVector RandomVector(std::mt19937& rng, double density) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // The trials' densities run past 1 (and their complements below 0); a
    // probability outside [0, 1] is out of the distribution's domain, and
    // clamped it draws the same vectors (every or no entry present).
    std::bernoulli_distribution present(std::clamp(density, 0.0, 1.0));
    TSparseVector v(kDim);
    // Walking the indices upwards meets the ordering rule of Append. A value is drawn only for an
    // index that is present, so changing the density also shifts the random sequence that later
    // vectors of the same test receive.
    for (std::uint32_t i = 0; i < kDim; ++i) {
        if (present(rng)) v.Append(value(rng), i);
    }
    return v;
}

void ExpectDenseEq(const std::vector<double>& expected, const TSparseVector& actual) {
    // The entry list is checked before it is expanded, since a misplaced, repeated or zero-valued
    // entry could still expand to the right numbers.
    ExpectWellFormed(actual);
    std::vector<double> d = Dense(actual, static_cast<std::uint32_t>(expected.size()));
    testutil::ExpectArraysClose(expected.size(), d.data(), expected.data(),
                                testutil::kRounding);
}

// One operation in two forms: apply leaves its result in the first vector, while reference
// computes a single element from the two old elements. Elements absent from a vector reach
// reference as 0.0.
struct BinaryCase {
    std::string name;
    std::function<void(TSparseVector&, const TSparseVector&)> apply;
    std::function<double(double, double)> reference;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

class SparseBinaryTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(SparseBinaryTest, AgreesWithDenseReference) {
    std::mt19937 rng(20261216);
    for (int trial = 0; trial < 50; ++trial) {
        // The density of x climbs from 0.1 to 1.08 while that of y falls from 0.9 to -0.08. Early
        // trials therefore merge a thin x with a nearly full y, the middle ones are balanced, and
        // trials 46 to 49 combine a full x with an empty y.
        double density = 0.1 + 0.02 * trial;
        TSparseVector x = RandomVector(rng, density);
        TSparseVector y = RandomVector(rng, 1.0 - density);
        // These copies must be taken before apply runs, because x is both operand and result.
        std::vector<double> dx = Dense(x), dy = Dense(y), expected(kDim);
        for (std::uint32_t i = 0; i < kDim; ++i)
            expected[i] = GetParam().reference(dx[i], dy[i]);
        GetParam().apply(x, y);
        ExpectDenseEq(expected, x);
        EXPECT_EQ(x.GetDeclaredDim(), kDim);
    }
}

// The last argument turns the case name into the test name, so a new case needs a unique name made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Operations, SparseBinaryTest,
    ::testing::Values(
        BinaryCase{"PlusAssign", [](TSparseVector& x, const TSparseVector& y) { x += y; },
                   [](double a, double b) { return a + b; }},
        BinaryCase{"MinusAssign",
                   [](TSparseVector& x, const TSparseVector& y) { x -= y; },
                   [](double a, double b) { return a - b; }},
        BinaryCase{"Blend",
                   [](TSparseVector& x, const TSparseVector& y) { x.Blend(0.3, y); },
                   [](double a, double b) { return 0.3 * a + 0.7 * b; }},
        BinaryCase{"AddScaled",
                   [](TSparseVector& x, const TSparseVector& y) { x.AddScaled(-2.5, y); },
                   [](double a, double b) { return a - 2.5 * b; }},
        BinaryCase{"CombineIntoOther",
                   [](TSparseVector& x, const TSparseVector& y) {
                       // The entry 9.0 at index 0 is stale content that Combine has to discard. If
                       // it survived, element 0 would be wrong or index 0 would be stored twice.
                       // The final assignment brings the result back into x, where the test looks
                       // for it.
                       TSparseVector r(kDim);
                       r.Append(9.0, 0);  // cleared first
                       TSparseVector::Combine(1.5, x, 0.25, y, r);
                       x = r;
                   },
                   [](double a, double b) { return 1.5 * a + 0.25 * b; }}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(SparseVectorTest, CancellingValuesStoreNothing) {
    TSparseVector x(5), y(5), r(5);
    x.Append(1.0, 1);
    x.Append(2.0, 3);
    y.Append(-1.0, 1);
    y.Append(1.0, 4);
    // Index 1 appears in both operands and sums to 1 - 1 = 0, so it is dropped. Index 3 comes from
    // x alone and index 4 from y alone, which leaves two entries and also exercises the tail of
    // the merge after x has run out.
    TSparseVector::Combine(1.0, x, 1.0, y, r);
    ASSERT_EQ(r.GetCount(), 2u);
    EXPECT_EQ(r.GetEntry(0).index, 3u);
    EXPECT_EQ(r.GetEntry(1).index, 4u);

    TSparseVector e1, e2;
    // The result still holds two entries from the call above, so two empty operands must actively
    // empty it. Its declared dimension stays 5 although both operands declare 0.
    TSparseVector::Combine(1.0, e1, 1.0, e2, r);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.GetDeclaredDim(), 5u);
}

TEST(SparseVectorTest, ScaleByZeroFreesAndByTwoKeepsEveryIndex) {
    std::mt19937 rng(7);
    TSparseVector x = RandomVector(rng, 0.5);
    std::vector<double> expected = Dense(x);
    for (double& v : expected) v *= 2.0;
    x.Scale(2.0);
    ExpectDenseEq(expected, x);
    // Zero takes the clearing path rather than storing zeros, so the capacity drops to 0 along
    // with the count. The Append that follows shows that a vector whose storage was freed can be
    // filled again.
    x.Scale(0.0);
    EXPECT_EQ(x.GetCount(), 0u);
    EXPECT_EQ(x.GetCapacity(), 0u);
    x.Append(1.0, 2);
    x.Scale(std::nan(""));
    EXPECT_TRUE(x.IsEmpty());
}

TEST(SparseVectorTest, SelfAdditionDoublesAndSelfSubtractionEmpties) {
    std::mt19937 rng(8);
    TSparseVector x = RandomVector(rng, 0.5);
    std::vector<double> expected = Dense(x);
    for (double& v : expected) v *= 2.0;
    // The right operand is the vector being rewritten, so the operator must not destroy entries it
    // has yet to read. The subtraction below has the same overlap, and there v - v is exactly 0
    // for every finite v, so no entry may remain.
    x += x;
    ExpectDenseEq(expected, x);
    x -= x;
    EXPECT_TRUE(x.IsEmpty());
}

TEST(SparseVectorTest, AssignmentKeepsTargetDeclaredDimension) {
    TSparseVector source(5), target(9);
    source.Append(3.0, 4);
    // Assignment carries the entries over but leaves 9 as the target's declared dimension, whereas
    // the copy constructor below takes over 5. The two vectors still compare equal because
    // equality ignores the declared dimension.
    target = source;
    EXPECT_EQ(target.GetDeclaredDim(), 9u);
    EXPECT_EQ(target, source);
    TSparseVector copy(source);
    EXPECT_EQ(copy.GetDeclaredDim(), 5u);
}

TEST(SparseVectorTest, StorageGrowsInStepsOfEightAndOnlyClearGivesItBack) {
    TSparseVector v(100);
    // Counts round up to the next multiple of 8: 9 needs 16 and 17 needs 24. Going back to 3 keeps
    // the 24, and the copy made afterwards inherits that capacity although it has only 3 entries
    // in use.
    v.SetEntryCount(9);
    EXPECT_EQ(v.GetCapacity(), 16u);
    v.SetEntryCount(17);
    EXPECT_EQ(v.GetCapacity(), 24u);
    v.SetEntryCount(3);
    EXPECT_EQ(v.GetCapacity(), 24u);
    TSparseVector copy(v);
    EXPECT_EQ(copy.GetCapacity(), 24u);
    TSparseVector assigned(1);
    assigned.Append(1.0, 0);
    assigned = v;  // capacities differ: reallocated to the source's
    EXPECT_EQ(assigned.GetCapacity(), 24u);
    v.SetEntryCount(0);
    EXPECT_EQ(v.GetCapacity(), 0u);
    TSparseVector empty;
    // The source has no storage, so taking over its capacity means giving up the 24 entries held
    // until now.
    assigned = empty;
    EXPECT_EQ(assigned.GetCapacity(), 0u);
}

TEST(SparseVectorTest, DotAndNormsAgreeWithDenseReference) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 30; ++trial) {
        TSparseVector x = RandomVector(rng, 0.4), y = RandomVector(rng, 0.6);
        std::vector<double> dx = Dense(x), dy = Dense(y);
        double dot = 0.0, sq = 0.0;
        for (std::uint32_t i = 0; i < kDim; ++i) {
            dot += dx[i] * dy[i];
            sq += dx[i] * dx[i];
        }
        // The densities 0.4 and 0.6 make the index sets overlap only in part, so the product has
        // to skip unmatched indices on both sides. A tolerance is needed because the dense loop
        // and the sparse walk may round differently.
        EXPECT_NEAR(x.Dot(y), dot, testutil::kRounding);
        EXPECT_NEAR(x.SquaredNorm(), sq, testutil::kRounding);
        EXPECT_NEAR(x.Norm(), std::sqrt(sq), testutil::kRounding);
        // The accumulator starts at 1.0 rather than 0.0 to tell adding from overwriting: where x
        // stores nothing the 1.0 must survive, and elsewhere 1 - 3x is expected.
        std::vector<double> acc(kDim, 1.0), expected(kDim);
        for (std::uint32_t i = 0; i < kDim; ++i) expected[i] = 1.0 - 3.0 * dx[i];
        x.AddScaledTo(acc.data(), -3.0);
        testutil::ExpectArraysClose(kDim, acc.data(), expected.data(),
                                    testutil::kRounding);
    }
    TSparseVector empty;
    EXPECT_EQ(empty.Dot(RandomVector(rng, 1.0)), 0.0);
}

TEST(SparseVectorTest, EqualityNeedsSameIndicesAndValues) {
    TSparseVector a(4), b(4);
    a.Append(1.0, 1);
    b.Append(1.0, 2);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    TSparseVector c(7);
    c.Append(1.0, 1);
    EXPECT_TRUE(a == c);  // declared dimensions are not compared
    // The factor is a few units in the last place above 1, enough to make the stored value a
    // different double. This pins equality to exact comparison without a tolerance.
    c.Scale(1.0 + 1e-15);
    EXPECT_TRUE(a != c);
}

TEST(SparseVectorTest, ElementLookupReadsStoredValuesAndZeroElsewhere) {
    TSparseVector v(10);
    v.Append(2.5, 1);
    v.Append(-4.0, 6);
    v.Append(0.5, 7);
    // The zeros cover the three ways to miss: before the first entry (0), in the gap between
    // entries (2 to 5) and after the last one (8 and 9). The vector without entries below is the
    // remaining case.
    const double want[10] = {0, 2.5, 0, 0, 0, 0, -4.0, 0.5, 0, 0};
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(v.GetElement(i), want[i]) << i;
    EXPECT_EQ(TSparseVector(3).GetElement(0), 0.0);
}

// Linear combinations of |k| random vectors with random coefficients, a few
// of them exactly 0 and a few vectors empty.
class LinearCombinationTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LinearCombinationTest, AgreesWithDenseReference) {
    const std::uint32_t k = GetParam();
    std::mt19937 rng(1000 + k);
    std::uniform_real_distribution<double> coefficient(-2.0, 2.0);
    std::vector<TSparseVector> vectors;
    std::vector<double> coefficients;
    for (std::uint32_t j = 0; j < k; ++j) {
        // Vectors 3, 10, 17 and so on are empty, and coefficients 2, 7, 12, 17 and so on are zero.
        // For 150 terms that removes 21 + 30 - 4 = 47, the 4 being terms with both, so up to 103
        // terms still take part.
        vectors.push_back(j % 7 == 3 ? TSparseVector(kDim) : RandomVector(rng, 0.2));
        coefficients.push_back(j % 5 == 2 ? 0.0 : coefficient(rng));
    }
    std::vector<const TSparseVector*> pointers;
    // The addresses are collected only once the container is complete, since a later push_back
    // could move the vectors and leave the pointers dangling.
    for (const TSparseVector& v : vectors) pointers.push_back(&v);
    std::vector<double> expected(kDim, 0.0);
    for (std::uint32_t j = 0; j < k; ++j) {
        std::vector<double> d = Dense(vectors[j]);
        for (std::uint32_t i = 0; i < kDim; ++i) expected[i] += coefficients[j] * d[i];
    }
    // The dimension 123 differs from that of the terms, so the check below would notice if the
    // call copied a term's dimension. The leftover entry at index 0 matters most for zero terms,
    // where nothing else would replace it.
    TSparseVector result(123);
    result.Append(5.0, 0);  // emptied first
    TSparseVector::LinearCombination(coefficients.data(), pointers.data(), k, result);
    EXPECT_EQ(result.GetDeclaredDim(), 123u);
    std::vector<double> actual = Dense(result);
    ExpectWellFormed(result);
    // Every term counts, 150 of them included.
    testutil::ExpectArraysClose(kDim, actual.data(), expected.data(), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(TermCounts, LinearCombinationTest,
                         ::testing::Values(0u, 1u, 2u, 3u, 5u, 99u, 100u, 150u));

TEST(SparseVectorTest, LinearCombinationSumsEachIndexInTermOrder) {
    // Twenty terms, three of them on index 4, where only the given order
    // cancels exactly: (1e16 + 1) rounds back to 1e16, so 1e16 + 1 - 1e16
    // is 0. With |fillers| more terms elsewhere the merge scans more terms;
    // with |each| entries in each of them, more entries than it sorts, it
    // takes its heap.
    for (const auto& [fillers, each] :
         {std::pair<std::uint32_t, std::uint32_t>{0, 1}, {10, 1}, {16, 3}}) {
        std::vector<TSparseVector> vectors(20, TSparseVector(kDim));
        std::vector<double> coefficients(20, 0.0);
        // Index 4 receives 1e16, then 1, then -1e16. Summed as 1e16, -1e16, 1 it would give 1 and
        // an additional entry, so the missing entry shows that the order was kept. The second
        // entry of these vectors goes to index 13, 19 or 27 and proves that each term was read.
        coefficients[3] = 1e16;
        coefficients[9] = 1.0;
        coefficients[17] = -1e16;
        for (std::uint32_t j : {3u, 9u, 17u}) {
            vectors[j].Append(1.0, 4);
            vectors[j].Append(1.0, 10 + j);
        }
        for (std::uint32_t f = 0; f < fillers; ++f) {
            // Maps the filler number to a vector other than 3, 9 and 17: 0 to 2 stay, 3 to 7
            // become 4 to 8, 8 to 14 become 10 to 16, and 15 becomes 18. The filler indices start
            // at 28, so they sort behind 27 and never collide.
            const std::uint32_t j = f < 3 ? f : f + 1 + (f >= 8) + (f >= 15);
            coefficients[j] = 2.0;
            for (std::uint32_t e = 0; e < each; ++e)
                vectors[j].Append(0.5, 28 + j + 100 * e);
        }
        std::vector<const TSparseVector*> pointers;
        for (const TSparseVector& v : vectors) pointers.push_back(&v);
        TSparseVector result(kDim);
        TSparseVector::LinearCombination(coefficients.data(), pointers.data(), 20,
                                         result);
        EXPECT_EQ(result.GetElement(4), 0.0) << fillers;
        // Three entries remain from the special terms, and each filler entry adds one of value 2.0
        // x 0.5 = 1.0. The three rounds therefore give 3, 13 and 51 entries.
        ASSERT_EQ(result.GetCount(), 3u + fillers * each);
        EXPECT_EQ(result.GetEntry(0).index, 13u);
        EXPECT_EQ(result.GetEntry(1).value, 1.0);
        EXPECT_EQ(result.GetEntry(2).value, -1e16);
        for (std::uint32_t k = 3; k < result.GetCount(); ++k) {
            EXPECT_EQ(result.GetEntry(k).value, 1.0);
        }
        // Refilled, the result keeps its storage.
        const TSparseEntry* storage = result.begin();
        TSparseVector::LinearCombination(coefficients.data(), pointers.data(), 20,
                                         result);
        EXPECT_EQ(result.begin(), storage);
    }
}

TEST(SparseVectorTest, LinearCombinationSkipsZeroCoefficientsAndEmptyVectors) {
    TSparseVector a(4), b(4), empty(4);
    a.Append(2.0, 1);
    b.Append(3.0, 2);
    const TSparseVector* vectors[] = {&a, &b, &empty};
    TSparseVector result(4);

    const double allZero[] = {0.0, 0.0, 0.0};
    TSparseVector::LinearCombination(allZero, vectors, 3, result);
    EXPECT_TRUE(result.IsEmpty());

    const double onlyEmptyNonzero[] = {0.0, 0.0, 5.0};
    // The only nonzero coefficient belongs to the empty vector, so no term is left, just as when
    // every coefficient is zero.
    TSparseVector::LinearCombination(onlyEmptyNonzero, vectors, 3, result);
    EXPECT_TRUE(result.IsEmpty());

    // Only the first term counts and gives 0.5 x 2.0 = 1.0 at index 1. The second is dropped for
    // its coefficient, the third for its empty vector.
    const double one[] = {0.5, 0.0, 7.0};
    TSparseVector::LinearCombination(one, vectors, 3, result);
    ASSERT_EQ(result.GetCount(), 1u);
    EXPECT_EQ(result.GetEntry(0).index, 1u);
    EXPECT_EQ(result.GetEntry(0).value, 1.0);
}

// Terms of one entry each (the chaining of state variables): in index
// order, out of it, twice on one index, and with a product that underflows.
TEST(SparseVectorTest, LinearCombinationOfSingleEntryTermsSortsAndSums) {
    struct sCase {
        const char* name;
        std::vector<std::pair<std::uint32_t, double>> terms;  // index, value
        std::vector<std::pair<std::uint32_t, double>> expected;
    };
    const sCase cases[] = {
        {"ascending", {{1, 2.0}, {4, -3.0}, {7, 0.5}}, {{1, 2.0}, {4, -3.0}, {7, 0.5}}},
        {"descending", {{7, 0.5}, {4, -3.0}, {1, 2.0}}, {{1, 2.0}, {4, -3.0}, {7, 0.5}}},
        {"one index twice", {{2, 1.0}, {5, 4.0}, {5, -1.5}}, {{2, 1.0}, {5, 2.5}}},
        {"cancelling", {{2, 1.0}, {2, -1.0}, {6, 3.0}}, {{6, 3.0}}},
        {"underflow", {{0, 1e-300}, {3, 1.0}}, {{3, 1.0}}},
    };
    for (const sCase& c : cases) {
        std::vector<TSparseVector> vectors;
        std::vector<double> coefficients;
        for (const auto& [index, value] : c.terms) {
            vectors.emplace_back(kDim);
            vectors.back().Append(value, index);
            // Index 0 occurs only in the underflow case, where 1e-300 x 1e-300 is too small for a
            // double and becomes 0. The term passes the test for a zero coefficient, so its
            // product has to be dropped later. Other terms keep their value through the factor
            // 1.0, which allows exact comparison.
            coefficients.push_back(index == 0 ? 1e-300 : 1.0);
        }
        std::vector<const TSparseVector*> pointers;
        for (const TSparseVector& v : vectors) pointers.push_back(&v);
        TSparseVector result(kDim);
        TSparseVector::LinearCombination(coefficients.data(), pointers.data(),
                                         static_cast<std::uint32_t>(pointers.size()),
                                         result);
        ExpectWellFormed(result);
        ASSERT_EQ(result.GetCount(), c.expected.size()) << c.name;
        for (std::uint32_t k = 0; k < result.GetCount(); ++k) {
            EXPECT_EQ(result.GetEntry(k).index, c.expected[k].first) << c.name;
            EXPECT_EQ(result.GetEntry(k).value, c.expected[k].second) << c.name;
        }
    }
}

TEST(SparseVectorTest, SharedEmptyGradientHasNoDimensionAndNoEntries) {
    const TSparseVector& empty = TSparseVector::SharedEmpty();
    EXPECT_EQ(empty.GetDeclaredDim(), 0u);
    EXPECT_EQ(empty.GetCount(), 0u);
    // Comparing addresses shows that both calls return the same object and not two equal empty
    // vectors.
    EXPECT_EQ(&empty, &TSparseVector::SharedEmpty());
}

}  // namespace
