/*
 * Turns files and folders into the records of a pack. deploymentFileFromPath sends folders through
 * Walk::addFolder and single files through deploymentFile; both get their sections from
 * deployedContent and hand them to Walk::add, which asks the filter and picks the pack mode.
 * packFolder and copyDeployableFiles are plainer walks over the local disk, which choose by kind
 * and take the bytes as they are. A file that cannot be packed is reported to the caller's problem
 * list and the walk goes on. The activity hook is the state shared between calls, and a mutex
 * guards it.
 */
#include "ide/project/packaging/deployment.h"

#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/fs/kurl.h"
#include "core/log/kdebug.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/shell/process_environment.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace Packaging {

namespace {

// Decides both what a pack takes and what deployableKinds() lists. A new image or font kind must
// also go into isImageKind or isFontKind, or it is packed as plain bytes without its extra
// sections.
const char* const kMainKinds[] = {"kivo", "json", "json5", "png", "jpg", "jpeg", "heif", "heic", "mp3", "aifc", "wav",
    "caf", "m4a", "ttf", "otf", "mp4", "m4v", "mov"};
// Walk takes these only with KeepRawFiles, apart from the top project.kivometa; packFolder and
// copyDeployableFiles take them regardless of options.
const char* const kMetaKinds[] = {"kivometa", "strings"};

bool inList(const KString& kind, const char* const* list, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (kind.equalsLiteral(list[i]))
            return true;
    }
    return false;
}

bool isImageKind(const KString& kind)
{
    return kind.equalsLiteral("png") || kind.equalsLiteral("jpg") || kind.equalsLiteral("jpeg") ||
        kind.equalsLiteral("heif") || kind.equalsLiteral("heic");
}

bool isFontKind(const KString& kind)
{
    return kind.equalsLiteral("ttf") || kind.equalsLiteral("otf");
}

