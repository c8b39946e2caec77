// Reading plug files on reader threads: a file read with threads gives the
// same plugs and errors as one read without, members can be watched from
// another thread while they are read, and callbacks run once. These tests
// also run under ThreadSanitizer; every wait is bounded.
#include "zeb_core/rfifile.h"

#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfgpplug.h"
#include "zeb_core/rfpargroup.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zeb {
namespace {

using namespace std::chrono_literals;
using testing::BitsPlug;

// Its body cannot be read.
class RFIBrokenPlug : public RFIPlug {
  public:
    // Throws before touching the stream, so nothing of the body is consumed. The test with
    // "broken" bodies expects this text among the collected errors as "test: broken body", and no
    // error for the read as a whole.
    void Read(BitStream&, RFIFile&) override {
        throw ErrorX("test", "broken body", false);
    }
};

// Reads more than its body holds.
class RFIOverrunPlug : public RFIPlug {
  public:
    // Asks for 64 bits more than the body declares: a body of 3 bytes, 24 bits, leads to a skip of
    // 88.
    void Read(BitStream& stream, RFIFile&) override { stream.Skip(BodyLength() + 64); }
};

// Googletest makes a new fixture for each test, so a factory that one test adds to the registry
// does not reach the next.
class AsyncReadTest : public ::testing::Test {
  protected:
    AsyncReadTest() {
        RegisterReaderFactories(registry);
        registry.Insert("dat", new RFIPlugFactoryTmpl<testing::RFIBytesPlug>());
        registry.Insert("broken", new RFIPlugFactoryTmpl<RFIBrokenPlug>());
        registry.Insert("over", new RFIPlugFactoryTmpl<RFIOverrunPlug>());
    }

    // A file of every group kind, nested: zdv { gp 0 { bsph, bbox, gp 1,
    // gp 2, pargrp stretch { dat, grp }, pargrp non-stretch } }, with
    // |special| as one member deep inside.
    std::vector<std::uint8_t> NestedFile(RFOPlug& special) {
        // The sizes leave odd remainders for the chunking: with gp1's grain of 64, d1's 700 bytes
        // end in a chunk of 60 and d3's 333 in one of 13. d6 has no body at all, which covers a
        // member that is complete without any data.
        BitsPlug d1("dat", testing::Pattern(700, 1)), d2("dat", testing::Pattern(90, 2)),
            d3("dat", testing::Pattern(333, 3)), d4("dat", testing::Pattern(5, 4)),
            d5("dat", testing::Pattern(1500, 5)), d6("dat", {}),
            box("bbox", testing::Pattern(24, 6)), sphere("bsph", testing::Pattern(16, 7));
        // |special| sits in grp, and grp is a member of gp2, par and parFlat, so the file holds it
        // three times. Groups do not own their members, which is why one plug may be written in
        // several places; it must outlive the WriteFile call below.
        RFOPlug* inGrp[] = {&d4, &special};
        RFOGroupPlug grp(inGrp);
        RFOPlug* in1[] = {&d1, &d2, &d6, &d3};
        RFOGpPlug gp1(in1);
        gp1.SetMode(1);
        gp1.SetGrain(64);
        RFOPlug* in2[] = {&d3, &grp, &d2};
        RFOGpPlug gp2(in2);
        gp2.SetMode(2);
        gp2.SetGrain(100);
        RFOPlug* inPar[] = {&d5, &grp, &gp1};
        RFOParGroupPlug par(inPar, 3, 50);
        RFOParGroupPlug parFlat(inPar, 3, 200);
        parFlat.SetStretch(false);
        RFOPlug* top[] = {&sphere, &box, &gp1, &gp2, &par, &parFlat};
        RFOGpPlug gp0(top);
        RFOZdvPlug zdv(&gp0);
        zdv.flags = 1;
        return testing::WriteFile(zdv);
    }

