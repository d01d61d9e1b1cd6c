#pragma once

#include "runtime/maps/platform/map_image_codec.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MapTileCache;

// The process's tile loader: three fetching threads, each with a map run
// loop and a tile source, read tiles from the cache or the server; a pool of
// four threads decodes them; the picture goes back to the thread that asked.
class MapTileLoader {
public:
    // The picture, or a null one: an empty tile (the server has none) when
    // failed is false, else a tile that could not be fetched or decoded
    // with the reason.
    struct Result {
        Platform::MapImage image;
        bool failed = false;
        std::string reason;
    };
    using Delivery = std::function<void(Result)>;

    // Dropping the ticket cancels the load: its exchange ends and nothing is
    // delivered.
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        friend class MapTileLoader;
        Ticket() = default;
        uint64_t m_id = 0;
        int m_thread = 0;
    };

    struct Counters {
        std::atomic<int64_t> requests{0};
        std::atomic<int64_t> fetches{0}; // exchanges with the server
        std::atomic<int64_t> cacheHits{0};
        std::atomic<int64_t> decodes{0}; // on the pool
        std::atomic<int64_t> decodesElsewhere{0}; // on any other thread: none expected
    };

    // Once; an empty cache path keeps no tiles on disk.
    static void create(const std::string& cachePath, int64_t maxCacheSize);
    static MapTileLoader* instance();
    // Ends the fetching and decoding threads, each after the work it is
    // doing, and waits: the process's end, so that no library it unloads is
    // in use. Requests after it are not answered.
    void stopThreads();

    // Any thread that runs an EventLoop; the delivery runs there.
    std::shared_ptr<Ticket> load(const std::string& url, Delivery delivery);

    Counters& counters() { return m_counters; }
    MapTileCache* cache() const { return m_cache.get(); }
    // Whether the calling thread is one of the decoding pool's.
    static bool onDecodingThread();

    struct Private;

private:
    MapTileLoader() = default;
    Counters m_counters;
    std::unique_ptr<MapTileCache> m_cache;
    Private* d = nullptr;
};
