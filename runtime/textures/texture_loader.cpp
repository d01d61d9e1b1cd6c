#include "runtime/textures/texture_loader.h"

#include "core/eventloop/event_loop.h"
#include "core/eventloop/host_clock.h"
#include "core/eventloop/platform/thread_pool.h"
#include "core/fs/drive.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/gl/platform/gl_context.h"
#include "core/image/kimage.h"
#include "core/log/kdebug.h"
#include "core/text/platform/symbol_name_table.h"
#include "runtime/textures/texture_decoder.h"
#include "runtime/textures/texture_frame_work.h"
#include "runtime/textures/texture_gpu.h"
#include "runtime/textures/texture_load_hints.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

struct CacheKey {
    KString path;
    int32_t driveId = 0;
    KString hints;
    bool operator==(const CacheKey& o) const { return driveId == o.driveId && path == o.path && hints == o.hints; }
};

struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const
    {
        return size_t(k.path.hash()) * 31u + size_t(uint32_t(k.driveId)) * 0x9E3779B9u + size_t(k.hints.hash());
    }
};

struct Job {
    FS::Drive* drive = nullptr; // retained
    KString path;
    KString hints;
    Texture::SharedData* shared = nullptr; // one reference
    bool remote = false;
    TextureLoadLimits limits;
    std::atomic<bool> disposed{false};
    std::atomic<bool> fetched{false};
    std::atomic<uint16_t> progress{0};
    bool abandoned = false; // settled Failed by the fetch timeout (main thread)
    bool reload = false; // a watched file changed: new data for a settled texture
    bool watched = false; // a first load whose files were watched before they were read
    bool started = false; // the fetch left its queue (main thread)
    std::string key; // the fetch queue: the URL's host, empty for every other source
    std::chrono::steady_clock::time_point start;
    PackFile::Content content;
    uint64_t digest = 0; // of a watched load's file bytes (its sections), taken before the decode
    bool repeat = false; // a reload for a change that arrived while the last one ran
    std::unique_ptr<KImage> image; // an image job: no fetch, no decode
    TextureDecoder::Decoded decoded;
};

using JobPtr = std::shared_ptr<Job>;

// The files of a texture whose drive can watch them, and their watchers.
struct WatchRecord {
    FS::Drive* drive = nullptr; // retained
    std::vector<KString> paths; // the texture's own path first
    Texture::SharedData* shared = nullptr; // one reference
    bool loading = false; // the first load is on its way
    bool reloading = false; // a reload job is on its way
    bool again = false; // a change arrived meanwhile
    uint64_t installed = 0; // the digest of the file bytes installed last
};

// FNV-1a over the bytes of every section of the content.
uint64_t contentDigest(const PackFile::Content& content)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ p[i]) * 0x100000001b3ull;
    };
    for (uint32_t type : content.types()) {
        const KStringRef entry = content.entry(static_cast<int>(type));
        mix(&type, sizeof type);
        if (entry.isUtf16())
            mix(entry.utf16Data(), size_t(entry.length()) * sizeof(KChar));
        else if (entry.length() > 0)
            mix(entry.latin1Data(), size_t(entry.length()));
    }
    return hash;
}

// A queue that one thread drains.
template <class T>
class WorkQueue {
public:
    void push(T item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
    }
    T pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_items.empty(); });
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    bool tryPop(T& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty())
            return false;
        out = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
};

// Work of the loader's GL thread: a job to decode and upload, or GPU data to
// release.
struct GLTask {
    JobPtr job;
    std::unique_ptr<Texture::Data> release;
};

} // namespace

