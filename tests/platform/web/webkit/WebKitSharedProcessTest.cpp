// Web views on the real engine share one web process: each still loads, runs scripts, calls
// native code and fails on its own, and a process that dies is reported to every view, each of
// which loads again. The engine's warm-up starts that process before the first view.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "platform/net/URLConnection.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <memory>
#include <set>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

// One view with its delegate.
struct Viewer {
    Viewer()
    {
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setDelegate(delegate);
    }
    size_t finished() const { return size_t(std::count(delegate->log.begin(), delegate->log.end(), "finish")); }
    // The should-start requests to this scheme the delegate was asked about.
    std::vector<std::string> asked(const std::string& scheme) const
    {
        std::vector<std::string> urls;
        for (const auto& request : delegate->requests)
            if (request.url().scheme() == scheme)
                urls.push_back(request.url().absoluteString());
        return urls;
    }
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<WebView> view;
};

class WebKitSharedProcessTest : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        server.put("/a", "text/html", "<html><head><title>A</title></head><body>a</body></html>");
        server.put("/b", "text/html", "<html><head><title>B</title></head><body>b</body></html>");
    }

    static bool runUntil(const std::function<bool()>& condition) { return pf::test::runMainLoopUntil(condition, 30); }

    // Starts the loads of all viewers at once and runs until each has finished or failed.
    bool loadAll(const std::vector<std::pair<Viewer*, std::string>>& loads)
    {
        std::vector<size_t> before;
        for (const auto& [viewer, path] : loads) {
            before.push_back(viewer->finished());
            viewer->delegate->errors.clear();
            viewer->view->loadRequest(URLRequest(*URL::URLWithString(server.url(path))));
        }
        auto done = [&] {
            for (size_t i = 0; i < loads.size(); ++i)
                if (loads[i].first->finished() == before[i] && loads[i].first->delegate->errors.empty())
                    return false;
            return true;
        };
        if (!runUntil(done))
            return false;
        return std::all_of(loads.begin(), loads.end(), [](const auto& load) { return load.first->delegate->errors.empty(); });
    }

    static std::set<pid_t> processSet()
    {
        auto list = pf::test::webProcesses();
        return std::set<pid_t>(list.begin(), list.end());
    }

    tk::test::WebPageServer server;
};

} // namespace

