#pragma once

#include "core/fs/pack_file.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class EventLoop;

namespace FS {

class Drive;

// A change registration on a drive: the callback runs on the loop with the
// drive, the path text that changed and the user data.
struct Watcher {
    EventLoop* loop = nullptr;
    void (*callback)(Drive* drive, KString path, void* userData) = nullptr;
    void* userData = nullptr;

    friend bool operator==(const Watcher& a, const Watcher& b)
    {
        return a.loop == b.loop && a.callback == b.callback && a.userData == b.userData;
    }
};

// Kinds of directory entries; a built-in symbol combines Symbol with Image.
enum FileKind : int32_t {
    Other = 0,
    Directory = 1,
    Json = 2,
    Image = 4,
    Audio = 8,
    Video = 16,
    Font = 32,
    Symbol = 64,
};

// What the file system says of a file without reading it: a file whose
// stamp is the same as when it was read was not written since (unless it
// was written within the file system's clock tick of that read).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Notices of what may change a drive's answers for a set of paths: their
// bytes, whether they exist and what they are, and a folder's entries. Made
// by the drive that reads the paths from the file system
// (Drive::followChanges) and asked through the drive a caller reads from
// (Drive::changesSince), so an overlay adds what it answers itself.
class ChangeNotices {
public:
    explicit ChangeNotices(int32_t driveId) : m_driveId(driveId) { }
    virtual ~ChangeNotices();
    ChangeNotices(const ChangeNotices&) = delete;
    ChangeNotices& operator=(const ChangeNotices&) = delete;

    // The drive whose file system these notices follow.
    int32_t driveId() const { return m_driveId; }
    // Adds every path whose answers may have changed since these notices
    // were made or last taken. False when they cannot say (a notice was
    // lost, or a folder on the way to a followed path changed): any answer
    // may have changed, and these notices say nothing any more.
    virtual bool take(std::vector<KString>& paths) = 0;

private:
    int32_t m_driveId;
};

// The interface through which every file of a project, module, pack, web
// server or built-in resource is read. Counted: the creator holds the first
// reference, paths and mount tables hold more.
class Drive {
public:
    enum Flags : int32_t {
        CanWatch = 1,
        InMemory = 2,
        Prepared = 4,
        Overlay = 8,
        // rawFile, rawFileExists and stamp may run on several threads at
        // once (while nothing writes to the drive): a compile may read its
        // files on worker threads.
        ConcurrentReads = 16,
    };
    enum EntryFilter : unsigned {
        Dirs = 1,
        Files = 2,
        Hidden = 4,
    };
    struct Entry {
        KString name;
        int32_t kind = 0;
    };

    explicit Drive(int32_t flags = 0);
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t id() const { return m_id; }
    int32_t flags() const { return m_flags; }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    static int32_t kindForSuffix(const KString& suffix);

    virtual KString root();
    virtual KString md5(const KString& path);
    // The size in bytes; files of 0xFFFFFFFF bytes and more give 0xFFFFFFFF.
    virtual uint32_t fileSize(const KString& path);
    virtual bool rawFileExists(const KString& path);
    virtual KString rawFile(const KString& path);
    // The stamp of a regular file whose bytes rawFile reads from the file
    // system; nothing for a drive that cannot say (the bytes must be read).
    virtual std::optional<FileStamp> stamp(const KString& path);
    // The stamps of many files, each as stamp gives it: stamps[i] for
    // paths[i] (UTF-8 text; stamps has as many entries). A drive over the
    // file system asks the files of one folder by name under the folder,
    // without a path made for each; the default asks stamp of each.
    virtual void stamps(std::span<const std::string_view> paths, std::span<std::optional<FileStamp>> stamps);
    // Replaces the file's bytes; the base drive is read-only and fails.
    virtual KResult<void> tryWriteRawFile(const KString& path, const KString& data);
    // The same, for callers that do not act on a failure (the drive reports it).
    void writeRawFile(const KString& path, const KString& data) { (void)tryWriteRawFile(path, data); }
    virtual KString contentMd5(const KString& path);
    virtual PackFile::Content file(const KString& path);
    // Delivers the file on the loop: at once when called on the loop's
    // thread, else through a posted closure. A missing file is an empty content.
    virtual void remoteFile(const KString& path, EventLoop* loop,
        std::function<void(const PackFile::Content&)> onContent, std::function<void(float)> onProgress);
    virtual std::vector<KString> entryList(const KString& path, unsigned flags);
    // A listing as entryList gives it, with the folder's stamp taken before
    // the names were read: while the folder's stamp stays the same (and is
    // older than the stamp margin, as a file's), so do the names, since a
    // folder's times move with every entry added, removed or renamed. No
    // stamp where that does not hold: a drive whose listing is not the file
    // system's folder (the default: every drive that lists through another
    // or adds names of its own), or a listing with a link among its entries
    // (what a link names can change kind with no change to the folder).
    struct StampedListing {
        std::vector<KString> names;
        std::optional<FileStamp> stamp;
    };
    virtual StampedListing stampedEntryList(const KString& path, unsigned flags);
    // The stamp that stampedEntryList would take of the folder now, without
    // listing it; nothing where it would give none (the default).
    virtual std::optional<FileStamp> folderStamp(const KString& path);
    virtual std::vector<Entry> entryListWithKinds(const KString& path, unsigned flags);
    // True when entryList with Dirs alone names exactly the entries of the
    // folder that isDir answers true of, without asking each entry: a caller
    // that listed a folder may take the folder answers of its entries from
    // that listing. A drive that answers through another (an overlay, a
    // recorder) says false, the default.
    virtual bool listsFoldersAsIsDir() const;
    // The same for one folder (path without its closing '/'): a drive that
    // cannot say it of all its folders may say it of some. By default,
    // listsFoldersAsIsDir.
    virtual bool listsFoldersAsIsDirIn(const KString& folder) const;
    virtual bool isDir(const KString& path);
    virtual std::vector<KString> sourceFiles(const KString& path);
    // The files that make up a path: the path itself first, then, for images
    // and fonts, its ".kivometa" side file when there is one.
    virtual std::vector<KString> pathFiles(const KString& path);
    virtual void addWatcher(const KString& path, const Watcher& watcher);
    virtual void removeWatcher(const KString& path, const Watcher& watcher);
    // Notices of changes to the answers for paths (files, folders or
    // neither yet), from now on; null when this drive gives none (the
    // default), and then its answers must be asked.
    virtual std::unique_ptr<ChangeNotices> followChanges(const std::vector<KString>& paths);
    // The paths whose answers through this drive may have changed since
    // notices were made or last taken: the notices' own, and a drive
    // answering some paths itself adds those. False when this drive cannot
    // say (the default: unless the notices are this drive's own).
    virtual bool changesSince(ChangeNotices& notices, std::vector<KString>& paths);

protected:
    virtual ~Drive();
    // The one line that an unsupported operation prints to standard error.
    static void reportUnsupported(const char* operation, const KString& path, const char* sentence);

private:
    std::atomic<int32_t> m_refCount{1};
    int32_t m_id;
    int32_t m_flags;
};

} // namespace FS