class TextureLoaderPrivate {
public:
    std::unordered_map<CacheKey, Texture::SharedData*, CacheKeyHash> cache;
    std::unordered_map<Texture::SharedData*, JobPtr> active; // main thread
    WorkQueue<GLTask> glQueue;
    WorkQueue<JobPtr> doneQueue;
    std::thread glThread;
    std::mutex startMutex;
    std::atomic<bool> glRunning{false};
    std::atomic<int> maxTextureSize{0};
    std::atomic<int64_t> pixelBudget{int64_t(64) << 20};
    std::atomic<bool> highResolution{false};
    const FS::Drive* remoteDrive = nullptr;
    std::atomic<int64_t> mainThreadDecodes{0};
    std::atomic<int64_t> loaderDecodes{0};
    std::atomic<bool> installPosted{false};
    // Fetches wait in one queue per key; at most MaxFetchesPerKey of a key
    // run at once. Both maps are the main thread's; a fetch's end is counted
    // through finishedFetches.
    std::unordered_map<std::string, std::deque<JobPtr>> fetchQueues;
    std::unordered_map<std::string, int> inFlight;
    std::mutex finishedMutex;
    std::vector<std::string> finishedFetches;
    void startFetches();
    void startFetch(JobPtr job);
    void fetchFinished(const std::string& key);
    std::thread::id mainThread = std::this_thread::get_id(); // the loader's creator
    int64_t totalBytes = 0;
    int64_t peakBytes = 0;
    std::atomic<int> fetchTimeoutMs{30000};
    int abandonedInFlight = 0; // timed-out fetches whose drive has not returned
    uint64_t lastPurgeMs = 0;
    bool noContextLogged = false;
    const GLContext* (*shareProvider)() = nullptr;
    // Watched textures (main thread); the callbacks run on the main loop.
    std::unordered_map<Texture::SharedData*, std::unique_ptr<WatchRecord>> watches;
    int reloadsInFlight = 0;
    int64_t reloads = 0;

    // loading: the first load has yet to read the files.
    void watch(FS::Drive* drive, Texture::SharedData* shared, bool loading = false);
    // The first load ended (digest: of the bytes it installed, 0 for none);
    // a change that arrived while it ran reloads now.
    void loadEnded(Texture::SharedData* shared, uint64_t digest);
    void unwatch(Texture::SharedData* shared);
    static void fileChanged(FS::Drive* drive, KString path, void* data);
    // repeat: for a change that arrived while the last reload ran.
    void startReload(WatchRecord* record, bool repeat = false);
    FS::Watcher watcherFor(WatchRecord* record) const;

    void glLoop(GLContext* context);
    void runJob(Job& job);
    void postInstall();
};

void TextureLoaderPrivate::runJob(Job& job)
{
    if (job.disposed.load())
        return;
    // A watched file that is gone or still empty keeps the picture it had.
    if (job.reload && job.content.entry(0).length() == 0)
        return;
    if (job.reload || job.watched)
        job.digest = contentDigest(job.content);
    traceTexture(job.shared, "texture.image.loading");
    TextureDecoder::Options options;
    options.remote = job.remote;
    options.limits = &job.limits;
    options.highResolution = highResolution.load();
    options.maxTextureSize = maxTextureSize.load();
    options.pixelBudget = pixelBudget.load();
    if (job.image) {
        job.decoded = TextureDecoder::fromImage(*job.image, options.maxTextureSize);
        job.image.reset();
    } else {
        if (std::this_thread::get_id() == mainThread)
            ++mainThreadDecodes;
        else
            ++loaderDecodes;
        job.decoded = TextureDecoder::decode(job.content, options);
    }
    job.content = PackFile::Content();
    if (job.decoded.data.width <= 0) {
        if (!job.decoded.error.isEmpty()) {
            KDebug::errorFormat("Texture: \"%s\" failed to load: %s", job.path.toUtf8().toStdString().c_str(),
                job.decoded.error.toUtf8().toStdString().c_str());
        } else {
            KDebug::errorFormat("Texture: \"%s\" failed to load: no image", job.path.toUtf8().toStdString().c_str());
        }
        job.decoded.data = Texture::Data();
        return;
    }
    traceTexture(job.shared, "texture.image.decoded");
    traceTexture(job.shared, "texture.gpu.uploading");
    TextureDecoder::upload(job.decoded);
    job.decoded.main = TexturePixels();
    job.decoded.second = TexturePixels();
    if (TextureGpu* gpu = TextureGpu::get("fencing texture uploads"))
        job.decoded.data.uploadFence = gpu->fenceUploads();
    traceTexture(job.shared, "texture.gpu.ready");
}

