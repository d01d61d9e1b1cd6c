#include "app/folder_drive.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/file/platform/file_watcher.h"

#include <sys/stat.h>

#include <algorithm>

namespace Kivo {

// Regular files only: a FIFO or a device named by a project (or by a cache
// manifest) is no file of it, and reading one could wait for ever.
bool FolderDrive::rawFileExists(const KString& path)
{
    struct stat info;
    return KFile::stat(path, &info) && S_ISREG(info.st_mode);
}

KString FolderDrive::rawFile(const KString& path)
{
    return KFile::tryReadRegularFile(path).valueOr(KString());
}

PackFile::Content FolderDrive::file(const KString& path)
{
    if (!rawFileExists(path))
        return PackFile::Content();
    return PackFile::Content(rawFile(path));
}

std::vector<KString> FolderDrive::entryList(const KString& path, unsigned flags)
{
    unsigned filter = KDir::NoDotAndDotDot;
    if (flags & Dirs)
        filter |= KDir::Dirs;
    if (flags & Files)
        filter |= KDir::Files;
    if (flags & Hidden)
        filter |= KDir::Hidden;
    return KDir(path).entryList(filter);
}

bool FolderDrive::isDir(const KString& path)
{
    return KFile::isDir(path);
}

FolderDrive::~FolderDrive()
{
    for (const Watch& w : m_watches)
        Platform::FileWatcher::global().remove(w.id);
}

void FolderDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    if (!watcher.loop || !watcher.callback || path.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Watch& w : m_watches) {
        if (w.path == path && w.watcher == watcher)
            return;
    }
    // Registrations end before the drive does (the destructor removes them),
    // so the callback may name the drive without holding it.
    const uint64_t id = Platform::FileWatcher::global().add(path.toUtf8().toStdString(), watcher.loop,
        [this, path, watcher] { watcher.callback(this, path, watcher.userData); });
    if (id)
        m_watches.push_back(Watch{path, watcher, id});
}

void FolderDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(
            m_watches.begin(), m_watches.end(), [&](const Watch& w) { return w.path == path && w.watcher == watcher; });
        if (it == m_watches.end())
            return;
        id = it->id;
        m_watches.erase(it);
    }
    Platform::FileWatcher::global().remove(id);
}

} // namespace Kivo
