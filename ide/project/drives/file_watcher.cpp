/*
 * Tells which watched files and folders changed by combining inotify events with its own
 * examination of the disk. Watched paths and their parents form a tree of nodes, each remembering
 * the state and stamp last seen; refresh compares these with the disk and reports differences
 * through changed. Events only name folders to examine again, so a lost or late event costs time,
 * not correctness of the tree. Each examination round raises m_generation, by which written and
 * the overflow handling tell what was reported already. Everything but baselineOf, generation and
 * the test limit belongs on the thread of the run loop.
 */
#include "ide/project/drives/file_watcher.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/platform/runloop.h"
#include "core/fs/kurl.h"
#include "core/log/kdebug.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Watches are taken on folders only, and IN_ONLYDIR makes the call fail if the path has become
// something else. A file's change arrives as an event of its folder.
constexpr uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
    IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Zero means no limit of our own; the kernel's still applies.
std::atomic<size_t> g_watchLimit{0};

// Folders with at least this many nodes below them are opened for the
// examination of those nodes.
constexpr size_t kChildrenForFolderFd = 4;

int64_t nowMs()
{
    // The steady clock keeps the delivery spacing unaffected by changes of the system time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string bytesOf(const KString& path)
{
    return KUrl::fileSystemRepresentation(path).toStdString();
}

KString textOf(const std::string& bytes)
{
    return KUrl::fromFileSystemRepresentation(KString(bytes.data(), int(bytes.size())));
}

// A node's full path below the root: "/a/b".
bool isAtOrBelow(const std::string& root, const std::string& path)
{
    // Every path lies below "/", and the general test below would fail for it: in "/a" the
    // character after the prefix is "a", not "/".
    if (root == "/")
        return true;
    // The character after the prefix must end a name: for the root "/a/b", "/a/b/c" matches and
    // "/a/bc" does not.
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/');
}

KivoFileWatcher::Node::Stamp stampOf(const struct stat& info)
{
    KivoFileWatcher::Node::Stamp stamp;
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005. Change time and inode also reveal a
    // file replaced by one of equal size and modification time.
    stamp.modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.size = int64_t(info.st_size);
    stamp.inode = uint64_t(info.st_ino);
    return stamp;
}

} // namespace

void KivoFileWatcher::setWatchLimitForTesting(size_t limit)
{
    g_watchLimit.store(limit);
}

KivoFileWatcher::KivoFileWatcher(EventLoop* loop)
    : m_loop(loop), m_runLoop(Platform::RunLoop::current()), m_root(new Node), m_alive(std::make_shared<bool>(true))
{
    m_root->fullPath = "/";
    m_nodes.emplace("/", m_root);
    // Non-blocking, because readEvents reads until nothing is left and must then return to the run
    // loop. Without an instance no stream starts, and changes are found only by rescans and
    // written notes.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        KDebug::errorFormat("KivoFileWatcher: no inotify instance: %s", std::strerror(errno));
}

KivoFileWatcher::~KivoFileWatcher()
{
    *m_alive = false;
    // The kernel watches and the run loop's registration go while the descriptor is still open;
    // closing comes after both.
    stopStream();
    if (m_pollTimer)
        m_loop->stopTimer(m_pollTimer);
    if (m_fdWatch)
        m_runLoop->removeFdWatch(m_fdWatch);
    if (m_fd >= 0)
        ::close(m_fd);
    deleteNode(m_root);
}

void KivoFileWatcher::deleteNode(Node* node)
{
    // Leaves m_nodes untouched, so this serves only the teardown of the whole tree; prune removes
    // single nodes.
    for (Node* child : node->children)
        deleteNode(child);
    delete node;
}

uint64_t KivoFileWatcher::generation() const
{
    // The lock is for readers on other threads, such as one noting a write. The number changes on
    // the watcher's own thread only, which may therefore read it unlocked.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

KString KivoFileWatcher::streamRoot() const
{
    return m_streaming ? textOf(m_streamRoot) : KString();
}

KivoFileWatcher::Node* KivoFileWatcher::nodeFor(const std::string& path) const
{
    const auto found = m_nodes.find(path);
    return found == m_nodes.end() ? nullptr : found->second;
}

// Finds or creates the node of each part of the path and returns the last. Empty parts are
// skipped: "/a//b/" gives the nodes "/a" and "/a/b", and "/" gives the root itself.
KivoFileWatcher::Node* KivoFileWatcher::addPath(const std::string& path)
{
    Node* node = m_root;
    size_t from = 0;
    while (from < path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > from) {
            const std::string part = path.substr(from, slash - from);
            Node* child = nullptr;
            for (Node* c : node->children) {
                if (c->name == part) {
                    child = c;
                    break;
                }
            }
            if (!child) {
                child = new Node;
                child->parent = node;
                child->name = part;
                // The root's own path is "/", so it is left out here; otherwise its children would
                // begin with "//".
                child->fullPath = (node == m_root ? std::string() : node->fullPath) + "/" + part;
                node->children.push_back(child);
                m_nodes.emplace(child->fullPath, child);
                // A new node may be a folder that needs an inotify watch, which the next
                // syncWatches decides.
                m_watchesDirty = true;
            }
            node = child;
        }
        from = slash + 1;
    }
    return node;
}