void TextureLoaderPrivate::postInstall()
{
    EventLoop* loop = EventLoop::mainLoop();
    if (!loop || installPosted.exchange(true))
        return;
    loop->post([] { TextureLoader::global().installFinished(); });
}

void TextureLoaderPrivate::glLoop(GLContext* context)
{
    for (;;) {
        GLTask task = glQueue.pop();
        if (task.release) {
            task.release->releaseGPU();
            continue;
        }
        runJob(*task.job);
        doneQueue.push(std::move(task.job));
        postInstall();
    }
    (void)context;
}

TextureLoader& TextureLoader::global()
{
    // Never destroyed: its threads wait on its queues until the process ends.
    static TextureLoader* loader = new TextureLoader();
    return *loader;
}

TextureLoader::TextureLoader() : d(new TextureLoaderPrivate)
{
    // Built-in symbol paths name the fonts' glyphs.
    installSymbolTablesInBuiltinDrive();
    // The frame loop runs the timed purge.
    TextureFrameWork work;
    work.purge = [](int level) { TextureLoader::global().purge(level); };
    TextureFrameWork::install(work);
}

uint64_t TextureLoader::nowMs()
{
    return uint64_t(HostClock::nowNs() / 1000000);
}

bool TextureLoader::isCacheEntry(const Texture::SharedData* shared) const
{
    if (!shared)
        return false;
    auto it = d->cache.find(CacheKey{shared->path, shared->driveId, shared->hints});
    return it != d->cache.end() && it->second == shared;
}

Texture::SharedData* TextureLoader::find(const KString& path, int32_t driveId, const KString& hints) const
{
    auto it = d->cache.find(CacheKey{path, driveId, hints});
    return it == d->cache.end() ? nullptr : it->second;
}

void TextureLoader::insert(Texture::SharedData* shared)
{
    Texture::SharedData*& entry = d->cache[CacheKey{shared->path, shared->driveId, shared->hints}];
    if (entry == shared)
        return;
    shared->ref();
    if (Texture::SharedData* replaced = std::exchange(entry, shared))
        replaced->deref();
}

void TextureLoader::forget(Texture::SharedData* shared)
{
    // The record's own destructor: its reference is gone already.
    auto it = d->cache.find(CacheKey{shared->path, shared->driveId, shared->hints});
    if (it != d->cache.end() && it->second == shared)
        d->cache.erase(it);
}

int TextureLoader::cacheSize() const
{
    return int(d->cache.size());
}

void TextureLoader::memoryUsage(uint64_t sums[2]) const
{
    for (const auto& entry : d->cache) {
        const Texture::SharedData* s = entry.second;
        if (s->settledState() != Texture::Ready)
            continue;
        const bool inUse = s->users > 0 || (s->flags & Texture::Data::External);
        sums[inUse ? 0 : 1] += uint64_t(s->gpuByteSize());
    }
}

void TextureLoader::addJob(FS::Drive* drive, Texture::SharedData* shared)
{
    if (!drive || !shared)
        return;
    auto job = std::make_shared<Job>();
    drive->retain();
    job->drive = drive;
    job->path = shared->path;
    job->hints = shared->hints;
    job->limits = TextureLoadLimits::parse(shared->hints);
    if (job->limits.flags & TextureLoadLimits::NotEvictable)
        shared->state = uint16_t(shared->state & ~Texture::Evictable);
    job->remote = drive == FS::httpDrive() || (d->remoteDrive && drive == d->remoteDrive);
    shared->ref();
    job->shared = shared;
    job->start = std::chrono::steady_clock::now();
    d->active[shared] = job;
    if (KUrl::isHttpUrl(job->path))
        job->key = KUrl::host(job->path).toUtf8().toStdString();
    d->fetchQueues[job->key].push_back(std::move(job));
    d->startFetches();
    ensureGL();
}

