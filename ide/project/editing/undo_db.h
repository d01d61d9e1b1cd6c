#pragma once

// The undo records of edited files, kept in one SQLite database per user
// ("kivo-undo.db" in the application's data folder) so that a file's history
// survives closing it and restarting. A row's key is the project name (the
// name of the drive the file lies on) and the file's path on that drive; a
// file on a drive without a name is never stored. The database runs in WAL
// mode: a record is on disk once `store` returns, even if the process is
// killed right after. A damaged database is moved aside (with its -wal and
// -shm files) and a fresh one made; one that cannot be opened at all turns
// the history off. Either way one line says so. Main thread only.

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class KivoUndoDB : public ParentChild, public DelegateReceiver {
public:
    static constexpr const char* FileName = "kivo-undo.db";

    explicit KivoUndoDB(ParentChild* parent = nullptr);
    ~KivoUndoDB() override;
    KivoUndoDB(const KivoUndoDB&) = delete;
    KivoUndoDB& operator=(const KivoUndoDB&) = delete;

    // The live undo database, or null.
    static KivoUndoDB* instance();

    // The folder that holds the database; by default the application's data
    // folder. Takes effect for databases made afterwards (tests and tools).
    static void setDataFolder(const KString& folder);
    static KString databasePath();

    bool isOpen() const { return m_db != nullptr; }

    // The stored record, empty when there is none.
    KString load(const FS::Path& path);
    // Stores an 8-bit record under the path's key, replacing an older one.
    // Whether a row was written.
    bool store(const FS::Path& path, const KString& record);
    void deleteFile(const FS::Path& path);
    void deleteProject(const KString& project);
    // Moves the old path's row to the new path, replacing a row stored there.
    void rename(const FS::Path& oldPath, const FS::Path& newPath);
    // Drops the rows of every project not in the list (all rows for an empty
    // list).
    void purge(const std::vector<KString>& projects);

    // The project name a path's row is kept under: its drive's name.
    static KString projectName(const FS::Path& path);

private:
    bool open();
    void close();
    // A step's result code that means the file is damaged: moves it aside and
    // opens a fresh database. Whether the connection is usable again.
    bool recoverFromCorruption();
    bool handleResult(int rc, const char* what);
    sqlite3_stmt* prepareLazily(sqlite3_stmt*& statement, const char* sql);
    bool runWrite(sqlite3_stmt* statement, const char* what);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_deleteFile = nullptr;
    sqlite3_stmt* m_rename = nullptr;
    sqlite3_stmt* m_deleteProject = nullptr;
    KString m_path;
    std::string m_damage; // what the open check found
    bool m_recovering = false;
};
