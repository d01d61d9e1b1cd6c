/*
 * Stores one binary undo record per project and file in an SQLite database. Opening checks the
 * file, creates the table and prepares the read and write statements; the other statements are
 * prepared on first use and kept until close(). If opening fails, m_db stays null and the
 * operations return early, so the program runs on without stored history. A result code that means
 * corruption, at opening or in a later step, leads to recoverFromCorruption(), which renames the
 * damaged files and opens a new database under the old name.
 */
#include "ide/project/editing/undo_db.h"

#include "core/file/platform/standard_paths.h"
#include "core/log/kdebug.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// The object constructed last; instance() is null before the first one and after that object is
// destroyed.
KivoUndoDB* g_instance = nullptr;

// Allocated once and not freed, so it can still be used while static objects are destroyed. Only
// the KivoUndoDB constructor turns it into m_path, so a folder set later does not affect an
// existing object.
KString& dataFolder()
{
    static KString* folder = new KString;
    return *folder;
}

// How long a statement waits for another connection's lock.
constexpr int BusyTimeoutMs = 2000;

std::string utf8(const KString& text)
{
    return text.toUtf8().toStdString();
}

bool isCorruption(int rc)
{
    // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
    // 267 & 0xFF is 11, which is SQLITE_CORRUPT.
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void bindText(sqlite3_stmt* statement, int index, const KString& text)
{
    const KString bytes = text.toUtf8();
    // An empty text is bound as "" because a null pointer would bind SQL NULL, which no "="
    // comparison matches. SQLITE_TRANSIENT makes SQLite take its own copy, as bytes is gone when
    // this function returns.
    sqlite3_bind_text(statement, index, bytes.length() ? bytes.constData() : "", bytes.length(), SQLITE_TRANSIENT);
}

// Runs a statement text that returns at most rows we do not need; the first
// column of its first row goes to firstColumn.
int execute(sqlite3* db, const char* sql, std::string* firstColumn = nullptr)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return rc;
    }
    bool first = true;
    do {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW && first && firstColumn) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            *firstColumn = text ? reinterpret_cast<const char*>(text) : "";
        }
        if (rc == SQLITE_ROW)
            first = false;
    } while (rc == SQLITE_ROW || rc == SQLITE_BUSY);
    sqlite3_finalize(statement);
    // A finished statement reports SQLITE_DONE; mapping it to SQLITE_OK gives callers a single
    // success value to test. firstColumn is left as it was when there is no row.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string timestamp()
{
    const time_t now = time(nullptr);
    struct tm parts;
    gmtime_r(&now, &parts);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

bool exists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link also counts as taken when a name
    // for the damaged file is chosen.
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

KivoUndoDB::KivoUndoDB(ParentChild* parent) : ParentChild(parent)
{
    m_path = databasePath();
    open();
    // Set even when open() failed, so a non-null instance() does not mean that histories are being
    // stored.
    g_instance = this;
}

KivoUndoDB::~KivoUndoDB()
{
    close();
    // A newer object may have taken over the pointer; only the current one clears it.
    if (g_instance == this)
        g_instance = nullptr;
}

KivoUndoDB* KivoUndoDB::instance()
{
    return g_instance;
}

void KivoUndoDB::setDataFolder(const KString& folder)
{
    dataFolder() = folder;
}

KString KivoUndoDB::databasePath()
{
    const KString folder = dataFolder().isEmpty() ? StandardPaths::applicationSupportPath() : dataFolder();
    return folder + KString("/") + KString(FileName);
}

// The key of the Project column is the root of the path's drive. Without a drive it is empty, and
// callers then leave the database alone.
KString KivoUndoDB::projectName(const FS::Path& path)
{
    return path.drive() ? path.drive()->root() : KString();
}

bool KivoUndoDB::open()
{
    const std::string file = utf8(m_path);
    const std::string folder = file.substr(0, file.rfind('/'));
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        // The data folder is made on first use; make it here when a test or
        // tool named one of its own.
        for (size_t at = 1; at <= folder.size(); ++at) {
            // For "/a/b" this makes "/a" and then "/a/b". Parents that already exist make mkdir
            // fail, which is ignored; a folder that really cannot be made shows up when the
            // database is opened.
            if (at == folder.size() || folder[at] == '/')
                ::mkdir(folder.substr(0, at).c_str(), 0700);
        }
    }
    int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Some steps succeed for SQLite but are not good enough here; they set this text and leave rc
    // alone. Each later step therefore tests both, so the first problem skips the rest and is the
    // one reported.
    std::string failure;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
        std::string mode;
        rc = execute(m_db, "PRAGMA journal_mode=WAL", &mode);
        if (rc == SQLITE_OK && mode != "wal")
            failure = "the database cannot keep a write-ahead log (journal mode " + mode + ")";
        if (rc == SQLITE_OK && failure.empty())
            rc = execute(m_db, "PRAGMA synchronous=NORMAL");
        std::string check;
        if (rc == SQLITE_OK && failure.empty()) {
            rc = execute(m_db, "PRAGMA quick_check(1)", &check);
            if (rc == SQLITE_OK && check != "ok") {
                // quick_check reports damage as a result row while the statement succeeds. Setting
                // rc by hand sends this case down the same corruption path as a failing step, with
                // the finding kept in m_damage.
                rc = SQLITE_CORRUPT;
                for (char& c : check)
                    c = c == '\n' ? ' ' : c;
                m_damage = "quick_check: " + check;
            }
        }
        if (rc == SQLITE_OK && failure.empty())
            rc = execute(m_db, "CREATE TABLE IF NOT EXISTS UndoData(Project, File, Data)");
        // INSERT OR REPLACE and UPDATE OR REPLACE depend on this unique index to recognise an
        // existing row; without it every store would add another row for the same file.
        if (rc == SQLITE_OK && failure.empty())
            rc = execute(m_db, "CREATE UNIQUE INDEX IF NOT EXISTS UndoData_index ON UndoData(Project, File)");
        if (rc == SQLITE_OK && failure.empty())
            rc = sqlite3_prepare_v2(
                m_db, "SELECT data FROM UndoData WHERE Project = ? AND File = ?", -1, &m_select, nullptr);
        if (rc == SQLITE_OK && failure.empty())
            rc = sqlite3_prepare_v2(m_db, "INSERT OR REPLACE INTO UndoData VALUES(?, ?, ?)", -1, &m_insert, nullptr);
        // SQLite falls back to a read-only connection when the file is write-protected, even
        // though SQLITE_OPEN_READWRITE was asked for, so success of the open call does not show
        // that writing works.
        if (rc == SQLITE_OK && failure.empty() && sqlite3_db_readonly(m_db, "main") == 1)
            failure = "the database is read-only";
        if (rc != SQLITE_OK && isCorruption(rc)) {
            // m_recovering is set while recovery reopens the database. A second corruption in that
            // state becomes an ordinary failure, which keeps open() and recoverFromCorruption()
            // from calling each other without end.
            if (!m_recovering)
                return recoverFromCorruption();
            failure = sqlite3_errmsg(m_db);
        } else if (rc != SQLITE_OK && failure.empty()) {
            failure = sqlite3_errmsg(m_db);
        }
    } else {
        // A failed open usually still leaves a handle that holds the message and has to be closed;
        // m_db is null only when SQLite could not allocate one.
        failure = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    }
    if (failure.empty())
        return true;
    if (rc == SQLITE_CANTOPEN && !exists(folder))
        failure = "the folder " + folder + " cannot be made";
    close();
    KDebug::error("Undo history is off: cannot open " + file + ": " + failure);
    return false;
}