void TextureLoaderPrivate::fetchFinished(const std::string& key)
{
    {
        std::lock_guard<std::mutex> lock(finishedMutex);
        finishedFetches.push_back(key);
    }
    postInstall(); // the main thread starts the next fetch of the key
}

void TextureLoaderPrivate::startFetches()
{
    {
        std::lock_guard<std::mutex> lock(finishedMutex);
        for (const std::string& key : finishedFetches) {
            auto it = inFlight.find(key);
            if (it != inFlight.end() && --it->second <= 0)
                inFlight.erase(it);
        }
        finishedFetches.clear();
    }
    for (auto queue = fetchQueues.begin(); queue != fetchQueues.end();) {
        std::deque<JobPtr>& jobs = queue->second;
        int& running = inFlight[queue->first];
        while (running < TextureLoader::MaxFetchesPerKey && !jobs.empty()) {
            // Textures somebody waits for go before ones nobody uses any more.
            auto next = std::find_if(jobs.begin(), jobs.end(), [](const JobPtr& j) { return j->shared->users > 0; });
            if (next == jobs.end())
                next = jobs.begin();
            JobPtr job = std::move(*next);
            jobs.erase(next);
            ++running;
            startFetch(std::move(job));
        }
        if (running == 0)
            inFlight.erase(queue->first);
        queue = jobs.empty() ? fetchQueues.erase(queue) : std::next(queue);
    }
}

void TextureLoaderPrivate::startFetch(JobPtr job)
{
    // The files are watched before they are read: a change between the read
    // and the install reloads the texture instead of going unseen.
    if (job->drive && (job->drive->flags() & FS::Drive::CanWatch) && !watches.count(job->shared)) {
        watch(job->drive, job->shared, true);
        job->watched = watches.count(job->shared) > 0;
    }
    job->started = true;
    job->start = std::chrono::steady_clock::now();
    traceTexture(job->shared, "texture.data.loading");
    TextureLoaderPrivate* p = this;
    // Fetches run on the thread pool: a drive that blocks holds one worker,
    // never the loader's GL thread nor the other fetches. remoteFile answers
    // at once for local drives; the HTTP drive answers later from its own
    // thread.
    Platform::ThreadPool::global().dispatch([p, job = std::move(job)]() mutable {
        if (job->disposed.load()) {
            job->fetched.store(true);
            const std::string key = job->key;
            p->glQueue.push(GLTask{std::move(job), nullptr});
            p->fetchFinished(key);
            return;
        }
        FS::Drive* drive = job->drive;
        const KString path = job->path;
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        drive->remoteFile(
            path, nullptr,
            [p, job, delivered](const PackFile::Content& content) {
                if (delivered->exchange(true))
                    return;
                job->content = content;
                job->fetched.store(true);
                traceTexture(job->shared, "texture.data.ready");
                p->glQueue.push(GLTask{job, nullptr});
                p->fetchFinished(job->key);
            },
            [p, job](float fraction) {
                if (!std::isfinite(fraction) || job->fetched.load())
                    return;
                job->progress.store(uint16_t(std::clamp(fraction, 0.0f, 1.0f) * 65535.0f));
                // The main thread stores it and tells the handles.
                p->postInstall();
            });
    });
}

FS::Watcher TextureLoaderPrivate::watcherFor(WatchRecord* record) const
{
    return FS::Watcher{EventLoop::mainLoop(), &TextureLoaderPrivate::fileChanged, record};
}

void TextureLoaderPrivate::watch(FS::Drive* drive, Texture::SharedData* shared, bool loading)
{
    EventLoop* loop = EventLoop::mainLoop();
    if (!loop || !drive || !(drive->flags() & FS::Drive::CanWatch) || watches.count(shared))
        return;
    auto record = std::make_unique<WatchRecord>();
    drive->retain();
    record->drive = drive;
    shared->ref();
    record->shared = shared;
    record->loading = loading;
    record->paths = drive->pathFiles(shared->path);
    for (const KString& path : record->paths)
        drive->addWatcher(path, watcherFor(record.get()));
    watches[shared] = std::move(record);
}

