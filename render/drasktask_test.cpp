// Start-up and shut-down, the task table and the lock.
#include "render/drasktask.h"

#include <gtest/gtest.h>

#include "platform/win32/win32gdi.h"
#include "render/draskservices.h"
#include "render/drasktask_internal.h"

namespace {

// Runs the start-up, shut-down, task-table and lock calls against one process-wide state, so a
// test has to undo its own attaches and lock uses. A test sets the current task or the display
// where that matters, drives the calls, then reads back the context, the global state and the
// lock. TearDown returns to task 1 and the default display, so that the next test starts from the
// same place.
class DraskTask : public testing::Test {
  protected:
    void TearDown() override {
        // Comes first because DraskHasContext looks at the current task: a test that ended as task
        // 15 would otherwise check the wrong entry.
        DraskSetCurrentTaskForTesting(1);
        EXPECT_FALSE(DraskHasContext()) << "a test left its task attached";
        win32::SetDisplay(win32::TDisplaySettings{});
    }
};

TEST_F(DraskTask, StartupsAndShutdownsAreCounted) {
    EXPECT_FALSE(DraskLockExistsForTesting());
    ASSERT_TRUE(DraskStartup(nullptr, false));
    ASSERT_TRUE(DraskStartup(nullptr, false));
    TDraskTaskContext* context = DraskGetTaskContext();
    ASSERT_NE(context, nullptr);
    // Two start-ups by one task share one context, so both counts reach 2 instead of a second
    // entry being made.
    EXPECT_EQ(context->attachCount, 2u);
    ASSERT_NE(context->globalState, nullptr);
    EXPECT_EQ(context->globalState->refCount, 2u);
    EXPECT_TRUE(DraskLockExistsForTesting());

    context->bytesInUse = 123;  // the accounting survives the first shut-down
    EXPECT_TRUE(DraskShutdown());
    ASSERT_EQ(DraskGetTaskContext(), context);
    EXPECT_EQ(context->attachCount, 1u);
    EXPECT_EQ(context->globalState->refCount, 1u);
    EXPECT_EQ(context->bytesInUse, 123u);
    EXPECT_TRUE(DraskLockExistsForTesting());

    EXPECT_TRUE(DraskShutdown());
    EXPECT_EQ(DraskGetTaskContext(), nullptr);
    EXPECT_FALSE(DraskLockExistsForTesting());
    EXPECT_EQ(DraskLockUseCountForTesting(), -1);
}

TEST_F(DraskTask, FirstReferenceFillsTheGlobalState) {
    win32::TDisplaySettings display;
    display.bitsPerPixel = 16;
    // Set before the start-up, because the screen depth is stored when the global state is first
    // filled.
    win32::SetDisplay(display);
    ASSERT_TRUE(DraskStartup(nullptr, true));
    const TDraskGlobalState* state = DraskGetGlobalState();
    EXPECT_EQ(state->osKind, 1u);
    EXPECT_GE(state->processorCount, 1u);
    EXPECT_EQ(state->screenDepth, 16u);
    EXPECT_EQ(state->drawDib, nullptr);  // DrawDib is absent
    EXPECT_TRUE(DraskPathRegistryEmpty());
    EXPECT_EQ(DraskPathOwner(kDraskProgramPathId), 0u);
    EXPECT_TRUE(DraskShutdown());
}

TEST_F(DraskTask, NoScreenMeansDepthZero) {
    win32::TDisplaySettings display;
    display.available = false;
    win32::SetDisplay(display);
    EXPECT_EQ(DraskScreenDepth(), 0u);
    ASSERT_TRUE(DraskStartup(nullptr, false));
    EXPECT_EQ(DraskGetGlobalState()->screenDepth, 0u);
    DraskShutdown();
}

TEST_F(DraskTask, AnOwnerRegistersTheProgramPathUntilTheLastRelease) {
    ASSERT_TRUE(DraskStartupWithOwner(42, false));
    EXPECT_EQ(DraskPathOwner(kDraskProgramPathId), 42u);
    ASSERT_NE(DraskPathOf(kDraskProgramPathId), nullptr);
    EXPECT_EQ(DraskPathOf(kDraskProgramPathId)[0], '/');
    const std::uint32_t held = DraskGetTaskContext()->bytesInUse;
    EXPECT_GE(held, kDraskPathBufferBytes);
    ASSERT_TRUE(DraskStartupWithOwner(42, false));
    DraskShutdown();
    // The second start-up and its shut-down cancel out (2 references back to 1), so the path stays
    // registered.
    EXPECT_EQ(DraskPathOwner(kDraskProgramPathId), 42u);
    // Drops the last reference without detaching the task: the path goes and its buffer leaves the
    // task's byte count, while the context stays readable.
    DraskReleaseGlobalState();
    EXPECT_EQ(DraskPathOwner(kDraskProgramPathId), 0u);
    EXPECT_EQ(DraskGetTaskContext()->bytesInUse, held - kDraskPathBufferBytes);
    EXPECT_FALSE(DraskShutdown());  // no global state left: detach only
}

TEST_F(DraskTask, SeventeenthTaskIsRefused) {
    for (std::uint32_t task = 1; task <= 16; ++task) {
        DraskSetCurrentTaskForTesting(task);
        ASSERT_TRUE(DraskTaskAttach()) << task;
    }
    DraskSetCurrentTaskForTesting(17);
    EXPECT_FALSE(DraskTaskAttach());
    EXPECT_FALSE(DraskHasContext());
    // An attached task attaches again without a new entry.
    DraskSetCurrentTaskForTesting(16);
    // Task 16 goes from 1 attach to 2, and the two detaches below take it to 0, which frees its
    // entry.
    EXPECT_TRUE(DraskTaskAttach());
    EXPECT_EQ(DraskGetTaskContext()->attachCount, 2u);
    EXPECT_TRUE(DraskTaskDetach());
    // Freeing one entry lets the seventeenth in.
    EXPECT_TRUE(DraskTaskDetach());
    DraskSetCurrentTaskForTesting(17);
    EXPECT_TRUE(DraskTaskAttach());
    EXPECT_TRUE(DraskTaskDetach());
    // Task 16 has already detached twice and task 17 once, so only tasks 1 to 15 still hold
    // entries.
    for (std::uint32_t task = 1; task <= 15; ++task) {
        DraskSetCurrentTaskForTesting(task);
        EXPECT_TRUE(DraskTaskDetach());
    }
    // The refused attach kept the lock use it took, as the layer documents.
    EXPECT_EQ(DraskLockUseCountForTesting(), 0);
    // The count is -1 without users, so 0 means one use is left, the refused attach's. Giving it
    // back removes the lock, as other tests expect.
    DraskLockUse(false);
    EXPECT_FALSE(DraskLockExistsForTesting());
}

TEST_F(DraskTask, DetachWithoutAttachFailsAndLeavesTheLockUsable) {
    EXPECT_FALSE(DraskTaskDetach());
    EXPECT_FALSE(DraskShutdown());
    // Still -1: the failed calls leave no lock use behind.
    EXPECT_EQ(DraskLockUseCountForTesting(), -1);
    ASSERT_TRUE(DraskStartup(nullptr, false));
    EXPECT_TRUE(DraskLockExistsForTesting());
    EXPECT_TRUE(DraskShutdown());
    EXPECT_FALSE(DraskLockExistsForTesting());
}

TEST_F(DraskTask, HooksAreCopiedOnlyAtTheFirstAttach) {
    TDraskMemoryHooks first, second;
    first.reserved = 1;
    second.reserved = 2;
    ASSERT_TRUE(DraskStartup(&first, false));
    ASSERT_TRUE(DraskStartup(&second, false));
    // The second start-up finds the task attached, so its hooks, marked 2, are ignored.
    EXPECT_EQ(DraskGetTaskContext()->memoryHooks.reserved, 1u);
    DraskShutdown();
    DraskShutdown();
}

TEST_F(DraskTask, FullStartupSetsBudgetAndCallbacks) {
    auto purge = [](std::uint32_t) { return true; };
    auto task = [] { return true; };
    ASSERT_TRUE(DraskStartupFull(0, false, 1000, purge, task, nullptr, nullptr));
    const TDraskTaskContext* context = DraskGetTaskContext();
    EXPECT_EQ(context->byteBudget, 1000u);
    EXPECT_NE(context->purgeCallback, nullptr);
    EXPECT_TRUE(DraskCallTaskCallback());
    DraskShutdown();
}

}  // namespace
