#include "core/log/kdebug.h"

#include "core/log/klog.h"
#include "core/log/log_host.h"
#include "core/fs/platform/fd_io.h"
#include "core/fs/platform/user_folders.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
            Platform::writeAll(fd, text.data(), text.size());
            ::close(fd);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