void TextureLoaderPrivate::unwatch(Texture::SharedData* shared)
{
    auto it = watches.find(shared);
    if (it == watches.end())
        return;
    std::unique_ptr<WatchRecord> record = std::move(it->second);
    watches.erase(it);
    for (const KString& path : record->paths)
        record->drive->removeWatcher(path, watcherFor(record.get()));
    record->drive->release();
    // The caller holds the texture: this is never its last reference.
    record->shared->deref();
}

void TextureLoaderPrivate::fileChanged(FS::Drive*, KString, void* data)
{
    // Called on the main loop, only while the record is registered.
    TextureLoaderPrivate* p = TextureLoader::global().d;
    auto* record = static_cast<WatchRecord*>(data);
    auto it = p->watches.find(record->shared);
    if (it == p->watches.end() || it->second.get() != record)
        return;
    // The files that make up the path now: a side file that appeared gets a
    // watcher, one that went loses it.
    std::vector<KString> now = record->drive->pathFiles(record->paths.front());
    std::vector<KString> kept;
    for (const KString& path : record->paths) {
        auto found = std::find(now.begin(), now.end(), path);
        if (found != now.end()) {
            now.erase(found);
            kept.push_back(path);
        } else {
            record->drive->removeWatcher(path, p->watcherFor(record));
        }
    }
    for (const KString& path : now) {
        record->drive->addWatcher(path, p->watcherFor(record));
        kept.push_back(path);
    }
    record->paths = std::move(kept);
    if (record->loading || record->reloading) {
        record->again = true;
        return;
    }
    p->startReload(record);
}

void TextureLoaderPrivate::loadEnded(Texture::SharedData* shared, uint64_t digest)
{
    auto it = watches.find(shared);
    if (it == watches.end() || !it->second->loading)
        return;
    WatchRecord* record = it->second.get();
    record->loading = false;
    record->installed = digest;
    if (record->again) {
        record->again = false;
        startReload(record, true);
    }
}

void TextureLoaderPrivate::startReload(WatchRecord* record, bool repeat)
{
    record->reloading = true;
    auto job = std::make_shared<Job>();
    job->reload = true;
    job->repeat = repeat;
    record->drive->retain();
    job->drive = record->drive;
    job->path = record->paths.front();
    // The same limits as the first load: the hints are part of the texture.
    job->hints = record->shared->hints;
    job->limits = TextureLoadLimits::parse(job->hints);
    record->shared->ref();
    job->shared = record->shared;
    job->start = std::chrono::steady_clock::now();
    ++reloadsInFlight;
    TextureLoaderPrivate* p = this;
    Platform::ThreadPool::global().dispatch([p, job = std::move(job)]() mutable {
        job->content = job->drive->file(job->path);
        job->fetched.store(true);
        p->glQueue.push(GLTask{std::move(job), nullptr});
    });
}

void TextureLoader::addImageJob(const KImage& image, Texture::SharedData* shared)
{
    if (!shared)
        return;
    auto job = std::make_shared<Job>();
    job->image = std::make_unique<KImage>(image);
    job->path = shared->path;
    job->fetched.store(true);
    shared->ref();
    job->shared = shared;
    job->start = std::chrono::steady_clock::now();
    d->active[shared] = job;
    ensureGL();
    d->glQueue.push(GLTask{std::move(job), nullptr});
}

void TextureLoader::ensureGL()
{
    // Uploads need the loader's context: made at the first job, sharing with
    // the context current here, unless startGL made it before.
    if (d->glRunning.load())
        return;
    const GLContext* current = GLContext::current();
    if (!current && d->shareProvider)
        current = d->shareProvider();
    if ((!current || !startGL(current)) && !d->noContextLogged) {
        d->noContextLogged = true;
        KDebug::error("TextureLoader: no GL context to upload textures with; they wait for startGL");
    }
}

