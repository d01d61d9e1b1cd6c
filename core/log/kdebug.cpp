#include "core/log/kdebug.h"

#include "core/log/klog.h"
#include "core/log/log_host.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else $HOME/Desktop,
// else $HOME.
std::string desktopFolder()
{
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv ? homeEnv : "";
    const char* configEnv = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configEnv && *configEnv ? configEnv : home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (isDirectory(value))
            return value;
    }
    if (isDirectory(home + "/Desktop"))
        return home + "/Desktop";
    return home;
}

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
    return desktopFolder() + "/vizuririra." + std::to_string(::getpid()) + ".log";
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
