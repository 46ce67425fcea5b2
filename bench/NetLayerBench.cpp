// Speed of the network layer: the response parser on whole responses, and a read stream fetching
// from a server on 127.0.0.1 (fresh connections and reused ones).
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/HttpResponseParser.h"
#include "tests/support/TestServer.h"

#include <benchmark/benchmark.h>

using namespace pf;

namespace {

// Chunks are each chunkSize bytes, with a shorter last one when bodySize isn't a multiple:
// bodySize 10 and chunkSize 4 give chunks of 4, 4 and 2, then the zero-size terminator.
std::string chunkedResponse(size_t bodySize, size_t chunkSize)
{
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < bodySize; at += chunkSize) {
        size_t n = std::min(chunkSize, bodySize - at);
        // Chunk sizes go out in hexadecimal, as chunked encoding requires, so 4096 is written
        // "1000".
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + std::string(n, 'x') + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Fifty extra headers and a two-byte body make header handling most of the parse cost.
std::string headHeavyResponse()
{
    std::string out = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 50; ++i)
        out += "X-Header-" + std::to_string(i) + ": some value of a typical length here\r\n";
    return out + "Content-Length: 2\r\n\r\nok";
}

// A fresh parser each iteration keeps state from carrying over, and the body buffer is reserved
// once, before the timed loop.
void parse(benchmark::State& state, const std::string& response, size_t readSize)
{
    Data body;
    body.reserve(response.size());
    for (auto _ : state) {
        HttpResponseParser parser;
        body.clear();
        // The last slice is clipped: the 1 MB response is 44 header bytes plus 1048576 body bytes,
        // so 16384-byte slices give 64 full ones and a final 44-byte one.
        for (size_t at = 0; at < response.size(); at += readSize)
            parser.feed(reinterpret_cast<const std::uint8_t*>(response.data()) + at, std::min(readSize, response.size() - at), body);
        benchmark::DoNotOptimize(body.data());
        if (parser.state() != HttpResponseParser::State::Complete)
            state.SkipWithError("not complete");
    }
    // Throughput counts the whole response, headers included.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(response.size()));
}

void BM_ParseContentLength1MB(benchmark::State& state)
{
    parse(state, "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'x'), 16384);
}
void BM_ParseChunked1MBIn4KChunks(benchmark::State& state) { parse(state, chunkedResponse(1 << 20, 4096), 16384); }
void BM_ParseFiftyHeaders(benchmark::State& state) { parse(state, headHeavyResponse(), 1460); }

void fetch(benchmark::State& state, bool persistent)
{
    const size_t size = size_t(state.range(0));
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'y');
    // Each request on a connection gets the same reply until reading or sending fails, so a
    // persistent connection can serve many iterations.
    tk::test::TestServer server([&](tk::test::TestPeer& peer) {
        while (peer.readRequest())
            if (!peer.send(response))
                return;
    });
    RunLoop& loop = RunLoop::current();
    auto keepAlive = loop.addKeepAliveSource(kDefaultRunLoopMode);
    for (auto _ : state) {
        auto stream = HttpReadStream::streamForHTTPRequest(HttpMessage::request("GET", server.url("/")));
        stream->setAttemptPersistentConnection(persistent);
        stream->setStreamID(1);
        size_t received = 0;
        // The client callback captures received and done by reference, and the wait loop below
        // reads them.
        bool done = false;
        stream->setClient(HttpReadStream::HasBytesAvailable | HttpReadStream::EndEncountered | HttpReadStream::ErrorOccurred,
            [&](HttpReadStream& s, HttpReadStream::Event event) {
                if (event == HttpReadStream::HasBytesAvailable) {
                    std::uint8_t buffer[65536];
                    long n = s.read(buffer, sizeof buffer);
                    // Negative read results add nothing to the count.
                    received += n > 0 ? size_t(n) : 0;
                } else {
                    // End and error both end the wait; an error then shows up as a short body.
                    done = true;
                }
            });
        stream->scheduleInRunLoop(loop, kDefaultRunLoopMode);
        stream->open();
        // The loop runs in 1-second slices with no overall cap, so a stalled server blocks here.
        while (!done)
            loop.runInMode(kDefaultRunLoopMode, 1.0, true);
        if (received != size)
            state.SkipWithError("short body");
    }
    loop.removeKeepAliveSource(keepAlive);
    // Idle connections left over from reused fetches are closed before the server goes out of
    // scope.
    HttpConnection::closeAllIdleConnections();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_FetchNewConnection(benchmark::State& state) { fetch(state, false); }
void BM_FetchReusedConnection(benchmark::State& state) { fetch(state, true); }

} // namespace

BENCHMARK(BM_ParseContentLength1MB);
BENCHMARK(BM_ParseChunked1MBIn4KChunks);
BENCHMARK(BM_ParseFiftyHeaders);
// Bodies of 1024 bytes and 4 << 20 bytes (4 MiB); wall-clock time also covers the waits on the
// server.
BENCHMARK(BM_FetchNewConnection)->Arg(1024)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_FetchReusedConnection)->Arg(1024)->Arg(4 << 20)->UseRealTime();

BENCHMARK_MAIN();
