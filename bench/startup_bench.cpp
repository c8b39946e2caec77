// The program's start-up as a user sees it, on an Xvfb server of the
// benchmark's own: from the exec of the program (given the sample document)
// to the first frame drawn in its window, to the sample's model drawn in
// the editing view, and the resident memory once it shows. Each iteration
// starts the program afresh (its own runtime folder, so no earlier copy is
// taken for a running one) and ends it.
//
//   startup_bench [--benchmark_repetitions=n]    (MODEVA_PROGRAM: the program)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The window's background below the interface, and where the editing view
// shows the model (the view's middle, in the window).
constexpr unsigned long kDesktop = 0x4C4C4C;
constexpr int kViewX = 190 + 320;
constexpr int kViewY = 127 + 240;

std::string ProgramPath() {
    const char* path = std::getenv("MODEVA_PROGRAM");
    return path != nullptr ? path : MODEVA_BENCH_PROGRAM;
}

// An Xvfb server on a display it picks itself.
class CServer {
  public:
    CServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                     "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~CServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The window named "Modeva 1.0" that is mapped; 0 when there is none.
Window FindWindow(Display* display) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (::XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return 0;
    }
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        // The name as its bytes, whatever its encoding (the title is ASCII).
        XTextProperty name;
        XWindowAttributes attributes;
        if (::XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            const std::string text(reinterpret_cast<const char*>(name.value),
                                   name.nitems);
            if (text == "Modeva 1.0" &&
                ::XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            ::XFree(name.value);
        }
    }
    if (children != nullptr) {
        ::XFree(children);
    }
    return found;
}

// Whether the window shows more than one colour on its first row and
// column of every 64 pixels (a drawn frame, not the blank window).
bool Drawn(Display* display, Window window) {
    XImage* image = ::XGetImage(display, window, 0, 0, 1024, 768, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0);
    bool differs = false;
    for (int y = 0; y < 768 && !differs; y += 16) {
        for (int x = 0; x < 1024 && !differs; x += 16) {
            differs = XGetPixel(image, x, y) != first;
        }
    }
    XDestroyImage(image);
    return differs;
}

// Whether the editing view shows the model at its middle.
bool ViewShown(Display* display, Window window) {
    XImage* image =
        ::XGetImage(display, window, kViewX, kViewY, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel != kDesktop && pixel != 0;
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// A window gone between two requests ends no run (Xlib's own handler
// would end the process).
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

void BM_StartUpWithTheSample(benchmark::State& state) {
    ::XSetErrorHandler(IgnoreXError);
    CServer server;
    if (server.Display().empty()) {
        state.SkipWithError("Xvfb does not start");
        return;
    }
    Display* display = ::XOpenDisplay(server.Display().c_str());
    if (display == nullptr) {
        state.SkipWithError("no connection to Xvfb");
        return;
    }
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("startup-bench-" + std::to_string(::getpid()));
    const std::filesystem::path folder = scratch / "house";
    std::filesystem::create_directories(folder);
    for (const auto& entry :
         std::filesystem::directory_iterator(MODEVA_SOURCE_DIR "/resources/samples")) {
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::string program = ProgramPath();
    std::string document = (folder / "house.3dv").string();
    double frameSum = 0;
    double shownSum = 0;
    double residentSum = 0;
    long runs = 0;
    for (auto _ : state) {
        const std::filesystem::path runtime = scratch / ("run" + std::to_string(runs));
        std::filesystem::create_directories(runtime);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("DISPLAY=" + server.Display());
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        env.push_back("XDG_DATA_HOME=" + runtime.string());
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char* argv[] = {program.data(), document.data(), nullptr};
        const auto start = Clock::now();
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) !=
            0) {
            state.SkipWithError("the program does not start");
            break;
        }
        Window window = 0;
        double frame = -1;
        double shown = -1;
        while (Clock::now() - start < std::chrono::seconds(60) && shown < 0) {
            // Looked for each time: the video layer may replace the first
            // window it makes.
            window = FindWindow(display);
            if (window != 0) {
                const double at =
                    std::chrono::duration<double>(Clock::now() - start).count();
                if (frame < 0 && Drawn(display, window)) {
                    frame = at;
                }
                if (frame >= 0 && ViewShown(display, window)) {
                    shown = at;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The memory once the start-up's work is done.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long resident = ResidentKiB(pid);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (shown < 0) {
            state.SkipWithError("the sample is not shown within a minute");
            break;
        }
        state.SetIterationTime(frame);
        frameSum += frame;
        shownSum += shown;
        residentSum += double(resident);
        ++runs;
    }
    if (runs > 0) {
        state.counters["first_frame_ms"] = 1000 * frameSum / double(runs);
        state.counters["sample_shown_ms"] = 1000 * shownSum / double(runs);
        state.counters["resident_MiB"] = residentSum / double(runs) / 1024;
    }
    ::XCloseDisplay(display);
    std::filesystem::remove_all(scratch);
}
BENCHMARK(BM_StartUpWithTheSample)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
