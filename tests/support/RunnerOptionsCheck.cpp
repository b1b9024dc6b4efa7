// Linked into every test program: a test fails when it ends with the runner's
// options other than it found them. The options are process-wide, and a
// changed one changes what later tests of the same process do (headless
// turns GC_CollectAll off), so a fixture that left one set made other suites
// fail or pass by the order the build happened to register them in.
#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <string>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

// The fields as a tuple: a field added to RunnerOptions stops this from
// compiling until it is named here too.
auto RunnerOptionsCheck_Fields(const RunnerOptions& o) {
    const auto& [headless, noErrors, steam, oldExec, outputDebugString, sleepMarginMs, outputFile, debugOutputFile] =
        o;
    return std::make_tuple(headless, noErrors, steam, oldExec, outputDebugString, sleepMarginMs, outputFile,
                           debugOutputFile);
}

const char* const kRunnerOptionsCheckNames[] = {"headless", "noErrors",      "steam",      "oldExec",
                                                 "outputDebugString", "sleepMarginMs", "outputFile",
                                                 "debugOutputFile"};

template <class Fields, size_t... I>
std::string RunnerOptionsCheck_Changed(const Fields& a, const Fields& b, std::index_sequence<I...>) {
    std::string changed;
    ((std::get<I>(a) != std::get<I>(b) ? (void)(changed += (changed.empty() ? "" : ", ") +
                                                           std::string(kRunnerOptionsCheckNames[I]))
                                       : (void)0),
     ...);
    return changed;
}

// The fields that differ, by name; "" when none does.
std::string RunnerOptionsCheck_Changed(const RunnerOptions& a, const RunnerOptions& b) {
    const auto before = RunnerOptionsCheck_Fields(a);
    constexpr size_t count = std::tuple_size_v<decltype(before)>;
    static_assert(count == std::size(kRunnerOptionsCheckNames));
    return RunnerOptionsCheck_Changed(before, RunnerOptionsCheck_Fields(b), std::make_index_sequence<count>{});
}

class RunnerOptionsListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { m_before = Runner_Options(); }
    // End events reach the listeners last added first: the failure is the
    // test's own, printed with it.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::string changed = RunnerOptionsCheck_Changed(m_before, Runner_Options());
        if (changed.empty()) return;
        ADD_FAILURE() << "the test left the runner's options changed (" << changed
                      << "): later tests of this process would run under them";
        Runner_Options() = m_before;
    }

    RunnerOptions m_before;
};

[[maybe_unused]] const bool g_runnerOptionsCheckAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunnerOptionsListener);
    return true;
}();

} // namespace
