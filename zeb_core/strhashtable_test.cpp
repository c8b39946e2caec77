// Tests of the string hash table: the fixed hash and bucket counts, head
// insertion, growth at the documented insertion, iteration order before and
// after a rehash, and owned string values.
#include "zeb_core/strhashtable.h"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zeb {
namespace {

using ::testing::ElementsAre;

// Copies the keys into strings, so a result stays usable after the table is changed or rehashed.
std::vector<std::string> Keys(const StrHashTable& table) {
    std::vector<std::string> keys;
    StrHashTable::Iterator it(table);
    for (StrHashTable::Entry* e = it.First(); e; e = it.Next()) keys.emplace_back(e->key);
    return keys;
}

// Makes a recognisable pointer out of a number. It is only compared, never followed, and must not
// go into a StrStrHashTable, which would free it.
void* Tag(std::intptr_t n) {
    return reinterpret_cast<void*>(n);
}

struct HashCase {
    const char* key;
    std::uint32_t hash;
    std::uint32_t bucket;  // of 31
    // GoogleTest finds this by argument-dependent lookup and uses it to name a failing case by its
    // key.
    friend void PrintTo(const HashCase& c, std::ostream* os) {
        *os << "hash of \"" << c.key << "\"";
    }
};

class HashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashTest, ThirtyThreeTimesPlusSignedCharacters) {
    EXPECT_EQ(StrHashTable::Hash(GetParam().key), GetParam().hash);
    EXPECT_EQ(StrHashTable::Hash(GetParam().key) % 31, GetParam().bucket);
}

// The last case pins the sign extension: 0xE9 is -23 as a signed byte, hence 0xFFFFFFE9 and bucket
// 12, whereas an unsigned reading would give 233 and bucket 16. The empty key skips the loop and
// stays 0.
INSTANTIATE_TEST_SUITE_P(Cases, HashTest,
                         ::testing::Values(HashCase{"a", 97, 4}, HashCase{"b", 98, 5},
                                           HashCase{"B", 66, 4}, HashCase{"", 0, 0},
                                           HashCase{"ab", 33 * 97 + 98, 13},
                                           HashCase{"\xE9", 0xFFFFFFE9u, 12}));

TEST(StrHashTableTest, PrimeTable) {
    EXPECT_EQ(StrHashTable::PrimeFor(0), 31u);
    EXPECT_EQ(StrHashTable::PrimeFor(31), 31u);
    EXPECT_EQ(StrHashTable::PrimeFor(32), 61u);
    // 61 is too small for 63, so the search moves on to 127; in the same way 251 is too small for
    // 255.
    EXPECT_EQ(StrHashTable::PrimeFor(63), 127u);
    EXPECT_EQ(StrHashTable::PrimeFor(255), 509u);
    EXPECT_EQ(StrHashTable::PrimeFor(4294967291LL), 4294967291u);
    EXPECT_EQ(StrHashTable(100).BucketCount(), 127);
}

TEST(StrHashTableTest, KeysLandInTheirBucketsNewestFirst) {
    StrHashTable table;
    EXPECT_EQ(table.BucketCount(), 31);
    table.Insert("b", Tag(2));
    table.Insert("B", Tag(3));
    table.Insert("a", Tag(1));  // same bucket as "B", inserted after it
    // 66 and 97 both leave 4 modulo 31 and 98 leaves 5, so bucket 4 is listed before "b" although
    // "b" went in first.
    EXPECT_THAT(Keys(table), ElementsAre("a", "B", "b"));
    EXPECT_EQ(table.Find("B")->value, Tag(3));
    EXPECT_EQ(table.Find("c"), nullptr);
}

