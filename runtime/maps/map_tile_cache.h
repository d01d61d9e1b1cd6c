#pragma once

#include "core/time/kdatetime.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

// The tile cache on disk: one SQLite database of tile bodies by URL with
// their validators and expiry, kept under a size budget by dropping the
// least recently used tiles. A damaged file or one that is no database is
// deleted and made anew; a database that another process holds locked past
// the wait is left to it. Any thread; calls are serialised.
class MapTileCache {
public:
    struct Entry {
        std::string data; // empty for a tile the server has not got
        std::optional<std::string> etag;
        std::optional<KDateTime> modified;
        std::optional<KDateTime> expires;
    };

    // Makes the path's folder if needed. Null, with one log line, when no
    // database can be made or used at the path.
    static std::unique_ptr<MapTileCache> open(const std::string& path, int64_t maxSize);
    ~MapTileCache();
    MapTileCache(const MapTileCache&) = delete;
    MapTileCache& operator=(const MapTileCache&) = delete;

    // Marks the tile as used now.
    std::optional<Entry> get(const std::string& url);
    void put(const std::string& url, const Entry& entry);
    // A revalidated tile: a new expiry, used now.
    void refresh(const std::string& url, const std::optional<KDateTime>& expires);

    int64_t totalSize();
    int64_t count();

private:
    MapTileCache() = default;
    bool prepare();
    void evict();

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    int64_t m_maxSize = 0;
    int64_t m_total = 0;
    int64_t m_clock = 0; // use order, higher is more recent
    struct Statements;
    std::unique_ptr<Statements> m_statements;
};
