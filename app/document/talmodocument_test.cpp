// The document base and its observers: registration, the broadcast and its
// order, the document's end, and a list changed by an observer while the
// broadcast runs.
#include "app/document/talmodocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/talmo/talmoerror.h"

namespace {

// Gives the two pure virtual operations trivial bodies so that the base can be instantiated; all
// behaviour under test is the base's own.
class CDocument : public CTalmoDocument {
  public:
    using CTalmoDocument::CTalmoDocument;
    long Reserved1(std::int32_t) override { return 0; }
    long Reserved2(std::int32_t) override { return 0; }
};

// An observer that logs its updates as "name:hint" and answers |answer|;
// |onUpdate| runs inside the update. Counts its own deletion.
class CRecordingView : public CTalmoView {
  public:
    CRecordingView(std::string name, std::vector<std::string>* log, long answer = 0)
        : name_(std::move(name)), log_(log), answer_(answer) {}
    ~CRecordingView() override {
        if (deleted_ != nullptr) {
            ++*deleted_;
        }
    }
    long Update(long hint, std::intptr_t a, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        // The first value is logged only when it is not 0: hint 7 with 3 gives "first:7/3", hint 4
        // with 0 gives "first:4".
        log_->push_back(name_ + ":" + std::to_string(hint) +
                        (a != 0 ? "/" + std::to_string(a) : ""));
        // Runs after the entry is written, so whatever the hook logs follows this view's own
        // entry.
        if (onUpdate) {
            onUpdate();
        }
        return answer_;
    }
    std::function<void()> onUpdate;
    // Optional. The counter must outlive the view, because the destructor writes to it.
    int* deleted_ = nullptr;

