#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"
#include "tests/support/WebPageServer.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/LMLWebViewStorage.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using tk::test::WebPageServer;

namespace {

// A page's script: call(url) makes a bridge call through a hidden frame of the document;
// done(v) shows the reply in the title.
const char* kScript = "<script>function call(u){var f=document.createElement('iframe');f.style.display='none';f.src=u;"
                      "document.body.appendChild(f);}function done(v){document.title='got '+v;}</script>";

std::string page(const std::string& body, const std::string& onload)
{
    return std::string("<html><head><title>start</title>") + kScript + "</head><body onload=\"" + onload + "\">" + body + "</body></html>";
}

// The in-app browser on WebKitGTK: kit pages on one local server, foreign ones on another. A
// refused call is seen in the log (one line each), so the test waits for exactly those lines and
// then finds that nothing ran.
class LMLWebViewWebKit : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        pf::test::WebKitTest::SetUp();
        dir = std::filesystem::path(::testing::TempDir()) / ("lml-webkit-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        pf::setAppHomeDirectoryOverride((dir / "home").string());
        pf::setDeviceHomeDirectoryOverride((dir / "device").string());
        LMLWebViewStorage::resetSharedInstance();
        pf::setLogCapture([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    void TearDown() override
    {
        view.reset();
        pf::setLogCapture({});
        LMLWebViewOrigins::removeAddedKitOrigins();
        LMLWebViewStorage::resetSharedInstance();
        LMLDeviceInfo::resetSharedInstance();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(dir);
        pf::test::WebKitTest::TearDown();
    }

    size_t refusals()
    {
        std::lock_guard lock(mutex);
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("bridge call refused") != std::string::npos; }));
    }

    // Loads the page in the browser (made once). The page shown before loses its title first: until
    // the new page's document comes, what the old one says is not taken for the new one's.
    void openIn(const std::string& url)
    {
        if (!view) {
            view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
            container = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 480 });
            view->showInView_animated(container, false);
        } else if (view->request()) {
            pf::test::pageAnswer(*view->webView(), "document.title = ''");
        }
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
    }

    // A server of the kit's pages, its origin the only kit origin, and a foreign one, over http or
    // https.
    static std::pair<std::unique_ptr<WebPageServer>, std::unique_ptr<WebPageServer>> kitAndForeignServers(bool https,
                                                                                                       tk::test::TestCertificates& certificates)
    {
        auto make = [&] { return https ? std::make_unique<WebPageServer>(certificates) : std::make_unique<WebPageServer>(); };
        auto servers = std::make_pair(make(), make());
        if (https)
            for (const WebPageServer* server : { servers.first.get(), servers.second.get() })
                pf::WebKitEngine::acceptServerCertificate(server->certificatePEM(), "127.0.0.1");
        LMLWebViewOrigins::removeAddedKitOrigins();
        LMLWebView::addKitOrigin(servers.first->origin());
        return servers;
    }

    std::string title() { return pf::test::pageAnswer(*view->webView(), "document.title"); }
    bool titleBecomes(const std::string& wanted)
    {
        return pf::test::runMainLoopUntil([&] { return title() == wanted; }, 20);
    }

    std::filesystem::path dir;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::shared_ptr<LMLWebView> view;
    std::shared_ptr<pf::View> container;
};

TEST_F(LMLWebViewWebKit, AKitPageReachesTheBridgeByLocationAndByFrame)
{
    WebPageServer kit;
    LMLWebView::addKitOrigin(kit.origin());
    kit.put("/location.html", "text/html", page("", "location.href='lumo://info/protocol?callback=done'"));
    kit.put("/frame.html", "text/html", page("", "call('lumo://info/protocol?callback=done')"));
    kit.put("/link.html", "text/html",
            page("<a href=\"lumo://info/protocol?callback=done\" style=\"display:block;width:300px;height:300px\">go</a>", ""));
    for (const char* path : { "/location.html", "/frame.html", "/link.html" }) {
        SCOPED_TRACE(path);
        openIn(kit.url(path));
        if (std::string(path) == "/link.html") {
            ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return view->request() && !view->isLoading(); }, 20));
            view->webView()->tapPageAtPoint({ 100, 100 });
        }
        EXPECT_TRUE(titleBecomes("got 1.3")) << title();
    }
    EXPECT_EQ(refusals(), 0u);
}