KivoFileWatcher::Baseline KivoFileWatcher::baselineOf(const KString& path)
{
    Baseline baseline;
    struct stat info;
    // Any failure counts as Missing, a folder without access included. stat follows links, so a
    // link to a folder is a Directory.
    if (::stat(bytesOf(path).c_str(), &info) != 0) {
        baseline.state = Missing;
    } else {
        baseline.state = S_ISDIR(info.st_mode) ? Directory : File;
        baseline.stamp = stampOf(info);
    }
    return baseline;
}

void KivoFileWatcher::watch(const std::vector<KString>& paths, const std::vector<Baseline>& baselines)
{
    for (size_t i = 0; i < paths.size(); ++i) {
        Node* node = addPath(bytesOf(paths[i]));
        const bool wasWatched = node->watched;
        node->watched = true;
        // Without a baseline the node keeps what it has; if it is still New, the rescan below
        // records its first state without a report.
        if (i >= baselines.size() || baselines[i].state == New)
            continue;
        if (node->state == New) {
            // The baseline stands in for a first examination. If the file had another stamp when
            // the watch was asked for, the rescan sees the difference and reports it.
            node->state = baselines[i].state;
            node->stamp = baselines[i].stamp;
        } else if (!wasWatched && node->state == Directory && baselines[i].state == Directory) {
            // A folder's stamp is compared only while it is watched: what it
            // was when the watch was asked for is the starting point.
            node->stamp = baselines[i].stamp;
        }
    }
    // One examination after all nodes are in place covers every path of the call.
    rescan();
}

void KivoFileWatcher::rescan()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Raised before the examination, so that each node looked at or reported in it carries the
        // new number.
        ++m_generation;
    }
    ++m_stats.rescans;
    // New as the forced state means "not forced": the disk is asked.
    refresh(m_root, New);
    updateStreamRoot();
}

// Records the round of the report, then emits. The lock ends before the signal, since a handler
// may take locks of its own that other threads hold while calling generation.
void KivoFileWatcher::report(Node* node)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        node->generation = m_generation;
    }
    changed.emit(textOf(node->fullPath));
}