void TextureLoader::dispose(Texture::SharedData* shared)
{
    if (!shared || (shared->state & Texture::Disposed))
        return;
    shared->state |= Texture::Disposed;
    // The cache's reference goes last: it may be the final one.
    bool cached = false;
    auto it = d->cache.find(CacheKey{shared->path, shared->driveId, shared->hints});
    if (it != d->cache.end() && it->second == shared) {
        d->cache.erase(it);
        cached = true;
    }
    struct DropCacheReference {
        Texture::SharedData* shared;
        bool cached;
        ~DropCacheReference()
        {
            if (cached)
                shared->deref();
        }
    } drop{shared, cached};
    d->unwatch(shared);
    auto job = d->active.find(shared);
    if (job != d->active.end())
        job->second->disposed.store(true);
    if (!shared->hasGPUData() && !shared->uploadFence)
        return;
    d->totalBytes -= shared->gpuByteSize();
    auto gpu = std::make_unique<Texture::Data>(std::move(static_cast<Texture::Data&>(*shared)));
    static_cast<Texture::Data&>(*shared) = Texture::Data();
    if (d->glRunning.load()) {
        d->glQueue.push(GLTask{nullptr, std::move(gpu)});
    } else if (GLContext::current()) {
        gpu->releaseGPU();
    } else {
        KDebug::error("TextureLoader: no GL context to release a texture's GPU data on; it is kept");
        gpu.release();
    }
}

void TextureLoader::purge(int level)
{
    // Unused: no handle and no root's last frame holds it; atlas data is
    // the process's own.
    auto unused = [](const Texture::SharedData* s) { return s->users == 0 && !(s->flags & Texture::Data::External); };
    std::vector<Texture::SharedData*> doomed;
    if (level == 1) {
        for (const auto& entry : d->cache) {
            if (unused(entry.second))
                doomed.push_back(entry.second);
        }
    } else {
        const uint64_t now = nowMs();
        // A clock read earlier than the last run (a host clock swapped for
        // another) starts the policy afresh rather than waiting for it.
        if (d->lastPurgeMs != 0 && now >= d->lastPurgeMs && now < d->lastPurgeMs + 1000)
            return;
        d->lastPurgeMs = now;
        int64_t total = 0;
        std::vector<Texture::SharedData*> recent;
        for (const auto& entry : d->cache) {
            Texture::SharedData* s = entry.second;
            if (!unused(s) || !(s->state & Texture::Evictable))
                continue;
            const uint64_t age = now >= s->releaseTime ? now - s->releaseTime : 0;
            if (age < RecentMs)
                continue;
            if (age < ExpiryMs) {
                total += s->gpuByteSize();
                recent.push_back(s);
            } else {
                doomed.push_back(s);
            }
        }
        if (total > UnusedBudget) {
            std::stable_sort(
                recent.begin(), recent.end(), [](const Texture::SharedData* a, const Texture::SharedData* b) {
                    return a->releaseTime > b->releaseTime;
                });
            int64_t kept = 0;
            for (Texture::SharedData* s : recent) {
                if (kept + s->gpuByteSize() > KeptBudget)
                    doomed.push_back(s);
                else
                    kept += s->gpuByteSize();
            }
        }
    }
    for (Texture::SharedData* shared : doomed)
        dispose(shared);
}

namespace {

// Tells every handle of the texture, once each.
void notifyAll(Texture::SharedData* shared)
{
    // A notification may drop handles of this texture: walk a copy and skip
    // the ones gone meanwhile.
    const std::vector<Texture::Private*> listeners = shared->listeners;
    shared->ref();
    for (Texture::Private* p : listeners) {
        const auto& current = shared->listeners;
        if (std::find(current.begin(), current.end(), p) != current.end())
            Texture::notifyListener(p);
    }
    shared->deref();
}

// Readiness: the state, the trace step and the notification of every handle.
void settle(Texture::SharedData* shared, bool ok)
{
    shared->state = uint16_t((shared->state & ~Texture::StateMask) | (ok ? Texture::Ready : Texture::Failed));
    traceTexture(shared, "texture.ready", ok ? 1 : 0);
    notifyAll(shared);
}

} // namespace

