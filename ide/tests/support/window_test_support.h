#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace KivoTest {

// A program of the window tests (the window runner, a python script), run
// with DISPLAY set (or unset with an empty display), its standard output read
// line by line and its standard error kept.
class TestProcess {
public:
    TestProcess(const std::vector<std::string>& argv, const std::string& display,
        const std::vector<std::string>& extraEnvironment = {});
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The next line that starts with prefix, read within the timeout; empty
    // when none came (the lines passed over stay in lines()).
    std::string waitForLine(const std::string& prefix, int timeoutMs = 15000);
    // Whether any line so far (or one within the timeout) starts with prefix.
    bool sawLine(const std::string& prefix, int timeoutMs = 15000);
    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }
    // The exit status, waiting at most timeoutMs (-1 when it had to be
    // killed); the rest of the output is read first.
    int wait(int timeoutMs = 15000);
    std::string errorOutput();
    void signal(int number);

private:
    bool readLine(std::string& line, std::chrono::steady_clock::time_point until);
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_buffer;
    std::string m_errors;
    std::vector<std::string> m_lines;
    size_t m_consumed = 0;
    int m_status = -2;
};

// Runs a tool (xdotool, ...) with DISPLAY set; true when it exits with 0.
bool runTool(const std::vector<std::string>& argv, const std::string& display);

} // namespace KivoTest

namespace KivoTest {

// The pointer's cursor as the server shows it now (XFixes), with its pixels
// as 0xAARRGGBB words, rows from the top; serial 0 when it cannot be read.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    uint32_t serial = 0;
    std::vector<uint32_t> pixels;
    bool transparent() const;
};
CursorImage readCursorImage(const std::string& display);

} // namespace KivoTest
