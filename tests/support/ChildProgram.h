#pragma once
// The shipped programs (the runner, databuild) run as children of a test:
// started with their output in a file, in an environment of their own with
// no display, no sound device and a save area the test owns, and ended by
// the test if they are still running when it ends.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace childprogram {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test's own environment without what would reach a display, a sound
// device, the user's save area or a runner setting the test did not ask
// for; the run saves under saveArea, draws on the null device and plays to
// the dummy driver, and gets the extra entries ("NAME=value"), which replace
// inherited entries of the same name (TMPDIR, for one).
inline std::vector<std::string> QuietEnvironment(const std::filesystem::path& saveArea,
                                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" ||
            name == "SDL_AUDIODRIVER" || name == "XDG_DATA_HOME" || name.rfind("RUNNER_", 0) == 0)
            continue;
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || e.rfind(name + "=", 0) == 0;
        if (replaced) continue;
        env.push_back(entry);
    }
    // The quiet defaults give way to an extra entry of the same name: the
    // child would read the first of two.
    for (const std::string& quiet : {"XDG_DATA_HOME=" + saveArea.string(), std::string("RUNNER_GPU=null"),
                                     std::string("SDL_AUDIODRIVER=dummy")}) {
        const std::string name = quiet.substr(0, quiet.find('=') + 1);
        bool given = false;
        for (const std::string& e : extra)
            given = given || e.rfind(name, 0) == 0;
        if (!given) env.push_back(quiet);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A child program with both output streams in a file.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
    // Sends the signal while it runs (not once it has been reaped).
    void Signal(int signal) const {
        if (m_pid > 0 && !m_status) ::kill(m_pid, signal);
    }
    // The wait status once it has ended.
    std::optional<int> Ended() {
        if (!m_status && m_pid > 0) {
            int status = 0;
            rusage usage{};
            if (::wait4(m_pid, &status, WNOHANG, &usage) == m_pid) {
                m_status = status;
                m_peakKilobytes = usage.ru_maxrss;
                m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            }
        }
        return m_status;
    }
    // The most memory the program held at once (its peak resident set), in
    // KiB, once it has ended; 0 before.
    long PeakKilobytes() const { return m_peakKilobytes; }
    // The processor time it used, in the kernel and out of it, once it has
    // ended: unlike its running time, not stretched by a busy machine.
    double CpuSeconds() const { return m_cpuSeconds; }
    // The processor time it has used so far, read while it runs; -1 when
    // it cannot be read (not started, or already reaped).
    double CpuSecondsSoFar() const {
        if (m_pid <= 0 || m_status) return -1;
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name may hold spaces: the fields are counted after its ')'.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::stoull(field);
            if (i == 15) system = std::stoull(field);
        }
        return double(user + system) / double(::sysconf(_SC_CLK_TCK));
    }
    // The wait status; -1 when the program could not start.
    int Wait() {
        if (!Started()) return -1;
        while (!Ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return *m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    long m_peakKilobytes = 0;
    double m_cpuSeconds = 0;
};

// Runs a program to its end; its wait status, -1 when it could not start.
// peakKilobytes and cpuSeconds, when given, receive its peak resident set
// and processor time (Child::PeakKilobytes, Child::CpuSeconds).
inline int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& output, long* peakKilobytes = nullptr,
                    double* cpuSeconds = nullptr) {
    Child child(argv, env, output.string());
    const int status = child.Wait();
    if (peakKilobytes) *peakKilobytes = child.PeakKilobytes();
    if (cpuSeconds) *cpuSeconds = child.CpuSeconds();
    return status;
}

} // namespace childprogram
