#pragma once

// Per-project settings that scripts keep across runs: key/value texts in the
// SQLite database "kivo-project-settings.db" of the application's data
// folder. Two connections: one used on the main thread, whose writes of one
// turn of the main loop share one transaction committed by a closure posted
// to the main loop, and one used on the shared background loop, whose writes
// commit on their own. Keys and values are always bound as statement
// parameters. A database that cannot be opened or used gives empty reads and
// failed writes, each reported on the error channel; nothing crashes.

#include "core/string/kstring.h"

namespace Ruda::VM {

class ProjectSettingsStore {
public:
    static constexpr const char* FileName = "kivo-project-settings.db";

    // The folder that holds the database; by default the persistent data
    // folder ($XDG_DATA_HOME/kivo). Takes effect at the next open.
    static void setDataFolder(const KString& folder);
    static KString databasePath();

    // Opens the store once (both connections, schema, statements); whether it
    // is usable. Main thread.
    static bool open();
    // Commits the open transaction, closes both connections (the background
    // one on its loop, waited for) so that the next operation opens the file
    // again. Main thread.
    static void close();

    // Main thread, inside the transaction of this turn. Whether the row was
    // written.
    static bool write(const KString& key, const KString& value);
    // Main thread, inside the transaction of this turn: the value, or the
    // empty string when the key is absent or the store cannot be read.
    static KString read(const KString& key);
    // Main thread: removes every key, inside the transaction of this turn.
    static bool clearAll();
    // Commits the transaction of this turn now, when one is open (the posted
    // commit closure then finds nothing to do).
    static bool commit();
    // Whether a transaction of this turn is open.
    static bool transactionOpen();

    // On the background loop only, after open: the same on the background
    // connection, each write committing on its own.
    static bool backgroundWrite(const KString& key, const KString& value);
    static KString backgroundRead(const KString& key);
};

} // namespace Ruda::VM
