#pragma once
// Runs the registered benchmarks and, at the end, prints for each named pair
// how many times faster the subject ran than its reference in the same run.
//
//   int main(int argc, char** argv) {
//       return bench::RunWithRatios(argc, argv, {{"alloc 64B", "BM_Ours/64", "BM_Malloc/64", 1.5}});
//   }

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The word a goal's line ends with: a figure that could not be measured
// never passes for one that met its goal.
inline const char* Verdict(bool measured, bool met) {
    if (!measured) return "not measured";
    return met ? "met" : "NOT met";
}

// Peak resident memory of this process so far, in MB (0 when unknown).
inline double PeakResidentMb() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
    return double(usage.ru_maxrss) / 1024.0;
}

struct RatioPair {
    std::string label;
    std::string subject;   // run name of ours, e.g. "BM_Alloc/64"
    std::string reference; // run name of what we compare with
    double goal = 0.0;     // required speed-up (reference time / subject time); 0: report only
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                m_failed.push_back(run.benchmark_name() + ": " + run.error_message);
            else if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& Times() const { return m_times; }
    const std::vector<std::string>& Failed() const { return m_failed; }

private:
    std::map<std::string, double> m_times;
    std::vector<std::string> m_failed;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<RatioPair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-44s %12s %12s %9s %s\n", "comparison", "ours", "reference", "speed-up", "goal");
    for (const RatioPair& p : pairs) {
        auto s = reporter.Times().find(p.subject);
        auto r = reporter.Times().find(p.reference);
        if (s == reporter.Times().end() || r == reporter.Times().end() || s->second <= 0) {
            std::printf("%-44s not measured\n", p.label.c_str());
            continue;
        }
        double ratio = r->second / s->second;
        std::printf("%-44s %12.2f %12.2f %8.2fx", p.label.c_str(), s->second, r->second, ratio);
        if (p.goal > 0) std::printf(" %.2fx %s", p.goal, Verdict(true, ratio >= p.goal));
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