  private:
    std::string name_;
    std::vector<std::string>* log_;
    long answer_;
};

using Log = std::vector<std::string>;

TEST(TalmoDocument, RegistrationAnswersAndKeepsOneEntryPerView) {
    Log log;
    CRecordingView a("a", &log);
    CRecordingView b("b", &log);
    // Declared after the views and so destroyed before them: the closing broadcast of the
    // destructor still finds them alive.
    CDocument doc("house");
    EXPECT_EQ(doc.AddView(&a), 0);
    EXPECT_EQ(a.Document(), &doc);
    EXPECT_EQ(doc.AddView(&a), 17);
    EXPECT_EQ(err_, 17);
    EXPECT_EQ(doc.AddView(nullptr), 16);
    EXPECT_EQ(doc.ViewCount(), 1u);
    // b was not added yet, so there is nothing to remove and the count stays at 1.
    EXPECT_EQ(doc.RemoveView(&b, 0), 6);
    EXPECT_EQ(doc.ViewCount(), 1u);
    EXPECT_EQ(doc.AddView(&b), 0);
    EXPECT_EQ(doc.View(0), &a);
    EXPECT_EQ(doc.View(1), &b);
    EXPECT_EQ(doc.View(2), nullptr);
    // Taking out entry 0 moves b from index 1 to index 0.
    EXPECT_EQ(doc.RemoveView(&a, 0), 0);
    EXPECT_EQ(doc.View(0), &b);
    // A removed view keeps its document field.
    EXPECT_EQ(a.Document(), &doc);
}

TEST(TalmoDocument, RemovingWithTheDeleteFlagDeletesTheView) {
    Log log;
    int deleted = 0;
    CDocument doc;
    // Made with new because RemoveView deletes it when the flag is set.
    auto* view = new CRecordingView("v", &log);
    view->deleted_ = &deleted;
    ASSERT_EQ(doc.AddView(view), 0);
    EXPECT_EQ(doc.RemoveView(view, 1), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(doc.ViewCount(), 0u);
}

TEST(TalmoDocument, BroadcastSkipsTheSenderAndStopsAtTheFirstFailure) {
    Log log;
    CRecordingView first("first", &log);
    CRecordingView second("second", &log, 5);
    CRecordingView third("third", &log);
    CDocument doc;
    for (CTalmoView* v :
         {static_cast<CTalmoView*>(&first), static_cast<CTalmoView*>(&second),
          static_cast<CTalmoView*>(&third)}) {
        ASSERT_EQ(doc.AddView(v), 0);
    }
    // The second view would answer 5, but as the sender it is not asked, so the broadcast reaches
    // the third and succeeds.
    EXPECT_EQ(doc.UpdateAllViews(7, 3, 0, 0, 0, &second), 0);
    EXPECT_EQ(log, (Log{"first:7/3", "third:7/3"}));
    log.clear();
    // Without a sender the second view's 5 ends the broadcast: it is returned, stays in err_, and
    // the third view logs nothing.
    EXPECT_EQ(doc.UpdateAllViews(4, 0, 0, 0, 0, nullptr), 5);
    EXPECT_EQ(err_, 5);
    EXPECT_EQ(log, (Log{"first:4", "second:4"}));
}

TEST(TalmoDocument, EmptyListBroadcastSucceeds) {
    CDocument doc;
    // A stale error shows that a broadcast without views still resets err_.
    err_ = 99;
    EXPECT_EQ(doc.UpdateAllViews(0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(err_, 0);
}

TEST(TalmoDocument, DestructionTellsEveryViewAndDeletesNone) {
    Log log;
    int deleted = 0;
    CRecordingView a("a", &log);
    CRecordingView b("b", &log);
    a.deleted_ = &deleted;
    b.deleted_ = &deleted;
    CRecordingView removed("removed", &log);
    {
        // The inner block ends the document while the views and the log live on, so both can be
        // checked afterwards.
        CDocument doc("house");
        ASSERT_EQ(doc.AddView(&a), 0);
        ASSERT_EQ(doc.AddView(&b), 0);
        ASSERT_EQ(doc.AddView(&removed), 0);
        ASSERT_EQ(doc.RemoveView(&removed, 0), 0);
        // The name is gone before the views hear of the end.
        a.onUpdate = [&doc, &log] {
            log.push_back(doc.Name() == nullptr ? "no name" : doc.Name());
        };
    }
    // The hook's entry stands between the two views' entries, and the view removed earlier has
    // none.
    EXPECT_EQ(log, (Log{"a:1", "no name", "b:1"}));
    EXPECT_EQ(deleted, 0);
    // The listed views no longer point to the document that went.
    EXPECT_EQ(a.Document(), nullptr);
    EXPECT_EQ(b.Document(), nullptr);
}

TEST(TalmoDocument, ObserverRemovingViewsDuringTheBroadcast) {
    Log log;
    CRecordingView a("a", &log);
    CRecordingView b("b", &log);
    CRecordingView c("c", &log);
    CRecordingView late("late", &log);
    CDocument doc;
    ASSERT_EQ(doc.AddView(&a), 0);
    ASSERT_EQ(doc.AddView(&b), 0);
    ASSERT_EQ(doc.AddView(&c), 0);
    // a takes b out and itself too, and adds a view: b is not called, c is,
    // and the view added meanwhile waits for the next broadcast.
    a.onUpdate = [&] {
        // The list goes from a, b, c to a, c, then to c, and ends as c, late. The broadcast still
        // walks its copy a, b, c, where b fails the test for being listed.
        doc.RemoveView(&b, 0);
        doc.RemoveView(&a, 0);
        doc.AddView(&late);
    };
    EXPECT_EQ(doc.UpdateAllViews(0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(log, (Log{"a:0", "c:0"}));
    log.clear();
    // The hook does not run again, since a is no longer listed. The order is that of the list: c
    // moved up and late was appended.
    EXPECT_EQ(doc.UpdateAllViews(2, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(log, (Log{"c:2", "late:2"}));
}

// An observer that takes itself out of its document, deleted, when updated.
class CSelfDeletingView : public CTalmoView {
  public:
    CSelfDeletingView(Log* log, int* deleted) : log_(log), deleted_(deleted) {}
    ~CSelfDeletingView() override { ++*deleted_; }
    long Update(long hint, std::intptr_t, std::intptr_t, std::intptr_t,
                std::intptr_t) override {
        log_->push_back("self:" + std::to_string(hint));
        // Deletes this object, so no member may be touched after the call; the answer below is a
        // constant. Document() is set because AddView stored it.
        Document()->RemoveView(this, 1);
        return 0;
    }

  private:
    Log* log_;
    int* deleted_;
};

TEST(TalmoDocument, ObserverDeletingItselfDuringTheBroadcast) {
    Log log;
    int deleted = 0;
    CRecordingView after("after", &log);
    CDocument doc;
    // No variable keeps the view: it is deleted by its own RemoveView call during the broadcast.
    ASSERT_EQ(doc.AddView(new CSelfDeletingView(&log, &deleted)), 0);
    ASSERT_EQ(doc.AddView(&after), 0);
    EXPECT_EQ(doc.UpdateAllViews(3, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(log, (Log{"self:3", "after:3"}));
    EXPECT_EQ(doc.ViewCount(), 1u);
}

TEST(TalmoDocument, GrowthFailureAnswers9AndLeavesTheViewAlone) {
    Log log;
    CRecordingView a("a", &log);
    CDocument doc;
    CMemPool* pool = CMemPool::Data();
    // With the limit at what is already in use, the first growth of the view list must fail.
    pool->SetLimit(pool->BytesInUse());
    const long status = doc.AddView(&a);
    // Lifted before the checks, so that a failing one cannot leave the limit in force for later
    // tests.
    pool->ClearLimit();
    EXPECT_EQ(status, 9);
    EXPECT_EQ(doc.ViewCount(), 0u);
    EXPECT_EQ(a.Document(), nullptr);
}

TEST(TalmoDocument, SetNameTakesItsOwnNameAndNull) {
    CDocument doc("first");
    // Passes the kept buffer itself, which works because KeepName copies before it frees.
    doc.SetName(doc.Name());
    EXPECT_STREQ(doc.Name(), "first");
    doc.SetName("second");
    EXPECT_STREQ(doc.Name(), "second");
    doc.SetName(nullptr);
    EXPECT_EQ(doc.Name(), nullptr);
    EXPECT_EQ(doc.SetModified(1), 1);
    EXPECT_EQ(doc.IsModified(), 1);
}

TEST(ViewUpdater, RefreshesItsViewWhenTheBlockEnds) {
    Log log;
    // Answers 5 to show that the updater takes no notice of a failing view.
    CRecordingView view("v", &log, 5);
    {
        CViewUpdater updater(&view);
        // Constructing the updater sends nothing; the refresh comes from its destructor.
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (Log{"v:0"}));
    { CViewUpdater none(nullptr); }
}

}  // namespace