void TextureLoader::setFetchTimeout(int ms)
{
    d->fetchTimeoutMs.store(ms);
}

int TextureLoader::installFinished()
{
    d->installPosted.store(false);
    d->startFetches();
    int installed = 0;
    const bool contextCurrent = GLContext::current() != nullptr;
    // A drive that has not answered within the timeout: the texture settles
    // Failed now; the job is dropped whenever the drive returns.
    const auto now = std::chrono::steady_clock::now();
    const auto timeout = std::chrono::milliseconds(d->fetchTimeoutMs.load());
    std::vector<JobPtr> late;
    std::vector<JobPtr> advanced; // fetches whose progress moved
    for (const auto& [shared, job] : d->active) {
        if (job->started && !job->fetched.load() && now - job->start > timeout)
            late.push_back(job);
        else if (job->progress.load() != shared->progress && !job->disposed.load())
            advanced.push_back(job);
    }
    // Progress while the bytes arrive: stored, then each handle is told. A
    // notification may dispose another texture, whose job then stops here.
    for (const JobPtr& job : advanced) {
        if (job->disposed.load() || d->active.find(job->shared) == d->active.end())
            continue;
        job->shared->progress = job->progress.load();
        notifyAll(job->shared);
    }
    for (const JobPtr& job : late) {
        job->abandoned = true;
        ++d->abandonedInFlight;
        job->disposed.store(true);
        d->active.erase(job->shared);
        KDebug::errorFormat("Texture: \"%s\" failed to load: the drive did not answer within %d ms",
            job->path.toUtf8().toStdString().c_str(), d->fetchTimeoutMs.load());
        d->loadEnded(job->shared, 0);
        settle(job->shared, false);
        ++installed;
    }
    JobPtr job;
    while (d->doneQueue.tryPop(job)) {
        Texture::SharedData* shared = job->shared;
        if (job->reload) {
            --d->reloadsInFlight;
            auto it = d->watches.find(shared);
            WatchRecord* record = it == d->watches.end() ? nullptr : it->second.get();
            // One save is often seen as two changes (the file emptied, then
            // written): a reload for the second, made while the first ran,
            // that finds the bytes the first installed changes nothing.
            if (record && !(shared->state & Texture::Disposed) && job->decoded.data.width > 0 &&
                !(job->repeat && job->digest == record->installed)) {
                record->installed = job->digest;
                // The new picture replaces the old one; the old GPU data goes
                // on the loader's thread.
                d->totalBytes -= shared->gpuByteSize();
                auto old = std::make_unique<Texture::Data>(std::move(static_cast<Texture::Data&>(*shared)));
                static_cast<Texture::Data&>(*shared) = std::move(job->decoded.data);
                if (old->hasGPUData() || old->uploadFence)
                    d->glQueue.push(GLTask{nullptr, std::move(old)});
                d->totalBytes += shared->gpuByteSize();
                d->peakBytes = std::max(d->peakBytes, d->totalBytes);
                if (contextCurrent)
                    shared->waitForUpload();
                ++d->reloads;
                ++installed;
                settle(shared, true);
            } else if (job->decoded.data.hasGPUData()) {
                d->glQueue.push(GLTask{nullptr, std::make_unique<Texture::Data>(std::move(job->decoded.data))});
            }
            // The notification may have disposed the texture and its record.
            it = d->watches.find(shared);
            if (it != d->watches.end() && it->second.get() == record) {
                record->reloading = false;
                if (record->again) {
                    record->again = false;
                    d->startReload(record, true);
                }
            }
            job->drive->release();
            shared->deref();
            continue;
        }
        if (job->abandoned) {
            --d->abandonedInFlight;
            if (job->decoded.data.hasGPUData())
                d->glQueue.push(GLTask{nullptr, std::make_unique<Texture::Data>(std::move(job->decoded.data))});
            if (job->drive)
                job->drive->release();
            shared->deref();
            continue;
        }
        ++installed;
        d->active.erase(shared);
        if (job->disposed.load() || (shared->state & Texture::Disposed)) {
            if (job->decoded.data.hasGPUData())
                d->glQueue.push(GLTask{nullptr, std::make_unique<Texture::Data>(std::move(job->decoded.data))});
            shared->state = uint16_t((shared->state & ~Texture::StateMask) | Texture::Failed);
            traceTexture(shared, "texture.ready", 0);
        } else {
            static_cast<Texture::Data&>(*shared) = std::move(job->decoded.data);
            d->totalBytes += shared->gpuByteSize();
            d->peakBytes = std::max(d->peakBytes, d->totalBytes);
            if (contextCurrent)
                shared->waitForUpload();
            // A drive that can watch its files reloads the texture when they
            // change; a failed load is watched too, so a file that appears
            // later shows. Watched loads took their watch when they started.
            if (job->drive) {
                d->watch(job->drive, shared);
                d->loadEnded(shared, shared->width > 0 ? job->digest : 0);
            }
            settle(shared, shared->width > 0);
        }
        if (job->drive)
            job->drive->release();
        shared->deref();
    }
    return installed;
}

