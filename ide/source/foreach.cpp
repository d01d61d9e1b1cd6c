/*
 * Finds a project's source files once, when the runner is made, and runs named commands over them.
 * A command reads through readSource and hands new texts to stage; runCommand then calls commit,
 * which has makeBackup copy the originals before each file is replaced by a rename. canRunCommand
 * reads the same way but in a checking mode that caches texts and ends without a commit. The
 * backup folder and the record of copied files last as long as the runner, while the result and
 * failed paths start afresh with each runCommand.
 */
#include "ide/source/foreach.h"

#include "core/log/klog.h"
#include "ide/shell/resources.h"
#include "ide/source/foreach_private.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Orders by UTF-16 code unit, independent of locale. When one name is a prefix of the other, the
// shorter comes first.
bool lessByCodeUnits(const KString& a, const KString& b)
{
    const int count = std::min(a.length(), b.length());
    for (int i = 0; i < count; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return x < y;
    }
    return a.length() < b.length();
}

KString systemError(int error)
{
    return KString::fromUtf8(std::string(std::strerror(error)));
}

// The real path of an existing entry, empty when it cannot be resolved.
KString realPath(const KString& path)
{
    std::string bytes;
    if (!KFileBytes::of(path, bytes))
        return KString();
    char buffer[PATH_MAX];
    if (!::realpath(bytes.c_str(), buffer))
        return KString();
    return KString::fromUtf8(std::string(buffer));
}

// Both paths must already be resolved, since this compares text alone. The slash added to the root
// keeps "/a/app2" from counting as inside "/a/app"; a root of "/" already ends in one.
bool isInside(const KString& real, const KString& root)
{
    if (real == root)
        return true;
    return real.startsWith(root.endsWith(KString::fromLiteral("/")) ? root : root + KString::fromLiteral("/"));
}

// Creates each missing level from the top: "/a/b" gives an empty first part, which is passed over,
// then "/a", then "/a/b". New folders are open to their owner alone.
bool makeFolders(const std::string& path)
{
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        start = slash + 1;
    }
    // EEXIST is accepted above even when the existing entry is a plain file, so the end of the
    // path is checked to be a folder.
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A write may take fewer bytes than asked, so it goes on from where the last one stopped, and
// starts again when a signal interrupted it.
bool writeAll(int descriptor, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Writes bytes to a temporary file beside path, synced, with the mode given,
// then renames it over path. 0 or the errno of the step that failed.
int writeAtomically(const std::string& path, const std::string& bytes, mode_t mode)
{
    // The temporary file lies in the same folder as its target so that the rename stays within one
    // file system. Readers of path see either the old content or the complete new one.
    std::string temporary = path + ".kivo-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0)
        return errno;
    temporary.assign(name.data());
    int error = 0;
    // mkstemp creates the file with mode 0600, so the wanted permissions are set explicitly. The
    // mask drops the file type bits, as commit passes a whole st_mode. Syncing before the rename
    // keeps the new name from pointing at content that has not reached the disk.
    if (!writeAll(descriptor, bytes) || ::fchmod(descriptor, mode & 07777) != 0 || ::fsync(descriptor) != 0)
        error = errno;
    // An earlier error is kept, since it tells more than a failure to close after it.
    if (::close(descriptor) != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error)
        ::unlink(temporary.c_str());
    return error;
}

// Appends to bytes, so callers pass an empty string. Answers 0 or an errno, with EFBIG for a file
// over MaxFileSize.
int readAll(const std::string& path, std::string& bytes)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first because close may change errno.
            const int error = errno;
            ::close(descriptor);
            return error;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
        // Checked while reading as well as in readFile, because the file can grow after its size
        // was asked for.
        if (int64_t(bytes.size()) > KivoForeach::MaxFileSize) {
            ::close(descriptor);
            return EFBIG;
        }
    }
    ::close(descriptor);
    return 0;
}

const std::string kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

