#pragma once

#include <string>
#include <sys/types.h>

namespace KivoTest {

// An Xvfb server of the test's own: it picks a free display number itself
// (-displayfd), so parallel tests never share one, and stops with the object.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return m_pid > 0 && !m_display.empty(); }
    // ":N" once running.
    const std::string& display() const { return m_display; }
    // Why it is not running.
    const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};

// Whether the X11 tests are switched off on purpose (KIVO_NO_X11=1). Without
// that, a missing Xvfb fails the tests rather than skipping them.
bool x11TestsDisabled();

} // namespace KivoTest
