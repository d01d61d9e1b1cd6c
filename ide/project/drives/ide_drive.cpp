#include "ide/project/drives/ide_drive.h"

#include "core/eventloop/event_loop.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/fs/kurl.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/drive_watcher.h"
#include "ide/project/drives/ide_drive_notices.h"
#include "ide/project/packaging/deployment.h"
#include "ide/shell/process_environment.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A folder's files stamped by this many threads beside the asking one, from
// this many files on.
constexpr size_t StampThreads = 1;
constexpr size_t StampsSideBySideFrom = 256;

// Whether every byte of a name is a character from 1 to 126, eight at a
// time: a byte is 0, 127 or above exactly when its word has a high bit set
// in itself, in itself plus one in each byte, or in its zero-byte test.
bool plainName(const char* bytes, size_t size)
{
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t Highs = 0x8080808080808080ull;
    const auto uncleanIn = [](uint64_t word) { return word | (word + Ones) | ((word - Ones) & ~word); };
    uint64_t word = 0x4141414141414141ull; // a name under eight bytes padded with 'A'
    if (size < 8) {
        std::memcpy(&word, bytes, size);
        return !(uncleanIn(word) & Highs);
    }
    // The last word ends at the name's end, over part of the one before.
    uint64_t unclean = 0;
    for (size_t at = 0;; at += 8) {
        std::memcpy(&word, bytes + std::min(at, size - 8), 8);
        unclean |= uncleanIn(word);
        if (at + 8 >= size)
            break;
    }
    return !(unclean & Highs);
}

std::atomic<KivoIDEDrive*> g_ideDrive{nullptr};

thread_local KivoIDEDrive::ListedFolder* t_listedFolder = nullptr;

unsigned dirFilter(unsigned flags)
{
    unsigned filter = 0;
    if (flags & FS::Drive::Dirs)
        filter |= KDir::Dirs | KDir::NoDotAndDotDot;
    if (flags & FS::Drive::Files)
        filter |= KDir::Files;
    if (flags & FS::Drive::Hidden)
        filter |= KDir::Hidden;
    return filter;
}

// Absolute, with no empty, "." or ".." component and no final "/": the text
// a lexical clean leaves as it is.
bool isCleanAbsolute(const KString& path)
{
    const int n = path.length();
    if (n < 2 || path.at(0).ucs != '/' || path.at(n - 1).ucs == '/')
        return false;
    int start = 1;
    for (int i = 1; i <= n; ++i) {
        if (i < n && path.at(i).ucs != '/')
            continue;
        const int length = i - start;
        if (length == 0 || (length == 1 && path.at(start).ucs == '.') ||
            (length == 2 && path.at(start).ucs == '.' && path.at(start + 1).ucs == '.'))
            return false;
        start = i + 1;
    }
    return true;
}

// The canonical form of a name in a folder is the folder's followed by the
// name, unless the name is a link: then the folder's answer is not the
// name's (false). A path that does not exist keeps its own text, which
// compares equal.
bool namesNoLink(const KString& mapped, bool& missing)
{
    struct stat info;
    missing = ::lstat(KUrl::fileSystemRepresentation(mapped).toStdString().c_str(), &info) != 0;
    return missing || !S_ISLNK(info.st_mode);
}

// The entry itself, not what a link names.
bool linkStat(const KString& path, struct stat& info)
{
    std::string bytes;
    return KFile::systemPath(path, bytes) && ::lstat(bytes.c_str(), &info) == 0;
}

FS::FileStamp stampOf(const struct stat& info)
{
    FS::FileStamp stamp;
    stamp.device = uint64_t(info.st_dev);
    stamp.inode = uint64_t(info.st_ino);
    stamp.size = uint64_t(info.st_size);
    stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    stamp.changedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + int64_t(info.st_ctim.tv_nsec);
    return stamp;
}

char foldCase(uint16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
}

} // namespace

std::vector<KString> builtinModuleNames()
{
    return {KString("$Core"), KString("Apple"), KString("Material")};
}

KivoIDEDrive* KivoIDEDrive::shared()
{
    if (KivoIDEDrive* drive = g_ideDrive.load(std::memory_order_acquire))
        return drive;
    const std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
    if (KivoIDEDrive* drive = g_ideDrive.load(std::memory_order_acquire))
        return drive;
    auto* drive = new KivoIDEDrive();
    g_ideDrive.exchange(drive);
    return drive;
}

