/*
 * Resolves each path of a project to one of three answers: the base drive's, a module folder's, or
 * a refusal. The constructor turns the module bits into a fixed list of mounts, and every
 * operation on a path first consults that list through Private::find. Most operations go through
 * lookup, which picks one of their callbacks; listings, folder stamps and watchers call find
 * themselves because a mount's prefix or a missing answer needs other handling there. The base
 * drive receives paths unchanged, since the project uses the same absolute paths, while a mount
 * receives the path rewritten into its module folder.
 */
#include "core/fs/kurl.h"
#include "ide/project/drives/drive_watcher.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/packaging/deployment.h"
#include "ide/shell/resources.h"

#include <algorithm>

// The modules folder is the resources' (the bundle's, or the checkout's on
// the IDE drive), which resolve above the IDE drive: defined here, with the
// drives that mount it.
std::vector<MemoryDrive::Mount> builtinModuleMounts()
{
    std::vector<MemoryDrive::Mount> mounts;
    // The names are appended straight to this path, so it has to end in "/".
    const FS::Path modules = docPath(4);
    for (const KString& name : builtinModuleNames()) {
        mounts.emplace_back(
            KString("__kivo_builtin__/") + name, FS::Path(modules.drive(), modules.path() + name + KString("/")));
    }
    return mounts;
}

struct KivoProjectDrive::Private {
    // Borrowed from the path given as the root, and may be null: every use checks it first.
    FS::Drive* baseDrive = nullptr;
    KString name;
    // The cleaned root with a final "/" guaranteed, so that mount prefixes can be made by plain
    // appending.
    KString rootDirectory;
    FS::Path root;
    // Set when the module folder lies on a drive other than the shared IDE drive; file() then
    // takes its other route for mounted files.
    bool modulesFromBundle = false;
    struct Mount {
        // The prefix has no final "/", so a folder's own path compares equal to it; the target
        // path has one, so a remainder can be appended directly.
        KString prefix;
        FS::Path target;
    };
    std::vector<Mount> mounts;

    // The mount that serves a path: at its prefix (remainder null) or below
    // it (the target path in `target`); null when the base drive answers. A
    // path that climbs out of its mount is served by no drive at all:
    // refused is then set.
    const Mount* find(const KString& path, KString& target, bool& atPrefix, bool& refused) const
    {
        // Both flags are reset on each call, but target is written only for a path below a mount.
        // Callers must not read it when atPrefix or refused is set, or when the result is null.
        atPrefix = false;
        refused = false;
        for (const Mount& mount : mounts) {
            if (path == mount.prefix) {
                atPrefix = true;
                return &mount;
            }
            // An empty remainder means this mount does not hold the path, and the next one is
            // tried. With the prefix "/p/__kivo_builtin__/Apple", the path
            // "/p/__kivo_builtin__/Apple/a/b.kivo" leaves "a/b.kivo", which is then appended to
            // the mount's target folder.
            const KString remainder = FS::pathRelativeTo(mount.prefix, path);
            if (remainder.isEmpty())
                continue;
            KString cleaned;
            // The mount is still returned for a refused path: null would send it to the base drive
            // instead.
            if (!FS::confinedRemainder(remainder, cleaned)) {
                refused = true;
                return &mount;
            }
            target = mount.target.path() + cleaned;
            return &mount;
        }
        return nullptr;
    }
};

namespace {

// Dispatches one operation: prefix result, mounted result, or the base drive.
template <class Result, class AtPrefix, class Mounted, class Base>
Result lookup(const KivoProjectDrive::Private& d, const KString& path, Result refusedResult, AtPrefix atPrefix,
    Mounted mounted, Base base)
{
    KString target;
    bool isPrefix = false;
    bool refused = false;
    const auto* mount = d.find(path, target, isPrefix, refused);
    // The base callback may be handed a null drive and has to cope with it; the mounted callback
    // never is, because a mount without a drive gives the refused result below.
    if (!mount)
        return base(d.baseDrive);
    if (refused)
        return refusedResult;
    if (isPrefix)
        return atPrefix();
    FS::Drive* drive = mount->target.drive();
    if (!drive)
        return refusedResult;
    return mounted(drive, target);
}

// The base drive's flags, as an overlay; reads from several threads are safe
// where the base's and the modules' drive's are (the mounts are fixed here).
int32_t projectDriveFlags(const FS::Drive* base, int modules)
{
    // InMemory is dropped even if the base has it, and Overlay is set whatever the base says; the
    // base's other flags carry over.
    int32_t flags = base ? ((base->flags() & ~(FS::Drive::InMemory | FS::Drive::Overlay)) | FS::Drive::Overlay)
                         : FS::Drive::Overlay;
    const FS::Drive* moduleDrive = modules ? docPath(4).drive() : nullptr;
    // One drive without ConcurrentReads is enough to lose the flag, since a read may end up on
    // either. With no modules, only the base decides.
    if (modules && !(moduleDrive && (moduleDrive->flags() & FS::Drive::ConcurrentReads)))
        flags &= ~FS::Drive::ConcurrentReads;
    return flags;
}

} // namespace

