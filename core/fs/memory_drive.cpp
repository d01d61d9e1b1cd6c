/*
 * Serves files from a pack held in memory, with other drives mounted at chosen paths. Every path
 * is first offered to the mounts; a match is forwarded to the target drive with the rest of the
 * path, and only unmatched paths reach the pack. A mount therefore hides pack files at or below
 * its path. The pack lists files only, so folders are worked out from file names, and the set of
 * them is built on first need under a lock.
 */
#include "core/fs/memory_drive.h"

#include <set>

namespace {

// In memory when every mount is; the pack's reads take no lock (its index
// is built once, atomically), so reads from several threads are safe where
// every mount's are.
int32_t flagsFor(const std::vector<MemoryDrive::Mount>& mounts)
{
    int32_t flags = FS::Drive::InMemory | FS::Drive::ConcurrentReads;
    for (const MemoryDrive::Mount& mount : mounts) {
        const FS::Drive* target = mount.second.drive();
        // One mount lacking a property, or having no drive, takes it away from the whole drive,
        // since any path may be forwarded there.
        if (!target || !(target->flags() & FS::Drive::InMemory))
            flags &= ~FS::Drive::InMemory;
        if (!target || !(target->flags() & FS::Drive::ConcurrentReads))
            flags &= ~FS::Drive::ConcurrentReads;
    }
    return flags;
}

// The slash stops "a" from matching "ab/x" when names are compared by prefix. Empty text stays
// empty, so the root matches every name.
KString directoryText(const KString& path)
{
    KString dir = path;
    if (!dir.isEmpty() && !dir.endsWith(KChar('/')))
        dir.append('/');
    return dir;
}

// The mount that answers a path which left its mount point: no target, so
// every operation gives its empty answer.
const MemoryDrive::Mount& refusedMount()
{
    // Created once and never destroyed, so the returned reference stays valid even during
    // shutdown.
    static const MemoryDrive::Mount* refused = new MemoryDrive::Mount();
    return *refused;
}

} // namespace

MemoryDrive::MemoryDrive(const KString& pack) : FS::Drive(InMemory | ConcurrentReads), m_pack(pack)
{
}

MemoryDrive::MemoryDrive(const KString& pack, const std::vector<Mount>& mounts)
    : FS::Drive(flagsFor(mounts)), m_pack(pack), m_mounts(mounts)
{
}

void MemoryDrive::setPack(const KString& pack)
{
    // The folder set was derived from the old pack's names, so it is dropped here and isDir builds
    // a new one when next asked.
    m_pack = PackFile(pack);
    const std::lock_guard<std::mutex> lock(m_foldersLock);
    m_folders.reset();
}

// The first matching mount in list order wins, so a nested mount has to precede the one around it.
// An empty remainder means the path is the mount point itself; null means the pack answers. The
// pointer refers into m_mounts or to the shared refused mount, and the caller does not own it.
const MemoryDrive::Mount* MemoryDrive::mountFor(const KString& path, KString& remainder) const
{
    for (const Mount& mount : m_mounts) {
        if (path == mount.first) {
            remainder = KString();
            return &mount;
        }
        const KString below = FS::pathRelativeTo(mount.first, path);
        if (!below.isEmpty()) {
            // A remainder that climbs out of the mount names nothing: a
            // share's "../" must not reach the files around the target.
            if (!FS::confinedRemainder(below, remainder)) {
                // The remainder must not be empty here: callers take an empty one for the mount
                // point and would report that it exists.
                remainder = KString("..");
                return &refusedMount();
            }
            return &mount;
        }
    }
    return nullptr;
}

bool MemoryDrive::rawFileExists(const KString& path)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        // The mount point itself exists even when it has no target drive.
        if (remainder.isEmpty())
            return true;
        FS::Drive* target = mount->second.drive();
        // The mounted path and the remainder are joined as they stand, with no '/' put between
        // them. The same holds for the other forwarded calls.
        return target && target->rawFileExists(mount->second.path() + remainder);
    }
    return !m_pack.digest(path).isEmpty();
}

