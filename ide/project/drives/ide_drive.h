#pragma once

#include "core/fs/memory_drive.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/project/drives/drive_watcher.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class KivoIDEDriveWatcher;
struct KivoIDEDriveCallback;

// The built-in component modules that projects see under "__kivo_builtin__/".
std::vector<KString> builtinModuleNames();
// Those modules of this installation as mounts of a memory drive (a pack's
// or a share's), under "__kivo_builtin__/".
std::vector<MemoryDrive::Mount> builtinModuleMounts();

// The local disk, addressed by absolute paths; one per process. A path whose
// letter case differs from the file on disk counts as absent. Saves are
// atomic and say when they fail; the drive's own writes reach its watcher at
// once. Run from the source tree, it shows the module folders of the
// checkout inside the environment's own component folder.
class KivoIDEDrive : public FS::Drive {
public:
    static KivoIDEDrive* shared();

    KString md5(const KString& path) override;
    uint32_t fileSize(const KString& path) override;
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    std::optional<FS::FileStamp> stamp(const KString& path) override;
    // The files of one folder asked by name under a descriptor of it, in a
    // load scope or a listed folder, which give them their folder's
    // letter-case answer; other paths one by one.
    void stamps(std::span<const std::string_view> paths, std::span<std::optional<FS::FileStamp>> stamps) override;
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    // The folder's own stamp (a link on the way followed) where its letter
    // case agrees; none inside the modules' mapping, whose listings are of
    // other folders or add the modules' names.
    StampedListing stampedEntryList(const KString& path, unsigned flags) override;
    std::optional<FS::FileStamp> folderStamp(const KString& path) override;
    std::vector<Entry> entryListWithKinds(const KString& path, unsigned flags) override;
    bool listsFoldersAsIsDir() const override;
    // With the modules' mapping, a folder none of whose entries the mapping
    // sends elsewhere.
    bool listsFoldersAsIsDirIn(const KString& folder) const override;
    bool isDir(const KString& path) override;
    std::vector<KString> pathFiles(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;
    // Read when asked, so that every change finished before is in the
    // answer (KivoIDEDriveNotices); the watcher's deliveries come later.
    std::unique_ptr<FS::ChangeNotices> followChanges(const std::vector<KString>& paths) override;

    void setModuleMapping(bool on);
    bool isModuleMapping() const { return m_moduleMapping; }
    const KString& sourceRoot() const { return m_sourceRoot; }
    const KString& moduleRoot() const { return m_moduleRoot; }
    KString resolvePath(const KString& path) const;
    // The path's letter case agrees with the disk (symbolic links resolved).
    static bool matchesLetterCase(const KString& path);
    // The comparison itself: the absolute form against the canonical form,
    // from the end; a difference in anything but letter case is a link.
    static bool matchesLetterCase(const KString& absolute, const KString& canonical);

    KivoIDEDriveWatcher* watcher() const { return m_watcher; }

    // While one is alive on a thread, a path directly inside its folder that
    // is no symbolic link has the folder's letter-case answer: a walk over a
    // folder's listing asks about each entry without resolving every
    // component of its path again. Scopes nest; the innermost one counts.
    class ListedFolder {
    public:
        ListedFolder(const KivoIDEDrive* drive, const KString& folder);
        ~ListedFolder();
        ListedFolder(const ListedFolder&) = delete;
        ListedFolder& operator=(const ListedFolder&) = delete;

    private:
        friend class KivoIDEDrive;
        const KivoIDEDrive* m_drive;
        KString m_folder; // mapped, without a final "/"
        bool m_caseOk;
        ListedFolder* m_outer;
    };

    // While one is alive (on any thread), the drive keeps the letter-case
    // answer of each folder and file it has asked about: a file directly
    // inside a folder that is no symbolic link has its folder's answer, at
    // the cost of one lstat instead of resolving every component of its
    // path, and a file asked about again costs nothing. A missing path is
    // asked again each time. A load (a compile) opens one for its duration;
    // the answers go with the last scope, so a folder renamed between loads
    // is seen by the next.
    class LoadScope {
    public:
        explicit LoadScope(KivoIDEDrive* drive);
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;

    private:
        KivoIDEDrive* m_drive;
    };

    // Tests: a drive of their own (the shared one is never destroyed).
    KivoIDEDrive();

protected:
    ~KivoIDEDrive() override;

private:
    // With noLink, mapped is known to name an existing entry that is no
    // link (an lstat said so): it is not asked again.
    bool caseOk(const KString& mapped, bool noLink = false) const;
    // The answer from the load scope's folders; false when no scope is open
    // or the path is not a clean absolute one.
    bool loadScopeCaseOk(const KString& mapped, bool& answer, bool noLink) const;
    // A folder's answer, kept while a load scope is open.
    bool loadScopeFolderCaseOk(const KString& folder) const;
    // The stamps of paths directly inside folder; false when they must be
    // asked one by one.
    bool stampsInFolder(std::string_view folder, std::span<const std::string_view> paths,
        std::span<std::optional<FS::FileStamp>> stamps);
    bool listsModules(const KString& path, unsigned flags) const;

    bool m_moduleMapping = false;
    KString m_sourceRoot;
    KString m_moduleRoot;
    std::vector<KString> m_moduleNames;
    KivoIDEDriveWatcher* m_watcher;
    mutable std::mutex m_loadMutex;
    int m_loadScopes = 0;
    // The load scope's answers, by clean absolute path (folders and files).
    mutable std::unordered_map<KString, bool, KStringHasher> m_caseAnswers;
    // The folder of those answers last asked about (empty when none).
    mutable KString m_lastFolder;
    mutable bool m_lastFolderAnswer = true;
};

// Downloaded shares, each mounted as "/" + its id and served from a pack
// whose MD5 digest was checked; one per process. Read-only.
class KivoShareDrive : public FS::Drive {
public:
    static KivoShareDrive* shared();

    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;