// The flags are computed before the mounts exist, from the same four bits the loop below tests;
// masking with 15 keeps an unknown higher bit from counting as a module.
KivoProjectDrive::KivoProjectDrive(const KString& name, const FS::Path& root, int modules)
    : FS::Drive(projectDriveFlags(root.drive(), modules & 15)), d(std::make_unique<Private>())
{
    d->baseDrive = root.drive();
    d->name = name;
    d->root = root.cleaned();
    d->rootDirectory = d->root.path();
    if (!d->rootDirectory.endsWith(KChar('/')))
        d->rootDirectory.append('/');
    // The order must follow the values of Module: bit n selects names[n]. A value of 7 (1 + 2 + 4)
    // mounts $Core, Apple and Material and skips Mac.
    static const char* const names[] = {"$Core", "Apple", "Material", "Mac"};
    for (int bit = 0; bit < 4; ++bit) {
        if (!(modules & (1 << bit)))
            continue;
        const FS::Path folder = docPath(4);
        if (folder.drive() != static_cast<FS::Drive*>(KivoIDEDrive::shared()))
            d->modulesFromBundle = true;
        const KString name = KString(names[bit]);
        d->mounts.push_back(Private::Mount{d->rootDirectory + KString("__kivo_builtin__/") + name,
            FS::Path(folder.drive(), folder.path() + name + KString("/"))});
    }
}

KivoProjectDrive::KivoProjectDrive(const FS::Path& root, int modules) : KivoProjectDrive(KString(), root, modules)
{
}

// Defined here because the header only declares Private, and unique_ptr needs the complete type to
// delete it.
KivoProjectDrive::~KivoProjectDrive() = default;

FS::Path KivoProjectDrive::forLocalPath(const KString& path)
{
    const KString cleaned = FS::cleanPath(path);
    auto* drive =
        new KivoProjectDrive(FS::Path(KivoIDEDrive::shared(), cleaned), CoreModule | AppleModule | MaterialModule);
    FS::Path result(drive, cleaned);
    // The path has taken its own reference by now, so giving up the creator's leaves the path as
    // sole owner. Released any earlier, the drive would be gone before the path could hold it.
    drive->release();
    return result;
}

const FS::Path& KivoProjectDrive::rootPath() const
{
    return d->root;
}

KString KivoProjectDrive::root()
{
    return d->name;
}

KString KivoProjectDrive::md5(const KString& path)
{
    return lookup<KString>(
        *d, path, KString(), [] { return KString(); },
        [](FS::Drive* drive, const KString& target) { return drive->md5(target); },
        [&](FS::Drive* base) { return base ? base->md5(path) : KString(); });
}

uint32_t KivoProjectDrive::fileSize(const KString& path)
{
    return lookup<uint32_t>(
        *d, path, 0u, [] { return 0u; },
        [](FS::Drive* drive, const KString& target) { return drive->fileSize(target); },
        [&](FS::Drive* base) { return base ? base->fileSize(path) : 0u; });
}

bool KivoProjectDrive::rawFileExists(const KString& path)
{
    // A mount's prefix exists by definition, without asking either drive, although its size is 0
    // and its content and stamp are empty.
    return lookup<bool>(
        *d, path, false, [] { return true; },
        [](FS::Drive* drive, const KString& target) { return drive->rawFileExists(target); },
        [&](FS::Drive* base) { return base && base->rawFileExists(path); });
}