bool TextureLoader::waitForIdle(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        installFinished();
        if (d->active.empty() && d->abandonedInFlight == 0 && d->reloadsInFlight == 0)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int TextureLoader::pendingJobs() const
{
    return int(d->active.size()) + d->reloadsInFlight;
}

int64_t TextureLoader::reloadCount() const
{
    return d->reloads;
}

int TextureLoader::watchedCount() const
{
    return int(d->watches.size());
}

bool TextureLoader::startGL(const GLContext* share)
{
    std::lock_guard<std::mutex> lock(d->startMutex);
    if (d->glRunning.load())
        return true;
    if (!share || !share->isValid()) {
        KDebug::error("TextureLoader: no GL context to share textures with");
        return false;
    }
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    d->glThread = std::thread([this, share, &started] {
        auto* context = new GLContext; // lives as long as the thread
        if (!GLContext::create(*context, true, share, 0)) {
            delete context;
            started.set_value(false);
            return;
        }
        context->makeCurrent();
        d->maxTextureSize.store(context->maxTextureSize());
        started.set_value(true);
        d->glLoop(context);
    });
    const bool ok = result.get();
    if (!ok) {
        d->glThread.join();
        KDebug::error("TextureLoader: could not make the loader's shared GL context");
        return false;
    }
    d->glThread.detach();
    d->glRunning.store(true);
    return true;
}

void TextureLoader::setShareContextProvider(const GLContext* (*provider)())
{
    d->shareProvider = provider;
}

bool TextureLoader::hasGL() const
{
    return d->glRunning.load();
}

int TextureLoader::maxTextureSize() const
{
    return d->maxTextureSize.load();
}

void TextureLoader::setPixelBudget(int64_t pixels)
{
    d->pixelBudget.store(pixels);
}

int64_t TextureLoader::pixelBudget() const
{
    return d->pixelBudget.load();
}

void TextureLoader::setHighResolution(bool on)
{
    d->highResolution.store(on);
}

bool TextureLoader::highResolution() const
{
    return d->highResolution.load();
}

void TextureLoader::setRemoteDrive(const FS::Drive* drive)
{
    d->remoteDrive = drive;
}

int64_t TextureLoader::mainThreadDecodes() const
{
    return d->mainThreadDecodes.load();
}

int64_t TextureLoader::loaderDecodes() const
{
    return d->loaderDecodes.load();
}

int64_t TextureLoader::totalBytes() const
{
    return d->totalBytes;
}

int64_t TextureLoader::peakBytes() const
{
    return d->peakBytes;
}
