#pragma once
// Runs the registered benchmarks of a file round after round (at least five
// rounds, so subject and reference alternate and a burst of load on a shared
// machine falls on both) and, at the end, prints for each named pair how many
// times faster the subject ran than its reference: the lowest, the median and
// the highest of the rounds' ratios. The median is what a goal is judged by.
//
//   int main(int argc, char** argv) {
//       return bench::RunWithRatios(argc, argv, {{"alloc 64B", "BM_Ours/64", "BM_Malloc/64", 1.5}});
//   }
//
// "--rounds=N" on the command line changes the number of rounds; a goal is
// judged only over five rounds or more. A file may pass RoundOptions for
// more rounds or a longer or shorter time per round.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr int kMinRounds = 5;

// What the machine gave the run: a figure means little without it.
struct RunConditions {
    int cores = 0;         // processors the process may run on
    double load = -1.0;    // one-minute load average at the start; < 0 unknown
    std::string text;      // "2 cores, load 4.27 at start"
};

inline RunConditions ReadRunConditions() {
    RunConditions c;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) c.cores = CPU_COUNT(&set);
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &c.load) != 1) c.load = -1.0;
        std::fclose(f);
    }
    char text[96];
    if (c.load >= 0)
        std::snprintf(text, sizeof text, "%d cores, load %.2f at start", c.cores, c.load);
    else
        std::snprintf(text, sizeof text, "%d cores, load unknown at start", c.cores);
    c.text = text;
    return c;
}

// Read while the program starts, before any benchmark adds to the load.
inline const RunConditions g_runConditions = ReadRunConditions();

// The word a goal's line ends with, and the conditions it was measured
// under: a figure that could not be measured never passes for one that met
// its goal.
inline const char* Verdict(bool measured, bool met) {
    static const std::string notMeasured = "not measured (" + g_runConditions.text + ")";
    static const std::string yes = "met (" + g_runConditions.text + ")";
    static const std::string no = "NOT met (" + g_runConditions.text + ")";
    if (!measured) return notMeasured.c_str();
    return met ? yes.c_str() : no.c_str();
}

// Peak resident memory of this process so far, in MB (0 when unknown).
inline double PeakResidentMb() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    return double(usage.ru_maxrss) / 1024.0;
}

// A goal holds when the median meets it and so do four rounds in five: a
// median carried by a lucky minority of rounds is no figure a user would see.
inline bool MetInEnoughRounds(size_t metRounds, size_t rounds) {
    return rounds > 0 && metRounds * 5 >= rounds * 4;
}

// The lowest, median and highest of a figure's rounds.
struct Spread {
    double min = 0, median = 0, max = 0;
    size_t count = 0;
};

