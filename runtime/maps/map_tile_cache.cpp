/*
 * Stores tile bodies with their validators in one SQLite table and keeps the sum of their sizes
 * within a budget. open makes the connection and has prepare create the table, compile the
 * statements and read back the total and the use clock. After that get, put and refresh share
 * those statements under one mutex, which they need because the connection is opened without
 * SQLite's own locking. A hit, a store and a refresh each stamp the row with the next clock value,
 * and evict drops rows in the order of those stamps.
 */
#include "runtime/maps/map_tile_cache.h"

#include "core/file/kdir.h"
#include "core/string/kstring.h"
#include "runtime/maps/platform/map_log.h"

#include <sqlite3.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// An absent time is stored as INT64_MIN, which timeOf turns back into nullopt, so "no expiry"
// survives the way through put and get.
int64_t microsOf(const std::optional<KDateTime>& time)
{
    return time ? time->microseconds() : INT64_MIN;
}

std::optional<KDateTime> timeOf(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const int64_t micros = sqlite3_column_int64(statement, column);
    if (micros == INT64_MIN)
        return std::nullopt;
    return KDateTime::fromMicroseconds(micros);
}

std::optional<std::string> textOf(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // The text is asked for before its length, so that sqlite3_column_bytes counts the bytes of
    // that same UTF-8 text. The explicit length also keeps zero bytes inside it.
    const unsigned char* text = sqlite3_column_text(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    return std::string(reinterpret_cast<const char*>(text), size_t(length > 0 ? length : 0));
}

// Runs a statement without parameters to its end and ignores its rows. Only SQLITE_DONE is
// success, so a lock that outlasts the wait or a damaged file gives false, and open then reads the
// cause from the connection.
bool step(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

} // namespace

struct MapTileCache::Statements {
    sqlite3_stmt* get = nullptr;
    sqlite3_stmt* touch = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* refresh = nullptr;
    sqlite3_stmt* oldest = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* sizeOf = nullptr;

    // Also cleans up after a prepare that stopped halfway: the members not reached are still null,
    // which sqlite3_finalize ignores.
    ~Statements()
    {
        for (sqlite3_stmt* s : {get, touch, put, refresh, oldest, remove, sizeOf})
            sqlite3_finalize(s);
    }
};

std::unique_ptr<MapTileCache> MapTileCache::open(const std::string& path, int64_t maxSize)
{
    // A fresh cache folder may not exist yet.
    const size_t slash = path.rfind('/');
    // A bare file name has no slash and "/tiles.db" has it at 0; neither has a folder to make.
    if (slash != std::string::npos && slash > 0)
        KDir::makePath(KString::fromUtf8(path.substr(0, slash)));
    // The second pass runs only after the first has deleted a corrupt or foreign file; every other
    // failure returns at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<MapTileCache> cache(new MapTileCache);
        cache->m_maxSize = maxSize;
        const int rc = sqlite3_open_v2(
            path.c_str(), &cache->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK && cache->prepare())
            return cache;
        // The low byte is the primary code: the extended SQLITE_BUSY_RECOVERY, 261, gives 261 &
        // 0xFF = 5, which is SQLITE_BUSY. Code and message are copied here because the connection
        // they come from is closed next.
        const int code = (cache->m_db ? sqlite3_errcode(cache->m_db) : rc) & 0xFF;
        const std::string why = cache->m_db ? sqlite3_errmsg(cache->m_db) : sqlite3_errstr(rc);
        // The connection is closed before its file is deleted. The journal is deleted too, as
        // SQLite could otherwise roll an old one back into the new database.
        cache.reset();
        if (attempt == 0 && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)) {
            // A damaged or foreign file: the cache starts again.
            Platform::mapLog(
                Platform::MapLogSeverity::Warning, "tile cache " + path + " unreadable (" + why + "), made anew");
            ::unlink(path.c_str());
            ::unlink((path + "-journal").c_str());
        } else if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            // Another process holds the database past the wait: its tiles
            // stay, and this process keeps none on disk.
            Platform::mapLog(Platform::MapLogSeverity::Warning,
                "tile cache " + path + " is held by another process (" + why + "), not used");
            return nullptr;
        } else {
            Platform::mapLog(Platform::MapLogSeverity::Error, "tile cache " + path + " cannot be made: " + why);
            return nullptr;
        }
    }
    return nullptr;
}