TEST(StrHashTableTest, ExistingKeyGetsTheNewValue) {
    StrHashTable table;
    bool added = false;
    table.Insert("key", Tag(1), &added);
    EXPECT_TRUE(added);
    // The same entry is reused: its value changes and the count stays at 1.
    StrHashTable::Entry* e = table.Insert("key", Tag(2), &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(e->value, Tag(2));
    EXPECT_EQ(table.Count(), 1);
}

TEST(StrHashTableTest, KeysAreCopied) {
    StrHashTable table;
    std::string key = "name";
    table.Insert(key.c_str(), Tag(1));
    // Turns the caller's buffer into "game". A table that kept the caller's pointer would now find
    // "game" and miss "name".
    key[0] = 'g';
    EXPECT_NE(table.Find("name"), nullptr);
    EXPECT_EQ(table.Find("game"), nullptr);
}

TEST(StrHashTableTest, GrowsAtTheSixtyThirdInsertion) {
    StrHashTable table;
    // 62 is twice 31, the last count that the starting table holds without growing.
    for (int i = 0; i < 62; ++i) {
        table.Insert(("k" + std::to_string(i)).c_str(), Tag(i));
        EXPECT_EQ(table.BucketCount(), 31) << "insertion " << i + 1;
    }
    table.Insert("k62", Tag(62));
    EXPECT_EQ(table.BucketCount(), 127);
    EXPECT_EQ(table.Count(), 63);
    for (int i = 0; i < 63; ++i) {
        // Checks the entry pointer and not its value, because "k0" was stored with Tag(0), a null
        // value.
        ASSERT_NE(table.Find(("k" + std::to_string(i)).c_str()), nullptr) << i;
    }
}

TEST(StrHashTableTest, NoGrowthWithoutAutoGrow) {
    StrHashTable table;
    // With growth off, 100 entries share the 31 buckets; only the chains get longer.
    table.SetAutoGrow(false);
    for (int i = 0; i < 100; ++i) table.Insert(("k" + std::to_string(i)).c_str(), Tag(i));
    EXPECT_EQ(table.BucketCount(), 31);
}

TEST(StrHashTableTest, RehashReordersChains) {
    // "a" (97) and "z\x08" (33 x 122 + 8 = 4034) share a bucket both of 31
    // and of 127 buckets; "b" (98) stands alone.
    StrHashTable table;
    table.Insert("a", Tag(1));
    table.Insert("z\x08", Tag(2));
    table.Insert("b", Tag(3));
    EXPECT_THAT(Keys(table), ElementsAre("z\x08", "a", "b"));
    // 127 buckets come from the request for 63. Both shared keys move to bucket 97 and "b" to 98,
    // so only the order within the shared chain can change.
    table.Rehash(63);
    EXPECT_EQ(table.BucketCount(), 127);
    // Gathered as b, z8, a (the last bucket's chain first); re-inserted in
    // that order at the chain heads, so the shared chain is reversed.
    EXPECT_THAT(Keys(table), ElementsAre("a", "z\x08", "b"));
    table.Rehash(20);  // a smaller prime keeps the array
    EXPECT_EQ(table.BucketCount(), 31);
    // This time the gathered list is b, a, z8, as bucket 98 comes after bucket 97. Putting a and
    // then z8 at the head of bucket 4 restores the first order.
    EXPECT_THAT(Keys(table), ElementsAre("z\x08", "a", "b"));
}

TEST(StrHashTableTest, RemoveAndClear) {
    StrHashTable table;
    table.Insert("a", Tag(1));
    table.Insert("B", Tag(2));
    // "x" is 120 and falls in bucket 27, which is empty, so the walk ends at once.
    EXPECT_FALSE(table.Remove("x"));
    EXPECT_EQ(table.Count(), 2);
    // "B" went in last and heads the chain, so this removes an entry from behind another one and
    // must leave the head linked.
    EXPECT_TRUE(table.Remove("a"));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_THAT(Keys(table), ElementsAre("B"));
    table.Insert("c", Tag(3));  // reuses the freed entry
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_TRUE(Keys(table).empty());
}

TEST(StrStrHashTableTest, ValuesAreCopiedAndReplaced) {
    StrStrHashTable table;
    std::string value = "first";
    bool added = false;
    table.Insert("name", value.c_str(), &added);
    EXPECT_TRUE(added);
    // Changes only the caller's string; the table's copy has to keep reading "first".
    value = "changed";
    EXPECT_STREQ(StrStrHashTable::Value(table.Find("name")), "first");
    table.Insert("name", "second", &added);
    EXPECT_FALSE(added);
    EXPECT_STREQ(StrStrHashTable::Value(table.Find("name")), "second");
    table.Insert("empty", nullptr);
    // The key is present with a null value. Value reads through the entry, so an absent key could
    // not be tested this way.
    EXPECT_EQ(StrStrHashTable::Value(table.Find("empty")), nullptr);
    EXPECT_TRUE(table.Remove("name"));
}

TEST(StrStrHashTableTest, CopyInsertsInIterationOrder) {
    StrStrHashTable table;
    table.Insert("B", "1");
    table.Insert("a", "2");
    table.Insert("b", "3");
    const StrStrHashTable copy(table);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_STREQ(StrStrHashTable::Value(copy.Find("a")), "2");
    // Iterated a, B (one chain) and inserted in that order at the head.
    EXPECT_THAT(Keys(copy), ElementsAre("B", "a", "b"));
}

}  // namespace
}  // namespace zeb