TEST_F(LMLWebViewWebKit, ForeignPagesForeignFramesAndAFramedKitPageReachNothing)
{
    tk::test::TestCertificates certificates;
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        auto servers = kitAndForeignServers(https, certificates);
        WebPageServer& kit = *servers.first;
        WebPageServer& foreign = *servers.second;
        // Each calling document makes three calls: a store, a close and a reply.
        const std::string calls = "call('lumo://storage/set?key=k&amp;value=v');call('lumo://browser/close');"
                                  "call('lumo://info/protocol?callback=done')";
        const std::string selfCalls = "location.href='lumo://info/protocol?callback=done'";
        foreign.put("/page.html", "text/html", page("", calls));
        foreign.put("/frame.html", "text/html", page("", calls));
        foreign.put("/self.html", "text/html", page("", selfCalls));
        foreign.put("/outer.html", "text/html", page("<iframe src=\"" + foreign.url("/frame.html") + "\"></iframe>", ""));
        kit.put("/calls.html", "text/html", page("", calls));
        kit.put("/with-foreign-frame.html", "text/html", page("<iframe src=\"" + foreign.url("/frame.html") + "\"></iframe>", ""));
        kit.put("/with-self-navigating-frame.html", "text/html", page("<iframe src=\"" + foreign.url("/self.html") + "\"></iframe>", ""));
        kit.put("/with-nested-frame.html", "text/html", page("<iframe src=\"" + foreign.url("/outer.html") + "\"></iframe>", ""));
        foreign.put("/framing-kit.html", "text/html", page("<iframe src=\"" + kit.url("/calls.html") + "\"></iframe>", ""));
        // A foreign frame whose link, once tapped, takes the top frame to the bridge.
        foreign.put("/top-link.html", "text/html",
                     page("<a href=\"lumo://info/protocol?callback=done\" target=\"_top\" style=\"display:block;width:300px;height:300px\">go</a>", ""));
        kit.put("/with-top-navigating-frame.html", "text/html",
                 "<html><head><title>start</title>" + std::string(kScript) + "</head><body style=\"margin:0\"><iframe src=\""
                     + foreign.url("/top-link.html") + "\" style=\"border:0;width:320px;height:320px\"></iframe></body></html>");
        const std::pair<std::string, size_t> cases[] = {
            { foreign.url("/page.html"), 3 },
            { kit.url("/with-foreign-frame.html"), 3 },
            { kit.url("/with-self-navigating-frame.html"), 1 },
            { kit.url("/with-nested-frame.html"), 3 },
            { foreign.url("/framing-kit.html"), 3 },
            { kit.url("/with-top-navigating-frame.html"), 1 },
        };
        for (const auto& [url, expected] : cases) {
            SCOPED_TRACE(url);
            const size_t count = expected;
            size_t before = refusals();
            openIn(url);
            if (url.find("top-navigating") != std::string::npos) {
                ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return view->request() && !view->isLoading(); }, 20));
                pf::test::runMainLoopUntil([] { return false; }, 0.5); // the frame's own page
                view->webView()->tapPageAtPoint({ 100, 100 });
            }
            EXPECT_TRUE(pf::test::runMainLoopUntil([&] { return refusals() >= before + count; }, 20)) << refusals() - before;
            EXPECT_EQ(refusals(), before + count);
            EXPECT_EQ(title(), "start") << "no reply ran";
            EXPECT_TRUE(view->isShowing()) << "the dialog stays up";
            EXPECT_FALSE(std::filesystem::exists(LMLWebViewStorage::filePath())) << "storage untouched";
        }
        // The kit's own page, for contrast, reaches everything: it stores, and closes the dialog,
        // which ends the page (its reply then runs nowhere).
        const size_t refused = refusals();
        openIn(kit.url("/calls.html"));
        EXPECT_TRUE(pf::test::runMainLoopUntil([&] { return !view->isShowing(); }, 20));
        EXPECT_FALSE(view->webView()->hasPage());
        EXPECT_EQ(refusals(), refused);
        EXPECT_TRUE(std::filesystem::exists(LMLWebViewStorage::filePath()));
        std::filesystem::remove(LMLWebViewStorage::filePath());
        LMLWebViewStorage::resetSharedInstance();
        view.reset();
    }
}

