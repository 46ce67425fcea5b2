// One small GET on a kept-alive loopback connection, three ways in the same run: a URL connection
// with a delegate on the main run loop, the synchronous URL connection form, and HttpRequest
// (whose requests run on its network thread and report on the main thread). Each iteration is one
// request; the server answers a five-byte body on one connection per client.

#include "net/http/HttpRequest.h"
#include "platform/net/URLConnection.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/TestServer.h"

#include <benchmark/benchmark.h>

using namespace tk::test;

namespace {

TestServer& server()
{
    static TestServer* instance = new TestServer([](TestPeer& peer) {
        while (peer.readRequest())
            if (!peer.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nCache-Control: no-store\r\n\r\nhello"))
                return;
    });
    return *instance;
}

pf::URL url() { return *pf::URL::URLWithString(server().url("/small")); }

struct Counter : pf::URLConnectionDelegate {
    size_t bytes = 0;
    bool done = false;
    bool failed = false;
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override { bytes += data.size(); }
    void connectionDidFinishLoading(pf::URLConnection&) override { done = true; }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error&) override { done = failed = true; }
};

void BM_URLConnection_SmallGet(benchmark::State& state)
{
    pf::URLRequest request(url(), pf::URLRequest::ReloadIgnoringLocalCacheData);
    int connectionsBefore = server().connectionCount();
    for (auto _ : state) {
        auto counter = std::make_shared<Counter>();
        pf::URLConnection::connectionWithRequest_delegate(request, counter);
        pf::test::runMainLoopUntil([&] { return counter->done; });
        if (counter->failed || counter->bytes != 5)
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations());
    // Connections opened during this run: 0 or 1 when every request went on one kept-alive connection.
    state.counters["connections"] = double(server().connectionCount() - connectionsBefore);
}
BENCHMARK(BM_URLConnection_SmallGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_URLConnection_SmallGetSynchronous(benchmark::State& state)
{
    pf::URLRequest request(url(), pf::URLRequest::ReloadIgnoringLocalCacheData);
    int connectionsBefore = server().connectionCount();
    for (auto _ : state) {
        auto data = pf::URLConnection::sendSynchronousRequest_returningResponse_error(request, nullptr, nullptr);
        if (!data || data->size() != 5)
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations());
    // Connections opened during this run: 0 or 1 when every request went on one kept-alive connection.
    state.counters["connections"] = double(server().connectionCount() - connectionsBefore);
}
BENCHMARK(BM_URLConnection_SmallGetSynchronous)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HttpRequest_SmallGet(benchmark::State& state)
{
    int connectionsBefore = server().connectionCount();
    for (auto _ : state) {
        auto request = HttpRequest::requestWithURL(url());
        bool done = false;
        request->setCompletionBlock([&] { done = true; });
        request->setFailedBlock([&] { done = true; });
        request->startAsynchronous();
        pf::test::runMainLoopUntil([&] { return done; });
        if (request->error() || !request->responseData() || request->responseData()->size() != 5)
            state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
    // Connections opened during this run: 0 or 1 when every request went on one kept-alive connection.
    state.counters["connections"] = double(server().connectionCount() - connectionsBefore);
}
BENCHMARK(BM_HttpRequest_SmallGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