// Writes directly, without the backup and project folder checks that commit makes. A path holding
// a zero character answers EINVAL.
int KivoForeachCommands::writeFileAtomically(const KString& path, const KString& text)
{
    std::string bytes;
    if (!KFileBytes::of(path, bytes))
        return EINVAL;
    // The mask can only be asked for by setting another, so it is put back at once. A mask of 022
    // gives the file mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return writeAtomically(bytes, text.toUtf8().toStdString(), 0666 & ~mask);
}

KString KivoForeachCommands::systemErrorText(int error)
{
    return systemError(error);
}

// False when the path holds a zero character: system calls would stop there and act on a shorter
// path. The bytes are filled in either way.
bool KFileBytes::of(const KString& path, std::string& bytes)
{
    bytes = path.toUtf8().toStdString();
    return bytes.find('\0') == std::string::npos;
}

void KivoForeach::Result::append(const Result& other)
{
    commands.insert(commands.end(), other.commands.begin(), other.commands.end());
    written.insert(written.end(), other.written.begin(), other.written.end());
    failures.insert(failures.end(), other.failures.begin(), other.failures.end());
    // The first folder that is not empty stays, so joined results name a single backup folder.
    if (backupFolder.isEmpty())
        backupFolder = other.backupFolder;
    unknownCommand = unknownCommand || other.unknownCommand;
    failedTests += other.failedTests;
}

