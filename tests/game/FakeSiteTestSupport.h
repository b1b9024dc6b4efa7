#pragma once

// What the sign-in and leaderboard flow tests share to drive the fake game
// site and the fake browser (tests/game/jamsite): child processes, a test
// certificate authority the site's certificate is signed by, and the site's
// start-up.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

inline std::string FakeSite_Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts argv[0] (looked up on PATH); -1 when it cannot be started.
inline pid_t FakeSite_Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

inline int FakeSite_Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// True once every browser started has exited.
inline bool FakeSite_BrowsersDone(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) return false;
    }
    return true;
}

// In dir: ca.pem (a certificate authority named caName) and site.pem/site.key
// for 127.0.0.1 signed by it, valid for a day.
inline void FakeSite_MakeCertificates(const std::filesystem::path& dir, const std::string& caName) {
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "1", "-subj", "/CN=" + caName},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         d + "/site.key", "-out", d + "/site.csr", "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", d + "/site.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-out", d + "/site.pem", "-days", "1", "-extfile", d + "/ext.cnf"},
    };
    for (const auto& step : steps) {
        const pid_t pid = FakeSite_Spawn(step);
        ASSERT_GT(pid, 0);
        const int status = FakeSite_Wait(pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step[1];
    }
}

// Starts the fake site over TLS with the certificates in certDir, its port
// file and log in dir; `options` follow the common ones. *site gets its pid
// and *port the port it listens on once it is up (a fatal failure if it does
// not come up within 20 s).
inline void FakeSite_Start(const std::filesystem::path& dir, const std::filesystem::path& certDir,
                           const std::vector<std::string>& options, pid_t* site, std::string* port) {
    const std::filesystem::path portFile = dir / "port";
    std::vector<std::string> argv = {RUNNER_TEST_PYTHON, std::string(JAMSITE_DIR) + "/fake_site.py", "--port-file",
                                     portFile.string(), "--log", (dir / "site.log").string(), "--cert",
                                     (certDir / "site.pem").string(), "--key", (certDir / "site.key").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    *site = FakeSite_Spawn(argv);
    ASSERT_GT(*site, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(portFile)) << "the fake site did not start";
    *port = FakeSite_Read(portFile);
}

// Ends the browsers and the site a test started.
inline void FakeSite_Stop(const std::vector<pid_t>& browsers, pid_t site) {
    for (pid_t pid : browsers) {
        kill(pid, SIGKILL);
        FakeSite_Wait(pid);
    }
    if (site > 0) {
        kill(site, SIGTERM);
        FakeSite_Wait(site);
    }
}

// A TCP socket on a port the system picks: listening on every address, as
// another program on the machine would hold it, or only bound on loopback,
// so connects to it are refused at once. Closed with the holder.
struct FakeSite_HeldPort {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = -1;
    explicit FakeSite_HeldPort(bool listening) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(listening ? INADDR_ANY : INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            (!listening || listen(fd, 1) == 0) &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~FakeSite_HeldPort() { close(fd); }
    FakeSite_HeldPort(const FakeSite_HeldPort&) = delete;
    FakeSite_HeldPort& operator=(const FakeSite_HeldPort&) = delete;
};
