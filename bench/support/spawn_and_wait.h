#pragma once

// Runs a program to its end for the benchmarks that time whole processes:
// its standard output captured (standard error goes to the benchmark's
// own), the wall time from spawn to exit and the child's peak resident set.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace KivoBench {

inline int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Spawned {
    int status = -1;
    int64_t elapsedNs = 0;
    long peakKilobytes = 0;
    std::string out;
    // Why the program could not be started; empty when it ran.
    std::string error;

    double seconds() const { return double(elapsedNs) / 1e9; }
    double ms() const { return double(elapsedNs) / 1e6; }
};

// envp: the program's environment (null: this process's).
inline Spawned spawnAndWait(const std::vector<std::string>& command, char* const* envp = nullptr)
{
    Spawned result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        result.error = "pipe: " + std::string(std::strerror(errno));
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int64_t start = nowNs();
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp ? envp : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        result.error = "cannot start " + command[0] + ": " + std::strerror(failed);
        return result;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    result.elapsedNs = nowNs() - start;
    result.peakKilobytes = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace KivoBench
