// The engine's processes on the real engine, beside the program's: a page that floods the network
// process (an endless response read by its script, kept or dropped; a WebSocket that never stops
// sending) has it ended near its memory bound with the web process,
// every view failing as at any end of that process, and the next pages load; and every thread of
// the engine's processes runs below the program's.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestServer.h"

#include "platform/foundation/Digest.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The bytes of the flood, 60,000 at a time, sent until the client has gone.
void flood(tk::test::TestPeer& peer, const std::string& head, const std::string& chunk)
{
    if (!peer.send(head))
        return;
    while (peer.send(chunk)) { }
}

// The server keeps its own reference to the context; this one ends with the expression.
struct OwnedContext {
    SSL_CTX* context;
    ~OwnedContext() { SSL_CTX_free(context); }
};

// A server on 127.0.0.1: its pages, an endless response (/endless), and over TLS on a port of its own (the engine's proxy passes a page's WebSockets only through a
// tunnel) a WebSocket that sends binary messages for ever (/socket).
class FloodServer {
public:
    FloodServer()
        : pair_(certificates_.serverCertificate({ "localhost" }, { "127.0.0.1" }))
        , server_([this](tk::test::TestPeer& peer) { serve(peer); })
        , secure_([this](tk::test::TestPeer& peer) { serve(peer); }, OwnedContext { certificates_.serverContext(pair_) }.context)
    {
        WebKitEngine::acceptServerCertificate(pair_.certificate, "127.0.0.1");
    }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    void serve(tk::test::TestPeer& peer)
    {
        auto request = peer.readRequest();
        if (!request)
            return;
        const std::string& path = request->target;
        const std::string bytes(60000, 'x');
        if (path == "/endless") {
            flood(peer, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n", bytes);
        } else if (path == "/socket") {
            std::string key = request->headers.value("Sec-WebSocket-Key").value_or("");
            Data digest = sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
            gchar* accept = g_base64_encode(digest.data(), digest.size());
            std::string head = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n")
                + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
            g_free(accept);
            // A binary message, unmasked, its length in the two bytes after 126.
            std::string frame = std::string("\x82\x7e", 2) + char(bytes.size() >> 8) + char(bytes.size() & 0xff) + bytes;
            flood(peer, head, frame);
        } else {
            std::string body = pages(path);
            peer.send("HTTP/1.1 " + std::string(body.empty() ? "404 Not Found" : "200 OK")
                      + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
                      + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    }

    std::string pages(const std::string& path) const
    {
        // Reads the endless response chunk by chunk, keeping each or dropping it.
        auto reader = [](bool keep) {
            return std::string("<script>var kept = [];fetch('/endless').then(function (response) { var reader = response.body.getReader();"
                               "document.title = 'reading';"
                               "function next() { reader.read().then(function (chunk) { if (chunk.done) return; ")
                + (keep ? "kept.push(chunk.value); " : "") + "next(); }); } next(); });</script>";
        };
        if (path == "/plain")
            return page("plain", "plain");
        if (path == "/read-dropped")
            return page("start", reader(false));
        if (path == "/read-kept")
            return page("start", reader(true));
        if (path == "/socket-flood")
            return page("start", "<script>var count = 0, socket = new WebSocket('wss://127.0.0.1:" + std::to_string(secure_.port())
                                     + "/socket'); socket.binaryType = 'arraybuffer';"
                                       "socket.onopen = function () { document.title = 'reading'; }; socket.onclose = function (e) { document.title = 'closed ' + e.code; };"
                                       "socket.onmessage = function () { ++count; };</script>");
        if (path == "/workers") // two workers at once, two more a second after the load
            return page("start", "<script>var up = 0, source = URL.createObjectURL(new Blob(['postMessage(1); for (;;) {}'], { type: 'text/javascript' }));"
                                 "function start() { new Worker(source).onmessage = function () { if (++up == 4) document.title = 'busy'; }; }"
                                 "start(); start(); setTimeout(function () { start(); start(); }, 1000);</script>");
        return std::string();
    }

    tk::test::TestCertificates certificates_;
    tk::test::PemPair pair_;
    tk::test::TestServer server_;
    tk::test::TestServer secure_;
};

// Answers the pages' requests of /intercepted itself: they pass the engine's proxy.
class Interceptor : public WebRequestInterceptor {
public:
    bool canInterceptRequest(const WebInterceptedRequest& request) override { return request.url.path() == "/intercepted"; }
    WebInterceptedResponse interceptRequest(const WebInterceptedRequest&) override
    {
        std::string body = page("intercepted", "intercepted");
        return WebInterceptedResponse { "text/html", Data(body.begin(), body.end()), std::nullopt };
    }
};

class WebKitEngineProcessesTest : public pf::test::WebKitTest {
protected:
    using Viewer = pf::test::WebKitViewer;

    static bool runUntil(const std::function<bool()>& condition, double cap = 60) { return pf::test::runMainLoopUntil(condition, cap); }

    // Loads the path into the viewer and runs until the page's title is the given one.
    bool loadUntilTitle(Viewer& viewer, const std::string& path, const std::string& title)
    {
        viewer.delegate->errors.clear();
        viewer.view->loadRequest(URLRequest(*URL::URLWithString(server.url(path))));
        return runUntil([&] { return viewer.view->title() == title || !viewer.delegate->errors.empty(); }) && viewer.view->title() == title;
    }

    FloodServer server;
};

} // namespace

// Each flood, with another view's page beside it: the network process is ended soon after it
// passes its bound (lowered here to 128 MB, so that it comes before the web process's own limit
// when the page keeps what it reads), never far past it, with the web process; both views fail as
// at any end of the web process, the log says why, and both load their next page, through the
// engine's proxy still (its interceptors answer), and the next flood's secure WebSocket (whose
// server's certificate the program accepted) connects to the network process started anew.
TEST_F(WebKitEngineProcessesTest, APageThatFloodsTheNetworkProcessHasItEndedNearItsBoundAndTheNextPagesLoad)
{
    const double bound = 128;
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        { "an endless response read and dropped", "/read-dropped" },
        { "an endless response read and kept", "/read-kept" },
        { "a WebSocket that never stops sending", "/socket-flood" },
    };
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
    auto interceptor = std::make_shared<Interceptor>();
    WebRequestInterceptor::registerInterceptor(interceptor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::test::WatchBounds bounds({ .networkMemory = bound });
        Viewer flooding, other;
        ASSERT_TRUE(loadUntilTitle(other, "/plain", "plain"));
        LogCapture capture;
        const unsigned endings = watch.networkEndings();
        ASSERT_TRUE(loadUntilTitle(flooding, c.path, "reading")) << flooding.view->title();
        double peak = 0; // the network process's own memory (what no file backs)
        pid_t process = 0;
        ASSERT_TRUE(runUntil([&] {
            if (!process)
                process = pf::test::networkProcess();
            if (auto use = process ? pf::test::processUse(process) : std::nullopt)
                peak = std::max(peak, use->anonymousMegabytes);
            return (watch.networkEndings() > endings && flooding.ended() && other.ended()) || peak > bound + 256;
        }, 120)) << "the flood went on";
        EXPECT_LT(peak, bound + 128) << "the network process grew far past its bound";
        EXPECT_EQ(watch.networkEndings(), endings + 1);
        auto messages = capture.messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& line) { return line.rfind("web view: the network process holds ", 0) == 0; }),
                  1);

        EXPECT_TRUE(loadUntilTitle(flooding, "/intercepted", "intercepted"));
        EXPECT_TRUE(loadUntilTitle(other, "/plain", "plain"));
    }
    WebRequestInterceptor::unregisterInterceptor(interceptor);
}

