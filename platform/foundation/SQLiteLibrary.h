#pragma once
// SQLite's functions, for the offer wall's cache database and the web engine's cookie store, found
// in libsqlite3.so.0 when the first call needs them: the program does not load the library at its start
// (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <sqlite3.h>

namespace pf {

// clang-format off
#define PF_SQLITE_FUNCTIONS(X) \
    X(sqlite3_bind_blob) \
    X(sqlite3_bind_double) \
    X(sqlite3_bind_int64) \
    X(sqlite3_bind_text) \
    X(sqlite3_busy_timeout) \
    X(sqlite3_changes) \
    X(sqlite3_clear_bindings) \
    X(sqlite3_close) \
    X(sqlite3_column_blob) \
    X(sqlite3_column_bytes) \
    X(sqlite3_column_double) \
    X(sqlite3_column_int64) \
    X(sqlite3_column_text) \
    X(sqlite3_errmsg) \
    X(sqlite3_errstr) \
    X(sqlite3_exec) \
    X(sqlite3_extended_errcode) \
    X(sqlite3_finalize) \
    X(sqlite3_open_v2) \
    X(sqlite3_prepare_v2) \
    X(sqlite3_reset) \
    X(sqlite3_step)
// clang-format on

struct SQLiteLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_SQLITE_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(SQLiteLibrary, "libsqlite3.so.0", PF_SQLITE_FUNCTIONS)
};

} // namespace pf
