// The download cache against the network, and a large form upload streamed from disk:
//  - a 1 MB response served from the cache, and the same response loaded from a loopback server;
//  - a 200 MB file sent as multipart form data, with the process's peak resident memory (VmHWM)
//    reported as peak_MB. The upload runs first, so the peak is the upload's.

#include "net/http/HttpDownloadCache.h"
#include "net/http/HttpFormDataRequest.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace tk::test;

namespace {

// kChunk is both the size of each block written to the upload file and the most the server reads
// of a request body at once, so the server never holds more than 1 MB of an upload.
constexpr size_t kResponseBytes = 1024 * 1024;
constexpr size_t kUploadBytes = 200u * 1024 * 1024;
constexpr size_t kChunk = 1024 * 1024;

// "/upload" reads and drops the request body chunk by chunk; anything else gets a 1 MB body that
// may be cached for a day.
TestServer& server()
{
    // Made on first use and never destroyed, so the server outlives every benchmark. Each
    // connection loops over request heads, and a head without a Content-Length header counts as
    // having an empty body.
    static TestServer* instance = new TestServer([](TestPeer& peer) {
        static const std::string body(kResponseBytes, 'c');
        while (auto head = peer.readHead()) {
            size_t length = 0;
            // 16 is the length of "Content-Length: ", so strtoull starts at the first digit.
            if (auto at = head->find("Content-Length: "); at != std::string::npos)
                length = std::strtoull(head->c_str() + at + 16, nullptr, 10);
            // The body is drained in reads of at most kChunk, so a 200 MB upload takes 200 reads
            // of 1 MB. A failed read ends the connection.
            for (size_t left = length; left > 0;) {
                size_t n = std::min(left, kChunk);
                if (!peer.readExact(n))
                    return;
                left -= n;
            }
            // A head starting with POST gets the two-byte body "ok". Any other head gets the
            // shared 1 MB body, cacheable for 86400 s.
            std::string reply = head->rfind("POST", 0) == 0
                ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                : "HTTP/1.1 200 OK\r\nCache-Control: max-age=86400\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            if (!peer.send(reply))
                return;
        }
    });
    return *instance;
}

pf::URL url(const std::string& path)
{
    return *pf::URL::URLWithString(server().url(path));
}

// VmHWM is given in kB and only ever grows, so this returns the process's peak so far in MB, e.g.
// "VmHWM:   307200 kB" gives 300. It returns -1 when the line or the file is absent.
long peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10) / 1024;
    return -1;
}

// Turns the main run loop in slices of at most 0.05 s until done() is true, so done() is checked
// at least that often. The keep-alive source is held only for the length of the wait.
template <class Done>
void runUntil(Done done)
{
    auto& loop = pf::RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    while (!done())
        loop.runInMode(pf::kDefaultRunLoopMode, 0.05, true);
    loop.removeKeepAliveSource(keepAlive);
}

// The completion block and the failure block both end the wait, so a failed request also stops the
// loop, and the benchmark is then marked with the request's error.
void run(benchmark::State& state, const std::shared_ptr<HttpRequest>& request)
{
    bool done = false;
    request->setCompletionBlock([&] { done = true; });
    request->setFailedBlock([&] { done = true; });
    request->startAsynchronous();
    runUntil([&] { return done; });
    if (request->error())
        state.SkipWithError(request->error()->localizedDescription().c_str());
}

// One cache for the whole process, in a fresh temporary directory made on first use, so the fill
// in BM_Cache_1MBFromCache is still there for its timed loads.
std::shared_ptr<HttpDownloadCache> cache()
{
    static std::shared_ptr<HttpDownloadCache> instance = [] {
        auto c = std::make_shared<HttpDownloadCache>();
        c->setStoragePath(*pf::FileManager::createUniqueTemporaryDirectory("benchcache"));
        return c;
    }();
    return instance;
}

void BM_FormData_Upload200MBFromDisk(benchmark::State& state)
{
    // The 200 MB file is written before timing starts, in 200 writes of kChunk, and it is removed
    // after the last iteration.
    std::string path = pf::FileManager::uniqueTemporaryPath("upload", ".bin");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::string chunk(kChunk, 'u');
        for (size_t written = 0; written < kUploadBytes; written += kChunk)
            std::fwrite(chunk.data(), 1, chunk.size(), file);
        std::fclose(file);
    }
    for (auto _ : state) {
        auto request = HttpFormDataRequest::requestWithURL(url("/upload"));
        request->addPostValue_forKey("bench", "name");
        request->addFile_forKey(path, "file");
        request->setTimeOutSeconds(120);
        run(state, request);
    }
    pf::FileManager::removeItem(path);
    // Counts only the file's bytes for each upload, not the form value or the multipart framing
    // around them.
    state.SetBytesProcessed(std::int64_t(state.iterations() * kUploadBytes));
    state.counters["peak_MB"] = double(peakResidentMB());
}
BENCHMARK(BM_FormData_Upload200MBFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Cache_1MBFromCache(benchmark::State& state)
{
    // One load fills the cache; every timed load is served from it.
    auto fill = HttpRequest::requestWithURL_usingCache(url("/cached"), cache());
    run(state, fill);
    for (auto _ : state) {
        auto request = HttpRequest::requestWithURL_usingCache(url("/cached"), cache());
        run(state, request);
        // A load that did not come from the cache marks the run with an error instead of passing
        // as a cache hit.
        if (!request->didUseCachedResponse())
            state.SkipWithError("not served from the cache");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kResponseBytes));
}
BENCHMARK(BM_Cache_1MBFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_Cache_1MBFromServer(benchmark::State& state)
{
    for (auto _ : state) {
        // The request neither reads nor writes the cache, so every iteration goes to the loopback
        // server and leaves the shared cache as it was.
        auto request = HttpRequest::requestWithURL_usingCache_andCachePolicy(
            url("/network"), cache(), HttpCachePolicy::DoNotReadFromCache | HttpCachePolicy::DoNotWriteToCache);
        run(state, request);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kResponseBytes));
}
BENCHMARK(BM_Cache_1MBFromServer)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
