// Side-by-side timing of our code and a peer library in one run: each
// benchmark records its mean time per iteration under a name, and the
// program's main prints ours / peer for every pair once all have run.
// Times are the thread's CPU time, so that other work on a shared machine
// does not tilt a ratio. Every repetition adds a sample and the ratio is that
// of the medians: by default each benchmark runs kDefaultRepetitions times,
// the repetitions of all benchmarks interleaved in a random order, so that a
// change of the machine's load during the run weighs on both sides alike
// (--benchmark_repetitions and --benchmark_enable_random_interleaving on the
// command line still decide).
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace sidebyside {

// The calling thread's CPU time.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock>;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
    }
};

inline double SecondsSince(ThreadClock::time_point start) {
    return std::chrono::duration<double>(ThreadClock::now() - start).count();
}

// The median of |samples| (0 for none).
inline double Median(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
}

// Every repetition's time per iteration, by name.
inline std::map<std::string, std::vector<double>>& Times() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// Records |seconds| spent over the iterations of |state| under |name|.
inline void Record(const std::string& name, const benchmark::State& state,
                   double seconds) {
    Times()[name].push_back(seconds / static_cast<double>(state.iterations()));
}

// How many repetitions of each benchmark a run takes unless told otherwise.
constexpr int kDefaultRepetitions = 5;

// benchmark::Initialize with the defaults above placed before the command
// line's own flags (a later flag wins); |argc| and |argv| are left without
// the flags the library took. The arguments live until the program ends.
inline void Initialize(int& argc, char**& argv) {
    static std::string repetitions =
        "--benchmark_repetitions=" + std::to_string(kDefaultRepetitions);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0),
                {repetitions.data(), interleave.data()});
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
}

// Runs the benchmarks, then prints the ratio of each (ours, peer) pair of
// names that both ran.
inline int RunAndPrintRatios(
    int argc, char** argv,
    const std::vector<std::pair<std::string, std::string>>& pairs) {
    Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-36s %12s %12s %10s %8s\n", "ours vs peer", "ours ms", "peer ms",
                "ratio", "samples");
    for (const auto& [ours, peer] : pairs) {
        const auto a = Times().find(ours), b = Times().find(peer);
        if (a == Times().end() || b == Times().end()) continue;
        const double mine = Median(a->second), theirs = Median(b->second);
        std::printf("%-36s %12.3f %12.3f %10.3f %4zu/%-3zu\n", ours.c_str(), 1e3 * mine,
                    1e3 * theirs, mine / theirs, a->second.size(), b->second.size());
    }
    return 0;
}

}  // namespace sidebyside