    RFIPlugRegistry registry;
    testing::LogCapture log;  // keeps the expected error lines off the console
};

// Both reads start from the same bytes, so a difference can come only from the threading. The
// check for "zdv(" keeps two equally empty trees from passing as equal.
TEST_F(AsyncReadTest, ThreadsGiveTheSameResultAsNone) {
    testing::Watchdog watchdog;
    BitsPlug plain("dat", testing::Pattern(64, 9));
    const auto file = NestedFile(plain);
    const auto sync = testing::ReadFile(file, registry, false);
    const auto async = testing::ReadFile(file, registry, true);
    EXPECT_EQ(sync.Outcome(), "");
    EXPECT_EQ(sync.tree.substr(0, 4), "zdv(");
    EXPECT_EQ(async.tree, sync.tree);
    EXPECT_EQ(async.errors, sync.errors);
}

TEST_F(AsyncReadTest, BodyErrorsAreCollectedAlikeWithAndWithoutThreads) {
    testing::Watchdog watchdog;
    BitsPlug broken("broken", {1, 2, 3});
    const auto file = NestedFile(broken);
    const auto sync = testing::ReadFile(file, registry, false);
    const auto async = testing::ReadFile(file, registry, true);
    // A body that throws must not end the read: the overall error stays empty while the list of
    // collected errors does not. The loop then makes sure that nothing else went wrong along the
    // way.
    EXPECT_EQ(sync.error, "");
    EXPECT_FALSE(sync.errors.empty());
    for (const auto& error : sync.errors) EXPECT_EQ(error, "test: broken body");
    EXPECT_EQ(async.tree, sync.tree);
    EXPECT_EQ(async.errors, sync.errors);
}

TEST_F(AsyncReadTest, MemberFailuresEndAlikeWithAndWithoutThreads) {
    testing::Watchdog watchdog;
    BitsPlug over("over", {1, 2, 3});
    const auto file = NestedFile(over);
    const auto sync = testing::ReadFile(file, registry, false);
    const auto async = testing::ReadFile(file, registry, true);
    // An overrun has to be reported, but its wording is left open; what counts is that both ways
    // of reading report the same. Unlike the two tests above, this one does not compare the trees.
    EXPECT_NE(sync.Outcome(), "");
    EXPECT_EQ(async.Outcome(), sync.Outcome());
    EXPECT_EQ(async.errors, sync.errors);
}

// Records the first "gp" it makes, for a watcher on another thread.
std::atomic<RFIGpPlug*> watched = nullptr;

class WatchedGpFactory : public RFIPlugFactory {
  public:
    // The exchange succeeds only while |watched| is null, so later groups leave the first one in
    // place. The stored pointer holds no reference: whoever uses it relies on the group being kept
    // alive elsewhere.
    RFIPlug* Create() override {
        auto* gp = new RFIGpPlug();
        RFIGpPlug* none = nullptr;
        watched.compare_exchange_strong(none, gp);
        return gp;
    }
};

// |data| is the counter handed to Add. It is atomic because the call may come from another thread
// than the one that checks it.
void CountCall(void*, void* data, const CallbackList::Entry&) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

TEST_F(AsyncReadTest, MembersCanBeWatchedWhileTheyAreRead) {
    testing::Watchdog watchdog;
    // |watched| outlives a single test, and the factory fills it only when it is null, so a
    // pointer left from an earlier run has to go first.
    watched = nullptr;
    registry.Insert("gp", new WatchedGpFactory());
    std::vector<std::unique_ptr<BitsPlug>> plugs;
    std::vector<RFOPlug*> members;
    for (std::uint32_t i = 0; i < 6; ++i) {
        plugs.push_back(std::make_unique<BitsPlug>("dat", testing::Pattern(20000, i)));
        members.push_back(plugs.back().get());
    }
    RFOGpPlug gp(members);
    gp.SetMode(1);
    // A small grain makes the read long enough to be watched: 20000 bytes in chunks of 16 are 1250
    // chunks a member, 7500 for the six.
    gp.SetGrain(16);
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(gp));

    RFIFile file;
    file.SetRegistry(&registry);
    std::atomic<int> calls = 0;
    file.Callbacks().Add(CountCall, &calls);
    std::atomic<bool> stop = false;
    auto watcher = std::async(std::launch::async, [&] {
        std::size_t mostDone = 0;
        while (!stop) {
            RFIGpPlug* group = watched;
            if (!group) continue;
            std::vector<RFIPlug*> done, pending;
            group->GetPlugs(done, &pending);
            // The group adds its members one at a time as their tags arrive, so an early snapshot
            // may hold fewer than six. Those are passed over.
            if (done.size() + pending.size() == 6)
                mostDone = std::max(mostDone, done.size());
        }
        return mostDone;
    });
    file.ReadAsync(stream, true, false);
    ASSERT_TRUE(file.WaitCompleted(20000));
    // The reference is taken before |stop| is set and held to the end of the test, so the group
    // stays alive while the watcher may still be inside GetPlugs.
    Ref<RFIPlug> plug = file.TakePlug(true);
    stop = true;
    ASSERT_EQ(watcher.wait_for(20s), std::future_status::ready);
    EXPECT_LE(watcher.get(), 6u);
    EXPECT_EQ(calls.load(), 1);
    std::vector<RFIPlug*> done, pending;
    static_cast<RFIGpPlug*>(plug.Get())->GetPlugs(done, &pending);
    EXPECT_EQ(done.size(), 6u);
    EXPECT_TRUE(pending.empty());
    std::vector<Ref<RFIPlug>> taken;
    static_cast<RFIGpPlug*>(plug.Get())->TakePlugs(taken, &pending);
    ASSERT_EQ(taken.size(), 6u);
    EXPECT_EQ(static_cast<testing::RFIBytesPlug*>(taken[5].Get())->Bytes(),
              testing::Pattern(20000, 5));
}

TEST_F(AsyncReadTest, AFileStartedElsewhereAndNeverCompletedIsDestroyedAtOnce) {
    testing::Watchdog watchdog;
    BitsPlug plug("dat", {1, 2, 3});
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(plug));
    auto file = std::make_unique<RFIFile>();
    file->SetRegistry(&registry);
    file->CheckSignature(stream);  // started here, never completed
    // The destructor runs on another thread than CheckSignature did. If it waited for a completion
    // that never comes, the bounded wait below would report it.
    auto destroyer = std::async(std::launch::async, [&] { file.reset(); });
    ASSERT_EQ(destroyer.wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace zeb