std::optional<FS::FileStamp> KivoProjectDrive::stamp(const KString& path)
{
    return lookup<std::optional<FS::FileStamp>>(
        *d, path, std::nullopt, [] { return std::optional<FS::FileStamp>(); },
        [](FS::Drive* drive, const KString& target) { return drive->stamp(target); },
        [&](FS::Drive* base) { return base ? base->stamp(path) : std::nullopt; });
}

void KivoProjectDrive::stamps(std::span<const std::string_view> paths, std::span<std::optional<FS::FileStamp>> stamps)
{
    // Surplus entries of the longer span are left untouched.
    const size_t count = std::min(paths.size(), stamps.size());
    // Paths that no mount's prefix begins go to the base drive together;
    // the others are asked one by one, through their mounts.
    std::vector<std::string> prefixes;
    prefixes.reserve(d->mounts.size());
    for (const Private::Mount& mount : d->mounts)
        prefixes.push_back(mount.prefix.toUtf8().toStdString());
    // A plain byte prefix, looser than find: "AppleX" matches the prefix ending in "Apple" too.
    // That only costs such a path its place in the batch, as stamp() decides exactly.
    const auto mounted = [&](std::string_view path) {
        return std::any_of(
            prefixes.begin(), prefixes.end(), [&](const std::string& prefix) { return path.starts_with(prefix); });
    };
    size_t i = 0;
    while (i < count) {
        size_t end = i;
        // Takes the longest run of unmounted paths from i on. For a, b, m, c with only m mounted,
        // the base is asked for a and b together, m is asked alone, then c; each stamp lands at
        // its path's index.
        while (end < count && !mounted(paths[end]))
            ++end;
        if (end > i) {
            if (d->baseDrive)
                d->baseDrive->stamps(paths.subspan(i, end - i), stamps.subspan(i, end - i));
            else
                std::fill(stamps.begin() + ptrdiff_t(i), stamps.begin() + ptrdiff_t(end), std::nullopt);
            i = end;
            continue;
        }
        stamps[i] = stamp(KString::fromUtf8(paths[i].data(), int(paths[i].size())));
        ++i;
    }
}

KString KivoProjectDrive::rawFile(const KString& path)
{
    return lookup<KString>(
        *d, path, KString(), [] { return KString(); },
        [](FS::Drive* drive, const KString& target) { return drive->rawFile(target); },
        [&](FS::Drive* base) { return base ? base->rawFile(path) : KString(); });
}

KResult<void> KivoProjectDrive::tryWriteRawFile(const KString& path, const KString& data)
{
    // Shared by the refused, prefix and mounted cases, so that no write reaches a module folder
    // whichever way the path resolves.
    const KError readOnly(
        KErrorCode::AccessDenied, KUrl::fileName(path) + KString(": cannot save: the built-in modules are read-only"));
    return lookup<KResult<void>>(
        *d, path, KResult<void>(readOnly), [&] { return KResult<void>(readOnly); },
        [&](FS::Drive*, const KString&) { return KResult<void>(readOnly); },
        [&](FS::Drive* base) {
            return base ? base->tryWriteRawFile(path, data) : FS::Drive::tryWriteRawFile(path, data);
        });
}

PackFile::Content KivoProjectDrive::file(const KString& path)
{
    return lookup<PackFile::Content>(
        *d, path, PackFile::Content(), [] { return PackFile::Content(); },
        [&](FS::Drive* drive, const KString& target) {
            // Tested before modulesFromBundle, so a mounted ".kivo" file comes from its drive
            // directly in both cases and gets a section 2 if it has none.
            if (path.endsWith(KString(".kivo"))) {
                PackFile::Content content = drive->file(target);
                if (!content.has(2)) {
                    const char unitFlags[4] = {1, 0, 0, 0};
                    // The length is passed explicitly because the bytes after the first are zeros,
                    // which would end a C string.
                    content.appendSection(2, KString(unitFlags, 4));
                }
                return content;
            }
            if (d->modulesFromBundle)
                return Packaging::deploymentFile(FS::Path(drive, target), Packaging::KeepImageBytes);
            return drive->file(target);
        },
        [&](FS::Drive* base) { return base ? base->file(path) : PackFile::Content(); });
}

