#pragma once

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Platform {
class RunLoop;
class RunLoopFdWatch;
} // namespace Platform
class EventLoop;

// Follows a tree of watched paths on disk for the IDE drive's watcher thread.
// Every path that somebody watches is a chain of nodes from "/"; the nodes
// remember what each path was (missing, file or folder, with its stamp: a
// watched folder whose entries changed is reported). One inotify instance, read on the thread's run loop, watches every
// folder node at or below the stream root (the deepest folder common to all
// watched paths). An event names the folder it happened in; that folder's
// node is examined again and every node whose state or time changed is
// reported through `changed`. Events are delivered at once after a quiet
// period, then at most once a second, each batch one generation.
//
// Used only on the thread that made it, except `generation`.
class KivoFileWatcher {
public:
    enum State : int32_t {
        New = 0,
        Missing = 1,
        File = 2,
        Directory = 3,
    };
    struct Node {
        int32_t state = New;
        Node* parent = nullptr;
        std::vector<Node*> children;
        bool watched = false;
        // What a File looked like when last examined: modification and change
        // times to the nanosecond, size and inode, so that a save in the same
        // second as the last look, or a file replaced by a rename, is seen.
        struct Stamp {
            int64_t modified = 0;
            int64_t changed = 0;
            int64_t size = 0;
            uint64_t inode = 0;
            friend bool operator==(const Stamp&, const Stamp&) = default;
        } stamp;
        uint64_t generation = 0; // of its last report
        uint64_t examined = 0; // generation of its last examination
        std::string name;
        std::string fullPath; // file-system bytes
    };
    // What the stream did; for the tests and the benchmark.
    struct Stats {
        std::atomic<uint64_t> events{0};
        std::atomic<uint64_t> overflows{0};
        std::atomic<uint64_t> batches{0};
        std::atomic<uint64_t> rescans{0};
    };

    // Made on the thread whose run loop and event loop it uses.
    explicit KivoFileWatcher(EventLoop* loop);
    ~KivoFileWatcher();
    KivoFileWatcher(const KivoFileWatcher&) = delete;
    KivoFileWatcher& operator=(const KivoFileWatcher&) = delete;

    // What a path was when somebody asked to watch it, taken on the asking
    // thread: a change between the request and the first examination on this
    // thread is then reported instead of becoming the starting point.
    struct Baseline {
        int32_t state = New;
        Node::Stamp stamp;
    };
    static Baseline baselineOf(const KString& path);

    void watch(const std::vector<KString>& paths, const std::vector<Baseline>& baselines = {});
    void unwatch(const std::vector<KString>& paths);
    // The drive's own save of a watched file, noted while `generation` was
    // current (0: before this watcher existed): reported now unless an
    // examination since the save has reported it.
    void written(const KString& path, uint64_t generation);
    void rescan();
    uint64_t generation() const;

    // Emitted with a node's full path.
    delegate<void(KString)> changed;

    KString streamRoot() const;
    size_t nodeCount() const { return m_nodes.size(); }
    size_t watchCount() const { return m_wdPath.size(); }
    const Stats& stats() const { return m_stats; }

    // At most this many inotify watches (0: the system's limit); a folder
    // beyond it is polled as when the system refuses a watch.
    static void setWatchLimitForTesting(size_t limit);
    // The poll interval of folders that could not be watched, in ms.
    static constexpr unsigned PollInterval = 2000;
    static constexpr unsigned Latency = 1000;

private:
    Node* nodeFor(const std::string& path) const;
    Node* addPath(const std::string& path);
    // Examines a node and everything below it; parentFd, when not -1, is the
    // parent folder opened for lookups of the node's name.
    bool refresh(Node* node, int32_t forced, int parentFd = -1);
    void report(Node* node);
    void eventsArrived(const std::vector<std::string>& paths);
    void updateStreamRoot();
    void startStream(const std::string& path);
    void stopStream();
    void syncWatches();
    bool addWatchFor(const std::string& path);
    void removeWatchFor(const std::string& path);
    bool prune(Node* node);
    void deleteNode(Node* node);
    void readEvents();
    void deliverBatch();
    void pollUnwatchable();

    EventLoop* m_loop;
    std::shared_ptr<Platform::RunLoop> m_runLoop;
    mutable std::mutex m_mutex; // guards m_generation
    uint64_t m_generation = 0;
    Node* m_root;
    std::unordered_map<std::string, Node*> m_nodes;
    std::string m_streamRoot;
    bool m_streaming = false;
    // The set of folder nodes changed since the watches were last matched to it.
    bool m_watchesDirty = true;

    int m_fd = -1;
    std::shared_ptr<Platform::RunLoopFdWatch> m_fdWatch;
    std::unordered_map<int, std::string> m_wdPath;
    std::unordered_map<std::string, int> m_pathWd;
    // Folders the system would not watch; polled every PollInterval.
    std::unordered_set<std::string> m_unwatchable;
    uint64_t m_pollTimer = 0;

    // The batch being gathered: folders in event order, each once.
    std::vector<std::string> m_batch;
    std::unordered_set<std::string> m_batchSet;
    bool m_batchOverflow = false;
    bool m_batchScheduled = false;
    int64_t m_lastDeliveryMs = -1000000;
    std::shared_ptr<bool> m_alive;
    Stats m_stats;
};
