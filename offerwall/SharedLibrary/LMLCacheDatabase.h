#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The ad cache's table on disk: one SQLite connection (serialized mode, so any thread may use it),
// every statement prepared once and every value bound. A file that is damaged or not a database is
// deleted and made again once, with one log line; after that a failing step answers as a miss or
// a failure and changes nothing else.
class LMLCacheDatabase {
public:
    static constexpr const char* kTable = "_lumo_ad_cache_table";
    static constexpr const char* kNoLastModified = "kHTTPLastModifiedNULLValue";
    // The connection's settings.
    static constexpr const char* kPragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

    struct Row {
        std::string key;
        double lastUse = 0;
        std::string lastModified;
    };

    LMLCacheDatabase() = default;
    ~LMLCacheDatabase();
    LMLCacheDatabase(const LMLCacheDatabase&) = delete;
    LMLCacheDatabase& operator=(const LMLCacheDatabase&) = delete;

    // Opens (creating) the file, makes the table and deletes rows last used before `expireBefore`.
    // False when any of it fails even after recreating a damaged file; the database is closed then.
    bool open(const std::string& path, double expireBefore);
    bool isOpen() const { return db_ != nullptr; }
    bool close();

    // Fails for a key that has a row already (keys are unique).
    bool insert(const std::string& key, const pf::Data& data, double now, const std::string& lastModified);
    bool replaceData(const std::string& key, const pf::Data& data, const std::string& lastModified);
    bool touch(const std::string& key, double now);
    // nullopt when there is no row or the read fails.
    std::optional<pf::Data> read(const std::string& key);
    bool exists(const std::string& key);
    bool expire(double before);
    // Every row's key, last use and Last-Modified text, in table order.
    std::vector<Row> rows();
    bool drop();

private:
    bool openOnce(const std::string& path, double expireBefore);
    bool prepareAll();
    void finalizeAll();

    sqlite3* db_ = nullptr;
    int lastOpenError_ = 0;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* replace_ = nullptr;
    sqlite3_stmt* touch_ = nullptr;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* exists_ = nullptr;
    sqlite3_stmt* expire_ = nullptr;
    sqlite3_stmt* rows_ = nullptr;
};
