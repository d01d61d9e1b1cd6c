#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/drive.h"
#include "core/string/kstring.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ide/project/drives/file_watcher.h"

struct KStringHasher {
    size_t operator()(const KString& text) const { return text.hash(); }
};

// One registered watch. Deliveries hold it through a shared pointer, so a
// delivery posted before the watch was removed still finds it (and skips it).
struct KivoIDEDriveCallback {
    FS::Drive* drive = nullptr;
    KString path; // as registered; handed to the callback
    KString watchedPath; // the key: the disk path for the IDE drive
    FS::Watcher watcher;
    std::atomic<bool> removed{false};
};

// A queued add (0), remove (1) or cancelled add (2).
struct KivoWatchRequest {
    FS::Drive* drive = nullptr;
    KString path;
    KString watchedPath;
    FS::Watcher watcher;
    int operation = 0;
    // The path as it was when the watch was asked for (adds only).
    KivoFileWatcher::Baseline baseline;

    bool sameWatch(const KivoWatchRequest& other) const
    {
        return drive == other.drive && path == other.path && watchedPath == other.watchedPath &&
            watcher == other.watcher;
    }
    bool sameWatch(const KivoIDEDriveCallback& callback) const
    {
        return drive == callback.drive && path == callback.path && watchedPath == callback.watchedPath &&
            watcher == callback.watcher;
    }
};

// Posts one delivery of a callback to its loop.
void postKivoDriveCallback(const std::shared_ptr<KivoIDEDriveCallback>& callback);

// The IDE drive's watcher: a thread with its own run loop (started by the
// first request) that keeps the active watches and a KivoFileWatcher over them. Requests from any thread
// are queued and handled in one batch on that thread; writes the drive made
// itself are reported at once, without waiting for the disk's events.
class KivoIDEDriveWatcher : public DelegateReceiver {
public:
    KivoIDEDriveWatcher();
    ~KivoIDEDriveWatcher();
    KivoIDEDriveWatcher(const KivoIDEDriveWatcher&) = delete;
    KivoIDEDriveWatcher& operator=(const KivoIDEDriveWatcher&) = delete;

    void addWatcher(const KivoWatchRequest& request);
    void removeWatcher(const KivoWatchRequest& request);
    void noteWritten(const KString& path);
    // Any thread but the watcher's; a second call does nothing.
    void stop();

    // Tests: runs f on the watcher thread with its file watcher and waits.
    void runOnThread(const std::function<void(KivoFileWatcher*)>& f);
    // Tests: keeps the watcher thread busy until releaseThread; returns once
    // the thread is held.
    void holdThread();
    void releaseThread();

private:
    void startThreadLocked();
    void run();
    // Queues processRequests once; with m_mutex held.
    void schedule();
    void processRequests();
    void changed(KString path);

    std::mutex m_mutex;
    bool m_quit = false;
    bool m_joined = false;
    KivoFileWatcher* m_fileWatcher = nullptr;
    EventLoop m_loop;
    std::thread m_thread;
    bool m_scheduled = false;
    std::vector<KivoWatchRequest> m_pending;
    std::unordered_map<KString, std::vector<uint32_t>, KStringHasher> m_pendingIndex;
    struct Written {
        KString path;
        uint64_t generation;
    };
    std::vector<Written> m_written;
    std::unordered_map<KString, std::vector<std::shared_ptr<KivoIDEDriveCallback>>, KStringHasher> m_active;
    DelegateReceiver::Handle m_quitConnection;

    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_held = false;
};