// A form is a call as a link is: a kit page's form, posted or sent with GET, submitted by the page
// or tapped, runs its command once, over http and https; a foreign page's form and a foreign
// frame's form in a kit page are refused.
TEST_F(LMLWebViewWebKit, AKitPagesFormsCallAndForeignFormsAreRefused)
{
    tk::test::TestCertificates certificates;
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        auto servers = kitAndForeignServers(https, certificates);
        WebPageServer& kit = *servers.first;
        WebPageServer& foreign = *servers.second;
        // The reply counts its runs in the title.
        const std::string counter = "<script>var runs=0;function counted(v){runs++;document.title='got '+v+' '+runs;}</script>";
        const std::string posted = counter + "<form method=\"post\" action=\"lumo://info/protocol?callback=counted\">"
                                             "<input type=\"submit\" value=\"go\" style=\"display:block;width:300px;height:300px\"></form>";
        const std::string sent = counter + "<form method=\"get\" action=\"lumo://info/protocol\"><input type=\"hidden\" name=\"callback\" value=\"counted\"></form>";
        const std::string submit = "document.forms[0].submit()";
        kit.put("/post.html", "text/html", page(posted, submit));
        kit.put("/get.html", "text/html", page(sent, submit));
        kit.put("/tap.html", "text/html", page(posted, ""));
        for (const char* path : { "/post.html", "/get.html", "/tap.html" }) {
            SCOPED_TRACE(path);
            openIn(kit.url(path));
            if (std::string(path) == "/tap.html") {
                ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return view->request() && !view->isLoading(); }, 20));
                view->webView()->tapPageAtPoint({ 100, 100 });
            }
            ASSERT_TRUE(titleBecomes("got 1.3 1")) << title();
            // A later call of the page's own comes after any second run of the form's.
            pf::test::pageAnswer(*view->webView(), "call('lumo://info/protocol?callback=counted')");
            EXPECT_TRUE(titleBecomes("got 1.3 2")) << title();
        }
        foreign.put("/post.html", "text/html", page(posted, submit));
        kit.put("/with-foreign-form.html", "text/html", page("<iframe src=\"" + foreign.url("/post.html") + "\"></iframe>", ""));
        for (const std::string& url : { foreign.url("/post.html"), kit.url("/with-foreign-form.html") }) {
            SCOPED_TRACE(url);
            size_t before = refusals();
            openIn(url);
            EXPECT_TRUE(pf::test::runMainLoopUntil([&] { return refusals() >= before + 1; }, 20));
            EXPECT_EQ(refusals(), before + 1);
            EXPECT_EQ(title(), "start") << "no reply ran";
        }
        view.reset();
    }
}

