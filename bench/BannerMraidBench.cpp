// An ad page's "mraid.js" through the web layer's loopback proxy, the way the engine asks for it, in
// the same run:
//  - intercepted: the request names a stashed banner page as its Referer, so the kit's MRAID
//    interceptor answers it from its memory (the script was fetched once over https from the fake
//    ad server before timing) and marks the ad on the main loop;
//  - passed through: the same script's URL on the fake ad server's plain port, which no interceptor
//    claims, so the proxy loads it from the server and passes it back.
// Each iteration is one proxy connection: request written, the whole answer read until the proxy
// closes. The intercepted answer should never be the slower one. The interceptor's call alone
// (claim and answer from memory) is timed too.
#include "bench/PeerRatio.h"
#include "tests/bannerads/BannerTestHome.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/TestCertificates.h"

#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/TlsContext.h"
#include "platform/net/TlsIdentity.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebInterceptionProxy.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

tk::test::FakeAdServer* server;
const char* kPage = "http://ads.test/creative/ad.html";

// One request through the proxy: the whole answer, "" when the proxy could not be reached.
std::string throughProxy(const std::string& url, const std::string& referer)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(pf::WebInterceptionProxy::shared().port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "";
    }
    std::string host = url.substr(7, url.find('/', 7) - 7);
    std::string request = "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n" + (referer.empty() ? "" : "Referer: " + referer + "\r\n") + "\r\n";
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

void fetchScript(benchmark::State& state, const std::string& url, const std::string& referer)
{
    std::string first = throughProxy(url, referer);
    if (first.rfind("HTTP/1.1 200", 0) != 0 || first.find("kind: \"banner\"") == std::string::npos) {
        state.SkipWithError("the proxy did not answer the script");
        return;
    }
    for (auto _ : state) {
        std::string answer = throughProxy(url, referer);
        benchmark::DoNotOptimize(answer);
        // The interceptor's mark of the ad waits on the main loop.
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }
}

void BM_MraidScript_InterceptedCached(benchmark::State& state) { fetchScript(state, "http://ads.test/creative/mraid.js", kPage); }
void BM_MraidScript_ThroughProxy(benchmark::State& state)
{
    fetchScript(state, server->url(tk::test::FakeAdServer::mraidScriptPath("banner")), "");
}
// The kit's own part of the intercepted answer: the claim and the answer from memory, as the proxy's
// thread asks them, without the proxy's connection.
void BM_MraidScript_InterceptorCallCached(benchmark::State& state)
{
    pf::WebInterceptedRequest request { *pf::URL::URLWithString("http://ads.test/creative/mraid.js"), "GET", pf::HttpHeaders() };
    request.headers.set("Referer", kPage);
    for (auto _ : state) {
        std::optional<pf::WebInterceptedResponse> answer = pf::WebRequestInterceptor::intercept(request);
        if (!answer || answer->error || answer->body.empty()) {
            state.SkipWithError("the interceptor did not answer from memory");
            break;
        }
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }
}
BENCHMARK(BM_MraidScript_InterceptedCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MraidScript_InterceptorCallCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MraidScript_ThroughProxy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TK_SOURCE_DIR"))
        ::setenv("TK_SOURCE_DIR", TK_BENCH_SOURCE_DIR, 1);
    BannerTestHome home;
    tk::test::TestCertificates certificates;
    tk::test::FakeAdServer ads;
    if (!ads.startWithTLS(certificates)) {
        fprintf(stderr, "the fake ad server (python3) did not start\n");
        return 1;
    }
    server = &ads;
    home.writeSettings({ { "bannerScriptHost", ads.secureHost() } });
    pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates.authority().certificate));
    pf::FakeWebEngine::install();
    // A banner ad's page, entered in the stash as the engine loads it.
    auto engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
    engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner), false);
    engine->webView()->loadHTMLString_baseURL("<script src=\"mraid.js\"></script>", pf::URL::URLWithString(kPage));
    BRXMRAIDInterceptor::allow();
    int status = runWithPeerRatios(argc, argv, { { "intercepted mraid.js (cached)", "BM_MraidScript_InterceptedCached", { { "passed through the proxy", "BM_MraidScript_ThroughProxy" } } } });
    BRXMRAIDInterceptor::disallow();
    engine.reset();
    pf::WebView::setEngine(nullptr);
    return status;
}
