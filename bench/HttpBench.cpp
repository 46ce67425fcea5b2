// The HTTP request engine against libcurl doing the same work in the same run, on loopback:
// 2,000 sequential small GETs over one kept-alive connection, 2,000 with four at a time, and a
// 200 MB download to a file (throughput and the process's peak memory). The last line gives the ratios.

#include "bench/PeerRatio.h"
#include "net/http/HttpRequest.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace tk::test;

namespace {

// The number of requests each iteration of the small-GET benchmarks makes. Items processed are
// iterations times 2,000.
constexpr int kRequests = 2000;
// 200 MiB. This is an exact multiple of kChunk, so the server's 200 sends of one chunk add up to
// exactly the advertised Content-Length.
constexpr size_t kDownloadBytes = 200u * 1024 * 1024;
constexpr size_t kChunk = 1024 * 1024;

// Answers every request on a connection: "/big" with the 200 MB body (sent from one 1 MB buffer),
// anything else with a five-byte body.
TestServer& server()
{
    // Created on first call and never deleted, so it lasts until the process exits. Each
    // connection's handler keeps reading requests until readRequest yields none, which lets one
    // kept-alive connection serve many requests. A failed send ends that connection's handler.
    static TestServer* instance = new TestServer([](TestPeer& peer) {
        // One buffer, built once and shared by every connection and every send of the download.
        static const std::string chunk(kChunk, 'x');
        while (auto request = peer.readRequest()) {
            if (request->target == "/big") {
                if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kDownloadBytes) + "\r\n\r\n"))
                    return;
                for (size_t sent = 0; sent < kDownloadBytes; sent += kChunk)
                    if (!peer.send(chunk))
                        return;
            } else if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")) {
                return;
            }
        }
    });
    return *instance;
}

pf::URL url(const std::string& path)
{
    // Dereferences the parsed URL without checking, so the server's URL must always parse.
    return *pf::URL::URLWithString(server().url(path));
}

long peakMemoryMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in kilobytes and is the peak for the whole process so far. For
    // example, 204,800 KB reports 200 MB, and an earlier benchmark's peak can show up here.
    return usage.ru_maxrss / 1024;
}

// Runs the main loop until `done` holds.
template <class Done>
void runUntil(Done done)
{
    auto& loop = pf::RunLoop::main();
    // The keep-alive source stops runInMode from returning at once when no other source is
    // registered. It is removed afterwards so it does not outlive this wait.
    auto keepAlive = loop.addKeepAliveSource(pf::kRunLoopCommonModes);
    // Runs the loop in slices of up to 0.05 s and checks done between slices. Nothing bounds the
    // wait if neither block ever fires.
    while (!done())
        loop.runInMode(pf::kDefaultRunLoopMode, 0.05, true);
    loop.removeKeepAliveSource(keepAlive);
}

// Reports every byte as taken. Returning less would make libcurl abort the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
// fwrite counts whole items, so multiplying by size gives the bytes that libcurl expects back. A
// short write makes the transfer fail.
size_t toFile(char* data, size_t size, size_t count, void* file) { return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size; }

