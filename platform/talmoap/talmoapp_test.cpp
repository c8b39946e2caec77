/*
 * Runs the application layer over a scripted back end and the instance lock over a scratch runtime
 * folder. The application tests log each hook as it is entered and compare the whole sequence. The
 * lock tests point XDG_RUNTIME_DIR at the scratch folder before any lock is built, since the
 * lock's constructor reads it, and put the old value back at the end.
 */
#include "platform/talmoap/talmoapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace {

class CShellApp : public CTalmoApp {
  public:
    explicit CShellApp(bool stopInStartUp) : stop_(stopInStartUp) {
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        backEnd->Menu(5, 257);
        backEnd->Quit(10);
        SetBackEnd(std::move(backEnd));
    }
    std::vector<std::string> log_;
    void TerminateHost() override { log_.push_back("terminate"); }

  protected:
    long StartUpHost() override {
        log_.push_back("startup");
        if (stop_) {
            Stop();
        }
        return 0;
    }
    void RunEnd() override {
        log_.push_back("runend");
        // The base RunEnd is what calls TerminateHost; without this call "terminate" would be
        // missing from the log.
        CTalmoApp::RunEnd();
    }
    void Dispatch(const sTalmoEvent& e) override {
        if (e.kind == eTalmoEvent::kMenu) {
            log_.push_back("menu");
        }
    }

  private:
    bool stop_;
};

TEST(TalmoApp, HooksRunInOrderAroundTheLoop) {
    CShellApp app(false);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.log_,
              (std::vector<std::string>{"startup", "menu", "runend", "terminate"}));
}

TEST(TalmoApp, StopInsideStartUpSkipsTheLoop) {
    CShellApp app(true);
    app.Run();
    EXPECT_EQ(app.log_, (std::vector<std::string>{"startup", "runend", "terminate"}));
}

TEST(TalmoApp, SecondInstanceFindsTheLockTakenUntilTheFirstEnds) {
    testutil::ScratchDir dir;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    {
        CInstanceLock first("modeva.lock");
        EXPECT_TRUE(first.First());
        // flock belongs to the open file description, so a second open within one process
        // conflicts just as another process would.
        CInstanceLock second("modeva.lock");
        EXPECT_FALSE(second.First());
    }
    CInstanceLock again("modeva.lock");
    EXPECT_TRUE(again.First());
    if (before != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

// A second start hands over to the first, whose window comes to the front
// while its loop runs.
TEST(TalmoApp, SecondStartRaisesTheFirstsWindow) {
    testutil::ScratchDir dir;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    {
        CInstanceLock first("modeva.lock");
        ASSERT_TRUE(first.First());
        EXPECT_FALSE(first.ActivationRequested());
        class CFirstApp : public CTalmoApp {
          public:
            CScriptedBackEnd* window_ = nullptr;
        } app;
        auto backEnd = std::make_unique<CScriptedBackEnd>();
        app.window_ = backEnd.get();
        backEnd->Quit(1000);
        app.SetBackEnd(std::move(backEnd));
        // Must come before Run: StartUp looks at the lock once and sets the polling timer only if
        // it is held.
        app.SetInstanceLock(&first);
        CInstanceLock second("modeva.lock");
        ASSERT_FALSE(second.First());
        // Sent before the loop runs; the byte stays in the pipe until the first poll, 200 ms in,
        // drains it, so later polls raise nothing more.
        EXPECT_TRUE(second.RequestActivation());
        app.Run();
        EXPECT_EQ(app.window_->Raises(), 1);
        EXPECT_FALSE(first.ActivationRequested()) << "taken in once";
    }
    // A pipe that no first copy holds open takes no request.
    CInstanceLock gone("gone.lock");
    ::unlink((dir / "gone.lock.activate").c_str());
    // The pipe's name was unlinked, so opening it by path fails and nothing is written.
    EXPECT_FALSE(gone.RequestActivation()) << "nobody listens";
    if (before != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
