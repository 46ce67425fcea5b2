/*
 * Wraps one SQLite connection for the ad cache table. Opening creates the file and the table,
 * prepares all seven statements and deletes expired rows; closing finalizes the statements before
 * closing the connection. Each data method binds its values into a prepared statement, and
 * StatementUse resets that statement afterwards so it can be reused on the next call. Failures
 * come back as false or nullopt. Only open goes further: it deletes a damaged file along with its
 * side files and tries once more.
 */
#include "offerwall/SharedLibrary/LMLCacheDatabase.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <sqlite3.h>

// Last: SQLite's functions are found in the library loaded on their first use.
#include "platform/foundation/SQLiteCalls.h"

namespace {

const std::string kTableName = LMLCacheDatabase::kTable;

bool isDamage(int code)
{
    // Masking with 0xff turns an extended result code into its primary code, so every extended
    // variant of a damaged or foreign file is caught here.
    code &= 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// Resets a statement and clears its bindings when the scope ends, whatever the path.
struct StatementUse {
    sqlite3_stmt* statement;
    ~StatementUse()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

int bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    // The length is passed explicitly, so the text need not end in NUL. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, since the string may be gone before the step runs.
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

int bindData(sqlite3_stmt* statement, int index, const pf::Data& data)
{
    // An empty body is bound as an empty blob, never as NULL (the column is NOT NULL).
    return sqlite3_bind_blob(statement, index, data.empty() ? "" : static_cast<const void*>(data.data()),
                             static_cast<int>(data.size()), SQLITE_TRANSIENT);
}

} // namespace

LMLCacheDatabase::~LMLCacheDatabase() { close(); }

bool LMLCacheDatabase::open(const std::string& path, double expireBefore)
{
    if (db_)
        return true;
    if (openOnce(path, expireBefore))
        return true;
    // A damaged or foreign file would turn the cache off for good: make it again, once.
    const int code = lastOpenError_;
    if (!isDamage(code))
        return false;
    pf::log("<ERROR>: ad cache database %@ is damaged (%@); made again", path, std::string(sqlite3_errstr(code)));
    // The write-ahead log, shared-memory and rollback journal files go too, so nothing of the
    // damaged database is left beside the new file.
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        pf::FileManager::removeItem(path + suffix);
    return openOnce(path, expireBefore);
}

bool LMLCacheDatabase::openOnce(const std::string& path, double expireBefore)
{
    // Cleared first, so after a success lastOpenError_ holds no stale code from an earlier
    // attempt.
    lastOpenError_ = SQLITE_OK;
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_exec(db, LMLCacheDatabase::kPragmas, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) {
        // The table is created before prepareAll because preparing a statement fails when its
        // table does not exist. IF NOT EXISTS keeps the rows of an existing file.
        const std::string create = "CREATE TABLE IF NOT EXISTS " + kTableName
            + " (row INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT UNIQUE NOT NULL , data BLOB NOT NULL, last_use_time REAL, "
              "last_modified_time TEXT NOT NULL);";
        code = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    }
    // Stored before the later steps because prepareAll, expire and close all work through db_. On
    // any failure, close() then releases this handle and whatever statements were already
    // prepared.
    db_ = db;
    // These steps return only a bool, so the connection's extended error code is read to keep the
    // cause of the failure for open's damage check.
    if (code == SQLITE_OK && !prepareAll())
        code = sqlite3_extended_errcode(db);
    if (code == SQLITE_OK && !expire(expireBefore))
        code = sqlite3_extended_errcode(db);
    if (code != SQLITE_OK) {
        lastOpenError_ = code;
        close();
        return false;
    }
    return true;
}

bool LMLCacheDatabase::prepareAll()
{
    struct Text {
        sqlite3_stmt** statement;
        std::string sql;
    };
    const Text texts[] = {
        { &insert_, "INSERT INTO " + kTableName + " (key, data, last_use_time, last_modified_time) VALUES (? , ?, ?, ?);" },
        { &replace_, "UPDATE " + kTableName + " SET data = ?, last_modified_time = ? WHERE key = ?;" },
        { &touch_, "UPDATE " + kTableName + " SET last_use_time = ? WHERE key = ?;" },
        { &read_, "SELECT data FROM " + kTableName + " WHERE key = ?;" },
        { &exists_, "SELECT key FROM " + kTableName + " WHERE key = ?;" },
        { &expire_, "DELETE FROM " + kTableName + " WHERE last_use_time < ?;" },
        { &rows_, "SELECT key, last_use_time, last_modified_time FROM " + kTableName + ";" },
    };
    // Stops at the first statement that fails to prepare; the ones prepared before it stay set and
    // are finalized by close.
    for (const Text& text : texts)
        if (sqlite3_prepare_v2(db_, text.sql.c_str(), -1, text.statement, nullptr) != SQLITE_OK)
            return false;
    return true;
}

void LMLCacheDatabase::finalizeAll()
{
    // Finalizing a null statement does nothing, so this also works after a partial prepareAll.
    // Setting each pointer back to null keeps a later reopen from finalizing twice.
    for (sqlite3_stmt** statement : { &insert_, &replace_, &touch_, &read_, &exists_, &expire_, &rows_ }) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

bool LMLCacheDatabase::close()
{
    if (!db_)
        return true;
    finalizeAll();
    // Statements are finalized first because sqlite3_close refuses a connection that still has
    // them; when it refuses, db_ stays set.
    if (sqlite3_close(db_) != SQLITE_OK)
        return false;
    db_ = nullptr;
    return true;
}

bool LMLCacheDatabase::insert(const std::string& key, const pf::Data& data, double now, const std::string& lastModified)
{
    if (!db_)
        return false;
    StatementUse use { insert_ };
    if (bindText(insert_, 1, key) != SQLITE_OK || bindData(insert_, 2, data) != SQLITE_OK
        || sqlite3_bind_double(insert_, 3, now) != SQLITE_OK || bindText(insert_, 4, lastModified) != SQLITE_OK)
        return false;
    // A key that is already present makes the step fail on the UNIQUE constraint, so insert
    // returns false and the existing row is kept.
    return sqlite3_step(insert_) == SQLITE_DONE;
}

bool LMLCacheDatabase::replaceData(const std::string& key, const pf::Data& data, const std::string& lastModified)
{
    if (!db_)
        return false;
    StatementUse use { replace_ };
    if (bindData(replace_, 1, data) != SQLITE_OK || bindText(replace_, 2, lastModified) != SQLITE_OK
        || bindText(replace_, 3, key) != SQLITE_OK)
        return false;
    // sqlite3_changes turns an update that matched no row into a failure. For example, replacing
    // the data of a key never inserted returns false.
    return sqlite3_step(replace_) == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

bool LMLCacheDatabase::touch(const std::string& key, double now)
{
    if (!db_)
        return false;
    StatementUse use { touch_ };
    if (sqlite3_bind_double(touch_, 1, now) != SQLITE_OK || bindText(touch_, 2, key) != SQLITE_OK)
        return false;
    // No change count is checked here, so touching a missing key still returns true.
    return sqlite3_step(touch_) == SQLITE_DONE;
}

std::optional<pf::Data> LMLCacheDatabase::read(const std::string& key)
{
    if (!db_)
        return std::nullopt;
    StatementUse use { read_ };
    if (bindText(read_, 1, key) != SQLITE_OK || sqlite3_step(read_) != SQLITE_ROW)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(read_, 0));
    const int size = sqlite3_column_bytes(read_, 0);
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty Data rather
    // than a miss.
    return bytes ? pf::Data(bytes, bytes + size) : pf::Data();
}

bool LMLCacheDatabase::exists(const std::string& key)
{
    if (!db_)
        return false;
    StatementUse use { exists_ };
    return bindText(exists_, 1, key) == SQLITE_OK && sqlite3_step(exists_) == SQLITE_ROW;
}

bool LMLCacheDatabase::expire(double before)
{
    if (!db_)
        return false;
    StatementUse use { expire_ };
    // Rows whose last_use_time is NULL are kept, since comparing NULL with a number is never true
    // in SQL.
    return sqlite3_bind_double(expire_, 1, before) == SQLITE_OK && sqlite3_step(expire_) == SQLITE_DONE;
}

std::vector<LMLCacheDatabase::Row> LMLCacheDatabase::rows()
{
    std::vector<Row> rows;
    if (!db_)
        return rows;
    StatementUse use { rows_ };
    // A step that fails ends the loop the same way the end of the table does, so an error returns
    // the rows read so far.
    while (sqlite3_step(rows_) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(rows_, 0));
        const auto* modified = reinterpret_cast<const char*>(sqlite3_column_text(rows_, 2));
        // A NULL key or Last-Modified text becomes an empty string.
        rows.push_back({ key ? key : "", sqlite3_column_double(rows_, 1), modified ? modified : "" });
    }
    return rows;
}

bool LMLCacheDatabase::drop()
{
    if (!db_)
        return false;
    const std::string sql = "DROP TABLE IF EXISTS " + kTableName + ";";
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}
