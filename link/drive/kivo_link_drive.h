#pragma once

#include "core/fs/drive.h"
#include "core/fs/pack_file.h"
#include "core/string/khashed_string.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class EventLoop;
class LogLink;

// The drive through which a device reads the project of the environment that
// previews it. Files arrive as pack images (packets 23 and 27) and stay for
// the drive's life; a read of a file it lacks is asked for in packet 10 and
// answered when the file arrives. It never writes. Reads come from any
// thread; appendPack and disconnect from the thread that made the drive.
class KivoLinkDrive : public FS::Drive {
public:
    // Decoded bytes one pack, and the whole drive, may hold ("link/maxPackBytes"
    // and "link/maxDriveBytes" override them).
    static constexpr int64_t DefaultPackBudget = int64_t(1) << 30;
    static constexpr int64_t DefaultDriveBudget = int64_t(2) << 30;

    // link receives packet 10, which starts with tag. Records are taken only
    // below root (a folder path; empty takes every clean name).
    KivoLinkDrive(LogLink* link, int32_t tag, const KString& root = KString());

    void setBudgets(int64_t packBytes, int64_t driveBytes);

    // Stores the records of a pack image, answers the readers waiting for
    // them and tells the watchers. A record with an unclean name, or outside
    // the root, is refused (one line) and the others stored. A pack over the
    // budgets is refused whole: false, with the reason in *why, and the
    // readers waiting for its files are answered empty.
    bool appendPack(const KString& image, KString* why = nullptr);
    // Ends the use of the link: waiting readers get empty contents, new
    // misses are answered empty at once. The stored files still serve.
    void disconnect();

    bool rawFileExists(const KString& path) override;
    // The stored file's bytes: the compiler reads sources this way.
    KString rawFile(const KString& path) override;
    KString contentMd5(const KString& path) override;
    PackFile::Content file(const KString& path) override;
    void remoteFile(const KString& path, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
        std::function<void(float)> onProgress) override;
    std::vector<KString> entryList(const KString& path, unsigned flags) override;
    bool isDir(const KString& path) override;
    void addWatcher(const KString& path, const FS::Watcher& watcher) override;
    void removeWatcher(const KString& path, const FS::Watcher& watcher) override;

    // Whether a name may be stored or asked for: clean (FS::cleanPath keeps
    // it), without NUL or backslash, below the root.
    bool acceptsName(const KString& path) const;

protected:
    ~KivoLinkDrive() override;

private:
    struct RemoteRequest {
        KString path;
        EventLoop* loop = nullptr;
        std::function<void(const PackFile::Content&)> callback;
        PackFile::Content content;
    };
    struct FileEntry {
        PackFile::Content content;
        KString hash;
        int64_t bytes = 0;
    };
    struct WatcherEntry {
        FS::Watcher watcher;
        int64_t id = 0;
    };
    struct WatchNotice;
    struct HashedKey {
        size_t operator()(const KHashedString& key) const { return key.hash(); }
    };

    static void answer(const std::shared_ptr<RemoteRequest>& request);
    void post(const std::shared_ptr<RemoteRequest>& request);
    static void runNotice(void* notice);
    void flushRequests();

    mutable std::mutex m_mutex;
    LogLink* m_link = nullptr;
    int32_t m_tag = 0;
    KString m_root;
    int64_t m_packBudget = DefaultPackBudget;
    int64_t m_driveBudget = DefaultDriveBudget;
    int64_t m_storedBytes = 0;
    std::vector<std::shared_ptr<RemoteRequest>> m_unsentRequests;
    std::unordered_map<KHashedString, std::vector<std::shared_ptr<RemoteRequest>>, HashedKey> m_pendingRequests;
    int64_t m_nextWatcherId = 0;
    std::unordered_set<int64_t> m_liveWatcherIds;
    std::unordered_map<KHashedString, std::vector<WatcherEntry>, HashedKey> m_watchers;
    std::unordered_map<KHashedString, FileEntry, HashedKey> m_files;
    // The loop of the thread that made the drive: it sends the requests.
    EventLoop* m_requestLoop = nullptr;
};