KString MemoryDrive::rawFile(const KString& path)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        FS::Drive* target = mount->second.drive();
        // A mount point is a folder, so it has no bytes to return.
        if (remainder.isEmpty() || !target)
            return KString();
        return target->rawFile(mount->second.path() + remainder);
    }
    const PackFile::Content content = m_pack.content(path);
    // Entry 3 is preferred when the content has it; otherwise entry 0 is used. A null entry gives
    // a null string, kept apart from an entry that is present but empty.
    const KStringRef bytes = content.has(3) ? content.entry(3) : content.entry(0);
    if (bytes.isNull())
        return KString();
    return bytes.isEmpty() ? KString::fromLiteral("") : KString(bytes.latin1Data(), bytes.length());
}

KString MemoryDrive::contentMd5(const KString& path)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        FS::Drive* target = mount->second.drive();
        if (remainder.isEmpty() || !target)
            return KString();
        return target->contentMd5(mount->second.path() + remainder);
    }
    return m_pack.digest(path);
}

PackFile::Content MemoryDrive::file(const KString& path)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        FS::Drive* target = mount->second.drive();
        if (remainder.isEmpty() || !target)
            return PackFile::Content();
        return target->file(mount->second.path() + remainder);
    }
    return m_pack.content(path);
}

std::vector<KString> MemoryDrive::entryList(const KString& path, unsigned flags)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        FS::Drive* target = mount->second.drive();
        // Entries of a mounted drive are listed only when the caller passes Hidden; without it the
        // list is empty even if the target has files.
        if (!(flags & Hidden) || !target)
            return {};
        return target->entryList(mount->second.path() + remainder, flags);
    }
    const KString dir = directoryText(path);
    std::vector<KString> result;
    std::set<KString> seen;
    m_pack.forEachFile([&](const KString& name) {
        if (!name.startsWith(dir) || name.length() <= dir.length())
            return true;
        // With dir "a/" the name "a/b/c.txt" has its next slash at 3, so the entry is the folder
        // "b"; "a/x.txt" has none and is a file. The search starts one past the first character,
        // so a slash right at the start stays part of the entry.
        const int slash = name.indexOf(KChar('/'), dir.length() + 1);
        if (slash < 0) {
            if (flags & Files)
                result.push_back(name.mid(dir.length()));
        } else if (flags & Dirs) {
            const KString sub = name.mid(dir.length(), slash - dir.length());
            // Many files can share a subfolder; the set lets it through once, at its first
            // appearance in the pack's order.
            if (seen.insert(sub).second)
                result.push_back(sub);
        }
        return true;
    });
    return result;
}

bool MemoryDrive::isDir(const KString& path)
{
    KString remainder;
    if (const Mount* mount = mountFor(path, remainder)) {
        if (remainder.isEmpty())
            return true;
        FS::Drive* target = mount->second.drive();
        return target && target->isDir(mount->second.path() + remainder);
    }
    // The empty path is the drive's root.
    if (path.isEmpty())
        return true;
    KString dir = path;
    if (!dir.endsWith(KChar('/')))
        dir.append('/');
    // The lock covers both building and lookup, so that two callers cannot build the set at once
    // or read it while it is being replaced.
    const std::lock_guard<std::mutex> lock(m_foldersLock);
    if (!m_folders) {
        auto folders = std::make_unique<std::unordered_set<std::string>>();
        m_pack.forEachFile([&](const KString& name) {
            const std::string text = name.toStdString();
            // Records every folder above a file, slash included: "a/b/c.txt" adds "a/" and "a/b/".
            // That is why dir was given a trailing slash before the lookup.
            for (size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1))
                folders->insert(text.substr(0, slash + 1));
            return true;
        });
        m_folders = std::move(folders);
    }
    return m_folders->count(dir.toStdString()) != 0;
}
