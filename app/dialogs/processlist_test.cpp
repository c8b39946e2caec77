// The running-process list against /proc as python3 reads it, and the
// search for a program's window and the drops onto it under an Xvfb
// server of the test's own, with the windows' tests' drop target as the
// running program.
#include "app/dialogs/processlist.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/talmo/xvfb_test.h"
#include "platform/win32/droptarget_test.h"
#include "testutil/testutil.h"

namespace {

using droptest::CDropTarget;

// Process id to executable name, as python3 reads /proc.
std::map<std::uint32_t, std::string> PythonsList() {
    std::map<std::uint32_t, std::string> list;
    FILE* pipe = ::popen(
        "python3 -c \"import os\n"
        "for p in os.listdir('/proc'):\n"
        "  if p.isdigit():\n"
        "    try: print(p, os.path.basename(os.readlink('/proc/%s/exe' % p)))\n"
        "    except OSError: pass\"",
        "r");
    if (pipe == nullptr) {
        return list;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        const std::size_t space = text.find(' ');
        if (space != std::string::npos) {
            list[std::uint32_t(std::stoul(text.substr(0, space)))] =
                text.substr(space + 1);
        }
    }
    ::pclose(pipe);
    return list;
}

std::map<std::uint32_t, std::string> OurList() {
    CDynTable table(sizeof(SProcessRecord));
    FillProcessTable(table);
    std::map<std::uint32_t, std::string> list;
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < table.Count(); ++i) {
        const auto& record = *static_cast<const SProcessRecord*>(table.Entry(i));
        EXPECT_GT(record.processId, last) << "listed by increasing id";
        last = record.processId;
        list[record.processId] = record.name;
    }
    return list;
}

// Children that sleep, killed with the object.
class CSleepers {
  public:
    ~CSleepers() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t Start(const std::string& program) {
        std::string path = program;
        std::string seconds = "30";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
            return -1;
        }
        pids_.push_back(pid);
        // Until the child runs the program, its executable is ours.
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        for (int i = 0; i < 200; ++i) {
            std::error_code error;
            if (std::filesystem::read_symlink(exe, error) == program) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pid;
    }

  private:
    std::vector<pid_t> pids_;
};

TEST(ProcessListTest, TheListIsWhatProcHoldsAndTheFirstOfTwoCopiesWins) {
    testutil::ScratchDir dir;
    const std::string sleeper = (dir / "modeva-sleeper").string();
    // The longest name a file can have fits a record whole.
    const std::string longest = (dir / std::string(255, 'n')).string();
    std::filesystem::copy_file("/bin/sleep", sleeper);
    std::filesystem::copy_file("/bin/sleep", longest);
    CSleepers children;
    const pid_t first = children.Start(sleeper);
    const pid_t second = children.Start(sleeper);
    const pid_t last = children.Start(longest);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_GT(last, 0);

    const auto before = PythonsList();
    const auto ours = OurList();
    const auto after = PythonsList();
    EXPECT_EQ(ours.at(std::uint32_t(first)), "modeva-sleeper");
    EXPECT_EQ(ours.at(std::uint32_t(second)), "modeva-sleeper");
    EXPECT_EQ(ours.at(std::uint32_t(last)), std::string(255, 'n'));
    // What lived through both of python's readings is listed alike; what
    // we list, python saw.
    for (const auto& [pid, name] : before) {
        if (after.count(pid) != 0 && after.at(pid) == name) {
            ASSERT_EQ(ours.count(pid), 1u) << pid << " " << name;
            EXPECT_EQ(ours.at(pid), name) << pid;
        }
    }
    // A process that lived only between python's readings (other tests
    // start short shells meanwhile) is gone by now.
    for (const auto& [pid, name] : ours) {
        const bool gone = ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(before.count(pid) != 0 || after.count(pid) != 0 || gone)
            << pid << " " << name;
    }
    EXPECT_EQ(ProcessIdOfExecutable(CFileSp(sleeper.c_str())),
              std::uint32_t(std::min(first, second)));
    EXPECT_EQ(ProcessIdOfExecutable(CFileSp((dir / "not-running").c_str())), 0u);
}

TEST(ProcessListTest, TheSystemIsOfTheNtFamily) {
    EXPECT_EQ(IsWindowsNT(), 1);
}

TEST(ProcessListTest, WaitingForAFileEndsWhenItOpensOrTheTimeIsUp) {
    testutil::ScratchDir dir;
    const std::string there = (dir / "there.tif").string();
    std::ofstream(there) << "x";
    EXPECT_TRUE(WaitForFileAccess(there.c_str(), 0));
    EXPECT_FALSE(WaitForFileAccess((dir / "never.tif").c_str(), 1));
    EXPECT_FALSE(WaitForFileAccess(nullptr, 1));
    const std::string later = (dir / "later.tif").string();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream(later) << "x";
    });
    EXPECT_TRUE(WaitForFileAccess(later.c_str(), 10));
    writer.join();
}

class DropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!xvfb_.Up()) {
            GTEST_SKIP() << "Xvfb cannot start: " << xvfb_.Why();
        }
        display_ = std::make_unique<droptest::CDisplayVariable>(xvfb_.Display());
        // A name of this test's own: other tests run drop targets too, and
        // only the first process of a name counts.
        program_ = (dir_ / ("painter-" + std::to_string(::getpid()))).string();
        std::filesystem::copy_file(MODEVA_DROP_TARGET, program_);
    }
    void TearDown() override { display_.reset(); }

    xvfbtest::CXvfb xvfb_{640, 480};
    testutil::ScratchDir dir_;
    std::string program_;
    std::unique_ptr<droptest::CDisplayVariable> display_;
};

TEST_F(DropTest, TheProgramsWindowIsFoundPastItsTooltipAndOnlyTheFirstCopyCounts) {
    const CFileSp program(program_.c_str());
    CDropTarget first(program_, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(first.Up());
    EXPECT_EQ(FindApplicationWindow(program), first.Window());
    CDropTarget second(program_, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(second.Up());
    ASSERT_LT(first.Pid(), second.Pid());
    // The second copy's windows are on top now; they do not count.
    EXPECT_EQ(FindApplicationWindow(program), first.Window());
    const std::string name = program.FileName();
    EXPECT_EQ(IsWindowOfProcess(first.Window(), name.c_str(), nullptr), 1);
    EXPECT_EQ(IsWindowOfProcess(second.Window(), name.c_str(), nullptr), 0);
    EXPECT_EQ(IsWindowOfProcess(first.Window(), "painter", nullptr), 0);
    EXPECT_EQ(FindApplicationWindow(CFileSp("/usr/bin/no-such-editor")), 0u);
}

TEST_F(DropTest, AFileDroppedOnTheWindowArrivesAsItsUri) {
    CDropTarget target(program_, xvfb_.Display(), "accept", "Painter");
    ASSERT_TRUE(target.Up());
    EXPECT_EQ(DropFileOnWindow(target.Window(), TRefString("/tmp/a b/Box2-3.tif")), 0);
    // The middle of the window, which is at (40, 30).
    EXPECT_EQ(target.Line(), "position 140 80");
    EXPECT_EQ(target.Line(), "drop file:///tmp/a%20b/Box2-3.tif\\r\\n");
    // A relative path is taken from the current folder.
    char folder[4096];
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    EXPECT_EQ(DropFileOnWindow(target.Window(), TRefString("wall.jpg")), 0);
    EXPECT_EQ(target.Line(), "position 140 80");
    EXPECT_EQ(target.Line(),
              "drop " + win32::FileUri(std::string(folder) + "/wall.jpg") + "\\r\\n");
    // To the process: its window, at its corner.
    EXPECT_EQ(PostFileDropToThread(std::uint32_t(target.Pid()), TRefString("/tmp/x.tif")),
              0);
    EXPECT_EQ(target.Line(), "position 40 30");
    EXPECT_EQ(target.Line(), "drop file:///tmp/x.tif\\r\\n");
    EXPECT_EQ(PostFileDropToThread(std::uint32_t(::getpid()), TRefString("/tmp/x.tif")),
              1);
    EXPECT_TRUE(DropOnRunningProgram(program_.c_str(), "/tmp/y.tif"));
    EXPECT_EQ(target.Line(), "position 140 80");
    EXPECT_EQ(target.Line(), "drop file:///tmp/y.tif\\r\\n");
}

TEST_F(DropTest, ARefusingWindowAnswersOne) {
    CDropTarget target(program_, xvfb_.Display(), "refuse", "Painter");
    ASSERT_TRUE(target.Up());
    EXPECT_EQ(DropFileOnWindow(target.Window(), TRefString("/tmp/a b/Box2-3.tif")), 1);
    EXPECT_EQ(target.Line(), "position 140 80");
    EXPECT_EQ(target.Line(), "leave");
    EXPECT_EQ(DropFileOnWindow(0, TRefString("/tmp/x.tif")), 1);
}

TEST(NoDisplayDropTest, WithoutADisplayNoWindowIsFound) {
    const droptest::CDisplayVariable none("");
    EXPECT_EQ(FindApplicationWindow(CFileSp("/bin/sleep")), 0u);
    EXPECT_FALSE(DropOnRunningProgram("/bin/sleep", "/tmp/x.tif"));
}

}  // namespace