std::mutex& hookMutex()
{
    // Allocated once and not freed, so a thread still preparing an image while the process exits
    // does not meet a destroyed mutex. The hook below is kept the same way.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

ActivityHook& activityHook()
{
    static ActivityHook* hook = new ActivityHook;
    return *hook;
}

// Holds the activity for one image while it is prepared.
class ImageActivity {
public:
    // The hook is called here with the lock held, so it must not call setActivityHook or prepare
    // an image itself: either would lock the same mutex again.
    explicit ImageActivity(const KString& name) : m_name(name)
    {
        const std::lock_guard<std::mutex> lock(hookMutex());
        m_hook = activityHook();
        if (m_hook)
            m_hook(m_name, true);
    }
    ~ImageActivity()
    {
        // Uses the copy taken at the start, so the end reaches the hook that was told of the
        // start, even if another was set meanwhile. No lock is held here.
        if (m_hook)
            m_hook(m_name, false);
    }

private:
    KString m_name;
    ActivityHook m_hook;
};

// The text after the last "." of a name, or the whole name without one.
KString nativeKind(const KString& name)
{
    // "a.b.png" gives "png"; "README" gives "README".
    const int dot = name.lastIndexOf(KChar('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

KString bytesOf(const KStringRef& ref)
{
    // Keeps null and empty apart: an empty section reaches the filter as an empty string that is
    // not null.
    if (ref.isNull())
        return KString();
    return ref.isEmpty() ? KString::fromLiteral("") : KString(ref.latin1Data(), ref.length());
}

// The IDE drive that a path on the local disk reaches (directly or through a
// project drive), or null.
KivoIDEDrive* localDrive(const FS::Path& path)
{
    if (auto* ide = dynamic_cast<KivoIDEDrive*>(path.drive()))
        return ide;
    if (auto* project = dynamic_cast<KivoProjectDrive*>(path.drive()))
        return dynamic_cast<KivoIDEDrive*>(project->rootPath().drive());
    return nullptr;
}

// The device and inode of a folder on the local disk, when the path is one.
bool localIdentity(const FS::Path& path, std::pair<dev_t, ino_t>& id)
{
    KString local;
    if (auto* ide = dynamic_cast<KivoIDEDrive*>(path.drive()))
        local = ide->resolvePath(path.path());
    else if (localDrive(path))
        local = path.path();
    else
        return false;
    struct stat info;
    if (!KFile::stat(local, &info))
        return false;
    // A folder reached through a link has another path but the same device and inode, which is
    // what lets the walk notice a loop.
    id = {info.st_dev, info.st_ino};
    return true;
}

// A file the walk must leave out because no record can hold it.
bool tooLarge(const FS::Path& path, const KString& name, Problems* problems)
{
    const uint32_t size = path.size();
    // A file of exactly MaxFileBytes still fits.
    if (size <= MaxFileBytes)
        return false;
    reportProblem(problems,
        name + KString(": ") + KString::number(static_cast<unsigned long>(size)) +
            KString(" bytes, larger than a pack can hold"));
    return true;
}

// The deployment records of a file known to exist and to fit a record.
PackFile::Content deployedContent(const FS::Path& path, unsigned options, Problems* problems);

// The state of one packing call. The filter pointer must be set before add() runs, because add()
// dereferences it without a check.
struct Walk {
    PackFile pack;
    unsigned options = 0;
    const FileFilter* filter = nullptr;
    Problems* problems = nullptr;
    std::vector<std::pair<dev_t, ino_t>> folders; // the folders on the walk's path

    void add(const KString& name, const PackFile::Content& content)
    {
        // A filter that holds no function lets everything in. Otherwise it sees the record name
        // and the bytes as prepared for the pack, with a default path in place of the file's own.
        if (*filter && !(*filter)(name, FS::Path(), bytesOf(content.bytes())))
            return;
        pack.append(name, content, packModeForName(name, options));
    }

    bool takes(const KString& name, const KString& recordName) const
    {
        // Compared with the prefix included, so "project.kivometa" at the top is taken whatever
        // the options, while "sub/project.kivometa" has to pass the kind test below.
        if (recordName.equalsLiteral("project.kivometa"))
            return true;
        const KString kind = KUrl::suffix(name);
        if (options & KeepRawFiles)
            return isDeployableOrMetaKind(kind);
        if ((options & HelpData) && name.equalsLiteral("helpdata.data"))
            return true;
        return isDeployableKind(kind);
    }

    // Walks depth first. The prefix is empty or ends in "/": with the prefix "ui/", the file
    // "a.png" becomes the record "ui/a.png" and the folder "icons" is walked with "ui/icons/".
    void addFolder(const FS::Path& folder, const KString& prefix)
    {
        std::pair<dev_t, ino_t> id;
        const bool local = localIdentity(folder, id);
        if (local) {
            // Compares only with the folders now being walked. If "a" holds a link back to "a",
            // the second visit finds the id and stops, where it would otherwise descend again and
            // again; a folder linked from two siblings is packed under both.
            if (std::find(folders.begin(), folders.end(), id) != folders.end()) {
                reportProblem(problems, folder.path() + KString(": a link to a folder that holds it; left out"));
                return;
            }
            folders.push_back(id);
        }
        // The listing says which entries are folders: no question per entry;
        // and the folder's letter case is resolved once for all of them.
        KivoIDEDrive* ide = localDrive(folder);
        std::optional<KivoIDEDrive::ListedFolder> scope;
        if (ide)
            scope.emplace(ide, folder.path());
        std::vector<FS::PathEntry> entries = folder.entriesWithKinds(FS::Drive::Dirs | FS::Drive::Files);
        // Makes the order of records independent of the order in which the drive lists them.
        std::sort(entries.begin(), entries.end(),
            [](const FS::PathEntry& a, const FS::PathEntry& b) { return a.path.path() < b.path.path(); });
        for (const FS::PathEntry& listed : entries) {
            const FS::Path& entry = listed.path;
            const KString name = entry.fileName();
            if (listed.kind == FS::Directory) {
                // Folders are not tested by kind, so "old.png/" is entered too. One with nothing
                // to take leaves no record.
                addFolder(entry, prefix + name + KString("/"));
                continue;
            }
            const KString recordName = prefix + name;
            // The kind is tested first, so a huge file the pack would not take anyway is not
            // reported.
            if (!takes(name, recordName) || tooLarge(entry, recordName, problems))
                continue;
            // An entry that was listed but does not exist as a file keeps its record, with empty
            // content.
            add(recordName, entry.rawFileExists() ? deployedContent(entry, options, problems) : PackFile::Content());
        }
        // Pairs with the push above; the early return for a loop comes before that push, so the
        // stack stays balanced.
        if (local)
            folders.pop_back();
    }
};

} // namespace

void setActivityHook(ActivityHook hook)
{
    // Applies to images begun from now on; one already under way keeps the hook it started with.
    const std::lock_guard<std::mutex> lock(hookMutex());
    activityHook() = std::move(hook);
}

bool isDeployableKind(const KString& kind)
{
    return inList(kind, kMainKinds, std::size(kMainKinds));
}

bool isDeployableOrMetaKind(const KString& kind)
{
    return isDeployableKind(kind) || inList(kind, kMetaKinds, std::size(kMetaKinds));
}

std::vector<KString> deployableKinds()
{
    std::vector<KString> kinds;
    for (const char* kind : kMainKinds)
        kinds.emplace_back(kind);
    return kinds;
}

std::vector<KString> allDeployableKinds()
{
    std::vector<KString> kinds = deployableKinds();
    for (const char* kind : kMetaKinds)
        kinds.emplace_back(kind);
    return kinds;
}

int packModeForName(const KString& name, unsigned options)
{
    // Goes by the end of the name: "Main.kivo" is Masked, or Shifted with AltSourceMode, and
    // "a.json" is Compressed, but "a.json5" stays Plain.
    if (name.endsWith(KString(".kivo")))
        return (options & AltSourceMode) ? PackFile::Shifted : PackFile::Masked;
    if (name.endsWith(KString(".json")))
        return PackFile::Compressed;
    return PackFile::Plain;
}

int packModeForPath(const FS::Path& path, unsigned options)
{
    return packModeForName(path.path(), options);
}

std::vector<KString> filesOfPath(const FS::Path& path)
{
    // The file itself comes first, followed by the side file that images and fonts may have.
    std::vector<KString> files{path.path()};
    const KString kind = path.suffix();
    if (isImageKind(kind) || isFontKind(kind)) {
        const FS::Path side = sideFilePath(path);
        if (!side.isNull())
            files.push_back(side.path());
    }
    return files;
}

PackFile::Content deploymentFile(const FS::Path& path, unsigned options, Problems* problems)
{
    // Empty content stands for a missing file as well as one too large; only the second is
    // reported here.
    if (!path.rawFileExists() || tooLarge(path, path.fileName(), problems))
        return PackFile::Content();
    return deployedContent(path, options, problems);
}

namespace {

// The section numbers are part of the record's layout: 0 is the main content, 1 an image's doubled
// form, 2 its layout, 3 the untouched file, 6 a font's side file. Image parts that came out empty
// get no section, except the untouched file, which KeepRawFiles always adds.
PackFile::Content deployedContent(const FS::Path& path, unsigned options, Problems* problems)
{
    PackFile::Content content;
    const KString kind = path.suffix();
    if (isImageKind(kind)) {
        // Has to be a named local: it reports the end of the work when the block is left.
        const ImageActivity activity(KString("Crushing: ") + path.fileName());
        const DeployedImage image = deployImage(path, options, problems);
        if (!image.normal.isEmpty())
            content.appendSection(0, image.normal);
        if (!image.doubled.isEmpty())
            content.appendSection(1, image.doubled);
        if (!image.layout.isEmpty())
            content.appendSection(2, image.layout);
        if (options & KeepRawFiles) {
            const KString raw = path.rawFile();
            // When preparing left the bytes unchanged, section 3 refers to the section that
            // already holds them instead of storing them twice. The emptiness tests make sure that
            // section was really appended.
            if (!image.doubled.isEmpty() && image.doubled == raw)
                content.appendAlias(3, 1);
            else if (!image.normal.isEmpty() && image.normal == raw)
                content.appendAlias(3, 0);
            else
                content.appendSection(3, raw.isNull() ? KString::fromLiteral("") : raw);
        }
        return content;
    }
    KString bytes = path.rawFile();
    // An empty file still gets a section 0.
    if (bytes.isNull())
        bytes = KString::fromLiteral("");
    content.appendSection(0, bytes);
    if (isFontKind(kind)) {
        const FS::Path side = sideFilePath(path);
        if (side.rawFileExists()) {
            const KString sideBytes = side.rawFile();
            if (!sideBytes.isEmpty())
                content.appendSection(6, sideBytes);
        }
    }
    return content;
}

} // namespace

KString deploymentFileFromPath(
    const std::vector<Entry>& entries, unsigned options, const FileFilter& filter, Problems* problems)
{
    Walk walk;
    walk.options = options;
    walk.filter = &filter;
    walk.problems = problems;
    bool failed = false;
    for (const Entry& entry : entries) {
        KString prefix = entry.prefix;
        // "res" becomes "res/", while an empty prefix stays empty so that names do not begin with
        // a slash.
        if (!prefix.isEmpty() && !prefix.endsWith(KChar('/')))
            prefix.append('/');
        if (entry.path.isDir()) {
            walk.addFolder(entry.path, prefix);
            continue;
        }
        const KString name = prefix + entry.path.fileName();
        // Tested ahead of deploymentFile, whose empty answer for such a file would add a second
        // report, that it cannot be opened, and count as a failure.
        if (entry.path.rawFileExists() && tooLarge(entry.path, name, problems))
            continue;
        const PackFile::Content content = deploymentFile(entry.path, options, problems);
        if (content.isEmpty()) {
            reportProblem(problems,
                KString("Packaging::deploymentFileFromPath: Cannot open file '") + entry.path.path() + KString("'"));
            // The remaining entries are still packed, so the caller gets an image without this
            // file. Only files named directly as entries set this; problems inside a folder do
            // not.
            failed = true;
            continue;
        }
        walk.add(name, content);
    }
    if (failed)
        KDebug::error("Packaging: Packaging did not succeed completely");
    // A pack without records gives an empty string, not null.
    return walk.pack.image().isNull() ? KString::fromLiteral("") : walk.pack.image();
}

// With the empty prefix a file is stored under its own name, and a folder's contents lie at the
// top of the pack without the folder's name.
KString deploymentFileFromPath(const FS::Path& path, unsigned options, const FileFilter& filter, Problems* problems)
{
    return deploymentFileFromPath(std::vector<Entry>{Entry{KString(), path}}, options, filter, problems);
}

// Appends to the caller's pack. The prefix is used as given, so it must be empty or end in "/":
// "lib" would turn "a.json" into "liba.json". The options affect only the pack mode.
void packFolder(const KString& folder, PackFile& pack, const KString& prefix, unsigned options)
{
    std::vector<KString> paths = KDir(folder).entryPaths(KDir::Dirs | KDir::Files | KDir::NoDotAndDotDot);
    std::sort(paths.begin(), paths.end());
    for (const KString& path : paths) {
        const KString name = KUrl::fileName(path);
        if (KFile::isDir(path)) {
            packFolder(KUrl::absolute(path), pack, prefix + name + KString("/"), options);
            continue;
        }
        if (!isDeployableOrMetaKind(nativeKind(name)))
            continue;
        KString bytes = KFile::readFile(folder + KString("/") + name);
        if (bytes.isNull())
            bytes = KString::fromLiteral("");
        pack.appendData(prefix + name, bytes, packModeForName(name, options));
    }
}

void copyDeployableFiles(const KString& source, const KString& target)
{
    KString into = target;
    if (!into.endsWith(KChar('/')))
        into.append('/');
    // Must exist before files are copied into it. As each level does this, subfolders are created
    // even when nothing in them is copied.
    KDir::makePath(into);
    std::vector<KString> paths = KDir(source).entryPaths(KDir::Dirs | KDir::Files | KDir::NoDotAndDotDot);
    std::sort(paths.begin(), paths.end());
    for (const KString& path : paths) {
        const KString name = KUrl::fileName(path);
        if (KFile::isDir(path)) {
            copyDeployableFiles(path, into + name + KString("/"));
            continue;
        }
        if (isDeployableOrMetaKind(nativeKind(name)))
            KFile::copy(source + KString("/") + name, into + name);
    }
}

} // namespace Packaging