// Frames a foreign document plants (navigating to a command, removed at once), in a foreign page
// before the kit page or in a foreign frame of the kit page, run nothing when the kit page later
// asks for the same URL by an image or a fetch; the kit page's own navigation to it runs it once.
TEST_F(LMLWebViewWebKit, PlantedFramesRunNothingLater)
{
    tk::test::TestCertificates certificates;
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        auto servers = kitAndForeignServers(https, certificates);
        WebPageServer& kit = *servers.first;
        WebPageServer& foreign = *servers.second;
        const std::string stale = "lumo://info/protocol?callback=stale";
        const std::string plant = "for(var n=0;n<8;n++){var f=document.createElement('iframe');f.src='" + stale
            + "';document.body.appendChild(f);f.remove();}";
        // The kit page asks for the planted URL by an image and a fetch, then makes a call of its
        // own, whose reply shows that the requests before it were seen.
        const std::string asks = "var i=new Image();i.src='" + stale + "';document.body.appendChild(i);fetch('" + stale
            + "').catch(function(){});call('lumo://info/protocol?callback=done')";
        const std::string counter = "<script>var staleRuns=0;function stale(){staleRuns++;}</script>";
        kit.put("/asks.html", "text/html", page(counter, asks));
        kit.put("/framed.html", "text/html", page(counter + "<iframe src=\"" + foreign.url("/plant.html") + "\"></iframe>", asks));
        foreign.put("/plant.html", "text/html", page("", plant));
        foreign.put("/before.html", "text/html", page("", plant + ";location.href='" + kit.url("/asks.html") + "'"));
        for (const std::string& start : { foreign.url("/before.html"), kit.url("/framed.html") }) {
            SCOPED_TRACE(start);
            openIn(start);
            ASSERT_TRUE(titleBecomes("got 1.3")) << title();
            EXPECT_EQ(pf::test::pageAnswer(*view->webView(), "String(staleRuns)"), "0");
            pf::test::pageAnswer(*view->webView(), "location.href='" + stale + "'");
            ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return pf::test::pageAnswer(*view->webView(), "String(staleRuns)") != "0"; }, 20));
            // A later call of the page's own, with its reply, comes after any second run would.
            pf::test::pageAnswer(*view->webView(), "document.title='';call('lumo://info/protocol?callback=done')");
            ASSERT_TRUE(titleBecomes("got 1.3"));
            EXPECT_EQ(pf::test::pageAnswer(*view->webView(), "String(staleRuns)"), "1");
            view.reset(); // the next case starts in a new view
        }
    }
}

TEST_F(LMLWebViewWebKit, ARequestLeavesThePageResponsiveAndAnswers)
{
    // Answers "late" once the test opens its gate (or the server ends).
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false, asked = false;
    tk::test::TestServer data([&](tk::test::TestPeer& peer) {
        if (!peer.readRequest())
            return;
        std::unique_lock lock(gateMutex);
        asked = true;
        gate.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
        lock.unlock();
        peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nlate");
    });
    auto openGate = [&] {
        {
            std::lock_guard lock(gateMutex);
            open = true;
        }
        gate.notify_all();
    };
    std::shared_ptr<void> opened(nullptr, [&](void*) { openGate(); }); // the server's threads end before it goes
    WebPageServer kit;
    LMLWebView::addKitOrigin(kit.origin());
    kit.put("/request.html", "text/html", page("", "call('lumo://util/request?callback=done&amp;uri=" + data.url("/slow.txt") + "')"));
    openIn(kit.url("/request.html"));
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] {
        std::lock_guard lock(gateMutex);
        return asked;
    }, 20));
    // While the request is held, the page still runs scripts.
    EXPECT_EQ(pf::test::pageAnswer(*view->webView(), "6*7"), "42");
    EXPECT_EQ(title(), "start");
    openGate();
    EXPECT_TRUE(titleBecomes("got late"));
}

