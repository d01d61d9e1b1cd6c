#include "vm/stdlib/project_settings_store.h"

#include "core/eventloop/event_loop.h"
#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"

#include <sqlite3.h>

#include <future>
#include <string>

namespace Ruda::VM {

namespace {

// How long a statement waits for the other connection's lock (the main
// connection's transaction lasts one turn of the main loop).
constexpr int BusyTimeoutMs = 2000;

struct Connection {
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
};

struct Store {
    bool opened = false; // open was tried since the last close
    bool usable = false;
    KString folder; // empty: the default data folder
    Connection main;
    Connection background;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* clear = nullptr;
    bool transactionOpen = false;
    uint64_t generation = 0; // counts opens, so a commit closure of an old connection does nothing
};

Store& store()
{
    static Store* s = new Store;
    return *s;
}

void report(const char* what, sqlite3* db)
{
    KDebug::error(std::string("Settings: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        report("cannot prepare a statement", db);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// Steps a statement that returns no rows, then resets it; a step that does
// not finish is tried once more. Whether it finished.
bool stepDone(sqlite3_stmt* statement)
{
    if (!statement)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc == SQLITE_DONE)
            return true;
    }
    return false;
}

// Runs a statement text to its end (schema statements).
bool exec(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = prepare(db, sql);
    if (!statement)
        return false;
    int rc = SQLITE_ROW;
    for (int busy = 0; rc == SQLITE_ROW || (rc == SQLITE_BUSY && busy < 2);) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_BUSY) {
            ++busy;
            sqlite3_reset(statement);
        }
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

bool openConnection(const std::string& path, Connection& c)
{
    const int rc = sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        report("cannot open the database", c.db);
        return false;
    }
    sqlite3_busy_timeout(c.db, BusyTimeoutMs);
    return true;
}

bool prepareConnection(Connection& c)
{
    c.read = prepare(c.db, "SELECT value FROM settings WHERE key = ?");
    c.write = prepare(c.db, "INSERT OR REPLACE INTO settings VALUES(?, ?)");
    return c.read && c.write;
}

void closeConnection(Connection& c)
{
    sqlite3_finalize(c.read);
    sqlite3_finalize(c.write);
    sqlite3_close_v2(c.db);
    c = Connection();
}

// Binds UTF-8 text that the caller keeps alive until the statement is reset
// and its bindings cleared.
bool bindText(sqlite3_stmt* statement, int index, const KString& utf8)
{
    return sqlite3_bind_text(
               statement, index, utf8.constData() ? utf8.constData() : "", utf8.length(), SQLITE_STATIC) == SQLITE_OK;
}

bool writeWith(sqlite3_stmt* statement, const KString& key, const KString& value)
{
    if (!statement)
        return false;
    const KString k = key.toUtf8();
    const KString v = value.toUtf8();
    bool ok = bindText(statement, 1, k) && bindText(statement, 2, v) && stepDone(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

KString readWith(sqlite3_stmt* statement, const KString& key)
{
    if (!statement)
        return KString();
    KString out;
    const KString k = key.toUtf8();
    if (bindText(statement, 1, k)) {
        int rc = sqlite3_step(statement);
        if (rc == SQLITE_BUSY) {
            sqlite3_reset(statement);
            rc = sqlite3_step(statement);
        }
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            const int bytes = sqlite3_column_bytes(statement, 0);
            if (text)
                out = KString::fromUtf8(text, bytes);
        } else if (rc != SQLITE_DONE) {
            report("cannot read a setting", sqlite3_db_handle(statement));
        }
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return out;
}

bool commitNow()
{
    Store& s = store();
    if (!s.transactionOpen)
        return true;
    s.transactionOpen = false;
    if (stepDone(s.commit))
        return true;
    report("cannot commit the settings of this turn", s.main.db);
    // A transaction the database still holds is rolled back, so that later
    // writes are not stuck behind it; its writes are lost, as reported.
    if (!sqlite3_get_autocommit(s.main.db))
        exec(s.main.db, "ROLLBACK");
    return false;
}

// Opens this turn's transaction on the main connection and posts its commit.
// Without a main loop, or when the transaction cannot begin, each write
// commits on its own.
void beginTransaction()
{
    Store& s = store();
    EventLoop* loop = EventLoop::mainLoop();
    if (s.transactionOpen || !loop)
        return;
    if (!stepDone(s.begin)) {
        report("cannot begin a transaction", s.main.db);
        return;
    }
    s.transactionOpen = true;
    const uint64_t generation = s.generation;
    loop->post([generation] {
        if (store().generation == generation)
            commitNow();
    });
}

} // namespace

void ProjectSettingsStore::setDataFolder(const KString& folder)
{
    store().folder = folder;
}

KString ProjectSettingsStore::databasePath()
{
    const KString& folder = store().folder;
    const KString base = folder.isEmpty() ? StandardPaths::applicationSupportPath() : folder;
    return base + KString("/") + KString(FileName);
}

bool ProjectSettingsStore::open()
{
    Store& s = store();
    if (s.opened)
        return s.usable;
    s.opened = true;
    ++s.generation;
    const std::string path = databasePath().toUtf8().toStdString();
    bool ok = openConnection(path, s.main);
    ok = ok && exec(s.main.db, "CREATE TABLE IF NOT EXISTS settings(key, value)");
    ok = ok && exec(s.main.db, "CREATE UNIQUE INDEX IF NOT EXISTS settingskeys_index ON settings(key)");
    if (!ok && s.main.db)
        report("cannot use the database", s.main.db);
    ok = ok && openConnection(path, s.background);
    if (ok) {
        // IMMEDIATE takes the write lock at once (waiting for it), so the
        // transaction never has to upgrade a read lock later.
        s.begin = prepare(s.main.db, "BEGIN IMMEDIATE");
        s.commit = prepare(s.main.db, "COMMIT");
        s.clear = prepare(s.main.db, "DELETE FROM settings");
        ok = s.begin && s.commit && s.clear && prepareConnection(s.main) && prepareConnection(s.background);
    }
    s.usable = ok;
    if (!ok)
        KDebug::error("Settings: the store at " + path + " cannot be used; settings are neither read nor saved");
    return ok;
}

void ProjectSettingsStore::close()
{
    Store& s = store();
    if (!s.opened)
        return;
    commitNow();
    sqlite3_finalize(s.begin);
    sqlite3_finalize(s.commit);
    sqlite3_finalize(s.clear);
    s.begin = s.commit = s.clear = nullptr;
    closeConnection(s.main);
    if (s.background.db) {
        // The background connection belongs to its loop: closed there, after
        // the work queued in front.
        std::promise<void> done;
        EventLoop::backgroundLoop()->post([&] {
            closeConnection(store().background);
            done.set_value();
        });
        done.get_future().wait();
    }
    s.opened = false;
    s.usable = false;
}

bool ProjectSettingsStore::write(const KString& key, const KString& value)
{
    if (!open()) {
        KDebug::error("Settings: a setting was not saved: the store cannot be used");
        return false;
    }
    beginTransaction();
    if (writeWith(store().main.write, key, value))
        return true;
    report("a setting was not saved", store().main.db);
    return false;
}

KString ProjectSettingsStore::read(const KString& key)
{
    if (!open())
        return KString();
    // Reads share the turn's transaction too: one lock for the turn instead
    // of one per read.
    beginTransaction();
    return readWith(store().main.read, key);
}

bool ProjectSettingsStore::clearAll()
{
    if (!open())
        return false;
    beginTransaction();
    if (stepDone(store().clear))
        return true;
    report("the settings were not cleared", store().main.db);
    return false;
}

bool ProjectSettingsStore::commit()
{
    return commitNow();
}

bool ProjectSettingsStore::transactionOpen()
{
    return store().transactionOpen;
}

bool ProjectSettingsStore::backgroundWrite(const KString& key, const KString& value)
{
    Store& s = store();
    if (!s.usable) {
        KDebug::error("Settings: a setting was not saved: the store cannot be used");
        return false;
    }
    if (writeWith(s.background.write, key, value))
        return true;
    report("a setting was not saved", s.background.db);
    return false;
}

KString ProjectSettingsStore::backgroundRead(const KString& key)
{
    Store& s = store();
    return s.usable ? readWith(s.background.read, key) : KString();
}

} // namespace Ruda::VM
