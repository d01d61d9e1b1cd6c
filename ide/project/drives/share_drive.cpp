/*
 * Serves many in-memory drives behind one shared drive: the first path component picks the share
 * and the rest goes to that share's own drive, so "/abc/x/y" asks share "abc" for "x/y". Adding a
 * share puts a drive in the table at once; a background read then checks the pack file against its
 * MD5, and the main loop hands the bytes to the drive and notifies watchers. One mutex guards the
 * share table and the watcher table, and stays held while a share's drive answers.
 */
#include "core/eventloop/event_loop.h"
#include "core/file/kfile.h"
#include "core/fs/memory_drive.h"
#include "core/share/share_id.h"
#include "ide/project/drives/drive_watcher.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/resources.h"

#include <atomic>

namespace {

std::atomic<KivoShareDrive*> g_shareDrive{nullptr};

} // namespace

KivoShareDrive* KivoShareDrive::shared()
{
    if (KivoShareDrive* drive = g_shareDrive.load(std::memory_order_acquire))
        return drive;
    const std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
    if (KivoShareDrive* drive = g_shareDrive.load(std::memory_order_acquire))
        return drive;
    auto* drive = new KivoShareDrive();
    g_shareDrive.exchange(drive);
    return drive;
}

KivoShareDrive::KivoShareDrive() : FS::Drive(CanWatch | Prepared)
{
    m_watchers.max_load_factor(1.0f);
    m_shares.max_load_factor(1.0f);
}

KivoShareDrive::~KivoShareDrive()
{
    for (auto& [id, drive] : m_shares)
        drive->release();
}

// The returned drive is borrowed: the caller must hold m_mutex until done with it, since
// removeShare or a repeated addShare may release it. Null means no such share or a refused
// remainder.
FS::Drive* KivoShareDrive::findShare(const KString& path, KString& rest) const
{
    rest = KString();
    if (!path.startsWith(KChar('/')))
        return nullptr;
    // The search starts at 1 to skip the leading slash. "/abc/x" finds 4, so the id is mid(1, 3) =
    // "abc"; "/abc" finds none, so the id is "abc" and rest stays empty.
    const int slash = path.indexOf(KChar('/'), 1);
    const KString id = slash < 0 ? path.mid(1) : path.mid(1, slash - 1);
    const auto found = m_shares.find(id);
    if (found == m_shares.end())
        return nullptr;
    if (slash >= 0 && !FS::confinedRemainder(path.mid(slash + 1), rest))
        return nullptr;
    return found->second;
}

bool KivoShareDrive::rawFileExists(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    KString rest;
    FS::Drive* drive = findShare(path, rest);
    if (!drive)
        return false;
    // An empty rest is the share's root, which exists as soon as the share is in the table, even
    // before its pack has loaded.
    return rest.isEmpty() || drive->rawFileExists(rest);
}

KString KivoShareDrive::rawFile(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    KString rest;
    FS::Drive* drive = findShare(path, rest);
    return drive ? drive->rawFile(rest) : KString();
}

PackFile::Content KivoShareDrive::file(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    KString rest;
    FS::Drive* drive = findShare(path, rest);
    return drive ? drive->file(rest) : PackFile::Content();
}

std::vector<KString> KivoShareDrive::entryList(const KString& path, unsigned flags)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    KString rest;
    FS::Drive* drive = findShare(path, rest);
    return drive ? drive->entryList(rest, flags) : std::vector<KString>();
}

bool KivoShareDrive::isDir(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    KString rest;
    FS::Drive* drive = findShare(path, rest);
    if (!drive)
        return false;
    return rest.isEmpty() || drive->isDir(rest);
}

void KivoShareDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto callback = std::make_shared<KivoIDEDriveCallback>();
    callback->drive = this;
    callback->path = path;
    callback->watchedPath = path;
    callback->watcher = watcher;
    m_watchers[path].push_back(std::move(callback));
}

void KivoShareDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_watchers.find(path);
    if (found == m_watchers.end())
        return;
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Takes out one matching entry, so a watcher added twice needs two removals. It is marked
        // removed before it is erased because a posted delivery may still hold the callback.
        if ((*it)->path == path && (*it)->watcher == watcher) {
            (*it)->removed.store(true);
            list.erase(it);
            return;
        }
    }
}

void KivoShareDrive::addShare(const FS::Path& path, const KString& packFile, const KString& md5)
{
    const KString text = path.path();
    const KString id = text.mid(1);
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto existing = m_shares.find(id);
    if (existing != m_shares.end()) {
        existing->second->release();
        m_shares.erase(existing);
    }
    auto* drive = new MemoryDrive(KString(), builtinModuleMounts());
    drive->retain(); // one for the table, one for the pending load
    m_shares[id] = drive;
    EventLoop::runAsync([this, drive, text, id, md5, packFile] {
        KString bytes;
        if (!packFile.isEmpty()) {
            // A failed read or an MD5 mismatch leaves bytes empty; the load still runs, so the
            // share stays in the table with an empty pack.
            KResult<KString> read = KFile::tryReadFile(packFile);
            if (read.ok() && read.value().md5Hex() == md5)
                bytes = std::move(read).value();
        }
        auto load = [this, drive, text, id, bytes] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            drive->setPack(bytes);
            // The share may have been removed or added again during the read; then this drive is
            // no longer the table's and no watcher hears of it. The load's own reference keeps the
            // drive alive, so its address cannot have been reused.
            const auto current = m_shares.find(id);
            if (current != m_shares.end() && current->second == drive)
                triggerWatchersLocked(text);
            drive->release();
        };
        if (EventLoop* main = EventLoop::mainLoop())
            main->post(load);
        else
            load();
    });
}

void KivoShareDrive::removeShare(const FS::Path& path)
{
    const KString text = path.path();
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto existing = m_shares.find(text.mid(1));
    if (existing != m_shares.end()) {
        existing->second->release();
        m_shares.erase(existing);
    }
    triggerWatchersLocked(text);
}

void KivoShareDrive::triggerWatchers(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    triggerWatchersLocked(path);
}

// The caller must hold m_mutex. Methods that already hold it call this one, because
// triggerWatchers would lock the same non-recursive mutex again.
void KivoShareDrive::triggerWatchersLocked(const KString& path)
{
    for (const auto& [watched, callbacks] : m_watchers) {
        if (watched != path && !FS::isPathUnder(path, watched))
            continue;
        for (const auto& callback : callbacks)
            postKivoDriveCallback(callback);
    }
}

bool KivoShareDrive::isShareRoot(const FS::Path& path)
{
    // Compares with the stored pointer instead of calling shared(), so asking never creates the
    // drive.
    if (path.drive() != static_cast<FS::Drive*>(g_shareDrive.load()) || !path.path().startsWith(KChar('/')))
        return false;
    return isShareId(path.path().mid(1));
}
