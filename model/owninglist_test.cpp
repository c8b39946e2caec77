/*
 * Each element appends its tag to a log owned by the fixture when it is destroyed, so the log
 * shows which elements went and in what order. The tests fill a list with tags 0 to n-1, change
 * it, and compare the tags still in it with that log. An element handed out stays out of the log
 * for as long as the test holds it.
 */
#include "model/owninglist.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records its tag in |gone| when it is deleted.
struct TTracked {
    TTracked(int t, std::vector<int>* g) : tag(t), gone(g) {}
    ~TTracked() { gone->push_back(tag); }
    int tag;
    std::vector<int>* gone;
};

class OwningListTest : public testing::Test {
  protected:
    std::unique_ptr<TTracked> Make(int tag) {
        return std::make_unique<TTracked>(tag, &gone_);
    }
    void Fill(TOwningList<TTracked>& list, int n) {
        for (int k = 0; k < n; ++k) list.Append(Make(k));
    }
    std::vector<int> Tags(const TOwningList<TTracked>& list) const {
        std::vector<int> tags;
        for (const TTracked* item : list) tags.push_back(item->tag);
        return tags;
    }
    // Elements write here while they are destroyed, so it must outlive them. Lists and taken
    // elements are locals of a test body, which go before the fixture does.
    std::vector<int> gone_;
};

TEST_F(OwningListTest, ElementsGoWithTheListFirstToLast) {
    {
        TOwningList<TTracked> list;
        Fill(list, 3);
        list.Append(nullptr);  // ignored
        EXPECT_EQ(list.GetCount(), 3u);
        EXPECT_TRUE(gone_.empty());
    }
    EXPECT_EQ(gone_, (std::vector<int>{0, 1, 2}));
}

TEST_F(OwningListTest, ReleaseHandsTheElementOverAndClosesTheGap) {
    TOwningList<TTracked> list;
    Fill(list, 4);
    std::unique_ptr<TTracked> taken = list.Release(1);
    EXPECT_EQ(taken->tag, 1);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 2, 3}));
    // The last element, tag 3, moves into slot 0, so {0, 2, 3} becomes {3, 2}.
    std::unique_ptr<TTracked> moved = list.ReleaseMovingLast(0);
    EXPECT_EQ(moved->tag, 0);
    EXPECT_EQ(Tags(list), (std::vector<int>{3, 2}));
    EXPECT_TRUE(gone_.empty());
}

TEST_F(OwningListTest, InsertReplaceAndDeleteIfKeepTheOrder) {
    TOwningList<TTracked> list;
    Fill(list, 5);
    list.Insert(2, Make(9));
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 9, 2, 3, 4}));
    std::unique_ptr<TTracked> old = list.Replace(0, Make(7));
    EXPECT_EQ(old->tag, 0);
    // From index 1 on, the odd tags go; element 0 (7) is not examined.
    list.DeleteIf([](const TTracked* item) { return item->tag % 2 == 1; }, 1);
    EXPECT_EQ(Tags(list), (std::vector<int>{7, 2, 4}));
    // DeleteIf ran over {7, 1, 9, 2, 3, 4}. Tag 0 is not logged because |old| still owns it.
    EXPECT_EQ(gone_, (std::vector<int>{1, 9, 3}));
    list.Truncate(1);
    EXPECT_EQ(Tags(list), (std::vector<int>{7}));
}

TEST_F(OwningListTest, MovingLeavesTheSourceEmpty) {
    TOwningList<TTracked> list;
    Fill(list, 2);
    TOwningList<TTracked> other = std::move(list);
    EXPECT_EQ(list.GetCount(), 0u);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(Tags(other), (std::vector<int>{0, 1}));
    other.Clear();
    EXPECT_EQ(gone_, (std::vector<int>{0, 1}));
}

}  // namespace
