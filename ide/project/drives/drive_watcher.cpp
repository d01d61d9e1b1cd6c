/*
 * Carries file change notices from one background thread to the event loops of those who asked for
 * them. Callers on other threads only append to queues under m_mutex and schedule one
 * processRequests, which applies the whole batch on the watcher thread and passes the resulting
 * paths to the KivoFileWatcher. That object reports back through changed, which posts a delivery
 * to each live watch of the path. Stopping uses the same queue: stop sets m_quit, posts a last
 * processRequests and joins the thread.
 */
#include "ide/project/drives/drive_watcher.h"

#include "core/fs/path.h"

#include <future>

void postKivoDriveCallback(const std::shared_ptr<KivoIDEDriveCallback>& callback)
{
    EventLoop* loop = callback->watcher.loop;
    if (!loop || !callback->watcher.callback)
        return;
    // The lambda keeps its own shared pointer, so the callback outlives its removal from the
    // table. The removed flag is read again when the delivery runs, which may be well after the
    // posting.
    loop->post([callback] {
        if (!callback->removed.load())
            callback->watcher.callback(callback->drive, callback->path, callback->watcher.userData);
    });
}

KivoIDEDriveWatcher::KivoIDEDriveWatcher()
{
    m_pendingIndex.max_load_factor(1.0f);
    m_active.max_load_factor(1.0f);
    m_quitConnection = EventLoop::aboutToQuit.connect([this] { stop(); });
}

void KivoIDEDriveWatcher::startThreadLocked()
{
    // The thread starts with the first request: a drive that is never
    // watched through (a headless run) costs no thread, run loop or inotify
    // instance. Requests made before it runs wait in its loop's queue.
    if (m_quit || m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

KivoIDEDriveWatcher::~KivoIDEDriveWatcher()
{
    // Disconnecting first keeps the quit signal from calling into an object being destroyed. A
    // thread still held by holdThread must be released before stop, or the join would wait for it
    // without end.
    m_quitConnection.disconnect();
    releaseThread();
    stop();
}

void KivoIDEDriveWatcher::run()
{
    m_loop.bindToCurrentThread(EventLoop::RunLoop);
    {
        // Made on this thread because its constructor takes the current run loop. If stop came
        // first, m_quit is set and the object is dropped instead of published.
        auto* watcher = new KivoFileWatcher(&m_loop);
        watcher->changed.connect([this](KString path) { changed(path); });
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_quit)
            m_fileWatcher = watcher;
        else
            delete watcher;
    }
    m_loop.exec();
    const std::lock_guard<std::mutex> lock(m_mutex);
    delete m_fileWatcher;
    m_fileWatcher = nullptr;
}

void KivoIDEDriveWatcher::schedule()
{
    // Requests that arrive before the batch runs share one posted call: ten quick adds cause a
    // single processRequests.
    if (m_scheduled)
        return;
    m_scheduled = true;
    startThreadLocked();
    m_loop.post([this] { processRequests(); });
}

void KivoIDEDriveWatcher::addWatcher(const KivoWatchRequest& request)
{
    KivoWatchRequest added = request;
    added.operation = 0;
    // Taken on the caller's thread and before the lock, so a change made between this request and
    // its handling on the watcher thread still shows as a difference.
    if (added.baseline.state == KivoFileWatcher::New)
        added.baseline = KivoFileWatcher::baselineOf(request.watchedPath);
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The index holds positions in m_pending: an add queued behind two other requests is stored as
    // 2. Both containers must therefore be cleared together.
    m_pendingIndex[request.watchedPath].push_back(uint32_t(m_pending.size()));
    m_pending.push_back(added);
    schedule();
}

void KivoIDEDriveWatcher::removeWatcher(const KivoWatchRequest& request)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto queued = m_pendingIndex.find(request.watchedPath);
    if (queued != m_pendingIndex.end()) {
        for (uint32_t index : queued->second) {
            KivoWatchRequest& candidate = m_pending[index];
            if (candidate.operation == 0 && candidate.sameWatch(request)) {
                // An add that was not handled yet is cancelled in place; processRequests skips
                // operation 2, so no removal needs to be queued.
                candidate.operation = 2;
                return;
            }
        }
    }
    const auto active = m_active.find(request.watchedPath);
    if (active != m_active.end()) {
        for (const auto& callback : active->second) {
            if (!callback->removed.load() && request.sameWatch(*callback)) {
                // Silences deliveries already posted at once, while the table entry itself stays
                // until the watcher thread handles the queued removal. Skipping entries already
                // marked lets two removals of two equal watches mark both.
                callback->removed.store(true);
                break;
            }
        }
    }
    KivoWatchRequest removal = request;
    removal.operation = 1;
    m_pending.push_back(removal);
    schedule();
}