// Its reads share nothing but the load scope's answers, which a lock guards,
// and a thread's own listed folder.
KivoIDEDrive::KivoIDEDrive() : FS::Drive(CanWatch | ConcurrentReads), m_watcher(new KivoIDEDriveWatcher())
{
}

KivoIDEDrive::~KivoIDEDrive()
{
    delete m_watcher;
}

void KivoIDEDrive::setModuleMapping(bool on)
{
    m_moduleMapping = on;
    if (!on)
        return;
    m_sourceRoot = sourceRootFolder();
    m_moduleRoot = uiModuleSourceFolder();
    m_moduleNames = {KString("Mac"), KString("Apple"), KString("Material")};
}

KString KivoIDEDrive::resolvePath(const KString& path) const
{
    if (!m_moduleMapping || m_moduleRoot.isEmpty() || !path.startsWith(m_moduleRoot))
        return path;
    const KString rest = path.mid(m_moduleRoot.length());
    for (const KString& name : m_moduleNames) {
        if (rest == name)
            return m_sourceRoot + KString("modules/") + name;
        if (rest.startsWithFollowedBy(name, KChar('/')))
            return m_sourceRoot + KString("modules/") + name + rest.mid(name.length());
    }
    return path;
}

bool KivoIDEDrive::matchesLetterCase(const KString& absolute, const KString& canonical)
{
    const int n = std::min(absolute.length(), canonical.length());
    for (int i = 1; i <= n; ++i) {
        const uint16_t a = absolute.at(absolute.length() - i).ucs;
        const uint16_t c = canonical.at(canonical.length() - i).ucs;
        if (a == c)
            continue;
        if (a > 127 || c > 127 || foldCase(a) != foldCase(c))
            return true; // the forms differ by a link, not by case
        return false;
    }
    return true;
}

bool KivoIDEDrive::matchesLetterCase(const KString& path)
{
    return matchesLetterCase(KUrl::absolute(path), KUrl::canonical(path));
}

KivoIDEDrive::ListedFolder::ListedFolder(const KivoIDEDrive* drive, const KString& folder)
    : m_drive(drive), m_folder(drive->resolvePath(folder)), m_outer(t_listedFolder)
{
    while (m_folder.length() > 1 && m_folder.endsWith(KChar('/')))
        m_folder = m_folder.left(m_folder.length() - 1);
    m_caseOk = matchesLetterCase(m_folder);
    t_listedFolder = this;
}

KivoIDEDrive::ListedFolder::~ListedFolder()
{
    t_listedFolder = m_outer;
}

KivoIDEDrive::LoadScope::LoadScope(KivoIDEDrive* drive) : m_drive(drive)
{
    const std::lock_guard<std::mutex> lock(drive->m_loadMutex);
    ++drive->m_loadScopes;
}

KivoIDEDrive::LoadScope::~LoadScope()
{
    const std::lock_guard<std::mutex> lock(m_drive->m_loadMutex);
    if (--m_drive->m_loadScopes == 0) {
        m_drive->m_caseAnswers.clear();
        m_drive->m_lastFolder = KString();
    }
}

bool KivoIDEDrive::loadScopeCaseOk(const KString& mapped, bool& answer, const bool noLink) const
{
    // A file that is no link has its folder's answer: the files of one
    // folder asked in a row (a project's stamps) take the folder last
    // answered without a string or a lookup made for it.
    const int slash = noLink ? mapped.lastIndexOf(KChar('/')) : -1;
    {
        const std::lock_guard<std::mutex> lock(m_loadMutex);
        if (m_loadScopes == 0)
            return false;
        // The folder is clean (it was a clean path's), so the path is when
        // its last component is.
        const int name = mapped.length() - slash - 1;
        if (slash > 0 && slash == m_lastFolder.length() && name > 0 && mapped.startsWith(m_lastFolder) &&
            !(mapped.at(slash + 1).ucs == '.' && (name == 1 || (name == 2 && mapped.at(slash + 2).ucs == '.')))) {
            answer = m_caseAnswers.try_emplace(mapped, m_lastFolderAnswer).first->second;
            return true;
        }
        const auto known = m_caseAnswers.find(mapped);
        if (known != m_caseAnswers.end()) {
            answer = known->second;
            return true;
        }
    }
    if (!isCleanAbsolute(mapped))
        return false;
    bool missing = false;
    if (!noLink && !namesNoLink(mapped, missing)) {
        answer = matchesLetterCase(mapped);
    } else if (missing) {
        // Not kept: the load may yet create it.
        answer = true;
        return true;
    } else {
        answer = loadScopeFolderCaseOk(mapped.left(mapped.lastIndexOf(KChar('/'))));
    }
    const std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_loadScopes > 0)
        m_caseAnswers.emplace(mapped, answer);
    return true;
}

