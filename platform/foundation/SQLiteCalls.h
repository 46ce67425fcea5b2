/*
 * Maps each listed libsqlite3 function name, by macro, to the member of the same name in the table
 * SQLiteLibrary::functions() returns, so a call such as sqlite3_step(stmt) goes through that
 * table's pointer. Since the macros rewrite the bare name, any declaration of these functions seen
 * after them would be rewritten too and fail to compile; SQLiteLibrary.h includes <sqlite3.h>
 * before this point, which is why this header must come after every other include.
 */
#pragma once
// Included last by the sources that call libsqlite3.so.0: their calls go through SQLiteLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/foundation/SQLiteLibrary.h"

// clang-format off
#define sqlite3_bind_blob (::pf::SQLiteLibrary::functions().sqlite3_bind_blob)
// The parentheses keep each expansion a single expression, so the caller's argument list that
// follows calls the pointer. A name added here must also be a member of the table functions()
// returns.
#define sqlite3_bind_double (::pf::SQLiteLibrary::functions().sqlite3_bind_double)
#define sqlite3_bind_int64 (::pf::SQLiteLibrary::functions().sqlite3_bind_int64)
#define sqlite3_bind_text (::pf::SQLiteLibrary::functions().sqlite3_bind_text)
#define sqlite3_busy_timeout (::pf::SQLiteLibrary::functions().sqlite3_busy_timeout)
#define sqlite3_changes (::pf::SQLiteLibrary::functions().sqlite3_changes)
#define sqlite3_clear_bindings (::pf::SQLiteLibrary::functions().sqlite3_clear_bindings)
#define sqlite3_close (::pf::SQLiteLibrary::functions().sqlite3_close)
#define sqlite3_column_blob (::pf::SQLiteLibrary::functions().sqlite3_column_blob)
#define sqlite3_column_bytes (::pf::SQLiteLibrary::functions().sqlite3_column_bytes)
#define sqlite3_column_double (::pf::SQLiteLibrary::functions().sqlite3_column_double)
#define sqlite3_column_int64 (::pf::SQLiteLibrary::functions().sqlite3_column_int64)
#define sqlite3_column_text (::pf::SQLiteLibrary::functions().sqlite3_column_text)
#define sqlite3_errmsg (::pf::SQLiteLibrary::functions().sqlite3_errmsg)
#define sqlite3_errstr (::pf::SQLiteLibrary::functions().sqlite3_errstr)
#define sqlite3_exec (::pf::SQLiteLibrary::functions().sqlite3_exec)
#define sqlite3_extended_errcode (::pf::SQLiteLibrary::functions().sqlite3_extended_errcode)
#define sqlite3_finalize (::pf::SQLiteLibrary::functions().sqlite3_finalize)
#define sqlite3_open_v2 (::pf::SQLiteLibrary::functions().sqlite3_open_v2)
#define sqlite3_prepare_v2 (::pf::SQLiteLibrary::functions().sqlite3_prepare_v2)
#define sqlite3_reset (::pf::SQLiteLibrary::functions().sqlite3_reset)
#define sqlite3_step (::pf::SQLiteLibrary::functions().sqlite3_step)
// clang-format on