MapTileCache::~MapTileCache()
{
    // Statements go before the connection: sqlite3_close_v2 keeps it open behind the scenes while
    // any statement is left.
    m_statements.reset();
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool MapTileCache::prepare()
{
    // Set before the first statement, so that creating the table already waits up to 2000 ms for
    // another process's lock.
    sqlite3_busy_timeout(m_db, 2000);
    if (!step(m_db,
            "CREATE TABLE IF NOT EXISTS tiles (url TEXT PRIMARY KEY, data BLOB NOT NULL, etag TEXT, modified "
            "INTEGER, expires INTEGER, used INTEGER NOT NULL, size INTEGER NOT NULL)") ||
        !step(m_db, "CREATE INDEX IF NOT EXISTS tiles_used ON tiles (used)"))
        return false;
    m_statements = std::make_unique<Statements>();
    Statements& s = *m_statements;
    const struct {
        sqlite3_stmt** statement;
        const char* sql;
    } all[] = {
        {&s.get, "SELECT data, etag, modified, expires FROM tiles WHERE url = ?1"},
        {&s.touch, "UPDATE tiles SET used = ?2 WHERE url = ?1"},
        {&s.put,
            "INSERT OR REPLACE INTO tiles (url, data, etag, modified, expires, used, size) VALUES (?1, ?2, ?3, "
            "?4, ?5, ?6, ?7)"},
        {&s.refresh, "UPDATE tiles SET expires = ?2, used = ?3 WHERE url = ?1"},
        {&s.oldest, "SELECT url, size FROM tiles ORDER BY used ASC LIMIT 64"},
        {&s.remove, "DELETE FROM tiles WHERE url = ?1"},
        {&s.sizeOf, "SELECT size FROM tiles WHERE url = ?1"},
    };
    for (const auto& one : all) {
        if (sqlite3_prepare_v2(m_db, one.sql, -1, one.statement, nullptr) != SQLITE_OK)
            return false;
    }
    // Total and clock continue from the file. With a highest stamp of 41 the next use gets 42, so
    // tiles of earlier runs count as older than those used now. COALESCE covers the empty table,
    // where SUM and MAX are NULL.
    sqlite3_stmt* totals = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT COALESCE(SUM(size), 0), COALESCE(MAX(used), 0) FROM tiles", -1, &totals,
            nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(totals) == SQLITE_ROW;
    if (ok) {
        m_total = sqlite3_column_int64(totals, 0);
        m_clock = sqlite3_column_int64(totals, 1);
    }
    sqlite3_finalize(totals);
    return ok;
}

std::optional<MapTileCache::Entry> MapTileCache::get(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* s = m_statements->get;
    sqlite3_bind_text(s, 1, url.data(), int(url.size()), SQLITE_TRANSIENT);
    std::optional<Entry> out;
    if (sqlite3_step(s) == SQLITE_ROW) {
        Entry entry;
        const void* blob = sqlite3_column_blob(s, 0);
        const int length = sqlite3_column_bytes(s, 0);
        // An empty body still makes a hit: the caller gets an entry with empty data, whereas an
        // unknown URL gives nullopt.
        if (blob && length > 0)
            entry.data.assign(static_cast<const char*>(blob), size_t(length));
        entry.etag = textOf(s, 1);
        entry.modified = timeOf(s, 2);
        entry.expires = timeOf(s, 3);
        out = std::move(entry);
    }
    // Everything needed has been copied into the entry by now, since the blob pointer is no longer
    // valid after the reset.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (out) {
        sqlite3_stmt* t = m_statements->touch;
        sqlite3_bind_text(t, 1, url.data(), int(url.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(t, 2, ++m_clock);
        sqlite3_step(t);
        sqlite3_reset(t);
        sqlite3_clear_bindings(t);
    }
    return out;
}

void MapTileCache::put(const std::string& url, const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The URL counts as well, so a tile with an empty body still uses budget: 1000 bytes under a
    // 60 byte URL count as 1060.
    const int64_t size = int64_t(entry.data.size() + url.size());
    // A tile bigger than the whole budget is not stored, as evict would have to empty the table
    // for it.
    if (size > m_maxSize)
        return;
    // INSERT OR REPLACE removes the old row, so its size must come off the total: replacing 1060
    // bytes by 1500 adds 440.
    int64_t previous = 0;
    sqlite3_stmt* q = m_statements->sizeOf;
    sqlite3_bind_text(q, 1, url.data(), int(url.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW)
        previous = sqlite3_column_int64(q, 0);
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);

    sqlite3_stmt* s = m_statements->put;
    sqlite3_bind_text(s, 1, url.data(), int(url.size()), SQLITE_TRANSIENT);
    // For an empty body data() is still not null, so SQLite binds a blob of length zero rather
    // than NULL, which the column would refuse.
    sqlite3_bind_blob(s, 2, entry.data.data(), int(entry.data.size()), SQLITE_TRANSIENT);
    // Without an etag the parameter stays unbound and is stored as NULL. This relies on the
    // bindings being cleared after each use, because sqlite3_reset alone would keep the previous
    // tile's etag.
    if (entry.etag)
        sqlite3_bind_text(s, 3, entry.etag->data(), int(entry.etag->size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, microsOf(entry.modified));
    sqlite3_bind_int64(s, 5, microsOf(entry.expires));
    sqlite3_bind_int64(s, 6, ++m_clock);
    sqlite3_bind_int64(s, 7, size);
    const bool stored = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (stored)
        m_total += size - previous;
    evict();
}

// Body, etag and modified time stay as they are, so the total does not change. For a URL that is
// not in the table no row is updated.
void MapTileCache::refresh(const std::string& url, const std::optional<KDateTime>& expires)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* s = m_statements->refresh;
    sqlite3_bind_text(s, 1, url.data(), int(url.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, microsOf(expires));
    sqlite3_bind_int64(s, 3, ++m_clock);
    sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
}

// Runs with m_mutex held by put. Victims are collected first and deleted after the select is
// reset, so the table does not change under a running read. With a budget of 1000, a total of 1250
// and the oldest rows at 200 and 100, the total falls to 1050 and then 950, and two tiles go. A
// tile just stored has the highest stamp and is last in line.
void MapTileCache::evict()
{
    while (m_total > m_maxSize) {
        std::vector<std::pair<std::string, int64_t>> victims;
        sqlite3_stmt* s = m_statements->oldest;
        while (sqlite3_step(s) == SQLITE_ROW && m_total > m_maxSize) {
            std::optional<std::string> url = textOf(s, 0);
            const int64_t size = sqlite3_column_int64(s, 1);
            if (url)
                victims.emplace_back(*url, size);
            m_total -= size;
        }
        sqlite3_reset(s);
        // Nothing is left to delete, and without this return the outer loop would never end while
        // the total stays above the budget.
        if (victims.empty())
            return;
        for (const auto& victim : victims) {
            sqlite3_stmt* r = m_statements->remove;
            sqlite3_bind_text(r, 1, victim.first.data(), int(victim.first.size()), SQLITE_TRANSIENT);
            sqlite3_step(r);
            sqlite3_reset(r);
            sqlite3_clear_bindings(r);
        }
    }
}

int64_t MapTileCache::totalSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

int64_t MapTileCache::count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* statement = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM tiles", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        n = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return n;
}