    // The share's root stays empty until the pack has been read and checked
    // on the thread pool and loaded on the main loop; a pack whose digest is
    // not md5 (lower-case hexadecimal) leaves it empty. Either way its
    // watchers are told once.
    void addShare(const FS::Path& path, const KString& packFile, const KString& md5);
    void removeShare(const FS::Path& path);
    // Posts every watcher of the path or of a path below it.
    void triggerWatchers(const KString& path);
    static bool isShareRoot(const FS::Path& path);

    KivoShareDrive();

protected:
    ~KivoShareDrive() override;

private:
    // The share's drive (null when none) and the path within it; a rest that
    // climbs out of the share names nothing.
    FS::Drive* findShare(const KString& path, KString& rest) const;
    void triggerWatchersLocked(const KString& path);

    mutable std::mutex m_mutex;
    std::unordered_map<KString, std::vector<std::shared_ptr<KivoIDEDriveCallback>>, KStringHasher> m_watchers;
    std::unordered_map<KString, FS::Drive*, KStringHasher> m_shares;
};

// A project's view of another drive: every path goes to the base drive,
// except the read-only mounts of the built-in modules under the project
// root's "__kivo_builtin__/".
class KivoProjectDrive : public FS::Drive {
public:
    enum Module : int {
        CoreModule = 1,
        AppleModule = 2,
        MaterialModule = 4,
        MacModule = 8,
    };

    KivoProjectDrive(const KString& name, const FS::Path& root, int modules);
    KivoProjectDrive(const FS::Path& root, int modules);

    // The path of a folder named on the command line on a new project drive
    // over the IDE drive (modules $Core, Apple, Material); the path holds the
    // drive's only reference.
    static FS::Path forLocalPath(const KString& path);

    // The project root (the base drive's path, cleaned).
    const FS::Path& rootPath() const;

    // The project's name (empty for a drive made without one): the key its
    // files' undo histories are kept under.
    KString root() override;
    KString md5(const KString& path) override;
    uint32_t fileSize(const KString& path) override;
    bool rawFileExists(const KString& path) override;
    KString rawFile(const KString& path) override;
    std::optional<FS::FileStamp> stamp(const KString& path) override;
    void stamps(std::span<const std::string_view> paths, std::span<std::optional<FS::FileStamp>> stamps) override;
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override;
    PackFile::Content file(const KString& path) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    // The base drive's for a folder no mount holds; none inside a mount.
    StampedListing stampedEntryList(const KString& path, unsigned flags) override;
    std::optional<FS::FileStamp> folderStamp(const KString& path) override;
    // A folder the base drive serves with no mount directly in it: isDir of
    // a mount's prefix says true where the base's listing has no entry.
    bool listsFoldersAsIsDirIn(const KString& folder) const override;
    bool isDir(const KString& path) override;
    std::vector<KString> pathFiles(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;

    struct Private;

protected:
    ~KivoProjectDrive() override;

private:
    std::unique_ptr<Private> d;
};
