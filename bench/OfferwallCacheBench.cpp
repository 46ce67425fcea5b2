// The ad cache's database layer (LMLCacheDatabase) against the plainest loop SQLite allows: one
// connection with the same settings, the same statements prepared once, values bound. 10,000
// inserts and 10,000 hits (read and touch of the last use) each; the layer should stay within 1.5x.
// Then memory hits through LMLCache, which should take well under a microsecond.
#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLCacheDatabase.h"
#include "platform/foundation/FileManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace {

// Rows per run for both inserts and hits. Every index gives a distinct key, so the UNIQUE key
// column never rejects an insert within one fresh database.
constexpr int kRows = 10000;
// 2048 bytes, each 0x42, stored as the body under every key by both the bare loop and the layer.
const pf::Data kBody(2048, 0x42);

std::string key(int i) { return "http://images.example/ad/" + std::to_string(i) + ".png"; }

// Deletes the database and its -wal and -shm side files before returning the path. Otherwise rows
// left from an earlier run would make the inserts fail on the UNIQUE key, and the hits would find
// extra rows.
std::string freshPath(const char* name)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    for (const char* suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
    return path;
}

// The bare loop.
struct Bare {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* touch = nullptr;

    explicit Bare(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_exec(db, LMLCacheDatabase::kPragmas, nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS t (row INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT UNIQUE NOT NULL , data BLOB "
                     "NOT NULL, last_use_time REAL, last_modified_time TEXT NOT NULL);",
                     nullptr, nullptr, nullptr);
        // The table must exist before the prepares, because SQLite resolves table and column names
        // at prepare time.
        sqlite3_prepare_v2(db, "INSERT INTO t (key, data, last_use_time, last_modified_time) VALUES (? , ?, ?, ?);", -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT data FROM t WHERE key = ?;", -1, &read, nullptr);
        sqlite3_prepare_v2(db, "UPDATE t SET last_use_time = ? WHERE key = ?;", -1, &touch, nullptr);
    }
    // The statements are finalized before the close, because sqlite3_close refuses with
    // SQLITE_BUSY while prepared statements remain.
    ~Bare()
    {
        sqlite3_finalize(insert);
        sqlite3_finalize(read);
        sqlite3_finalize(touch);
        sqlite3_close(db);
    }
    // SQLITE_TRANSIENT makes SQLite copy the text and blob, so the caller's temporary key may go
    // away right after the call. Resetting and clearing the bindings readies the statement for the
    // next row.
    void add(const std::string& k, double now)
    {
        sqlite3_bind_text(insert, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, kBody.data(), static_cast<int>(kBody.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, now);
        sqlite3_bind_text(insert, 4, "Mon, 07 Dec 2026 10:00:00 GMT", -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
    }
    // Matches one layer hit: it copies the body out into a pf::Data, which is part of the measured
    // cost, then updates last_use_time. It returns 2048 when the key is found and 0 when it is
    // absent.
    size_t hit(const std::string& k, double now)
    {
        sqlite3_bind_text(read, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        size_t size = 0;
        if (sqlite3_step(read) == SQLITE_ROW) {
            // The column pointer is valid only until the next step or reset, so the copy is taken
            // before sqlite3_reset.
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(read, 0));
            pf::Data copy(bytes, bytes + sqlite3_column_bytes(read, 0));
            size = copy.size();
        }
        sqlite3_reset(read);
        sqlite3_clear_bindings(read);
        sqlite3_bind_double(touch, 1, now);
        sqlite3_bind_text(touch, 2, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
        sqlite3_step(touch);
        sqlite3_reset(touch);
        sqlite3_clear_bindings(touch);
        return size;
    }
};

void BM_BareInsert10k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshPath("bench-bare.sqlite3");
        {
            // The open and the close happen with timing paused (the close runs when the scope ends
            // at the brace), so each iteration times only the 10,000 inserts into an empty table.
            Bare bare(path);
            state.ResumeTiming();
            for (int i = 0; i < kRows; ++i)
                bare.add(key(i), 1.0 + i);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_LayerInsert10k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshPath("bench-layer.sqlite3");
        {
            LMLCacheDatabase database;
            database.open(path, 0);
            state.ResumeTiming();
            for (int i = 0; i < kRows; ++i)
                database.insert(key(i), kBody, 1.0 + i, "Mon, 07 Dec 2026 10:00:00 GMT");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

void BM_BareHit10k(benchmark::State& state)
{
    // The fill happens once, before the timed loop, with use time 1.0. Every iteration then reads
    // and touches all 10,000 existing rows with time 2.0, so the row count never changes between
    // iterations.
    const std::string path = freshPath("bench-bare-hit.sqlite3");
    Bare bare(path);
    for (int i = 0; i < kRows; ++i)
        bare.add(key(i), 1.0);
    for (auto _ : state)
        for (int i = 0; i < kRows; ++i)
            benchmark::DoNotOptimize(bare.hit(key(i), 2.0));
}

void BM_LayerHit10k(benchmark::State& state)
{
    const std::string path = freshPath("bench-layer-hit.sqlite3");
    LMLCacheDatabase database;
    database.open(path, 0);
    for (int i = 0; i < kRows; ++i)
        database.insert(key(i), kBody, 1.0, "Mon, 07 Dec 2026 10:00:00 GMT");
    for (auto _ : state)
        for (int i = 0; i < kRows; ++i) {
            // The read and the touch are timed together, in the same order as Bare::hit, so the
            // two hit benchmarks do equal work.
            benchmark::DoNotOptimize(database.read(key(i)));
            database.touch(key(i), 2.0);
        }
}

void BM_MemoryHit(benchmark::State& state)
{
    auto cache = LMLCache::sharedAdCache();
    const std::string path = (std::filesystem::temp_directory_path() / "bench-offerwall-image.bin").string();
    // Writes the body to disk so the priming read below has a file to load. The timed loop then
    // measures only repeat lookups of that path.
    pf::FileManager::writeContents(path, kBody, false);
    cache->getDataFromLocalFile(path); // now in memory
    for (auto _ : state)
        benchmark::DoNotOptimize(cache->getDataFromLocalFile(path));
}

} // namespace

BENCHMARK(BM_BareInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerInsert10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareHit10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerHit10k)->Unit(benchmark::kMillisecond);
// Nanoseconds for this benchmark, because a memory hit is far shorter than the millisecond-scale
// database runs.
BENCHMARK(BM_MemoryHit)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
