// Linked into a test program with a THREADED list (CMakeLists.txt) in the
// builds without ThreadSanitizer: the program fails when a suite of a file
// outside the list starts a thread, as the ThreadSanitizer build leaves that
// file out and its threads would go unchecked.
//
// A suite started a thread when the CPU time of the process's other threads
// grew while it ran: the process clock, read between two reads of the
// thread's own, bounds that time exactly. A suite that begins while another
// thread is still alive is not judged, as that thread's time would count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <string>

// Written by runner_add_tests: the program's test folder and its THREADED
// paths (files and folders under it), ending with a null.
extern const char* const g_ThreadedTestsFolder;
extern const char* const g_ThreadedTestPaths[];

namespace {

int64_t ThreadedFilesCheck_Nanoseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The CPU time the process's other threads (alive or ended) have used lies
// in [low, high].
struct OtherThreadsTime {
    int64_t low = 0;
    int64_t high = 0;
};

OtherThreadsTime ThreadedFilesCheck_OtherThreadsTime() {
    const int64_t before = ThreadedFilesCheck_Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const int64_t process = ThreadedFilesCheck_Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t after = ThreadedFilesCheck_Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    return {process - after, process - before};
}

int ThreadedFilesCheck_LiveThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1; // unknown: no suite is judged
}

// A test's file as the compiler named it: absolute, or relative to the
// build folder when the compile was made path-independent (ccache's base
// folder), "../tests/net/X.cpp"; its path under the program's test folder,
// or "" when it lies elsewhere.
std::string ThreadedFilesCheck_UnderFolder(const std::string& file, const std::string& folder) {
    if (file.rfind(folder, 0) == 0) return file.substr(folder.size());
    if (file.empty() || file[0] == '/') return {};
    const size_t tests = folder.rfind("/tests/");
    if (tests == std::string::npos) return {};
    const std::string tail = folder.substr(tests + 1); // "tests/net/"
    size_t at = 0;
    for (;;) {
        if (file.compare(at, 3, "../") == 0)
            at += 3;
        else if (file.compare(at, 2, "./") == 0)
            at += 2;
        else
            break;
    }
    return file.compare(at, tail.size(), tail) == 0 ? file.substr(at + tail.size()) : std::string();
}

bool ThreadedFilesCheck_Listed(const std::string& file) {
    const std::string path = ThreadedFilesCheck_UnderFolder(file, g_ThreadedTestsFolder);
    if (path.empty()) return false;
    for (const char* const* listed = g_ThreadedTestPaths; *listed; ++listed) {
        const std::string entry = *listed;
        if (path == entry || path.rfind(entry + "/", 0) == 0) return true;
    }
    return false;
}

std::set<std::string>& ThreadedFilesCheck_Unlisted() {
    static std::set<std::string> unlisted; // "file (suite)"
    return unlisted;
}

class ThreadedFilesListener : public ::testing::EmptyTestEventListener {
    void OnTestSuiteStart(const ::testing::TestSuite&) override {
        m_judged = ThreadedFilesCheck_LiveThreads() == 1;
        m_start = ThreadedFilesCheck_OtherThreadsTime();
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
        if (!m_judged || ThreadedFilesCheck_OtherThreadsTime().low <= m_start.high) return;
        for (int i = 0; i < suite.total_test_count(); ++i) {
            const ::testing::TestInfo* test = suite.GetTestInfo(i);
            if (test->should_run() && !ThreadedFilesCheck_Listed(test->file()))
                ThreadedFilesCheck_Unlisted().insert(std::string(test->file()) + " (" + suite.name() + ")");
        }
    }

    bool m_judged = false;
    OtherThreadsTime m_start;
};

class ThreadedFilesCheck : public ::testing::Environment {
    void TearDown() override {
        for (const std::string& file : ThreadedFilesCheck_Unlisted())
            ADD_FAILURE() << file << " starts a thread but is not in its program's THREADED list "
                          << "(CMakeLists.txt): the ThreadSanitizer build would leave it out";
    }
};

[[maybe_unused]] const bool g_threadedFilesCheckAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadedFilesListener);
    ::testing::AddGlobalTestEnvironment(new ThreadedFilesCheck);
    return true;
}();

} // namespace
