/*
 * Starts a private Xvfb, optionally gives it a keymap and a window manager, and ends them again in
 * the reverse order. The server reports its display number through a pipe, and everything started
 * later finds it through a DISPLAY entry built from that number. Failures that a new attempt
 * cannot cure are put in m_error, while a server that gives no number only fills a reason and is
 * tried again. The process ids held by the object stand for children not yet reaped, so each is
 * reset once its process has been waited for. The free functions at the end start and await other
 * programs on such a display.
 */
#include "support/xvfb_server.h"

#include "core/eventloop/child_process.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace KivoTest {

namespace {

// The descriptor the server writes its display number to.
constexpr int displayFd = 9;

} // namespace

// Leaves windowManagerKeys at its default of true; a test that needs the key combinations itself
// clears it on the result.
XvfbServer::Options XvfbServer::windowTestOptions(bool windowManager)
{
    Options options;
    options.width = 1280;
    options.height = 800;
    options.dpi = 96;
    options.usKeymap = true;
    options.windowManager = windowManager;
    return options;
}

XvfbServer::XvfbServer() : XvfbServer(Options{})
{
}

namespace {

// Whether a window manager announced itself on the root window.
bool windowManagerRunning(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // The 1 means the atom is looked up but not created. If it does not exist, no client can
        // have set the property, and the answer is false.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // The property holds one window id, 4 bytes. When it is missing or of another type,
            // the value comes back with length 0.
            found = reply && xcb_get_property_value_length(reply) == 4;
            std::free(reply);
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

} // namespace

XvfbServer::XvfbServer(const Options& options)
{
    // Servers started at the same moment race for the lowest free display's
    // lock file, and the loser may exit without a number: it is started again.
    std::string reason;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The wait grows with each attempt, and the process id spreads out tests that collided.
        // Process 1000 at attempt 2 waits 100 + (1000 + 74) % 50 = 124 ms.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt + (::getpid() + attempt * 37) % 50));
        reason.clear();
        if (startServer(options, reason))
            break;
        // The failed server may still be running or unreaped; stop ends it and resets m_pid before
        // the next start.
        stop();
        if (!m_error.empty())
            return;
    }
    // Reached with no display only after all five attempts; the reason is the last attempt's.
    if (m_display.empty()) {
        m_error = "Xvfb did not report a display number" + (reason.empty() ? std::string() : ": " + reason);
        return;
    }
    // A setxkbmap that could not be started has the id -1, which waitForSuccess turns into false,
    // so both cases end in this message.
    if (options.usKeymap && !waitForSuccess(spawnWithDisplay({"setxkbmap", "us"}, m_display), 20000)) {
        m_error = "setxkbmap us failed (scripts/setup.sh installs x11-xkb-utils)";
        stop();
        return;
    }
    // startWindowManager has set m_error by then; stopping the server too makes running() false,
    // so callers need only that one check.
    if (options.windowManager && !startWindowManager(options.windowManagerKeys))
        stop();
}