// A page's four busy workers, two started a second after its load: every thread of the web and the
// network process soon has kEngineNiceness more than the program's thread (the kernel's niceness
// is a thread's own), the workers' included.
TEST_F(WebKitEngineProcessesTest, EveryThreadOfTheEnginesProcessesRunsBelowTheProgram)
{
    const int program = ::getpriority(PRIO_PROCESS, 0);
    const int wanted = std::min(19, program + WebKitProcessWatch::kEngineNiceness);
    Viewer viewer;
    ASSERT_TRUE(loadUntilTitle(viewer, "/workers", "busy"));
    std::string above; // a thread found above the wanted niceness, for the failure's message
    auto below = [&] {
        pid_t processes[] = { pf::test::theWebProcess(), pf::test::networkProcess() };
        for (pid_t process : processes) {
            if (!process)
                return false;
            std::error_code failed;
            for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", failed)) {
                errno = 0;
                int niceness = ::getpriority(PRIO_PROCESS, id_t(std::stoi(task.path().filename().string())));
                if (errno == 0 && niceness < wanted) {
                    above = "thread " + task.path().filename().string() + " of " + std::to_string(process) + ": " + std::to_string(niceness);
                    return false;
                }
            }
            if (failed)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(runUntil(below, 30)) << above;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), program) << "the program's own thread kept its niceness";
}