void BM_HttpRequest_Download200MBToFile(benchmark::State& state)
{
    // One path is reused by every iteration, overwritten each time and removed once the runs are
    // done.
    std::string path = pf::FileManager::uniqueTemporaryPath("bench", ".bin");
    for (auto _ : state) {
        auto request = HttpRequest::requestWithURL(url("/big"));
        request->setDownloadDestinationPath(path);
        bool done = false;
        request->setCompletionBlock([&] { done = true; });
        // Both outcomes set done, so a failed request ends the wait just as a completed one does.
        request->setFailedBlock([&] { done = true; });
        request->startAsynchronous();
        runUntil([&] { return done; });
        // A failure is recorded against the benchmark, but the remaining iterations still run.
        if (request->error())
            state.SkipWithError(request->error()->localizedDescription().c_str());
    }
    pf::FileManager::removeItem(path);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kDownloadBytes));
    state.counters["peak_MB"] = double(peakMemoryMB());
}
BENCHMARK(BM_HttpRequest_Download200MBToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Curl_Download200MBToFile(benchmark::State& state)
{
    std::string path = pf::FileManager::uniqueTemporaryPath("bench", ".bin");
    // A single easy handle serves all iterations, so libcurl can reuse its connection between
    // transfers.
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, server().url("/big").c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        // Asks for gzip, but this server ignores Accept-Encoding and always sends the body plain.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("curl failed");
        // Closed whether or not the transfer succeeded.
        std::fclose(file);
    }
    curl_easy_cleanup(curl);
    pf::FileManager::removeItem(path);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kDownloadBytes));
}
BENCHMARK(BM_Curl_Download200MBToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HttpRequest_SequentialGets(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto request = HttpRequest::requestWithURL(url("/small"));
            bool done = false;
            request->setCompletionBlock([&] { done = true; });
            request->setFailedBlock([&] { done = true; });
            request->startAsynchronous();
            runUntil([&] { return done; });
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_HttpRequest_SequentialGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Curl_SequentialGets(benchmark::State& state)
{
    // The handle is reused, so the 2,000 GETs can share one kept-alive connection, as HttpRequest
    // is meant to.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
    std::string target = server().url("/small");
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
            // The result is ignored, so a failed GET still counts as an item.
            curl_easy_perform(curl);
        }
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Curl_SequentialGets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HttpRequest_FourAtATime(benchmark::State& state)
{
    for (auto _ : state) {
        int finished = 0;
        // All 2,000 requests are started before the loop runs. How many travel at once is left to
        // HttpRequest itself.
        for (int i = 0; i < kRequests; ++i) {
            auto request = HttpRequest::requestWithURL(url("/small"));
            request->setCompletionBlock([&] { ++finished; });
            request->setFailedBlock([&] { ++finished; });
            request->startAsynchronous();
        }
        // finished counts completions and failures alike, so the wait ends once every request has
        // reported either.
        runUntil([&] { return finished == kRequests; });
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_HttpRequest_FourAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Curl_FourAtATime(benchmark::State& state)
{
    std::string target = server().url("/small");
    CURLM* multi = curl_multi_init();
    // Caps libcurl at four connections, matching the four easy handles below.
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 4L);
    std::vector<CURL*> handles;
    for (int i = 0; i < 4; ++i) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
        handles.push_back(curl);
    }
    for (auto _ : state) {
        int started = 0;
        int done = 0;
        // The first four transfers start here, so started is 4 before the first transfer finishes.
        for (CURL* curl : handles) {
            curl_multi_add_handle(multi, curl);
            ++started;
        }
        while (done < kRequests) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            // Each finished handle is taken off and re-added while requests remain, so at most
            // four are in flight. Starting reaches 2,000 after 1,996 completions, and the last
            // four then finish without being re-added.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* curl = message->easy_handle;
                curl_multi_remove_handle(multi, curl);
                ++done;
                if (started < kRequests) {
                    curl_multi_add_handle(multi, curl);
                    ++started;
                }
            }
            if (done < kRequests)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }
    for (CURL* curl : handles)
        curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_Curl_FourAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Clears the proxy variables, which libcurl reads from the environment, so every request goes
    // straight to the loopback server.
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv(name);
    // Must come before any easy or multi handle is created. The matching cleanup runs after all
    // benchmarks.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Each entry names a row, the engine's benchmark and its libcurl peer; the ratios between them
    // are printed after the run.
    int status = runWithPeerRatios(argc, argv,
        {
            { "sequential GETs", "BM_HttpRequest_SequentialGets", { { "libcurl", "BM_Curl_SequentialGets" } } },
            { "four at a time", "BM_HttpRequest_FourAtATime", { { "libcurl", "BM_Curl_FourAtATime" } } },
            { "200 MB download", "BM_HttpRequest_Download200MBToFile", { { "libcurl", "BM_Curl_Download200MBToFile" } } },
        });
    curl_global_cleanup();
    return status;
}