// Fails in two ways: with m_error set when a retry is pointless, or with only reason filled when
// the server gave no number. In the second case m_pid stays set for the caller's stop().
bool XvfbServer::startServer(const Options& options, std::string& reason)
{
    int fds[2];
    // Close-on-exec keeps the pipe's original descriptors out of the programs started; the server
    // gets only the copy made at displayFd.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // The server's own messages say why it ended early.
    char errorPath[] = "/tmp/kivo-xvfb-XXXXXX";
    // The file loses its name at once but lives on until its descriptors close, so no path has to
    // be cleaned up later.
    const int errorFd = ::mkstemp(errorPath);
    if (errorFd >= 0)
        ::unlink(errorPath);
    // The actions run in order: the error file becomes standard error before
    // the pipe takes displayFd, which the error file itself may hold in this
    // process (stderr would then be the pipe, and the server's complaints
    // about taken displays would arrive as its number). The pipe, made
    // first, is below the error file and never on 0, 1 or 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], displayFd);
    const std::string fd = std::to_string(displayFd);
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    const std::string dpi = std::to_string(options.dpi);
    // The list borrows from fd, screen and dpi, which must outlive the spawn. -noreset keeps the
    // server from resetting when its last client leaves; otherwise the end of setxkbmap could undo
    // the keymap it had just set.
    std::vector<const char*> argv = {
        "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str()};
    if (options.dpi > 0) {
        argv.push_back("-dpi");
        argv.push_back(dpi.c_str());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    childSignalAttributes(attributes);
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, &attributes, const_cast<char**>(argv.data()), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        ::close(fds[0]);
        if (errorFd >= 0)
            ::close(errorFd);
        m_error = spawned == ENOENT ? "Xvfb is not installed (scripts/setup.sh installs the xvfb package)"
                                    : std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return false;
    }
    // The number arrives once the server accepts connections.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, and only the newline shows that it is whole: a lone "1"
    // could still become "12".
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p = {fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        char buffer[32];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        // The parent has closed its own write end, so a server that exits gives a read of 0 here
        // instead of a wait for the full 20 s.
        if (n <= 0)
            break;
        number.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        if (errorFd >= 0) {
            char text[4096];
            // The server shares this file's offset through its duplicated descriptor, so reading
            // starts explicitly at 0 rather than after its last message.
            const ssize_t n = ::pread(errorFd, text, sizeof text, 0);
            if (n > 0)
                reason.assign(text, size_t(n));
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
                reason.pop_back();
            ::close(errorFd);
        }
        return false;
    }
    if (errorFd >= 0)
        ::close(errorFd);
    // Drops the newline: "12\n" becomes display ":12".
    number.pop_back();
    m_display = ":" + number;
    return true;
}

namespace {

// An openbox configuration without key bindings; the one mouse binding
// focuses and raises the window clicked.
const char* const KeylessOpenboxConfig =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <keyboard></keyboard>\n"
    "  <mouse><context name=\"Client\"><mousebind button=\"Left\" action=\"Press\">"
    "<action name=\"Focus\"/><action name=\"Raise\"/></mousebind></context></mouse>\n"
    "</openbox_config>\n";

// Writes the keyless configuration to a file of its own; its path, or empty.
std::string writeKeylessOpenboxConfig()
{
    char path[] = "/tmp/kivo-openbox-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    const size_t length = std::strlen(KeylessOpenboxConfig);
    // A partial write counts as failure, since openbox would otherwise be given a truncated
    // configuration.
    const bool written = ::write(fd, KeylessOpenboxConfig, length) == static_cast<ssize_t>(length);
    ::close(fd);
    if (!written) {
        ::unlink(path);
        return {};
    }
    // The file has to stay, as openbox opens it by path; stop() removes it.
    return path;
}

} // namespace

bool XvfbServer::startWindowManager(bool keys)
{
    std::vector<std::string> argv = {"openbox", "--sm-disable"};
    if (!keys) {
        // Kept in the member so that stop() deletes the file even if openbox fails to start.
        m_windowManagerConfig = writeKeylessOpenboxConfig();
        if (m_windowManagerConfig.empty()) {
            m_error = std::string("openbox's configuration could not be written: ") + std::strerror(errno);
            return false;
        }
        argv.push_back("--config-file");
        argv.push_back(m_windowManagerConfig);
    }
    m_windowManagerPid = spawnWithDisplay(argv, m_display);
    if (m_windowManagerPid <= 0) {
        m_windowManagerPid = -1;
        m_error = "openbox is not installed (scripts/setup.sh installs it)";
        return false;
    }
    // 2000 rounds of 10 ms make the 20 s, plus the time the checks take. Watching the process as
    // well reports an early end at once.
    for (int waited = 0; waited < 2000; ++waited) {
        if (windowManagerRunning(m_display))
            return true;
        int status = 0;
        if (::waitpid(m_windowManagerPid, &status, WNOHANG) == m_windowManagerPid) {
            // The process has just been reaped, so its id may be reused; clearing it keeps stop()
            // from signalling a stranger.
            m_windowManagerPid = -1;
            m_error = "openbox ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_error = "openbox did not announce itself within 20 s";
    return false;
}

XvfbServer::~XvfbServer()
{
    stop();
}

// May be called repeatedly: each part is skipped once its member has been reset. The window
// manager goes first because it is a client of the server. m_error is kept, so the cause of a
// failed start can still be read.
void XvfbServer::stop()
{
    if (m_windowManagerPid > 0) {
        ::kill(m_windowManagerPid, SIGTERM);
        int status = 0;
        bool ended = false;
        // Up to 200 rounds of 10 ms, so 2 s to end on SIGTERM.
        for (int waited = 0; waited < 200 && !ended; ++waited) {
            const pid_t done = ::waitpid(m_windowManagerPid, &status, WNOHANG);
            // An error other than an interruption means there is no such child left to wait for,
            // which counts as ended.
            ended = done == m_windowManagerPid || (done < 0 && errno != EINTR);
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(m_windowManagerPid, SIGKILL);
            // Waits again after a signal interrupts it, so that the killed process does not stay a
            // zombie.
            while (::waitpid(m_windowManagerPid, &status, 0) < 0 && errno == EINTR) { }
        }
        m_windowManagerPid = -1;
    }
    if (!m_windowManagerConfig.empty()) {
        ::unlink(m_windowManagerConfig.c_str());
        m_windowManagerConfig.clear();
    }
    if (m_pid <= 0)
        return;
    // The members are reset before the wait, so running() is false whichever way this function
    // returns.
    const pid_t pid = m_pid;
    m_pid = -1;
    m_display.clear();
    // A server still serving a client that stopped reading (the silent
    // owner of the tests) may not end on SIGTERM: it gets 2 s, then SIGKILL.
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 200; ++waited) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

std::vector<std::string> environmentWithDisplay(const std::string& display, const std::vector<std::string>& extra)
{
    // The extra variables replace inherited ones of the same name: the first
    // of two is the one a program reads, and a test may have set its own.
    auto overridden = [&](const char* entry) {
        for (const std::string& variable : extra) {
            const size_t name = variable.find('=');
            // The comparison includes the equals sign: an extra "LANG=C" compares 5 characters and
            // replaces "LANG=de" but not "LANGUAGE=de". An extra without the sign replaces
            // nothing.
            if (name != std::string::npos && std::strncmp(entry, variable.c_str(), name + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && !overridden(*e))
            env.push_back(*e);
    }
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t spawnWithDisplay(const std::vector<std::string>& args, const std::string& display, int out, int err,
    const std::vector<std::string>& extra)
{
    // posix_spawnp takes writable strings, so args is copied; both copies must be complete before
    // pointers into them are collected and must live until the spawn. args needs at least the
    // program's name, which is looked up as argv[0].
    std::vector<std::string> a = args, e = environmentWithDisplay(display, extra);
    std::vector<char*> argv, envp;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in order in the child. The same descriptor may be given for out and err to
    // collect both streams together.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    childSignalAttributes(attributes);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // The spawn returns its error instead of setting errno. It is stored last, after the
        // cleanup calls, so that they cannot overwrite it.
        errno = spawned;
        return -1;
    }
    return pid;
}

bool waitForSuccess(pid_t pid, int timeoutMs)
{
    // Besides reporting a failed spawn, this keeps -1 away from waitpid and kill, where it would
    // mean any child and every process that may be signalled.
    if (pid <= 0)
        return false;
    int status = 0;
    // Time is counted in sleeps: 20000 ms is 2000 checks, so the real wait runs slightly longer. A
    // timeout of 0 kills the process without a check.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A process ended by a signal counts as failed, as does any exit code but 0.
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return false;
}

bool x11TestsDisabled()
{
    const char* value = std::getenv("KIVO_NO_X11");
    // Only the exact value 1 switches the tests off; "0", "true" or an unset variable leaves them
    // on.
    return value && std::strcmp(value, "1") == 0;
}

} // namespace KivoTest