// Examines a node and everything below it, and returns whether the node itself was reported. Nodes
// that merely lead to a watched path are reported too; receivers drop paths they do not know.
// Children come before their parent, and a handler must not change the tree, as the loops over
// children are still running.
bool KivoFileWatcher::refresh(Node* node, int32_t forced, int parentFd)
{
    const int32_t old = node->state;
    bool timeChanged = false;
    int32_t childForced = New;
    int folderFd = -1;
    node->examined = m_generation;
    if (forced != New) {
        // Below a missing folder or a plain file everything is Missing, so whole branches are
        // settled without asking the disk.
        node->state = forced;
        childForced = forced;
    } else {
        struct stat info;
        // Below an open folder a name is looked up alone, not the whole path.
        const int examined =
            parentFd >= 0 ? ::fstatat(parentFd, node->name.c_str(), &info, 0) : ::stat(node->fullPath.c_str(), &info);
        if (examined != 0) {
            node->state = Missing;
            childForced = Missing;
        } else if (S_ISDIR(info.st_mode)) {
            node->state = Directory;
            // A watched folder whose entries changed (a file created, removed
            // or renamed in it) is reported, also when no event told.
            const Node::Stamp stamp = stampOf(info);
            if (old == Directory && node->watched && !(stamp == node->stamp))
                timeChanged = true;
            node->stamp = stamp;
            // A folder of many nodes is opened once for their lookups.
            if (node->children.size() >= kChildrenForFolderFd) {
                // O_PATH needs no read permission on the folder. If opening fails the descriptor
                // stays -1 and the children are examined by their full paths.
                folderFd = parentFd >= 0 ? ::openat(parentFd, node->name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : ::open(node->fullPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
        } else {
            node->state = File;
            childForced = Missing;
            const Node::Stamp stamp = stampOf(info);
            if (old != New && !(stamp == node->stamp))
                timeChanged = true;
            node->stamp = stamp;
        }
    }
    for (Node* child : node->children)
        refresh(child, childForced, folderFd);
    if (folderFd >= 0)
        ::close(folderFd);
    // Only folders hold inotify watches, so becoming or ceasing to be one changes the wanted set;
    // going from File to Missing does not.
    if ((old == Directory) != (node->state == Directory))
        m_watchesDirty = true;
    // The first examination only fills in the state: New to File is silent, while Missing to File
    // or File to Missing is reported.
    const bool reported = timeChanged || (old != New && old != node->state);
    if (reported)
        report(node);
    return reported;
}

void KivoFileWatcher::eventsArrived(const std::vector<std::string>& paths)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
    }
    ++m_stats.batches;
    for (const std::string& raw : paths) {
        std::string path = raw;
        // "/a/" is looked up as "/a"; the root "/" keeps its only character.
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
        Node* node = nodeFor(path);
        if (!node)
            continue;
        // An event for a watched folder counts even if its own stamp is unchanged, as when a file
        // in it was rewritten. If refresh reported the folder already, it is not reported twice.
        if (!refresh(node, New) && node->watched)
            report(node);
    }
    updateStreamRoot();
}

void KivoFileWatcher::unwatch(const std::vector<KString>& paths)
{
    bool found = false;
    for (const KString& path : paths) {
        if (Node* node = nodeFor(bytesOf(path))) {
            node->watched = false;
            found = true;
        }
    }
    if (!found)
        return;
    // Clearing the flag is not enough: nodes that no longer lead to a watched path would keep
    // their folders watched.
    prune(m_root);
    updateStreamRoot();
}

// True when the node was deleted.
bool KivoFileWatcher::prune(Node* node)
{
    // Children go first, so a chain collapses in one call: with only "/a/b" unwatched, "b" is
    // deleted, which leaves "a" childless and deleted as well. The position advances only when
    // nothing was erased.
    for (size_t i = 0; i < node->children.size();) {
        if (prune(node->children[i]))
            node->children.erase(node->children.begin() + ptrdiff_t(i));
        else
            ++i;
    }
    if (node->watched || !node->children.empty() || node == m_root)
        return false;
    m_nodes.erase(node->fullPath);
    delete node;
    m_watchesDirty = true;
    return true;
}

// Goes down from "/" as long as there is a single choice, so that no folders above the watched
// ones need watches. For "/p/x" and "/p/y" it stops at "/p". If only "/p/q/f" is watched and "q"
// does not exist, it also stops at "/p", where the creation of "q" will be seen.
void KivoFileWatcher::updateStreamRoot()
{
    Node* node = m_root;
    while (!node->watched && node->children.size() == 1 && node->children[0]->state == Directory)
        node = node->children[0];
    if (node->children.empty() && !node->watched)
        stopStream();
    else if (!m_streaming || node->fullPath != m_streamRoot)
        startStream(node->fullPath);
    else
        syncWatches();
}

void KivoFileWatcher::startStream(const std::string& path)
{
    stopStream();
    if (m_fd < 0)
        return;
    m_streamRoot = path;
    m_streaming = true;
    m_watchesDirty = true;
    // The descriptor is registered once and stays so across changes of the root; only the kernel
    // watches are taken anew.
    if (!m_fdWatch) {
        std::weak_ptr<bool> alive = m_alive;
        m_fdWatch = std::make_shared<Platform::RunLoopFdWatch>(
            m_fd, Platform::RunLoopFdWatch::Readable, [this, alive](int, unsigned) {
                if (alive.lock())
                    readEvents();
            });
        m_runLoop->addFdWatch(m_fdWatch);
    }
    syncWatches();
}

void KivoFileWatcher::stopStream()
{
    // Events still queued for these watches are skipped by readEvents, which no longer finds their
    // descriptors.
    for (const auto& [wd, path] : m_wdPath)
        inotify_rm_watch(m_fd, wd);
    m_wdPath.clear();
    m_pathWd.clear();
    m_unwatchable.clear();
    m_streaming = false;
    m_streamRoot.clear();
}

// Brings the kernel watches in line with the tree: one for each known folder at or below the
// stream root. Does nothing unless something set m_watchesDirty.
void KivoFileWatcher::syncWatches()
{
    if (!m_streaming || !m_watchesDirty)
        return;
    // Cleared before the work, because the examinations below may find new or vanished folders and
    // set it again.
    m_watchesDirty = false;
    std::unordered_set<std::string> wanted;
    for (const auto& [path, node] : m_nodes) {
        if (node->state == Directory && isAtOrBelow(m_streamRoot, path))
            wanted.insert(path);
    }
    std::vector<std::string> gone;
    for (const auto& [path, wd] : m_pathWd) {
        if (!wanted.count(path))
            gone.push_back(path);
    }
    // Old watches are given back before new ones are taken, so that they do not count against the
    // limit.
    for (const std::string& path : gone)
        removeWatchFor(path);
    for (auto it = m_unwatchable.begin(); it != m_unwatchable.end();) {
        if (!wanted.count(*it))
            it = m_unwatchable.erase(it);
        else
            ++it;
    }
    std::vector<std::string> added;
    for (const std::string& path : wanted) {
        // Folders that could not be watched are not tried again here as long as they stay wanted
        // and the stream keeps its root.
        if (!m_pathWd.count(path) && !m_unwatchable.count(path) && addWatchFor(path))
            added.push_back(path);
    }
    // A folder's files were examined before its watch was taken: a change in
    // between has no event, so they are examined once more now that it is.
    // Sorted, a folder below one examined already is skipped: examining a
    // folder examines everything below it.
    std::sort(added.begin(), added.end());
    std::string examined;
    for (const std::string& path : added) {
        if (!examined.empty() && isAtOrBelow(examined, path))
            continue;
        if (Node* node = nodeFor(path)) {
            examined = path;
            refresh(node, New);
        }
    }
    if (m_watchesDirty && !added.empty()) {
        // The examination changed the set of folders, so it is compared once more. This ends with
        // the first pass that adds no watch.
        syncWatches();
        return;
    }
    if (!m_unwatchable.empty() && !m_pollTimer) {
        std::weak_ptr<bool> alive = m_alive;
        m_pollTimer = m_loop->startTimer(PollInterval, [this, alive] {
            if (alive.lock())
                pollUnwatchable();
        });
    } else if (m_unwatchable.empty() && m_pollTimer) {
        m_loop->stopTimer(m_pollTimer);
        m_pollTimer = 0;
    }
}

bool KivoFileWatcher::addWatchFor(const std::string& path)
{
    const size_t limit = g_watchLimit.load();
    int wd = -1;
    // The default makes a reached test limit look like the kernel's own refusal.
    int error = ENOSPC;
    if (limit == 0 || m_pathWd.size() < limit) {
        wd = inotify_add_watch(m_fd, path.c_str(), kEventMask);
        error = errno;
    }
    if (wd >= 0) {
        // A folder replaced by another keeps no stale entry of its old path.
        const auto previous = m_wdPath.find(wd);
        // The kernel returns the same descriptor for the same folder. If "/a" with descriptor 3 is
        // renamed to "/b", adding "/b" gives 3 again, and the entry of "/a" must go.
        if (previous != m_wdPath.end() && previous->second != path)
            m_pathWd.erase(previous->second);
        m_wdPath[wd] = path;
        m_pathWd[path] = wd;
        return true;
    }
    if (error == ENOSPC || error == EACCES || error == ENOMEM) {
        KDebug::errorFormat("KivoFileWatcher: cannot watch \"%s\" (%s); it is checked every %u s instead. Raising "
                            "fs.inotify.max_user_watches lets it be watched.",
            path.c_str(), std::strerror(error), PollInterval / 1000);
        m_unwatchable.insert(path);
    }
    // Other failures (the folder went away meanwhile) end with the next event
    // of its parent.
    return false;
}

void KivoFileWatcher::removeWatchFor(const std::string& path)
{
    const auto found = m_pathWd.find(path);
    if (found == m_pathWd.end())
        return;
    inotify_rm_watch(m_fd, found->second);
    // The entry by descriptor goes first, since it is found through the iterator that the next
    // line invalidates.
    m_wdPath.erase(found->second);
    m_pathWd.erase(found);
}

void KivoFileWatcher::pollUnwatchable()
{
    // stopStream empties the set but leaves the timer running, so a tick can find nothing to do.
    if (m_unwatchable.empty())
        return;
    // A copy, because eventsArrived can end in syncWatches, which changes the set. Each path is
    // treated as having had an event, so a watched folder is reported on every tick.
    std::vector<std::string> paths(m_unwatchable.begin(), m_unwatchable.end());
    std::sort(paths.begin(), paths.end());
    eventsArrived(paths);
}

void KivoFileWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: drained
        }
        if (n == 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: len counts the name stored after the fixed part, zero if
            // there is none. The name is not used, since the whole folder is examined.
            at += ssize_t(sizeof(inotify_event) + event->len);
            ++m_stats.events;
            // The kernel dropped events and cannot tell which; this record names no folder, so it
            // is handled before the lookup.
            if (event->mask & IN_Q_OVERFLOW) {
                ++m_stats.overflows;
                m_batchOverflow = true;
                continue;
            }
            const auto found = m_wdPath.find(event->wd);
            if (found == m_wdPath.end())
                continue;
            const std::string path = found->second;
            if (event->mask & IN_IGNORED) {
                // The kernel has ended this watch, for instance because the folder was deleted.
                // Forgetting it and marking the set dirty lets a folder recreated at the path be
                // watched again. path is a copy, as erasing the entry destroys the original.
                m_pathWd.erase(path);
                m_wdPath.erase(found);
                m_watchesDirty = true;
            }
            // Many events of one folder become a single path in the batch, in order of first
            // arrival.
            if (m_batchSet.insert(path).second)
                m_batch.push_back(path);
        }
    }
    if (m_batch.empty() && !m_batchOverflow)
        return;
    // A delivery is already waiting and will take these paths along.
    if (m_batchScheduled)
        return;
    // After a quiet time the first event is delivered at once; events read 30 ms after a delivery
    // wait for the rest of Latency and are gathered meanwhile.
    const int64_t due = m_lastDeliveryMs + Latency;
    const int64_t now = nowMs();
    if (now >= due) {
        deliverBatch();
        return;
    }
    m_batchScheduled = true;
    std::weak_ptr<bool> alive = m_alive;
    m_loop->postDelayed(unsigned(due - now), [this, alive] {
        if (alive.lock())
            deliverBatch();
    });
}