bool KivoIDEDrive::loadScopeFolderCaseOk(const KString& folder) const
{
    {
        const std::lock_guard<std::mutex> lock(m_loadMutex);
        const auto known = m_caseAnswers.find(folder);
        if (known != m_caseAnswers.end()) {
            m_lastFolder = folder;
            m_lastFolderAnswer = known->second;
            return known->second;
        }
    }
    // Resolved without the lock: two threads may both resolve a new folder,
    // and both find the same answer.
    const bool answer = folder.isEmpty() || matchesLetterCase(folder);
    const std::lock_guard<std::mutex> lock(m_loadMutex);
    if (m_loadScopes > 0) {
        m_caseAnswers.emplace(folder, answer);
        m_lastFolder = folder;
        m_lastFolderAnswer = answer;
    }
    return answer;
}

bool KivoIDEDrive::caseOk(const KString& mapped, const bool noLink) const
{
    if (const ListedFolder* listed = t_listedFolder; listed && listed->m_drive == this) {
        const int slash = mapped.lastIndexOf(KChar('/'));
        if (slash > 0 && slash + 1 < mapped.length() && mapped.left(slash) == listed->m_folder) {
            bool missing = false;
            if (noLink || namesNoLink(mapped, missing))
                return missing || listed->m_caseOk;
        }
    }
    bool answer = true;
    if (loadScopeCaseOk(mapped, answer, noLink))
        return answer;
    return matchesLetterCase(mapped);
}

KString KivoIDEDrive::md5(const KString& path)
{
    const KString mapped = resolvePath(path);
    return caseOk(mapped) ? KFile::md5(mapped) : KString();
}

uint32_t KivoIDEDrive::fileSize(const KString& path)
{
    const KString mapped = resolvePath(path);
    struct stat info;
    if (!caseOk(mapped) || !KFile::stat(mapped, &info))
        return 0;
    return info.st_size >= 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(info.st_size);
}

bool KivoIDEDrive::rawFileExists(const KString& path)
{
    // A FIFO, a device or a socket is no file of a project: reading one
    // could wait for ever.
    const KString mapped = resolvePath(path);
    struct stat info;
    return KFile::stat(mapped, &info) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode) &&
        !S_ISSOCK(info.st_mode) && caseOk(mapped);
}

std::unique_ptr<FS::ChangeNotices> KivoIDEDrive::followChanges(const std::vector<KString>& paths)
{
    std::vector<std::pair<std::string, KString>> followed;
    followed.reserve(paths.size());
    for (const KString& path : paths) {
        std::string bytes;
        if (!KFile::systemPath(resolvePath(path), bytes))
            return nullptr;
        followed.emplace_back(std::move(bytes), path);
    }
    return KivoIDEDriveNotices::follow(id(), followed);
}

std::optional<FS::FileStamp> KivoIDEDrive::stamp(const KString& path)
{
    const KString mapped = resolvePath(path);
    // A project has a stamp per file on every compile: the entry itself is
    // asked first, and only a link is followed with a second call (the
    // letter-case check would otherwise ask whether it is one).
    struct stat info;
    bool noLink = false;
    if (linkStat(mapped, info) && !S_ISLNK(info.st_mode))
        noLink = true;
    else if (!KFile::stat(mapped, &info))
        return std::nullopt;
    if (!S_ISREG(info.st_mode) || !caseOk(mapped, noLink))
        return std::nullopt;
    return stampOf(info);
}

void KivoIDEDrive::stamps(std::span<const std::string_view> paths, std::span<std::optional<FS::FileStamp>> stamps)
{
    const size_t count = std::min(paths.size(), stamps.size());
    // A path the modules' mapping may send elsewhere is asked on its own.
    const std::string mappedRoot =
        m_moduleMapping && !m_moduleRoot.isEmpty() ? m_moduleRoot.toUtf8().toStdString() : std::string();
    size_t i = 0;
    while (i < count) {
        // The run of paths directly inside the folder of this one.
        const std::string_view folder = paths[i].substr(0, std::min(paths[i].size(), paths[i].rfind('/')));
        size_t end = i + 1;
        while (end < count && paths[end].size() > folder.size() + 1 && paths[end].starts_with(folder) &&
            paths[end][folder.size()] == '/' && paths[end].find('/', folder.size() + 1) == std::string_view::npos)
            ++end;
        const bool mapped = !mappedRoot.empty() && (folder.starts_with(mappedRoot) || mappedRoot.starts_with(folder));
        if (mapped || !stampsInFolder(folder, paths.subspan(i, end - i), stamps.subspan(i, end - i))) {
            for (size_t j = i; j < end; ++j)
                stamps[j] = stamp(KString::fromUtf8(paths[j].data(), int(paths[j].size())));
        }
        i = end;
    }
}