void KivoUndoDB::close()
{
    // Statements are finalized before their connection closes. Clearing the pointers makes
    // prepareLazily() build them again for the next database; finalizing a null one does nothing.
    for (sqlite3_stmt** statement : {&m_select, &m_insert, &m_deleteFile, &m_rename, &m_deleteProject}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool KivoUndoDB::recoverFromCorruption()
{
    // Read before close(), because the message belongs to the connection.
    const std::string reason = !m_damage.empty() ? m_damage : m_db ? sqlite3_errmsg(m_db) : "damaged";
    m_damage.clear();
    // Closing checkpoints the log into the damaged file and deletes it: keep
    // both as they were.
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
    const std::string file = utf8(m_path);
    std::string kept = file + ".corrupt-" + timestamp();
    // Two recoveries within one second would get the same name, so the next ones get "-2", "-3"
    // and so on; rename would otherwise overwrite the copy kept earlier.
    for (int n = 2; exists(kept); ++n)
        kept = file + ".corrupt-" + timestamp() + "-" + std::to_string(n);
    // The connection is already closed here, so when the move fails m_db stays null and history is
    // off for this object.
    if (std::rename(file.c_str(), kept.c_str()) != 0) {
        KDebug::error("Undo history is off: " + file + " is damaged (" + reason +
            ") and cannot be moved aside: " + std::strerror(errno));
        return false;
    }
    // SQLite finds the log by the database's name plus a suffix. Moving it under the same new name
    // keeps the damaged pair together and keeps the old log away from the fresh database.
    for (const char* side : {"-wal", "-shm"}) {
        if (exists(file + side))
            std::rename((file + side).c_str(), (kept + side).c_str());
    }
    KDebug::error(
        "Undo history: " + file + " was damaged (" + reason + "); kept as " + kept + ", a fresh database started");
    m_recovering = true;
    const bool opened = open();
    m_recovering = false;
    return opened;
}

// A step's result: corruption moves the database aside; any other failure
// is one line. Whether the step finished.
bool KivoUndoDB::handleResult(int rc, const char* what)
{
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    if (isCorruption(rc)) {
        recoverFromCorruption();
        return false;
    }
    KDebug::error(std::string("Undo history: cannot ") + what + ": " + sqlite3_errmsg(m_db));
    return false;
}

// statement refers to one of the cached members. If preparing fails the result is null and the
// caller gives up this one operation; the next call tries again, on the fresh database if recovery
// replaced it.
sqlite3_stmt* KivoUndoDB::prepareLazily(sqlite3_stmt*& statement, const char* sql)
{
    if (!statement && m_db) {
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            handleResult(rc, "prepare a statement");
        }
    }
    return statement;
}

bool KivoUndoDB::runWrite(sqlite3_stmt* statement, const char* what)
{
    const int rc = sqlite3_step(statement);
    // Reset and unbound before the result is handled, because handleResult() may finalize this
    // very statement.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return handleResult(rc, what);
}

// Empty stands for every case without a usable record: no database, no row, a value that is not a
// blob, or a length KString cannot hold. After corruption there is no second attempt, as the fresh
// database has no histories yet.
KString KivoUndoDB::load(const FS::Path& path)
{
    if (path.isNull() || !m_db)
        return KString();
    const KString project = projectName(path);
    if (project.isEmpty())
        return KString();
    bindText(m_select, 1, project);
    bindText(m_select, 2, path.path());
    const int rc = sqlite3_step(m_select);
    KString record;
    if (rc == SQLITE_ROW && sqlite3_column_type(m_select, 0) == SQLITE_BLOB) {
        // The blob pointer is valid only until the statement is reset, so the record is built
        // before that.
        const int size = sqlite3_column_bytes(m_select, 0);
        const void* bytes = sqlite3_column_blob(m_select, 0);
        if (bytes && size > 0 && KString::fitsLength(size))
            record = KString(static_cast<const char*>(bytes), size);
    }
    sqlite3_reset(m_select);
    sqlite3_clear_bindings(m_select);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        handleResult(rc, "read a history");
    return record;
}

bool KivoUndoDB::store(const FS::Path& path, const KString& record)
{
    // The record is stored byte for byte, so a UTF-16 string is refused rather than converted.
    if (path.isNull() || !m_db || record.isUtf16())
        return false;
    const KString project = projectName(path);
    if (project.isEmpty())
        return false;
    // A damaged database found by this write is replaced by a fresh one, and
    // the record goes there.
    for (int attempt = 0; attempt < 2 && m_db; ++attempt) {
        bindText(m_insert, 1, project);
        bindText(m_insert, 2, path.path());
        // SQLITE_STATIC avoids a copy: record outlives the step, and the binding is cleared before
        // this function returns. An empty record is bound as a zero-length blob, not as NULL.
        sqlite3_bind_blob(m_insert, 3, record.length() ? record.constData() : "", record.length(), SQLITE_STATIC);
        const int rc = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        if (rc == SQLITE_DONE)
            return true;
        if (!isCorruption(rc)) {
            handleResult(rc, "store a history");
            return false;
        }
        // Called directly instead of through handleResult(), because whether the fresh database
        // opened decides on the second attempt. The values are bound again there, since m_insert
        // is then a new statement.
        if (!recoverFromCorruption())
            return false;
    }
    return false;
}

void KivoUndoDB::deleteFile(const FS::Path& path)
{
    if (!m_db || path.isNull())
        return;
    const KString project = projectName(path);
    if (project.isEmpty())
        return;
    sqlite3_stmt* statement = prepareLazily(m_deleteFile, "DELETE FROM UndoData WHERE Project = ? AND File = ?");
    if (!statement)
        return;
    bindText(statement, 1, project);
    bindText(statement, 2, path.path());
    runWrite(statement, "delete a history");
}

// project has to be in the form projectName() returns, as it is compared with the stored key.
void KivoUndoDB::deleteProject(const KString& project)
{
    if (!m_db)
        return;
    sqlite3_stmt* statement = prepareLazily(m_deleteProject, "DELETE FROM UndoData WHERE Project = ?");
    if (!statement)
        return;
    bindText(statement, 1, project);
    runWrite(statement, "delete a project's histories");
}

void KivoUndoDB::rename(const FS::Path& oldPath, const FS::Path& newPath)
{
    if (!m_db || oldPath.isNull() || newPath.isNull())
        return;
    const KString project = projectName(oldPath);
    if (project.isEmpty())
        return;
    sqlite3_stmt* statement =
        prepareLazily(m_rename, "UPDATE OR REPLACE UndoData SET File = ? WHERE Project = ? AND File = ?");
    if (!statement)
        return;
    bindText(statement, 1, newPath.path());
    bindText(statement, 2, project);
    bindText(statement, 3, oldPath.path());
    runWrite(statement, "move a history");
}

// Keeps only the histories of the listed projects, given in the form projectName() returns. SQLite
// accepts "NOT IN ()" and it holds for every row, so an empty list deletes all histories.
void KivoUndoDB::purge(const std::vector<KString>& projects)
{
    if (!m_db)
        return;
    std::string sql = "DELETE FROM UndoData WHERE Project NOT IN (";
    // One placeholder per project: three projects give "(?,?,?)". The text varies with the count,
    // so this statement is not cached like the others. More projects than SQLite allows parameters
    // make the prepare fail, and nothing is deleted.
    for (size_t i = 0; i < projects.size(); ++i)
        sql += i ? ",?" : "?";
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        handleResult(rc, "purge old projects' histories");
        return;
    }
    for (size_t i = 0; i < projects.size(); ++i)
        bindText(statement, int(i + 1), projects[i]);
    const int step = sqlite3_step(statement);
    // Finalized first, because handling a corruption result closes the connection, and this
    // statement is not among those close() finalizes.
    sqlite3_finalize(statement);
    handleResult(step, "purge old projects' histories");
}