TEST_F(WebKitSharedProcessTest, TwoViewsInOneProcessLoadScriptCallAndFailOnTheirOwn)
{
    Viewer first, second;
    first.view->setBridgeSchemes({ "lumo" });
    first.view->setTrustedOrigins({ WebOrigin::ofURL(*URL::URLWithString(server.origin())) });
    ASSERT_TRUE(loadAll({ { &first, "/a" } }));
    auto running = processSet();
    ASSERT_FALSE(running.empty());

    ASSERT_TRUE(loadAll({ { &second, "/b" } }));
    for (pid_t pid : processSet())
        EXPECT_TRUE(running.count(pid)) << "the second view started a web process of its own (" << pid << ")";
    EXPECT_EQ(first.view->title(), "A");
    EXPECT_EQ(second.view->title(), "B");

    // Each page has its own script globals.
    first.view->stringByEvaluatingJavaScriptFromString("window.mark = 'first'");
    EXPECT_EQ(first.view->stringByEvaluatingJavaScriptFromString("String(window.mark)"), "first");
    EXPECT_EQ(second.view->stringByEvaluatingJavaScriptFromString("String(window.mark)"), "undefined");

    // A call to native code reaches the view whose page made it, with its bridge facts; the other
    // view (no bridge schemes) is asked about its own navigation to the scheme as a plain one.
    first.view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://first';");
    second.view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://second';");
    ASSERT_TRUE(runUntil([&] { return !first.asked("lumo").empty() && !second.asked("lumo").empty(); }));
    EXPECT_EQ(first.asked("lumo"), std::vector<std::string> { "lumo://first" });
    EXPECT_EQ(second.asked("lumo"), std::vector<std::string> { "lumo://second" });
    ASSERT_FALSE(first.delegate->infos.empty());
    EXPECT_TRUE(first.delegate->infos.back().origin.isKnown()) << "the trusted page names itself on its call";
    EXPECT_EQ(first.delegate->infos.back().mainFrameOrigin.toString(), server.origin());

    // One view's failed load leaves the other's page alone. (The engine settles the calls above
    // first: a load started while a navigation is still being decided can be cancelled with it.)
    // The second view's navigation to the scheme fails (it has no bridge schemes): that failure
    // is awaited and set aside, so that only the closed port's counts below.
    ASSERT_TRUE(runUntil([&] { return !first.view->isLoading() && !second.view->isLoading() && !second.delegate->errors.empty(); }));
    EXPECT_EQ(second.delegate->errors[0].code, URLErrorCode::UnsupportedURL);
    second.delegate->errors.clear();
    int port = pf::test::closedLoopbackPort();
    ASSERT_NE(port, 0);
    std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/closed";
    second.view->loadRequest(URLRequest(*URL::URLWithString(closed)));
    ASSERT_TRUE(runUntil([&] { return !second.delegate->errors.empty(); })) << [&] {
        std::string events;
        for (const auto& line : second.delegate->log)
            events += line + "; ";
        return "the second view's events: " + events;
    }();
    EXPECT_EQ(second.delegate->errors[0].domain, kURLErrorDomain);
    EXPECT_EQ(second.delegate->errors[0].code, URLErrorCode::CannotConnectToHost);
    EXPECT_EQ(second.delegate->errors[0].userInfo[kURLErrorFailingURLStringKey].stringValue(), closed);
    EXPECT_TRUE(first.delegate->errors.empty());
    EXPECT_EQ(first.view->stringByEvaluatingJavaScriptFromString("document.title"), "A");
    ASSERT_TRUE(loadAll({ { &first, "/b" }, { &second, "/a" } }));
    EXPECT_EQ(first.view->title(), "B");
    EXPECT_EQ(second.view->title(), "A");

    // A page of another site (localhost beside 127.0.0.1) stays in the shared process too.
    std::string otherSite = server.url("/a");
    otherSite.replace(otherSite.find("127.0.0.1"), 9, "localhost");
    size_t finished = first.finished();
    first.view->loadRequest(URLRequest(*URL::URLWithString(otherSite)));
    ASSERT_TRUE(runUntil([&] { return first.finished() > finished || !first.delegate->errors.empty(); }));
    EXPECT_TRUE(first.delegate->errors.empty());
    for (pid_t pid : processSet())
        EXPECT_TRUE(running.count(pid)) << "a page of another site started a web process (" << pid << ")";
}

TEST_F(WebKitSharedProcessTest, AKilledSharedProcessFailsEveryViewAndEachLoadsAgainInOneNewProcess)
{
    Viewer first, second;
    ASSERT_TRUE(loadAll({ { &first, "/a" }, { &second, "/b" } }));
    auto killed = processSet();
    ASSERT_FALSE(killed.empty());
    for (pid_t pid : killed)
        kill(pid, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !first.delegate->errors.empty() && !second.delegate->errors.empty(); }));
    for (Viewer* viewer : { &first, &second }) {
        EXPECT_EQ(viewer->delegate->errors[0].domain, kWebViewErrorDomain);
        EXPECT_EQ(viewer->delegate->errors[0].code, WebViewErrorCode::WebProcessTerminated);
    }

    ASSERT_TRUE(loadAll({ { &first, "/b" }, { &second, "/a" } }));
    EXPECT_EQ(first.view->title(), "B");
    EXPECT_EQ(second.view->title(), "A");
    EXPECT_EQ(first.view->stringByEvaluatingJavaScriptFromString("document.body.textContent"), "b");
    std::set<pid_t> started;
    for (pid_t pid : processSet())
        if (!killed.count(pid))
            started.insert(pid);
    EXPECT_EQ(started.size(), 1u) << "both views went on in one new web process";

    // A view made after the recovery joins it.
    Viewer third;
    ASSERT_TRUE(loadAll({ { &third, "/a" } }));
    for (pid_t pid : processSet())
        EXPECT_TRUE(killed.count(pid) || started.count(pid)) << "a third view started a web process of its own";
}