TEST_F(LMLWebViewWebKit, AnInsertedScriptRunsOnTheKitPortOnly)
{
    WebPageServer kit;
    WebPageServer other; // the same host on another port
    LMLWebView::addKitOrigin(kit.origin());
    kit.put("/insert.html", "text/html",
            page("", "call('lumo://util/insertscript?host=127.0.0.1&amp;script=document.title%3D%27inserted%27')"));
    kit.put("/next.html", "text/html", page("", ""));
    other.put("/next.html", "text/html", page("", ""));
    openIn(kit.url("/insert.html"));
    auto util = std::dynamic_pointer_cast<LMLWebViewInteractorUtil>(view->interactors()["util"]);
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return util->scriptOfOrigin(LMLWebViewOrigins::originOfText(kit.origin())).has_value(); }, 20));
    openIn(other.url("/next.html"));
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return view->request() && !view->isLoading() && title() == "start"; }, 20));
    pf::test::runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(title(), "start") << "not on another port";
    openIn(kit.url("/next.html"));
    EXPECT_TRUE(titleBecomes("inserted"));
}

// Pictures for the documentation: a kit page on the real engine with the toolbar and a prompt, on
// a phone and on a pad. LML_WEBVIEW_SNAPSHOT_DIR names the folder they are written to
// (tools/make-lml-webview-snapshots.sh).
TEST_F(LMLWebViewWebKit, AKitPageIsDrawnWithItsToolbarAndPrompt)
{
    WebPageServer kit;
    LMLWebView::addKitOrigin(kit.origin());
    kit.put("/wall.html", "text/html; charset=utf-8",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>推荐应用</title>"
            "<style>body{margin:0;font-family:sans-serif;background:#f4f1ea}h1{margin:0;padding:14px;background:#c0392b;color:#fff;font-size:22px}"
            "li{list-style:none;margin:10px;padding:12px;background:#fff;border-radius:8px;font-size:18px}b{color:#c0392b}</style>"
            "<script>function call(u){var f=document.createElement('iframe');f.style.display='none';f.src=u;document.body.appendChild(f);}</script>"
            "</head><body onload=\"call('lumo://browser/prompt?content=%E5%AE%89%E8%A3%85%E5%90%8E%E5%8F%AF%E5%BE%97%E9%87%91%E5%B8%81&amp;duration=30')\">"
            "<h1>精品推荐</h1><ul><li>汉字大师 <b>+50 金币</b></li><li>成语接龙 <b>+30 金币</b></li><li>诗词填空 <b>+20 金币</b></li></ul></body></html>");
    struct Shot {
        const char* file;
        pf::UserInterfaceIdiom idiom;
        pf::Rect frame;
    };
    const Shot shots[] = {
        { "lml-webview.png", pf::UserInterfaceIdiom::Phone, { 0, 0, 320, 480 } },
        { "lml-webview-pad.png", pf::UserInterfaceIdiom::Pad, { 0, 0, 768, 1024 } },
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        pf::Device::currentDevice().setUserInterfaceIdiom(shot.idiom);
        auto browser = LMLWebView::initWithFrame(shot.frame);
        browser->loadRequest(pf::URLRequest(*pf::URL::URLWithString(kit.url("/wall.html"))));
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return browser->promptView() && browser->promptView()->superview() && !browser->isLoading(); }, 20));
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return browser->webView()->pageImage() != nullptr; }, 20));
        pf::test::runMainLoopUntil([] { return false; }, 1);
        browser->layoutSubviews();
        auto image = pf::Renderer::renderView(*browser, 1, pf::Color::white());
        pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), int(shot.frame.width()));
        // The prompt's text, white on its dark glass, and the page's red heading are drawn.
        pf::Rect prompt = browser->promptView()->frame();
        pf::Color glass = image->pixelAt(int(prompt.x() + 3), int(prompt.midY()));
        EXPECT_LT(glass.r, 0.5);
        pf::Rect page = browser->webView()->frame();
        pf::Color heading = image->pixelAt(int(page.x() + 4), int(page.y() + 4));
        EXPECT_GT(heading.r, 0.6);
        EXPECT_LT(heading.g, 0.4);
        if (const char* folder = std::getenv("LML_WEBVIEW_SNAPSHOT_DIR")) {
            EXPECT_TRUE(image->writePNG(std::string(folder) + "/" + shot.file));
        }
    }
}

} // namespace
