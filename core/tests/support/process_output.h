#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

namespace KivoTest {

// A process's standard output and exit status; the status is -1 when the
// process did not start or did not exit by itself.
using ProcessOutput = std::pair<std::string, int>;

// Starts a shell command with its standard output on a pipe, without
// waiting for it; null when it cannot start.
inline std::FILE* startProcess(const std::string& command)
{
    return ::popen(command.c_str(), "r");
}

// Reads a started process's output to its end and waits for it.
inline ProcessOutput finishProcess(std::FILE* pipe)
{
    std::string output;
    char buffer[512];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int raw = pipe ? ::pclose(pipe) : -1;
    return {output, raw == -1 || !WIFEXITED(raw) ? -1 : WEXITSTATUS(raw)};
}

inline ProcessOutput runProcess(const std::string& command)
{
    return finishProcess(startProcess(command));
}

} // namespace KivoTest