// Answers every request to one host with a page titled after its path ("/a": "A").
class SitePages : public WebRequestInterceptor {
public:
    explicit SitePages(std::string host) : host_(std::move(host)) { }
    bool canInterceptRequest(const WebInterceptedRequest& request) override { return request.url.host() == host_; }
    WebInterceptedResponse interceptRequest(const WebInterceptedRequest& request) override
    {
        std::string title = request.url.lastPathComponent();
        std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        std::string page = "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
        WebInterceptedResponse response;
        response.mimeType = "text/html";
        response.body = Data(page.begin(), page.end());
        return response;
    }
    std::string url(const std::string& path) const { return "http://" + host_ + path; }

private:
    std::string host_;
};

// Two views' first loads of a site: the engine holds the first until its network process has
// taken in that the shared process shows the site, and the second waits for the first to start;
// had it gone on, the network process (stopped here, as a busy machine may delay it) could take
// its load first and end the shared process, and the views would go on in processes of their own.
// The site is one the program has not shown before (its pages answered by an interceptor).
TEST_F(WebKitSharedProcessTest, TheWarmUpStartsTheProcessThatTheNextViewsLoadIn)
{
    static int sites = 0;
    auto site = std::make_shared<SitePages>("site" + std::to_string(++sites) + ".warm-up.test");
    WebRequestInterceptor::registerInterceptor(site);
    std::shared_ptr<void> unregister(nullptr, [site](void*) { WebRequestInterceptor::unregisterInterceptor(site); });
    WebKitEngine::shared()->warmUp();
    ASSERT_TRUE(runUntil([] { return WebKitEngine::isWarmedUp(); }));
    auto warm = processSet();
    ASSERT_FALSE(warm.empty());
    pid_t network = pf::test::networkProcess();
    ASSERT_NE(network, 0);
    ASSERT_EQ(kill(network, SIGSTOP), 0);
    std::shared_ptr<void> resume(nullptr, [network](void*) { kill(network, SIGCONT); });
    Viewer first, second;
    first.view->loadRequest(URLRequest(*URL::URLWithString(site->url("/a"))));
    second.view->loadRequest(URLRequest(*URL::URLWithString(site->url("/b"))));
    auto started = [](const Viewer& viewer) { return std::count(viewer.delegate->log.begin(), viewer.delegate->log.end(), "start") > 0; };
    ASSERT_TRUE(runUntil([&] { return WebKitEngine::loadsWaitingForFirstLoad() == 1 || started(first) || started(second); }));
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 1u) << "one view's load waits for the other's";
    EXPECT_FALSE(started(first) || started(second)) << "no load starts before the network process knows the site";
    resume.reset();
    ASSERT_TRUE(runUntil([&] { return first.finished() == 1 && second.finished() == 1; }));
    EXPECT_TRUE(first.delegate->errors.empty());
    EXPECT_TRUE(second.delegate->errors.empty());
    EXPECT_EQ(first.view->title(), "A");
    EXPECT_EQ(second.view->title(), "B");
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 0u);
    for (pid_t pid : processSet())
        EXPECT_TRUE(warm.count(pid)) << "a view started a web process of its own after the warm-up (" << pid << ")";
    WebKitEngine::shared()->warmUp(); // again: nothing more to do
    ASSERT_TRUE(loadAll({ { &first, "/b" } }));
    EXPECT_EQ(first.view->title(), "B");
}