bool KivoIDEDrive::stampsInFolder(
    std::string_view folder, std::span<const std::string_view> paths, std::span<std::optional<FS::FileStamp>> stamps)
{
    // Only a clean ASCII folder, whose text is the file system's bytes and
    // whose files' letter-case answer is the folder's (as a load scope or a
    // listed folder keeps it): anything else is asked path by path.
    const auto plain = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 127; });
    };
    if (folder.empty() || !plain(folder))
        return false;
    const KString folderText(folder.data(), int(folder.size()));
    if (!isCleanAbsolute(folderText))
        return false;
    std::optional<bool> folderOk;
    if (const ListedFolder* listed = t_listedFolder;
        listed && listed->m_drive == this && listed->m_folder == folderText)
        folderOk = listed->m_caseOk;
    if (!folderOk) {
        const std::lock_guard<std::mutex> lock(m_loadMutex);
        if (m_loadScopes == 0)
            return false;
    }
    const int descriptor = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // One name's stamp, by its name under the folder; false for a name that
    // stamp() asks instead (one not plain, a link: followed, and its own
    // letter case checked, as stamp does).
    const auto stampByName = [&](size_t i, char* name) {
        const std::string_view tail = paths[i].substr(folder.size() + 1);
        // Each name checked by the word, then copied with its terminator.
        if (tail.size() > NAME_MAX || !plainName(tail.data(), tail.size()) || tail == "." || tail == "..")
            return false;
        std::memcpy(name, tail.data(), tail.size());
        name[tail.size()] = '\0';
        struct stat info;
        if (::fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            stamps[i] = std::nullopt;
            return true;
        }
        if (S_ISLNK(info.st_mode))
            return false;
        if (!S_ISREG(info.st_mode)) {
            stamps[i] = std::nullopt;
            return true;
        }
        if (!folderOk)
            folderOk = loadScopeFolderCaseOk(folderText);
        stamps[i] = *folderOk ? std::optional<FS::FileStamp>(stampOf(info)) : std::nullopt;
        return true;
    };
    // The stats are most of a replay's time, and the kernel answers them
    // side by side: a folder of many files is stamped by threads taking runs
    // of its names in turn (the folder's letter-case answer known first, so
    // that they only read it). A thread that starts late finds the runs
    // taken; one that cannot be made leaves them to this one.
    constexpr size_t Run = 32;
    std::atomic<size_t> next{0};
    const auto stampRuns = [&](std::vector<size_t>& asked) {
        char name[NAME_MAX + 1];
        for (size_t first = next.fetch_add(Run, std::memory_order_relaxed); first < paths.size();
             first = next.fetch_add(Run, std::memory_order_relaxed)) {
            for (size_t i = first; i < std::min(first + Run, paths.size()); ++i) {
                if (!stampByName(i, name))
                    asked.push_back(i);
            }
        }
    };
    std::vector<size_t> asked;
    std::vector<size_t> askedBeside[StampThreads];
    std::thread beside[StampThreads];
    if (paths.size() >= StampsSideBySideFrom) {
        if (!folderOk)
            folderOk = loadScopeFolderCaseOk(folderText);
        for (size_t t = 0; t < StampThreads; ++t) {
            try {
                beside[t] = std::thread(stampRuns, std::ref(askedBeside[t]));
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    stampRuns(asked);
    for (size_t t = 0; t < StampThreads; ++t) {
        if (beside[t].joinable())
            beside[t].join();
        asked.insert(asked.end(), askedBeside[t].begin(), askedBeside[t].end());
    }
    for (const size_t i : asked)
        stamps[i] = stamp(KString::fromUtf8(paths[i].data(), int(paths[i].size())));
    ::close(descriptor);
    return true;
}

KString KivoIDEDrive::rawFile(const KString& path)
{
    const KString mapped = resolvePath(path);
    if (!caseOk(mapped))
        return KString();
    // Regular files only, opened without waiting (see rawFileExists).
    KResult<KString> bytes = KFile::tryReadRegularFile(mapped);
    if (!bytes.ok()) {
        if (bytes.error().code() != KErrorCode::NotFound)
            KDebug::error(bytes.error().message().toStdString());
        return KString();
    }
    return std::move(bytes).value();
}

KResult<void> KivoIDEDrive::tryWriteRawFile(const KString& path, const KString& data)
{
    const KString mapped = resolvePath(path);
    KResult<void> written = KFile::tryWriteFile(mapped, data);
    if (written.ok())
        m_watcher->noteWritten(mapped);
    return written;
}

PackFile::Content KivoIDEDrive::file(const KString& path)
{
    return Packaging::deploymentFile(FS::Path(this, resolvePath(path)), Packaging::KeepImageBytes);
}

bool KivoIDEDrive::listsModules(const KString& path, unsigned flags) const
{
    if (!m_moduleMapping || !(flags & Dirs))
        return false;
    return path == m_moduleRoot || path + KString("/") == m_moduleRoot;
}

std::vector<KString> KivoIDEDrive::entryList(const KString& path, unsigned flags)
{
    const KString mapped = resolvePath(path);
    if (!caseOk(mapped))
        return {};
    std::vector<KString> names = KDir(mapped).entryList(dirFilter(flags));
    if (listsModules(path, flags)) {
        for (const KString& name : m_moduleNames)
            names.push_back(name);
    }
    return names;
}

FS::Drive::StampedListing KivoIDEDrive::stampedEntryList(const KString& path, unsigned flags)
{
    StampedListing listing;
    // Stamped before the names are read: an entry added after changes it.
    std::optional<FS::FileStamp> stamp = folderStamp(path);
    const KString mapped = resolvePath(path);
    if (!caseOk(mapped))
        return listing;
    bool noLinks = true;
    listing.names = KDir(mapped).entryList(dirFilter(flags), noLinks);
    if (listsModules(path, flags)) {
        for (const KString& name : m_moduleNames)
            listing.names.push_back(name);
    }
    if (noLinks)
        listing.stamp = stamp;
    return listing;
}

std::optional<FS::FileStamp> KivoIDEDrive::folderStamp(const KString& path)
{
    if (m_moduleMapping && !m_moduleRoot.isEmpty() && (path + KString("/")).startsWith(m_moduleRoot))
        return std::nullopt;
    struct stat info;
    if (!KFile::stat(path, &info) || !S_ISDIR(info.st_mode) || !caseOk(path))
        return std::nullopt;
    return stampOf(info);
}

std::vector<FS::Drive::Entry> KivoIDEDrive::entryListWithKinds(const KString& path, unsigned flags)
{
    const KString mapped = resolvePath(path);
    if (!caseOk(mapped))
        return {};
    std::vector<Entry> entries;
    const unsigned hidden = (flags & Hidden) ? unsigned(KDir::Hidden) : 0u;
    if (flags & Dirs) {
        for (const KString& name : KDir(mapped).entryList(KDir::Dirs | KDir::NoDotAndDotDot | hidden))
            entries.push_back(Entry{name, FS::Directory});
    }
    if (flags & Files) {
        for (const KString& name : KDir(mapped).entryList(KDir::Files | hidden))
            entries.push_back(Entry{name, kindForSuffix(KUrl::suffix(name))});
    }
    if (listsModules(path, flags)) {
        for (const KString& name : m_moduleNames)
            entries.push_back(Entry{name, FS::Directory});
    }
    return entries;
}

// A folder's listing of folders is its entries' isDir answers, but where the
// modules' mapping sends paths elsewhere.
bool KivoIDEDrive::listsFoldersAsIsDir() const
{
    return !m_moduleMapping;
}

bool KivoIDEDrive::listsFoldersAsIsDirIn(const KString& folder) const
{
    return !m_moduleMapping || m_moduleRoot.isEmpty() || !(folder + KString::fromLiteral("/")).startsWith(m_moduleRoot);
}

bool KivoIDEDrive::isDir(const KString& path)
{
    const KString mapped = resolvePath(path);
    return KFile::isDir(mapped) && caseOk(mapped);
}

std::vector<KString> KivoIDEDrive::pathFiles(const KString& path)
{
    return Packaging::filesOfPath(FS::Path(this, resolvePath(path)));
}

void KivoIDEDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    const KString mapped = resolvePath(path);
    m_watcher->addWatcher(KivoWatchRequest{this, mapped, mapped, watcher, 0, {}});
}

void KivoIDEDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    const KString mapped = resolvePath(path);
    m_watcher->removeWatcher(KivoWatchRequest{this, mapped, mapped, watcher, 1, {}});
}
