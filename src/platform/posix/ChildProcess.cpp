/*
 * Runs a program to completion while capturing its standard output up to a limit, and looks
 * programs up on the search path. A run goes through a pipe: spawn the child, read until end of
 * file, then reap it for the exit code. Input and error output are tied to /dev/null.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

ChildProcessResult ChildProcess_Run(const std::vector<std::string>& arguments, size_t outputLimit) {
    ChildProcessResult result;
    if (arguments.empty()) return result;
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the duplicate made on
    // descriptor 1 does not inherit the flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // These pointers borrow from the arguments, which must stay unchanged until the spawn returns.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop would never see end of file.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return result;
    }
    result.started = true;

    char block[4096];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Cannot wrap, since no more than the remaining room is ever appended. With a limit of
        // 5000 and two reads of 4096, the second keeps 904 bytes and sets truncated.
        const size_t room = outputLimit - result.output.size();
        const size_t keep = static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room;
        result.output.append(block, keep);
        // Reading goes on past the limit so the child does not block on a full pipe.
        if (keep < static_cast<size_t>(got)) result.truncated = true;
    }
    close(pipeEnds[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return result;
    // A child ended by a signal has no exit status and reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ChildProcess_FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!program || !*program || !path) return {};
    std::string paths = path;
    size_t start = 0;
    // The comparison includes the length so that a trailing colon still yields its empty last
    // entry, which means the current folder.
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::string folder = paths.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        // Folders can pass the execute check too, hence the test for a regular file.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace platform