// A path that cannot be resolved or is not a folder leaves the file lists empty and reports
// nothing.
KivoForeach::KivoForeach(const KString& path, bool recursive) : m_path(path)
{
    m_realRoot = realPath(path);
    if (m_realRoot.isEmpty())
        return;
    std::set<std::pair<uint64_t, uint64_t>> visited;
    std::string bytes;
    struct stat info { };
    if (!KFileBytes::of(m_realRoot, bytes) || ::stat(bytes.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    // The root counts as visited from the start, so a link inside the project that leads back to
    // it is not walked again.
    visited.insert({uint64_t(info.st_dev), uint64_t(info.st_ino)});
    KString folder = path;
    // Trailing slashes go so that joined paths hold a single slash; a lone "/" stays as it is.
    // relative copes with m_path either way.
    while (folder.length() > 1 && folder.endsWith(KString::fromLiteral("/")))
        folder = folder.mid(0, folder.length() - 1);
    walk(folder, recursive, visited);
}

// The visited set is shared by the whole walk rather than by one branch, so a folder reached under
// two names is entered under the first one met. That also ends loops made by links.
void KivoForeach::walk(const KString& folder, bool recursive, std::set<std::pair<uint64_t, uint64_t>>& visited)
{
    std::string bytes;
    if (!KFileBytes::of(folder, bytes))
        return;
    DIR* directory = ::opendir(bytes.c_str());
    if (!directory)
        return;
    std::vector<KString> names;
    while (dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        names.push_back(KString::fromUtf8(std::string(entry->d_name)));
    }
    ::closedir(directory);
    // Sorted, so that runs over the same folder repeat.
    std::sort(names.begin(), names.end(), lessByCodeUnits);

    // Worked out once per process. Outside internal builds it stays empty, and the comparison
    // below is then passed over.
    static const KString skipped = [] {
        if (!isInternalBuild())
            return KString();
        return realPath(resourcePath(0) + KString::fromLiteral("kivo/tests"));
    }();

    for (const KString& name : names) {
        const KString full = folder + KString::fromLiteral("/") + name;
        std::string entryBytes;
        if (!KFileBytes::of(full, entryBytes))
            continue;
        struct stat info { };
        // stat follows links, so a linked file or folder is treated as what it leads to, and a
        // link leading nowhere is dropped without a note.
        if (::stat(entryBytes.c_str(), &info) != 0)
            continue;
        const KString real = realPath(full);
        // The resolved path decides here, because a link inside the project can lead out of it.
        if (real.isEmpty() || !isInside(real, m_realRoot)) {
            m_walkNotes.push_back(relative(full) + KString::fromLiteral(": outside the project, left out"));
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!recursive)
                continue;
            if (!skipped.isEmpty() && real == skipped)
                continue;
            if (!visited.insert({uint64_t(info.st_dev), uint64_t(info.st_ino)}).second) {
                m_walkNotes.push_back(
                    relative(full) + KString::fromLiteral(": already on the walk, not entered again"));
                continue;
            }
            walk(full, recursive, visited);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        // Files starting with "project." are left out of all three lists, so commands that go by
        // those lists do not see them.
        if (!name.endsWith(KString::fromLiteral(".kivo")) || name.startsWith(KString::fromLiteral("project.")))
            continue;
        m_allFiles.push_back(full);
        // State files and component files are kept apart; m_allFiles holds both in walk order.
        if (name.endsWith(KString::fromLiteral(".states.kivo")))
            m_stateFiles.push_back(full);
        else
            m_componentFiles.push_back(full);
    }
}

// The slash on the prefix keeps a sibling such as "/a/app2/x" from being cut when the project is
// "/a/app". A path outside the project comes back unchanged.
KString KivoForeach::relative(const KString& absolute) const
{
    KString prefix = m_path;
    if (!prefix.endsWith(KString::fromLiteral("/")))
        prefix += KString::fromLiteral("/");
    if (absolute.startsWith(prefix))
        return absolute.mid(prefix.length());
    return absolute;
}

// Keeps the first failure of each path and drops later ones until runCommand clears the set. A
// failure without a path belongs to the whole command and is recorded each time.
void KivoForeach::fail(const KString& path, const KString& what)
{
    if (!path.isEmpty() && !m_failedPaths.insert(path).second)
        return;
    const KString line = path.isEmpty() ? what : relative(path) + KString::fromLiteral(": ") + what;
    m_run.failures.push_back({path, line});
}

// During a check, false can also mean that the file holds none of the command's names; no failure
// is recorded then, and the check is meant to pass over the file.
bool KivoForeach::readSource(const KString& path, KString& text)
{
    if (m_checking) {
        // The checks of one runner (needsMigration asks every row's) read each
        // file once while it stays as it was read (same inode, size and
        // modification time); a file holding none of the check's names cannot
        // need its command. A backslash-u escape could spell a name, so a
        // file holding one is always handed on.
        std::string bytes;
        struct stat info { };
        // The stamp is taken before the text is read. If the file changes in between, the stored
        // stamp is the older one, and the next check reads the file again.
        const bool stamped = KFileBytes::of(path, bytes) && ::stat(bytes.c_str(), &info) == 0;
        const CheckText::Stamp stamp{
            uint64_t(info.st_ino), int64_t(info.st_size), int64_t(info.st_mtim.tv_sec), int64_t(info.st_mtim.tv_nsec)};
        auto cached = m_checkTexts.find(path);
        if (stamped && cached != m_checkTexts.end() && cached->second.stamp == stamp) {
            text = cached->second.text;
        } else {
            if (!readFile(path, text))
                return false;
            // Without a stamp a cached text could not be told from a stale one, and large texts
            // would pile up in memory. Such files skip the search for names and go straight to the
            // check.
            if (!stamped || text.length() > CheckCacheLimit) {
                m_checkTexts.erase(path);
                return true;
            }
            m_checkTexts[path] = {stamp, text, text.indexOf(KString::fromLiteral("\\u")) >= 0};
            cached = m_checkTexts.find(path);
        }
        // No names means the command gave nothing to filter by, so the file is handed on.
        if (m_needles.empty() || cached == m_checkTexts.end() || cached->second.escapes)
            return true;
        for (const KString& needle : m_needles) {
            if (text.indexOf(needle) >= 0)
                return true;
        }
        return false;
    }
    return readFile(path, text);
}

bool KivoForeach::readFile(const KString& path, KString& text)
{
    std::string bytes;
    if (!KFileBytes::of(path, bytes))
        return false;
    struct stat info { };
    if (::stat(bytes.c_str(), &info) != 0) {
        fail(path, KString::fromLiteral("cannot read: ") + systemError(errno));
        return false;
    }
    // Refused by its size alone, before any of it is loaded.
    if (int64_t(info.st_size) > MaxFileSize) {
        fail(path, KString::fromLiteral("too large to migrate"));
        return false;
    }
    std::string content;
    if (const int error = readAll(bytes, content)) {
        fail(path,
            error == EFBIG ? KString::fromLiteral("too large to migrate")
                           : KString::fromLiteral("cannot read: ") + systemError(error));
        return false;
    }
    bool marked = false;
    // The mark is taken off so that edit positions count from the first real character. The path
    // is remembered and commit puts the mark back.
    if (content.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        marked = true;
        content.erase(0, kByteOrderMark.size());
    }
    text = KString::fromUtf8(content);
    // Text that does not survive decoding would be changed outside the
    // rewritten places: leave such a file alone.
    if (text.toUtf8().toStdString() != content) {
        fail(path, KString::fromLiteral("not UTF-8 text, left as it is"));
        return false;
    }
    if (marked)
        m_byteOrderMarks.insert(path);
    return true;
}

// A second text for the same path replaces the first but keeps its place in the order, so commit
// writes each file once, with the last text.
void KivoForeach::stage(const KString& path, const KString& text)
{
    for (Change& change : m_staged) {
        if (change.path == path) {
            change.text = text;
            return;
        }
    }
    m_staged.push_back({path, text});
}

// True only when every file that needs a copy has one. commit writes nothing on false, so a
// failure here holds back the files that were copied too.
bool KivoForeach::makeBackup(const std::vector<Change>& changes)
{
    std::vector<const Change*> needed;
    for (const Change& change : changes) {
        // A file the command creates has no original.
        if (!m_backedUp.count(change.path) && exists(change.path))
            needed.push_back(&change);
    }
    if (needed.empty())
        return true;
    // Made on the first write that needs it and then used by the later commands of this runner.
    if (m_backupFolder.isEmpty()) {
        KString root = m_backupRoot;
        if (root.isEmpty()) {
            const char* data = std::getenv("XDG_DATA_HOME");
            const char* home = std::getenv("HOME");
            if (data && *data)
                root = KString::fromUtf8(std::string(data));
            else if (home && *home)
                root = KString::fromUtf8(std::string(home)) + KString::fromLiteral("/.local/share");
            else
                root = KString::fromLiteral("/tmp");
            root += KString::fromLiteral("/kivo/migration-backups");
        }
        // "/a/app" gives "app". A project at "/" leaves nothing after the last slash and gets a
        // fixed name instead.
        KString folderName = m_realRoot.mid(m_realRoot.lastIndexOf(KChar(u'/')) + 1);
        if (folderName.isEmpty())
            folderName = KString::fromLiteral("project");
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
        const KString base = root + KString::fromLiteral("/") + folderName + KString::fromLiteral("-") +
            KString::number(KivoMigrations::latestBuild()) + KString::fromLiteral("-") +
            KString::fromUtf8(std::string(stamp));
        std::string rootBytes;
        if (!KFileBytes::of(root, rootBytes) || !makeFolders(rootBytes)) {
            const int error = errno;
            for (const Change* change : needed)
                fail(change->path,
                    KString::fromLiteral("cannot back up to ") + root + KString::fromLiteral(": ") +
                        systemError(error) + KString::fromLiteral("; not written"));
            return false;
        }
        // mkdir itself tells whether a name is taken, so two runs starting in the same second
        // cannot share a folder: the second goes on to the name ending in "-2". An error other
        // than EEXIST would meet each further name too, so the loop stops.
        for (int attempt = 1; attempt < 1000; ++attempt) {
            const KString candidate = attempt == 1 ? base : base + KString::fromLiteral("-") + KString::number(attempt);
            std::string candidateBytes;
            KFileBytes::of(candidate, candidateBytes);
            if (::mkdir(candidateBytes.c_str(), 0700) == 0) {
                m_backupFolder = candidate;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (m_backupFolder.isEmpty()) {
            const int error = errno;
            for (const Change* change : needed)
                fail(change->path,
                    KString::fromLiteral("cannot back up to ") + base + KString::fromLiteral(": ") +
                        systemError(error) + KString::fromLiteral("; not written"));
            return false;
        }
    }
    m_run.backupFolder = m_backupFolder;
    bool ok = true;
    for (const Change* change : needed) {
        // The path relative to the project is kept below the backup folder, so files of the same
        // name in different folders do not collide.
        const KString target = m_backupFolder + KString::fromLiteral("/") + relative(change->path);
        std::string source;
        std::string targetBytes;
        KFileBytes::of(change->path, source);
        KFileBytes::of(target, targetBytes);
        std::string original;
        int error = readAll(source, original);
        if (!error) {
            const size_t slash = targetBytes.rfind('/');
            if (!makeFolders(targetBytes.substr(0, slash)))
                error = errno;
        }
        if (!error)
            error = writeAtomically(targetBytes, original, 0600);
        // The loop goes on after a failure so that each file that could not be copied gets its own
        // line.
        if (error) {
            fail(change->path,
                KString::fromLiteral("cannot back up: ") + systemError(error) + KString::fromLiteral("; not written"));
            ok = false;
            continue;
        }
        m_backedUp.insert(change->path);
    }
    return ok;
}

// Files are written one by one. One that fails is recorded and skipped while the others are still
// written, so a command can end half applied, with the failures telling which files remain.
void KivoForeach::commit()
{
    std::vector<Change> changes;
    // Emptied before anything can fail, so texts left unwritten by this command cannot be written
    // by the next one.
    changes.swap(m_staged);
    if (changes.empty())
        return;
    // Every original is copied before the first file is written; without a
    // complete backup nothing is written.
    if (!makeBackup(changes))
        return;
    for (const Change& change : changes) {
        std::string bytes;
        if (!KFileBytes::of(change.path, bytes))
            continue;
        struct stat info { };
        KString real;
        // lstat does not follow links, so a link leading nowhere is not taken for a new file; it
        // fails below, where its real path cannot be resolved.
        if (::lstat(bytes.c_str(), &info) != 0 && errno == ENOENT) {
            // A new file: its folder must lie in the project.
            const int slash = change.path.lastIndexOf(KChar(u'/'));
            const KString folder = realPath(change.path.mid(0, slash));
            if (folder.isEmpty() || !isInside(folder, m_realRoot)) {
                fail(change.path, KString::fromLiteral("outside the project, not written"));
                continue;
            }
            real = folder + change.path.mid(slash);
            const mode_t mask = ::umask(0);
            ::umask(mask);
            info.st_mode = 0666 & ~mask;
        } else {
            // Checked again although the walk did so, because links may have changed since and a
            // command can stage a path that is not from the walk.
            real = realPath(change.path);
            if (real.isEmpty() || !isInside(real, m_realRoot)) {
                fail(change.path, KString::fromLiteral("outside the project, not written"));
                continue;
            }
            // Follows the link, so the mode kept for the new content is that of the file really
            // replaced.
            if (::stat(bytes.c_str(), &info) != 0) {
                fail(change.path, KString::fromLiteral("cannot write: ") + systemError(errno));
                continue;
            }
            // The rename would replace a file the process may not write.
            if (::access(bytes.c_str(), W_OK) != 0) {
                fail(change.path, KString::fromLiteral("cannot write: ") + systemError(errno));
                continue;
            }
        }
        std::string content = change.text.toUtf8().toStdString();
        if (m_byteOrderMarks.count(change.path))
            content.insert(0, kByteOrderMark);
        // Through the real path, so that a linked file keeps its link.
        std::string realBytes;
        KFileBytes::of(real, realBytes);
        if (const int error = writeAtomically(realBytes, content, info.st_mode)) {
            fail(change.path, KString::fromLiteral("cannot write: ") + systemError(error));
            continue;
        }
        m_run.written.push_back(change.path);
    }
}

// A link counts as existing even when its target is gone. A path that cannot be looked up, for
// want of permission for example, counts as absent.
bool KivoForeach::exists(const KString& path)
{
    std::string bytes;
    struct stat info { };
    return KFileBytes::of(path, bytes) && ::lstat(bytes.c_str(), &info) == 0;
}

// Positions refer to the text as given, so edits go from the back: in "abcdef", replacing 1 at 4
// with "YZ" gives "abcdYZf", and then 2 at 1 with "X" gives "aXdYZf". The edits must not overlap.
// Two insertions at one position end up in reverse order, the later one in front.
KString KivoForeach::applyEdits(const KString& text, std::vector<SourceEdit> edits)
{
    std::stable_sort(
        edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) { return a.position > b.position; });
    KString result = text;
    for (const SourceEdit& edit : edits) {
        // An edit reaching past the end is skipped. The position is tested first, so the unsigned
        // subtraction cannot wrap around.
        if (edit.position > uint32_t(result.length()) || edit.length > uint32_t(result.length()) - edit.position)
            continue;
        result.remove(int(edit.position), int(edit.length));
        result.insert(int(edit.position), edit.text);
    }
    return result;
}

const std::vector<KString>& KivoForeach::commandNames()
{
    static const std::vector<KString> names = [] {
        // The order matters: isDeveloperCommand takes the first eight names as the developer
        // commands, so a new migration name belongs after them.
        static const char* const list[] = {"compile", "compileuser", "findargb", "remapapis", "remaptypes",
            "remapelements", "remapstatemachine", "updatejsonmodeltestset", "remapsvgcolors", "remapstatedesignfiles",
            "remapstateeasings", "remapreservedstatenames", "remaplegacystatemachines", "remapunscopedenumnames",
            "remapappleblurpanel", "remapscrollarea", "remapgesturebutton", "remapitemchild", "remapgradientrectangle",
            "remapdropshadow", "remapanchorconditionals", "remapeasingnames", "remapnavigationview",
            "remapmultilinestrings", "remapbordergroupproperty", "removecachefiles", "removeundofiles",
            "remapgesturebuttontap", "remapstatemachinepositions", "remapmodeluser", "remapgridcompat",
            "remapgreycolors"};
        std::vector<KString> result;
        for (const char* name : list)
            result.push_back(KString::fromLiteral(name));
        return result;
    }();
    return names;
}

namespace {

bool isDeveloperCommand(const KString& name)
{
    const auto& names = KivoForeach::commandNames();
    for (size_t i = 0; i < 8; ++i) {
        if (names[i] == name)
            return true;
    }
    return false;
}

// Tells whether the name is known at all. A known name may still lack a command, which find
// answers with null.
bool isCommandName(const KString& name)
{
    const auto& names = KivoForeach::commandNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

bool KivoForeach::isBuilt(const KString& name)
{
    return KivoForeachCommands::find(name) != nullptr;
}

// The command only stages its texts; the project's files change in commit. Failures recorded while
// the command runs do not hold back the texts it did stage.
KivoForeach::Result KivoForeach::runCommand(const KString& name)
{
    m_run = Result();
    m_failedPaths.clear();
    if (!isCommandName(name)) {
        std::fputs("Unknown test\n", stdout);
        std::fflush(stdout);
        m_run.unknownCommand = true;
        return m_run;
    }
    m_run.commands.push_back(name);
    const KivoForeachCommands::Command* command = KivoForeachCommands::find(name);
    if (!command) {
        // A known name without a command is a failure of the run, unlike an unknown name, which
        // sets unknownCommand.
        fail(KString(), name + KString::fromLiteral(": not built in this version; nothing was changed"));
        return m_run;
    }
    command->run(*this);
    commit();
    // Copied out before m_run is emptied, so nothing of this run stays behind in the runner.
    Result result = m_run;
    m_run = Result();
    return result;
}

bool KivoForeach::canRunCommand(const KString& name)
{
    if (!isCommandName(name))
        return false;
    if (isDeveloperCommand(name))
        return true;
    const KivoForeachCommands::Command* command = KivoForeachCommands::find(name);
    // A command this version lacks cannot tell that nothing needs it.
    if (!command)
        return true;
    // Reading can record failures on m_run. The saved copy goes back afterwards, so a check leaves
    // no trace in a result.
    const Result saved = m_run;
    m_checking = true;
    m_needles = KivoForeachCommands::needlesOf(name);
    const bool answer = command->check(*this);
    // Both must be reset before a command runs: readSource would otherwise go on leaving out files
    // that hold none of these names.
    m_checking = false;
    m_needles.clear();
    m_run = saved;
    return answer;
}
