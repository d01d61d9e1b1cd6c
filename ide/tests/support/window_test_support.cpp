/*
 * Runs helper programs with their output on pipes, and reads the X server's cursor image. Standard
 * output passes through one line reader into a buffer and then a list of finished lines, which the
 * prefix searches and the wait for exit share. A status of -2 means the child has not been reaped,
 * and decides whether it may still be signalled.
 */
#include "support/window_test_support.h"

#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace KivoTest {

TestProcess::TestProcess(
    const std::vector<std::string>& argv, const std::string& display, const std::vector<std::string>& extra)
{
    int out[2], err[2];
    // Close-on-exec matters: a write end inherited by another child would stay open after this one
    // exits and hold back the end of file.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    // The parent's copies of the write ends are closed right after the spawn, or read() would not
    // report end of file when the child exits.
    m_pid = spawnWithDisplay(argv, display, out[1], err[1], extra);
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
    ::fcntl(m_err, F_SETFL, O_NONBLOCK);
}

TestProcess::~TestProcess()
{
    // Once reaped, the pid may belong to another process, so the signal is sent only while the
    // status is still -2.
    if (m_pid > 0 && m_status == -2) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

bool TestProcess::readLine(std::string& line, std::chrono::steady_clock::time_point until)
{
    while (true) {
        // Buffered lines are handed out before the deadline is looked at: after one read of two
        // lines, the second comes on the next call even if time has run out.
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_lines.push_back(line);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0 || m_out < 0)
            return false;
        pollfd p = {m_out, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(m_out);
            // With -1 here later calls fail at once when the buffer holds no full line, and the
            // destructor does not close the descriptor twice.
            m_out = -1;
            return false;
        }
        m_buffer.append(buffer, size_t(n));
    }
}

std::string TestProcess::waitForLine(const std::string& prefix, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Lines already read but not yet asked for come first.
    while (m_consumed < m_lines.size()) {
        const std::string& line = m_lines[m_consumed++];
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    std::string line;
    while (readLine(line, until)) {
        m_consumed = m_lines.size();
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    }
    return std::string();
}

// Leaves m_consumed alone, so a line found here can still be returned by waitForLine.
bool TestProcess::sawLine(const std::string& prefix, int timeoutMs)
{
    for (const std::string& line : m_lines) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    while (readLine(line, until)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

int TestProcess::wait(int timeoutMs)
{
    if (m_status != -2)
        return m_status;
    if (m_pid <= 0)
        return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    // Draining first keeps a child from blocking on a full output pipe; this reading and the
    // polling below share one deadline.
    while (readLine(line, until)) { }
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_status = -1;
    return m_status;
}

std::string TestProcess::errorOutput()
{
    char buffer[4096];
    while (m_err >= 0) {
        // The descriptor is non-blocking, so this stops at what has been written so far; a later
        // call appends what came since.
        const ssize_t n = ::read(m_err, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_errors.append(buffer, size_t(n));
    }
    return m_errors;
}

void TestProcess::signal(int number)
{
    if (m_pid > 0 && m_status == -2)
        ::kill(m_pid, number);
}

bool runTool(const std::vector<std::string>& argv, const std::string& display)
{
    return waitForSuccess(spawnWithDisplay(argv, display), 30000);
}

} // namespace KivoTest

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace KivoTest {

// The top byte is the alpha: 0x01000000 counts as visible, 0x00FFFFFF does not. An image without
// pixels also gives true, so serial has to tell an unread cursor apart.
bool CursorImage::transparent() const
{
    for (uint32_t word : pixels) {
        if (word >> 24)
            return false;
    }
    return true;
}

CursorImage readCursorImage(const std::string& display)
{
    CursorImage image;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return image;
    }
    // XFixes wants the version negotiated before its other requests; the reply itself is not
    // needed.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    if (xcb_xfixes_get_cursor_image_reply_t* reply =
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)) {
        image.width = reply->width;
        image.height = reply->height;
        image.hotX = reply->xhot;
        image.hotY = reply->yhot;
        image.serial = reply->cursor_serial;
        // The words lie inside the reply's own memory, so they are copied out before it is freed.
        const uint32_t* words = xcb_xfixes_get_cursor_image_cursor_image(reply);
        image.pixels.assign(words, words + xcb_xfixes_get_cursor_image_cursor_image_length(reply));
        std::free(reply);
    }
    xcb_disconnect(c);
    return image;
}

} // namespace KivoTest
