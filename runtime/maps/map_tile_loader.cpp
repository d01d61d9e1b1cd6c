/*
 * Turns a tile URL into a decoded picture on the thread that asked. load makes a ticket and posts
 * the job to a fetching thread; start answers it from the cache or sends a request;
 * decodeAndDeliver passes the bytes to the decoding pool, and deliver posts the result to the
 * origin's event loop. Failed and empty tiles skip the pool. The fetching thread's pending map
 * keeps a job alive during its exchange, while the caller holds the ticket, and the later steps
 * drop a job whose ticket is gone. create has to run before instance returns a loader.
 */
#include "runtime/maps/map_tile_loader.h"

#include "core/eventloop/event_loop.h"
#include "runtime/maps/map_tile_cache.h"
#include "runtime/maps/platform/http_tile_source.h"
#include "runtime/maps/platform/map_run_loop.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kFetchThreads = 3;
constexpr int kDecodeThreads = 4;

thread_local bool tDecodingThread = false;
std::atomic<MapTileLoader*> sLoader{nullptr};

// One load on its way. It refers to its ticket weakly, so that the job itself never keeps a load
// wanted. An expired cache entry waits in cached while the server is asked about it.
struct Pending {
    std::string url;
    EventLoop* origin = nullptr;
    MapTileLoader::Delivery delivery;
    std::weak_ptr<MapTileLoader::Ticket> ticket;
    std::unique_ptr<Platform::HttpTileRequest> request;
    std::optional<MapTileCache::Entry> cached;
};

// One fetching thread's own state, touched only on that thread.
struct FetchThread {
    std::unique_ptr<EventLoop> loop;
    Platform::MapRunLoop* mapLoop = nullptr;
    Platform::HttpTileSource* source = nullptr;
    std::unordered_map<uint64_t, std::shared_ptr<Pending>> pending;
};

} // namespace

struct MapTileLoader::Private {
    FetchThread fetch[kFetchThreads];
    std::unique_ptr<EventLoop> decode[kDecodeThreads];
    std::atomic<uint64_t> nextId{1};
    std::atomic<unsigned> nextDecode{0};

    void start(MapTileLoader* loader, int thread, uint64_t id, std::shared_ptr<Pending> p);
    void decodeAndDeliver(MapTileLoader* loader, std::shared_ptr<Pending> p, std::shared_ptr<const std::string> data);
};

namespace {

void deliver(const std::shared_ptr<Pending>& p, MapTileLoader::Result result)
{
    std::weak_ptr<MapTileLoader::Ticket> ticket = p->ticket;
    // Held by shared_ptr so that copies of the posted closure share one picture.
    auto shared = std::make_shared<MapTileLoader::Result>(std::move(result));
    MapTileLoader::Delivery delivery = p->delivery;
    // The ticket is tested on the origin thread, so dropping it there after this post still
    // prevents the delivery. The temporary from lock() is gone before the callback runs, so the
    // callback may drop the last reference itself, as MapTileRenderer::tileArrived does.
    p->origin->post([ticket, shared, delivery] {
        if (ticket.lock() && delivery)
            delivery(std::move(*shared));
    });
}

} // namespace

void MapTileLoader::create(const std::string& cachePath, int64_t maxCacheSize)
{
    // Makes the test and the creation one step, so two callers cannot each start a set of threads.
    std::lock_guard<std::mutex> lock(EventLoop::globalMutex());
    if (sLoader.load())
        return;
    // Kept for the life of the process, as its threads are.
    auto* loader = new MapTileLoader;
    loader->d = new Private;
    if (!cachePath.empty())
        loader->m_cache = MapTileCache::open(cachePath, maxCacheSize);
    for (FetchThread& f : loader->d->fetch) {
        f.loop = std::make_unique<EventLoop>();
        FetchThread* self = &f;
        // The run loop and the source are made on the thread that will use them.
        f.loop->startRunLoopThread([self] {
            self->mapLoop = new Platform::MapRunLoop();
            self->source = new Platform::HttpTileSource();
        });
    }
    for (auto& loop : loader->d->decode) {
        loop = std::make_unique<EventLoop>();
        loop->startThread([] { tDecodingThread = true; });
    }
    // Published last, so that instance() gives either null or a loader whose loops are all set.
    sLoader.store(loader);
    EventLoop::aboutToQuit.connect([loader] { loader->stopThreads(); });
}

void MapTileLoader::stopThreads()
{
    // The fetching threads go first, since they are the ones that post work to the pool.
    for (FetchThread& f : d->fetch)
        f.loop->quit(true);
    for (auto& loop : d->decode)
        loop->quit(true);
}

MapTileLoader* MapTileLoader::instance()
{
    return sLoader.load();
}

bool MapTileLoader::onDecodingThread()
{
    return tDecodingThread;
}