void KivoIDEDriveWatcher::noteWritten(const KString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Before the thread has made its file watcher no generation exists yet:
    // the note is kept and reported when the requests are processed.
    m_written.push_back(Written{FS::cleanPath(path), m_fileWatcher ? m_fileWatcher->generation() : 0});
    schedule();
}

void KivoIDEDriveWatcher::processRequests()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_scheduled = false;
    if (m_quit) {
        // Deleted here, on the thread whose run loop it is registered with, before the loop is
        // told to end.
        delete m_fileWatcher;
        m_fileWatcher = nullptr;
        m_loop.quit(false);
        return;
    }
    if (!m_fileWatcher)
        return;
    std::vector<KString> added;
    std::vector<KivoFileWatcher::Baseline> baselines;
    // These point into m_pending, which must not change until the removals have been applied.
    std::vector<const KivoWatchRequest*> removals;
    for (const KivoWatchRequest& request : m_pending) {
        if (request.operation == 1) {
            removals.push_back(&request);
        } else if (request.operation == 0) {
            auto& list = m_active[request.watchedPath];
            // Only the first watch of a path reaches the file watcher; later ones share its node.
            // added and baselines grow together, so equal positions belong together.
            if (list.empty()) {
                added.push_back(request.watchedPath);
                baselines.push_back(request.baseline);
            }
            auto callback = std::make_shared<KivoIDEDriveCallback>();
            callback->drive = request.drive;
            callback->path = request.path;
            callback->watchedPath = request.watchedPath;
            callback->watcher = request.watcher;
            list.push_back(std::move(callback));
        }
    }
    std::vector<KString> unwatched;
    for (const KivoWatchRequest* removal : removals) {
        const auto active = m_active.find(removal->watchedPath);
        if (active == m_active.end())
            continue;
        auto& list = active->second;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (removal->sameWatch(**it)) {
                (*it)->removed.store(true);
                // The first match is the oldest. When a watch is removed and added again within
                // one batch, the list holds old and new, the old one goes, and the path stays
                // watched throughout.
                list.erase(it);
                break;
            }
        }
        if (list.empty()) {
            unwatched.push_back(removal->watchedPath);
            m_active.erase(active);
        }
    }
    KivoFileWatcher* fileWatcher = m_fileWatcher;
    if (!unwatched.empty())
        fileWatcher->unwatch(unwatched);
    m_pending.clear();
    m_pendingIndex.clear();
    std::vector<Written> written = std::move(m_written);
    m_written.clear();
    // watch and written can emit changed, whose handler locks m_mutex again, so the lock must be
    // given up first.
    lock.unlock();

    fileWatcher->watch(added, baselines);
    // Notes come after watch because written ignores a path without a node; a file watched and
    // saved in the same batch is found this way.
    for (const Written& entry : written)
        fileWatcher->written(entry.path, entry.generation);
}

void KivoIDEDriveWatcher::changed(KString path)
{
    // Runs on this thread, which alone changes the table; the lock keeps
    // readers of other threads (removeWatcher) consistent. The deliveries
    // are posted with the lock held, to watches not removed: once
    // removeWatcher has returned nothing is posted to the watcher's loop,
    // which its owner may then destroy.
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto active = m_active.find(path);
    if (active == m_active.end())
        return;
    for (const auto& callback : active->second) {
        if (!callback->removed.load())
            postKivoDriveCallback(callback);
    }
}

void KivoIDEDriveWatcher::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_joined)
            return;
        // Both flags are set under the lock, so no later request can start a thread. The join
        // below happens outside it because processRequests needs m_mutex to see m_quit.
        m_joined = true;
        m_quit = true;
        m_loop.post([this] { processRequests(); });
    }
    if (m_thread.joinable())
        m_thread.join();
}

void KivoIDEDriveWatcher::runOnThread(const std::function<void(KivoFileWatcher*)>& f)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        startThreadLocked();
    }
    std::promise<void> done;
    // f and done are captured by reference, which holds because the caller waits until the posted
    // function has finished with them. The thread must not have been stopped, or nothing would run
    // it.
    m_loop.post([this, &f, &done] {
        KivoFileWatcher* watcher = nullptr;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            watcher = m_fileWatcher;
        }
        f(watcher);
        done.set_value();
    });
    done.get_future().wait();
}

void KivoIDEDriveWatcher::holdThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        startThreadLocked();
    }
    {
        const std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = true;
    }
    std::promise<void> holding;
    m_loop.post([this, &holding] {
        std::unique_lock<std::mutex> lock(m_holdMutex);
        holding.set_value();
        // Waiting gives up m_holdMutex, which lets releaseThread clear the flag. m_mutex is not
        // involved, so requests can still be queued while the thread is held.
        m_holdChanged.wait(lock, [this] { return !m_held; });
    });
    holding.get_future().wait();
}

void KivoIDEDriveWatcher::releaseThread()
{
    {
        const std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = false;
    }
    m_holdChanged.notify_all();
}
