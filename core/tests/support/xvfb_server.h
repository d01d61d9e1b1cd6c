#pragma once

#include <string>
#include <sys/types.h>

namespace KivoTest {

// An Xvfb server of the test's own: it picks a free display number itself
// (-displayfd), so parallel tests never share one, and stops with the object.
class XvfbServer {
public:
    // The window tests' screen: 1280 x 800 x 24 at 96 dpi, a US keymap and,
    // with windowManager, openbox running (awaited through
    // _NET_SUPPORTING_WM_CHECK).
    struct Options {
        int width = 64;
        int height = 64;
        int dpi = 0; // 0: the server's default
        bool usKeymap = false;
        bool windowManager = false;
    };
    static Options windowTestOptions(bool windowManager);

    XvfbServer();
    explicit XvfbServer(const Options& options);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return m_pid > 0 && !m_display.empty(); }
    // ":N" once running.
    const std::string& display() const { return m_display; }
    // Why it is not running.
    const std::string& error() const { return m_error; }
    pid_t pid() const { return m_pid; }
    // Stops the server now (the window manager first), by pid.
    void stop();

private:
    bool startWindowManager();
    pid_t m_pid = -1;
    pid_t m_windowManagerPid = -1;
    std::string m_display;
    std::string m_error;
};

// Whether the X11 tests are switched off on purpose (KIVO_NO_X11=1). Without
// that, a missing Xvfb fails the tests rather than skipping them.
bool x11TestsDisabled();

} // namespace KivoTest
