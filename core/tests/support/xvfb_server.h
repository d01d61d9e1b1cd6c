#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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
        // false: openbox runs with a configuration that binds no keys, so
        // combinations it would take for itself (Alt+Tab, Alt+F4) reach the
        // windows under test; clicks still focus and raise.
        bool windowManagerKeys = true;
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
    // One start of the server; false with reason (its error output) when it
    // ended or stayed silent without a display number.
    bool startServer(const Options& options, std::string& reason);
    bool startWindowManager(bool keys);
    pid_t m_pid = -1;
    pid_t m_windowManagerPid = -1;
    std::string m_display;
    std::string m_windowManagerConfig;
    std::string m_error;
};

// This process's environment with DISPLAY set to display (left out when
// display is empty), followed by the extra entries.
std::vector<std::string> environmentWithDisplay(const std::string& display, const std::vector<std::string>& extra = {});

// Starts a program found through PATH with that environment, its standard
// input from /dev/null and its output and error on the descriptors given
// (-1: /dev/null). The process id, or -1 when it could not be started
// (errno holds why).
pid_t spawnWithDisplay(const std::vector<std::string>& argv, const std::string& display, int out = -1, int err = -1,
    const std::vector<std::string>& extra = {});

// Waits at most timeoutMs for the process; true when it exited with 0. One
// still running then is killed.
bool waitForSuccess(pid_t pid, int timeoutMs);

// Whether the X11 tests are switched off on purpose (KIVO_NO_X11=1). Without
// that, a missing Xvfb fails the tests rather than skipping them.
bool x11TestsDisabled();

} // namespace KivoTest