void KivoFileWatcher::deliverBatch()
{
    m_batchScheduled = false;
    m_lastDeliveryMs = nowMs();
    // The batch is taken and the members reset before any handler runs, so events read later start
    // a batch of their own.
    std::vector<std::string> batch = std::move(m_batch);
    m_batch.clear();
    m_batchSet.clear();
    const bool overflow = m_batchOverflow;
    m_batchOverflow = false;
    if (!overflow) {
        if (!batch.empty())
            eventsArrived(batch);
        return;
    }
    // Events were lost: examine the whole tree once, then report each watched
    // folder that the examination did not report already, as if it had an
    // event of its own.
    ++m_stats.batches;
    rescan();
    const uint64_t current = generation();
    std::vector<Node*> folders;
    for (const auto& [path, node] : m_nodes) {
        // Nodes the rescan reported carry the current generation and are left out. Files need no
        // such extra report, because their stamps show a change.
        if (node->watched && node->state == Directory && node->generation != current)
            folders.push_back(node);
    }
    // The map has no order; sorting reports a folder before those below it.
    std::sort(folders.begin(), folders.end(), [](Node* a, Node* b) { return a->fullPath < b->fullPath; });
    for (Node* node : folders)
        report(node);
}

void KivoFileWatcher::written(const KString& text, uint64_t generation)
{
    // A path without a watched node is ignored, so watch must have been called for it first.
    Node* node = nodeFor(bytesOf(text));
    if (!node || !node->watched || node->state == Directory)
        return;
    // An examination of a later generation began after the write and saw it
    // (a note of generation 0 was made before any examination).
    if (node->generation > generation)
        return;
    struct stat info;
    // If the file is gone again or is now a folder, the node stays as it was, and a later
    // examination reports the difference.
    if (::stat(node->fullPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return;
    const Node::Stamp stamp = stampOf(info);
    // Reported before with the file as it is now, and looked at in the
    // note's own generation or later: that report showed this save already.
    // The later look may be the save's own folder event, handled before the
    // note was made, which found the file unchanged since its report.
    if (node->state == File && node->generation != 0 && stamp == node->stamp &&
        (node->generation == generation || node->examined >= generation))
        return;
    // A save that created the file after an examination found it missing is
    // reported here too: the folder's event may come later, or never (no
    // inotify instance), and the examination that follows it sees the file
    // as this report left it.
    node->state = File;
    node->stamp = stamp;
    report(node);
}
