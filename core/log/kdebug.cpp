/*
 * Collects a message in memory and hands it on when flush() is called or the object dies. Output
 * text goes to the debug file, if the host asks for one, and then to standard output. The static
 * error helpers end in the same counter that flush() raises, once per reported line.
 */
#include "core/log/kdebug.h"

#include "core/fs/platform/fd_io.h"
#include "core/fs/platform/user_folders.h"
#include "core/log/klog.h"
#include "core/log/log_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<unsigned long long> g_errorCount{0};
}

unsigned long long KDebug::errorCount()
{
    return g_errorCount.load();
}

KDebug::KDebug() : std::ostream(nullptr)
{
    // The base is built before m_buffer, so the stream starts without a buffer and gets it here;
    // rdbuf() also clears the error state a null buffer leaves.
    rdbuf(&m_buffer);
}

KDebug::KDebug(Channel channel) : KDebug()
{
    m_channel = channel;
}

KDebug::~KDebug()
{
    flush();
}

std::string KDebug::logFilePath()
{
    return Platform::UserFolders::desktop() + "/vizuririra." + std::to_string(::getpid()) + ".log";
}

// Hides std::ostream::flush(), which is not virtual: std::endl reaches only the base version, and
// the text stays in m_buffer until this method or the destructor runs.
void KDebug::flush()
{
    const std::string text = m_buffer.str();
    m_buffer.str(std::string());
    if (text.empty())
        return;
    if (m_channel == Channel::Error) {
        ++g_errorCount;
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    LogHost* host = KLog::host();
    if (host && host->logsToFile()) {
        // Opened and closed for every message, so that lines from several
        // threads and processes land whole.
        int fd = ::open(logFilePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            Platform::writeAll(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void KDebug::error(const char* line)
{
    ++g_errorCount;
    // One write, so that the line lands whole beside other threads' lines.
    char buffer[512];
    const size_t length = std::strlen(line);
    // A line of 511 characters still fits with its line end; from 512 on, text and line end go out
    // separately.
    if (length < sizeof buffer) {
        std::memcpy(buffer, line, length);
        buffer[length] = '\n';
        std::fwrite(buffer, 1, length + 1, stderr);
    } else {
        std::fwrite(line, 1, length, stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

void KDebug::error(const std::string& line)
{
    KDebug out(Channel::Error);
    out << line << '\n';
}

void KDebug::errorFormat(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    if (size_t(length) < sizeof buffer) {
        error(buffer);
        return;
    }
    // One byte more than the text, for the terminator, and cut off again below. The first pass
    // used up the argument list, so it is started anew.
    std::string line(size_t(length) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    line.resize(size_t(length));
    error(line.c_str());
}
