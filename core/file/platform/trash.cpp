#include "core/file/platform/trash.h"

#include "core/file/platform/file_manager.h"
#include "core/string/kstring_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool makePrivateFolder(const std::string& path)
{
    if (!FileManager::createDirectory(parentOf(path), true))
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The mount point that holds path: the highest parent on the same device.
std::string topDirectory(const std::string& path, dev_t device)
{
    std::string top = path;
    while (top != "/") {
        const std::string parent = parentOf(top);
        struct stat info;
        if (::stat(parent.c_str(), &info) != 0 || info.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

bool trashInto(const std::string& trash, const std::string& path, const std::string& recordedPath)
{
    const std::string files = trash + "/files";
    const std::string info = trash + "/info";
    if (!makePrivateFolder(trash) || !makePrivateFolder(files) || !makePrivateFolder(info))
        return false;

    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    char date[32];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record =
        "[Trash Info]\nPath=" + KStringCodec::toPercentEncoding(recordedPath, true) + "\nDeletionDate=" + date + "\n";

    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = info + "/" + candidate + ".trashinfo";
        // The record is made first and exclusively: it reserves the name.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size()) && fsync(fd) == 0;
        ::close(fd);
        struct stat existing;
        const std::string target = files + "/" + candidate;
        if (lstat(target.c_str(), &existing) == 0) {
            ::unlink(infoPath.c_str());
            continue;
        }
        if (written && ::rename(path.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(infoPath.c_str());
        return false;
    }
    return false;
}

} // namespace

std::string Trash::homeTrash()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share/Trash";
}

bool Trash::moveToTrash(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath == "/")
        return false;
    struct stat item;
    if (lstat(absolutePath.c_str(), &item) != 0)
        return false;
    const std::string home = homeTrash();
    struct stat homeInfo;
    // The home trash serves files on its own file system (or on the one that
    // will hold it once made).
    std::string probe = home;
    while (::stat(probe.c_str(), &homeInfo) != 0 && probe != "/")
        probe = parentOf(probe);
    if (homeInfo.st_dev == item.st_dev)
        return trashInto(home, absolutePath, absolutePath);

    const std::string top = topDirectory(parentOf(absolutePath), item.st_dev);
    const std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
    const std::string relative = absolutePath.substr(top == "/" ? 1 : top.size() + 1);
    return trashInto(trash, absolutePath, relative);
}

} // namespace Platform
