#include "core/log/kdebug.h"

#include "core/log/klog.h"
#include "core/log/log_host.h"
#include "core/platform/user_folders.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

KDebug::KDebug() : std::ostream(nullptr)
{
    rdbuf(&m_buffer);
}

KDebug::~KDebug()
{
    flush();
}

std::string KDebug::logFilePath()
{
    return Platform::UserFolders::desktop() + "/vizuririra." + std::to_string(::getpid()) + ".log";
}

void KDebug::flush()
{
    const std::string text = m_buffer.str();
    m_buffer.str(std::string());
    if (text.empty())
        return;
    LogHost* host = KLog::host();
    if (host && host->logsToFile()) {
        // Opened and closed for every message, so that lines from several
        // threads and processes land whole.
        int fd = ::open(logFilePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, text);
            ::close(fd);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
