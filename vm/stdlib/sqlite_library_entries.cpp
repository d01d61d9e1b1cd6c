// The SQLite functions, bound on the first call (see core/loader/lazy_entries.h): a program that opens no
// database (settings, undo history) does not load it. A new call into these libraries needs its row here, or the
// program links the library and loads it at start-up again (the kivo_lazy_libraries test fails then); the number
// is the library's index in the list of sonames below.

#include "core/loader/lazy_entries.h"

#define KIVO_LAZY_CURRENT kivoSqliteLibrary

#define KIVO_SQLITE_LIBRARY_ENTRIES(X)                                                                                 \
    X(0, sqlite3_bind_blob)                                                                                            \
    X(0, sqlite3_bind_int64)                                                                                           \
    X(0, sqlite3_bind_text)                                                                                            \
    X(0, sqlite3_busy_timeout)                                                                                         \
    X(0, sqlite3_clear_bindings)                                                                                       \
    X(0, sqlite3_close_v2)                                                                                             \
    X(0, sqlite3_column_blob)                                                                                          \
    X(0, sqlite3_column_bytes)                                                                                         \
    X(0, sqlite3_column_int64)                                                                                         \
    X(0, sqlite3_column_text)                                                                                          \
    X(0, sqlite3_column_type)                                                                                          \
    X(0, sqlite3_db_config)                                                                                            \
    X(0, sqlite3_db_handle)                                                                                            \
    X(0, sqlite3_db_readonly)                                                                                          \
    X(0, sqlite3_errcode)                                                                                              \
    X(0, sqlite3_errmsg)                                                                                               \
    X(0, sqlite3_errstr)                                                                                               \
    X(0, sqlite3_finalize)                                                                                             \
    X(0, sqlite3_get_autocommit)                                                                                       \
    X(0, sqlite3_open_v2)                                                                                              \
    X(0, sqlite3_prepare_v2)                                                                                           \
    X(0, sqlite3_reset)                                                                                                \
    X(0, sqlite3_step)

KIVO_LAZY_TABLE(kivoSqliteLibrary, KIVO_SQLITE_LIBRARY_ENTRIES, "libsqlite3.so.0")
