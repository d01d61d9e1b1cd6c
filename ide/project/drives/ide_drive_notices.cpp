#include "ide/project/drives/ide_drive_notices.h"

#include <cerrno>
#include <linux/magic.h>
#include <set>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// What changes a folder's entries or the files in it.
constexpr uint32_t FolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t FileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t EntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The file systems whose every change passes through this kernel.
bool isLocalFileSystem(const std::string& folder)
{
    struct statfs info;
    if (::statfs(folder.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Absolute, with no empty, "." or ".." component and no final "/".
bool isClean(const std::string& path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    size_t start = 1;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string_view part(path.data() + start, i - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = i + 1;
    }
    return true;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

KivoIDEDriveNotices::Identity KivoIDEDriveNotices::identityOf(const std::string& path)
{
    Identity identity;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.kind = info.st_mode & S_IFMT;
    return identity;
}

std::unique_ptr<KivoIDEDriveNotices> KivoIDEDriveNotices::follow(
    int32_t driveId, const std::vector<std::pair<std::string, KString>>& paths)
{
    std::unique_ptr<KivoIDEDriveNotices> notices(new KivoIDEDriveNotices(driveId));
    std::set<std::string> folders; // watched
    std::set<std::string> linked; // files with more than one name
    std::set<std::string> chain;
    for (const auto& [path, name] : paths) {
        if (!isClean(path))
            return nullptr;
        notices->m_followed[path].push_back(name);
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                return nullptr;
            if (S_ISDIR(info.st_mode))
                folders.insert(path);
            else if (S_ISREG(info.st_mode) && info.st_nlink > 1)
                linked.insert(path);
        }
        for (std::string folder = parentOf(path);; folder = parentOf(folder)) {
            if (!chain.insert(folder).second || folder == "/")
                break;
        }
    }
    // A path's folder is watched where it exists; a missing one is in the
    // chain, and its appearing changes the chain's identities.
    for (const auto& [path, name] : paths) {
        const std::string folder = parentOf(path);
        const Identity identity = identityOf(folder);
        if (identity.exists && identity.kind == S_IFDIR)
            folders.insert(folder);
    }
    chain.insert(folders.begin(), folders.end());
    for (const std::string& folder : chain) {
        const Identity identity = identityOf(folder);
        if (identity.exists && identity.kind == S_IFLNK)
            return nullptr;
        notices->m_chain.emplace_back(folder, identity);
    }
    notices->m_chainPaths.insert(chain.begin(), chain.end());
    for (const std::string& folder : folders) {
        if (!isLocalFileSystem(folder))
            return nullptr;
    }
    notices->m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notices->m_fd < 0)
        return nullptr;
    auto watch = [&](const std::string& path, uint32_t mask, bool folder) {
        const int wd = ::inotify_add_watch(notices->m_fd, path.c_str(), mask | IN_DONT_FOLLOW);
        // Two paths of one watch (a folder mounted twice) could not be told
        // apart.
        return wd >= 0 && notices->m_watches.emplace(wd, std::make_pair(path, folder)).second;
    };
    for (const std::string& folder : folders) {
        // No watch (the user's limit reached): the answers are asked.
        if (!watch(folder, FolderEvents | IN_ONLYDIR, true))
            return nullptr;
    }
    for (const std::string& file : linked) {
        if (!watch(file, FileEvents, false))
            return nullptr;
    }
    return notices;
}

KivoIDEDriveNotices::~KivoIDEDriveNotices()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void KivoIDEDriveNotices::changed(const std::string& path, std::vector<KString>& paths) const
{
    const auto found = m_followed.find(path);
    if (found != m_followed.end())
        paths.insert(paths.end(), found->second.begin(), found->second.end());
}

bool KivoIDEDriveNotices::take(std::vector<KString>& paths)
{
    alignas(inotify_event) char buffer[16384];
    while (!m_lost) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0) {
            // Drained; any other failure loses what the queue held.
            if (length == 0 || errno != EAGAIN)
                m_lost = true;
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                m_lost = true;
                break;
            }
            const auto watch = m_watches.find(event->wd);
            if (watch == m_watches.end())
                continue;
            const auto& [watched, folder] = watch->second;
            if (event->len == 0 || !folder) {
                // A watched file: written, or gone from this name (its
                // folder sees the name).
                if (!folder) {
                    changed(watched, paths);
                    continue;
                }
                // The watched folder itself moved, went or changed its
                // modes: every path below it may have.
                m_lost = true;
                break;
            }
            const std::string full = watched + "/" + std::string(event->name);
            // A folder on the way to followed paths.
            if (m_chainPaths.count(full)) {
                m_lost = true;
                break;
            }
            changed(full, paths);
            if (event->mask & EntryEvents)
                changed(watched, paths);
        }
    }
    if (!m_lost) {
        for (const auto& [folder, identity] : m_chain) {
            if (!(identityOf(folder) == identity)) {
                m_lost = true;
                break;
            }
        }
    }
    return !m_lost;
}