std::vector<KString> KivoProjectDrive::entryList(const KString& path, unsigned flags)
{
    using List = std::vector<KString>;
    KString target;
    bool atPrefix = false;
    bool refused = false;
    const Private::Mount* mount = d->find(path, target, atPrefix, refused);
    if (!mount)
        return d->baseDrive ? d->baseDrive->entryList(path, flags) : List();
    // A mount lists nothing unless the caller asks for Hidden entries.
    if (refused || !(flags & Hidden) || !mount->target.drive())
        return List();
    // At the prefix, target was never filled, so the module folder's own path is listed.
    return mount->target.drive()->entryList(atPrefix ? mount->target.path() : target, flags);
}

FS::Drive::StampedListing KivoProjectDrive::stampedEntryList(const KString& path, unsigned flags)
{
    KString target;
    bool atPrefix = false;
    bool refused = false;
    if (!d->find(path, target, atPrefix, refused))
        return d->baseDrive ? d->baseDrive->stampedEntryList(path, flags) : StampedListing();
    // Refused paths come here too; entryList resolves the path again and gives them an empty list.
    return StampedListing{entryList(path, flags), std::nullopt};
}

std::optional<FS::FileStamp> KivoProjectDrive::folderStamp(const KString& path)
{
    KString target;
    bool atPrefix = false;
    bool refused = false;
    if (d->find(path, target, atPrefix, refused) || !d->baseDrive)
        return std::nullopt;
    return d->baseDrive->folderStamp(path);
}

bool KivoProjectDrive::listsFoldersAsIsDirIn(const KString& folder) const
{
    if (!d->baseDrive)
        return false;
    KString target;
    bool atPrefix = false;
    bool refused = false;
    if (d->find(folder, target, atPrefix, refused))
        return false;
    // The added "/" keeps a sibling whose name merely begins like the folder's from matching.
    const KString inFolder = folder + KString::fromLiteral("/");
    for (const Private::Mount& mount : d->mounts) {
        // Only a mount directly in the folder counts. For "/p/__kivo_builtin__" the prefix
        // "/p/__kivo_builtin__/Apple" has no further "/" and the answer is false; for "/p" another
        // "/" follows, so the base drive is asked.
        if (mount.prefix.startsWith(inFolder) && mount.prefix.indexOf(KChar('/'), inFolder.length()) < 0)
            return false;
    }
    return d->baseDrive->listsFoldersAsIsDirIn(folder);
}

bool KivoProjectDrive::isDir(const KString& path)
{
    return lookup<bool>(
        *d, path, false, [] { return true; },
        [](FS::Drive* drive, const KString& target) { return drive->isDir(target); },
        [&](FS::Drive* base) { return base && base->isDir(path); });
}

std::vector<KString> KivoProjectDrive::pathFiles(const KString& path)
{
    using List = std::vector<KString>;
    // Without a base drive the path stands for itself, whereas a refused path or a mount's prefix
    // gives no files.
    return lookup<List>(
        *d, path, List(), [] { return List(); },
        [](FS::Drive* drive, const KString& target) { return drive->pathFiles(target); },
        [&](FS::Drive* base) { return base ? base->pathFiles(path) : List{path}; });
}

void KivoProjectDrive::addWatcher(const KString& path, const FS::Watcher& watcher)
{
    KString target;
    bool atPrefix = false;
    bool refused = false;
    // Paths in a mount are not watched, and neither is anything when the base is not an IDE drive:
    // the call then does nothing and reports nothing.
    if (d->find(path, target, atPrefix, refused))
        return;
    if (auto* ide = dynamic_cast<KivoIDEDrive*>(d->baseDrive))
        ide->watcher()->addWatcher(KivoWatchRequest{this, path, path, watcher, 0, {}});
}

void KivoProjectDrive::removeWatcher(const KString& path, const FS::Watcher& watcher)
{
    KString target;
    bool atPrefix = false;
    bool refused = false;
    if (d->find(path, target, atPrefix, refused))
        return;
    // Carries the same drive, path and watcher as the request made in addWatcher, and skips the
    // same paths, so the two stay paired.
    if (auto* ide = dynamic_cast<KivoIDEDrive*>(d->baseDrive))
        ide->watcher()->removeWatcher(KivoWatchRequest{this, path, path, watcher, 1, {}});
}
