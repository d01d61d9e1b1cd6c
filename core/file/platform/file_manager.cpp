#include "core/file/platform/file_manager.h"

#include "core/fs/platform/fd_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char block[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = readSome(in, block, sizeof block);
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        if (!writeAll(out, block, size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// Calls visit with the name of each entry of a directory except "." and
// "..", until it answers false. False when the directory cannot be opened or
// a visit answered false.
template <class Visit>
bool forEachEntry(const std::string& path, Visit visit)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!visit(name)) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok;
}

bool copyTree(const std::string& from, const std::string& to)
{
    struct stat info;
    if (lstat(from.c_str(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(size_t(info.st_size) + 256);
        const ssize_t n = readlink(from.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return false;
        target[size_t(n)] = '\0';
        return symlink(target.data(), to.c_str()) == 0;
    }
    if (!S_ISDIR(info.st_mode))
        return S_ISREG(info.st_mode) && copyFile(from, to, info.st_mode);
    if (::mkdir(to.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0)
        return false;
    const bool ok =
        forEachEntry(from, [&](const std::string& name) { return copyTree(from + "/" + name, to + "/" + name); });
    chmod(to.c_str(), info.st_mode & 07777);
    return ok;
}

} // namespace

bool FileManager::writeAtomically(const std::string& target, const char* data, size_t length)
{
    if (target.empty())
        return false;
    std::string path = target;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // Write the file the link names; the link itself stays.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    struct stat special;
    if (::stat(path.c_str(), &special) == 0 && !S_ISREG(special.st_mode)) {
        // Devices and pipes cannot be replaced: write into them.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = writeAll(fd, data, length);
        return ::close(fd) == 0 && ok;
    }
    std::string temp = path + ".kivo-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat existing;
    mode_t mode = 0644;
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0644 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, data, length) && fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        syncFolder(parentOf(path));
        return true;
    }
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

bool FileManager::removeItem(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    // Every entry is tried, so that as much as possible goes.
    bool ok = true;
    if (!forEachEntry(path, [&](const std::string& name) {
            ok = removeItem(path + "/" + name) && ok;
            return true;
        }))
        return false;
    return ::rmdir(path.c_str()) == 0 && ok;
}

bool FileManager::copyItem(const std::string& from, const std::string& to)
{
    struct stat info;
    if (lstat(to.c_str(), &info) == 0)
        return false;
    if (copyTree(from, to))
        return true;
    removeItem(to);
    return false;
}

bool FileManager::moveItem(const std::string& from, const std::string& to)
{
    struct stat info;
    if (lstat(from.c_str(), &info) != 0 || lstat(to.c_str(), &info) == 0)
        return false;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    if (!copyItem(from, to))
        return false;
    return removeItem(from);
}

bool FileManager::createDirectory(const std::string& path, bool withParents)
{
    if (path.empty())
        return false;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (withParents) {
        const std::string parent = parentOf(path);
        if (parent != path && !createDirectory(parent, true))
            return false;
    }
    return ::mkdir(path.c_str(), 0755) == 0 ||
        (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

} // namespace Platform
