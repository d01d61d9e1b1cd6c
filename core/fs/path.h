#pragma once

#include "core/fs/drive.h"
#include "core/string/kstring.h"

#include <vector>

namespace Ruda::VM {
struct JSContext;
}

namespace FS {

// A file or directory named by a drive and a path text that the drive
// interprets. The path holds one reference to its drive.
class Path {
public:
    Path() = default;
    Path(Drive* drive, const KString& path);
    Path(const Path& other);
    Path(Path&& other) noexcept;
    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept;
    ~Path();

    // The path that a text given by a running program names: web URLs go to
    // the HTTP drive, ":/" texts to the built-in drive, anything else to the
    // drive of the module that the context runs.
    static Path fromUrl(const KString& url, Ruda::VM::JSContext* context);

    // The VM registers how a call context reaches the drive of its module;
    // until then (and for a context without a module) the answer is null.
    using ModuleDriveAccessor = Drive* (*)(Ruda::VM::JSContext* context);
    static void setModuleDriveAccessor(ModuleDriveAccessor accessor);
    static ModuleDriveAccessor moduleDriveAccessor();

    friend bool operator==(const Path& a, const Path& b) { return a.m_drive == b.m_drive && a.m_path == b.m_path; }
    friend bool operator!=(const Path& a, const Path& b) { return !(a == b); }

    bool isNull() const { return !m_drive && m_path.isEmpty(); }
    Drive* drive() const { return m_drive; }
    const KString& path() const { return m_path; }

    KString directory() const;
    Path parent() const;
    KString fileName() const;
    KString baseName() const;
    KString suffix() const;
    Path child(const KString& name) const;
    Path resolved(const KString& relative) const;
    Path cleaned(int start = 0) const;
    bool isRelative() const;

    bool isDir() const;
    std::vector<KString> entryList(unsigned flags) const;
    std::vector<Path> entries(unsigned flags) const;
    std::vector<Drive::Entry> entryListWithKinds(unsigned flags) const;
    std::vector<struct PathEntry> entriesWithKinds(unsigned flags) const;
    KString md5() const;
    uint32_t size() const;
    bool rawFileExists() const;
    KString rawFile() const;
    void writeRawFile(const KString& data) const;
    KResult<void> tryWriteRawFile(const KString& data) const;
    PackFile::Content file() const;
    void addWatcher(const Watcher& watcher) const;
    void removeWatcher(const Watcher& watcher) const;

private:
    Drive* m_drive = nullptr;
    KString m_path;
};

// One entry of a directory listing with kinds.
struct PathEntry {
    Path path;
    int32_t kind = 0;
};

// Path texts.
KString cleanPath(const KString& path, int start = 0);
KString cleanDirPath(const KString& path);
bool isRelativePath(const KString& path);
bool isPathUnder(const KString& base, const KString& path);
KString pathRelativeTo(const KString& base, const KString& path);
// A path below a mount point, with "." and empty segments dropped and ".."
// resolved; false when a ".." climbs above the mount point or the text
// starts with "/". A trailing "/" is kept.
bool confinedRemainder(const KString& remainder, KString& cleaned);

void addWatchers(const std::vector<Path>& paths, const Watcher& watcher);
void removeWatchers(const std::vector<Path>& paths, const Watcher& watcher);

// The drives that exist for the whole life of the process. The drive of web
// URLs lives in the network library: until it is installed there (at start,
// by HttpDrive::install), httpDrive() is a drive with only the base
// operations.
Drive* emptyDrive();
Drive* httpDrive();
Drive* builtinDrive();
// Makes drive the drive of web URLs; paths made before keep the drive they hold.
void setHttpDrive(Drive* drive);

} // namespace FS