inline Spread SpreadOf(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.min = values.front();
    s.max = values.back();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

struct RatioPair {
    std::string label;
    std::string subject;   // run name of ours, e.g. "BM_Alloc/64"
    std::string reference; // run name of what we compare with
    double goal = 0.0;     // required speed-up (reference time / subject time); 0: report only
};

struct RoundOptions {
    int rounds = kMinRounds;
    // Seconds each benchmark runs for in one round, unless it sets its own
    // or the command line gives --benchmark_min_time; 0: the library's
    // (half a second). Five rounds of a tenth take what one run took.
    double minTimePerRound = 0.1;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The machine's description is printed once, not every round.
    bool ReportContext(const Context& context) override {
        if (m_contextShown) return true;
        m_contextShown = true;
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                const std::string failure = run.benchmark_name() + ": " + run.error_message;
                if (std::find(m_failed.begin(), m_failed.end(), failure) == m_failed.end())
                    m_failed.push_back(failure);
            } else if (run.run_type == Run::RT_Iteration) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Starts a new round: the times of the last one are kept apart.
    void NextRound() {
        if (!m_times.empty()) m_rounds.push_back(m_times);
        m_times.clear();
    }
    // The times of the round in progress (or of the only round).
    const std::map<std::string, double>& Times() const { return m_times; }
    // The times of every finished round, in order.
    const std::vector<std::map<std::string, double>>& Rounds() const { return m_rounds; }
    const std::vector<std::string>& Failed() const { return m_failed; }

private:
    std::map<std::string, double> m_times;
    std::vector<std::map<std::string, double>> m_rounds;
    std::vector<std::string> m_failed;
    bool m_contextShown = false;
};

// Takes "--rounds=N" out of the arguments and puts a default min time in
// front of them (a later --benchmark_min_time wins).
class RoundArguments {
public:
    RoundArguments(int argc, char** argv, const RoundOptions& options) : m_rounds(options.rounds) {
        // A smoke run is one round of one iteration each.
        if (BenchUnit_TakeSmoke(&argc, argv)) m_rounds = 1;
        m_args.push_back(argv[0]);
        if (options.minTimePerRound > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "--benchmark_min_time=%g", options.minTimePerRound);
            m_owned = text;
        }
        if (!m_owned.empty()) m_args.push_back(m_owned.data());
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], "--rounds=", 9) == 0) m_rounds = std::max(1, std::atoi(argv[i] + 9));
            else m_args.push_back(argv[i]);
        }
        m_args.push_back(nullptr);
        m_argc = int(m_args.size()) - 1;
    }
    int* Argc() { return &m_argc; }
    char** Argv() { return m_args.data(); }
    int Rounds() const { return m_rounds; }

private:
    std::string m_owned;
    std::vector<char*> m_args;
    int m_argc = 0;
    int m_rounds;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs,
                         const RoundOptions& options = {}) {
    RoundArguments args(argc, argv, options);
    benchmark::Initialize(args.Argc(), args.Argv());
    if (benchmark::ReportUnrecognizedArguments(*args.Argc(), args.Argv())) return 1;
    RatioReporter reporter;
    for (int round = 1; round <= args.Rounds(); ++round) {
        std::printf("\nround %d of %d\n", round, args.Rounds());
        std::fflush(stdout);
        reporter.NextRound();
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.NextRound();
    const bool judged = args.Rounds() >= kMinRounds;
    std::printf("\n%d rounds; %s\n", args.Rounds(), g_runConditions.text.c_str());
    std::printf("%-44s %12s %12s %25s %s\n", "comparison (median times)", "ours", "reference",
                "speed-up min/median/max", "goal");
    for (const RatioPair& p : pairs) {
        std::vector<double> ratios, ours, theirs;
        for (const auto& times : reporter.Rounds()) {
            auto s = times.find(p.subject);
            auto r = times.find(p.reference);
            if (s == times.end() || r == times.end() || s->second <= 0) continue;
            ratios.push_back(r->second / s->second);
            ours.push_back(s->second);
            theirs.push_back(r->second);
        }
        if (ratios.empty()) {
            std::printf("%-44s not measured\n", p.label.c_str());
            continue;
        }
        const Spread ratio = SpreadOf(ratios);
        std::printf("%-44s %12.2f %12.2f %7.2fx %7.2fx %7.2fx", p.label.c_str(), SpreadOf(ours).median,
                    SpreadOf(theirs).median, ratio.min, ratio.median, ratio.max);
        // A round that lost one side does not count towards the five.
        if (p.goal > 0) {
            const size_t met = size_t(std::count_if(ratios.begin(), ratios.end(), [&](double r) { return r >= p.goal; }));
            std::printf(" %.2fx %s, %zu of %zu rounds", p.goal,
                        Verdict(judged && ratio.count >= size_t(kMinRounds),
                                ratio.median >= p.goal && MetInEnoughRounds(met, ratios.size())),
                        met, ratios.size());
        }
        std::printf("\n");
    }
    std::printf("peak resident memory of the run: %.1f MB\n", PeakResidentMb());
    benchmark::Shutdown();
    // A benchmark that could not run must not pass for one that did.
    for (const std::string& failure : reporter.Failed())
        std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    return reporter.Failed().empty() ? 0 : 1;
}

} // namespace bench