// Also runs for finished loads, where erasing an id that is no longer pending does nothing. The
// erase is posted because only the fetching thread may touch its map.
MapTileLoader::Ticket::~Ticket()
{
    MapTileLoader* loader = MapTileLoader::instance();
    if (!loader)
        return;
    const uint64_t id = m_id;
    FetchThread* f = &loader->d->fetch[m_thread];
    // Destroying the request cancels its exchange or takes it off the queue.
    f->loop->post([f, id] { f->pending.erase(id); });
}

std::shared_ptr<MapTileLoader::Ticket> MapTileLoader::load(const std::string& url, Delivery delivery)
{
    ++m_counters.requests;
    std::shared_ptr<Ticket> ticket(new Ticket);
    ticket->m_id = d->nextId++;
    // Two loads of one URL land on the same thread but stay separate jobs, each with its own id.
    ticket->m_thread = int(std::hash<std::string>()(url) % kFetchThreads);
    auto p = std::make_shared<Pending>();
    p->url = url;
    p->origin = EventLoop::current();
    p->delivery = std::move(delivery);
    p->ticket = ticket;
    // Without an event loop on the calling thread there is nowhere to deliver, so the job is not
    // posted and the callback never runs.
    if (!p->origin)
        return ticket;
    const int thread = ticket->m_thread;
    const uint64_t id = ticket->m_id;
    d->fetch[thread].loop->post([this, thread, id, p] { d->start(this, thread, id, p); });
    return ticket;
}

void MapTileLoader::Private::start(MapTileLoader* loader, int thread, uint64_t id, std::shared_ptr<Pending> p)
{
    if (p->ticket.expired())
        return;
    FetchThread& f = fetch[thread];
    Platform::MapResource resource;
    resource.kind = Platform::MapResource::Tile;
    resource.url = p->url;
    if (MapTileCache* cache = loader->cache()) {
        p->cached = cache->get(p->url);
        if (p->cached) {
            // An entry without an expiry counts as fresh. An expired one goes on to the server
            // with its etag and modified time, so that the answer can be "not modified".
            if (!p->cached->expires || *p->cached->expires > KDateTime::now()) {
                ++loader->counters().cacheHits;
                if (p->cached->data.empty())
                    deliver(p, Result{});
                else
                    decodeAndDeliver(loader, p, std::make_shared<const std::string>(std::move(p->cached->data)));
                return;
            }
            resource.priorEtag = p->cached->etag;
            resource.priorModified = p->cached->modified;
        }
    }
    ++loader->counters().fetches;
    f.pending[id] = p;
    // The job owns the request and the request holds this callback, so a strong reference here
    // would be a cycle and would keep a cancelled job alive.
    std::weak_ptr<Pending> weak = p;
    FetchThread* self = &f;
    p->request = f.source->request(resource, [this, loader, self, id, weak](Platform::MapResponse response) {
        std::shared_ptr<Pending> live = weak.lock();
        if (!live)
            return;
        // The request ends here; it goes once its callback has returned.
        Platform::HttpTileRequest* finished = live->request.release();
        self->loop->post([finished] { delete finished; });
        // Drops the map's reference; live keeps the job until the callback ends.
        self->pending.erase(id);
        MapTileCache* cache = loader->cache();
        // Failures are not written to the cache, so they cannot replace an entry stored earlier.
        if (response.error) {
            Result failed;
            failed.failed = true;
            failed.reason = response.error->message.empty() ? "the tile could not be fetched" : response.error->message;
            deliver(live, std::move(failed));
            return;
        }
        if (response.notModified && live->cached) {
            if (cache)
                cache->refresh(live->url, response.expires);
            decodeAndDeliver(loader, live, std::make_shared<const std::string>(std::move(live->cached->data)));
            return;
        }
        if (cache) {
            // An empty answer is stored too, which lets start report the missing tile from the
            // cache while the entry is fresh.
            MapTileCache::Entry entry;
            entry.data = response.data ? *response.data : std::string();
            entry.etag = response.etag;
            entry.modified = response.modified;
            entry.expires = response.expires;
            cache->put(live->url, entry);
        }
        if (response.noContent || !response.data || response.data->empty()) {
            deliver(live, Result{});
            return;
        }
        decodeAndDeliver(loader, live, response.data);
    });
}

void MapTileLoader::Private::decodeAndDeliver(
    MapTileLoader* loader, std::shared_ptr<Pending> p, std::shared_ptr<const std::string> data)
{
    // Takes the pool's threads in turn. The turn survives the counter's overflow, since the range
    // of a 32-bit unsigned is a multiple of 4.
    const unsigned index = nextDecode++ % kDecodeThreads;
    decode[index]->post([loader, p, data] {
        // Saves decoding a picture that nobody waits for any more, for instance after the map has
        // moved on.
        if (p->ticket.expired())
            return;
        if (tDecodingThread)
            ++loader->counters().decodes;
        else
            ++loader->counters().decodesElsewhere;
        KResult<Platform::MapImage> decoded = Platform::decodeMapImage(data->data(), data->size());
        Result result;
        if (decoded.ok()) {
            result.image = std::move(decoded).value();
        } else {
            result.failed = true;
            result.reason = decoded.error().message().toStdString();
        }
        deliver(p, std::move(result));
    });
}
