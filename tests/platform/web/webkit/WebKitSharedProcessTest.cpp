// Web views on the real engine share one web process: each still loads, runs scripts, calls
// native code and fails on its own, and a process that dies is reported to every view, each of
// which loads again. The engine's warm-up starts that process before the first view. A view's
// first load of a host new to the process waits while another view's has not started, for a
// bounded time, and no load is left waiting by an earlier load's failure, its time-out or the
// page's own navigation.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/RunUntil.h"
#include "tests/support/WebPageServer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <set>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

// Answers every request to one host with a page titled after its path ("/a": "A").
class SitePages : public WebRequestInterceptor {
public:
    explicit SitePages(std::string host) : host_(std::move(host)) { }
    bool canInterceptRequest(const WebInterceptedRequest& request) override { return request.url.host() == host_; }
    WebInterceptedResponse interceptRequest(const WebInterceptedRequest& request) override
    {
        std::string title = uppercaseASCII(request.url.lastPathComponent());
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

// The engine's network process stopped (as a busy machine may hold it up) until resume() or the
// end of the scope.
class PausedNetworkProcess {
public:
    PausedNetworkProcess() : pid_(pf::test::networkProcess())
    {
        if (pid_ != 0 && kill(pid_, SIGSTOP) != 0)
            pid_ = 0;
    }
    ~PausedNetworkProcess() { resume(); }
    PausedNetworkProcess(const PausedNetworkProcess&) = delete;
    PausedNetworkProcess& operator=(const PausedNetworkProcess&) = delete;
    bool paused() const { return pid_ != 0; }
    void resume()
    {
        if (pid_ != 0)
            kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_;
};

// How long a first load that never starts holds the others back, for one test.
class FirstLoadWait {
public:
    explicit FirstLoadWait(double seconds) { WebKitEngine::setFirstLoadWait(seconds); }
    ~FirstLoadWait() { WebKitEngine::setFirstLoadWait(WebKitEngine::kFirstLoadWait); }
    FirstLoadWait(const FirstLoadWait&) = delete;
    FirstLoadWait& operator=(const FirstLoadWait&) = delete;
};

// One view with its delegate.
struct Viewer {
    Viewer()
    {
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setDelegate(delegate);
    }
    size_t finished() const { return size_t(std::count(delegate->log.begin(), delegate->log.end(), "finish")); }
    size_t starts() const { return size_t(std::count(delegate->log.begin(), delegate->log.end(), "start")); }
    void load(const std::string& url) { view->loadRequest(URLRequest(*URL::URLWithString(url))); }
    bool wasAsked(const std::string& url) const
    {
        return std::any_of(delegate->requests.begin(), delegate->requests.end(),
                           [&](const URLRequest& request) { return request.url().absoluteString() == url; });
    }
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

    void TearDown() override
    {
        for (const auto& site : sites_)
            WebRequestInterceptor::unregisterInterceptor(site);
        WebKitTest::TearDown();
    }

    // A site the program has not shown before (a host of its own, so a site of its own too), its
    // pages answered by an interceptor for the test.
    std::shared_ptr<SitePages> newSite(const std::string& name)
    {
        static int sites = 0;
        auto site = std::make_shared<SitePages>(name + std::to_string(++sites) + ".test");
        WebRequestInterceptor::registerInterceptor(site);
        sites_.push_back(site);
        return site;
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

private:
    std::vector<std::shared_ptr<SitePages>> sites_;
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
    pf::test::pageAnswer(*first.view, "window.mark = 'first'");
    EXPECT_EQ(pf::test::pageAnswer(*first.view, "String(window.mark)"), "first");
    EXPECT_EQ(pf::test::pageAnswer(*second.view, "String(window.mark)"), "undefined");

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
    EXPECT_EQ(pf::test::pageAnswer(*first.view, "document.title"), "A");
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
    EXPECT_EQ(pf::test::pageAnswer(*first.view, "document.body.textContent"), "b");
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

// Two views' first loads of a site: the engine holds the first until its network process has
// taken in that the shared process shows the site, and the second waits for the first to start;
// had it gone on, the network process (stopped here, as a busy machine may delay it) could take
// its load first and end the shared process, and the views would go on in processes of their own.
// The site is one the program has not shown before (its pages answered by an interceptor).
TEST_F(WebKitSharedProcessTest, TheWarmUpStartsTheProcessThatTheNextViewsLoadIn)
{
    auto site = newSite("warm-up");
    WebKitEngine::shared()->warmUp();
    ASSERT_TRUE(runUntil([] { return WebKitEngine::isWarmedUp(); }));
    auto warm = processSet();
    ASSERT_FALSE(warm.empty());
    PausedNetworkProcess network;
    ASSERT_TRUE(network.paused());
    Viewer first, second;
    first.load(site->url("/a"));
    second.load(site->url("/b"));
    auto started = [](const Viewer& viewer) { return viewer.starts() > 0; };
    ASSERT_TRUE(runUntil([&] { return WebKitEngine::loadsWaitingForFirstLoad() == 1 || started(first) || started(second); }));
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 1u) << "one view's load waits for the other's";
    EXPECT_FALSE(started(first) || started(second)) << "no load starts before the network process knows the site";
    network.resume();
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


// A view's load that replaces its earlier one while another view's first load of a new host has
// not started: the earlier load's failure (the engine cancels it as the newer begins) is that
// load's alone. The newer load of a new host still waits for the load ahead, and goes on once
// that has started.
TEST_F(WebKitSharedProcessTest, AnEarlierLoadsFailureLeavesTheNewerFirstLoadWaitingAndItGoesOn)
{
    FirstLoadWait wait(60); // only the load ahead's start lets the newer one go here
    auto aheadSite = newSite("ahead"), newerSite = newSite("newer");
    Viewer ahead, page;
    ASSERT_TRUE(loadAll({ { &page, "/a" } }));
    PausedNetworkProcess network;
    ASSERT_TRUE(network.paused());
    // The earlier load: of a known host, so it starts; its answer waits in the network process.
    page.load(server.url("/b"));
    ASSERT_TRUE(runUntil([&] { return page.starts() == 2; }));
    ahead.load(aheadSite->url("/q"));
    ASSERT_TRUE(runUntil([&] { return ahead.wasAsked(aheadSite->url("/q")); }));
    page.load(newerSite->url("/p"));
    ASSERT_TRUE(runUntil([&] { return !page.delegate->errors.empty() && page.wasAsked(newerSite->url("/p")); }));
    EXPECT_EQ(page.delegate->errors[0].code, URLErrorCode::Cancelled) << "the earlier load's failure";
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 1u) << "the newer load waits for the load ahead";
    EXPECT_EQ(page.starts(), 2u);

    network.resume();
    ASSERT_TRUE(runUntil([&] { return page.finished() == 2 && ahead.finished() == 1; }));
    EXPECT_EQ(page.view->title(), "P");
    EXPECT_EQ(ahead.view->title(), "Q");
    EXPECT_EQ(page.delegate->errors.size(), 1u);
    EXPECT_TRUE(ahead.delegate->errors.empty());
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 0u);
}

// A first load of a new host that neither starts nor fails (here its network process does not
// answer) holds another view's first load back for the bound only; then that one goes.
TEST_F(WebKitSharedProcessTest, AFirstLoadThatNeverStartsHoldsTheOthersBackOnlyForTheBound)
{
    const double bound = 0.5;
    FirstLoadWait wait(bound);
    auto aheadSite = newSite("stalled"), nextSite = newSite("next");
    Viewer ahead, next;
    ASSERT_TRUE(loadAll({ { &next, "/a" } }));
    PausedNetworkProcess network;
    ASSERT_TRUE(network.paused());
    auto begun = std::chrono::steady_clock::now();
    ahead.load(aheadSite->url("/q"));
    ASSERT_TRUE(runUntil([&] { return ahead.wasAsked(aheadSite->url("/q")); }));
    next.load(nextSite->url("/n"));
    ASSERT_TRUE(runUntil([&] { return next.wasAsked(nextSite->url("/n")); }));
    EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 1u);
    ASSERT_TRUE(pf::test::runMainLoopUntil([] { return WebKitEngine::loadsWaitingForFirstLoad() == 0; }, 10))
        << "the load ahead held the next one back for longer than the bound";
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), bound);
    EXPECT_EQ(ahead.starts(), 0u) << "the load ahead is still held up";

    network.resume();
    ASSERT_TRUE(runUntil([&] { return next.finished() == 2 && ahead.finished() == 1; }));
    EXPECT_EQ(next.view->title(), "N");
    EXPECT_EQ(ahead.view->title(), "Q");
    EXPECT_TRUE(next.delegate->errors.empty());
    EXPECT_TRUE(ahead.delegate->errors.empty());
}

// The request's time-out of a load that has not started, waiting in the line or ahead of it (held
// up by the engine for its network process), fails that load with TimedOut; the other load goes on.
TEST_F(WebKitSharedProcessTest, ATimeOutBeforeTheStartFailsTheLoadWaitingOrAheadAndTheOtherGoesOn)
{
    struct Case {
        const char* name;
        bool aheadTimesOut; // else the load waiting behind it
    };
    for (const Case& c : { Case { "the load waiting", false }, Case { "the load ahead", true } }) {
        SCOPED_TRACE(c.name);
        FirstLoadWait wait(60);
        auto aheadSite = newSite("ahead"), waitingSite = newSite("waiting");
        Viewer ahead, waiting;
        ASSERT_TRUE(loadAll({ { &ahead, "/a" }, { &waiting, "/a" } }));
        PausedNetworkProcess network;
        ASSERT_TRUE(network.paused());
        Clock::useVirtualTime();
        std::shared_ptr<void> realTime(nullptr, [](void*) { Clock::useRealTime(); });
        auto runUntilVirtual = [](const std::function<bool()>& condition) {
            return tk::test::runUntil([] { pf::test::runMainLoopOnce(); }, condition, 30);
        };
        URLRequest aheadRequest(*URL::URLWithString(aheadSite->url("/q")));
        URLRequest waitingRequest(*URL::URLWithString(waitingSite->url("/w")));
        (c.aheadTimesOut ? aheadRequest : waitingRequest).setTimeoutInterval(5);
        ahead.view->loadRequest(aheadRequest);
        ASSERT_TRUE(runUntilVirtual([&] { return ahead.wasAsked(aheadRequest.url().absoluteString()); }));
        waiting.view->loadRequest(waitingRequest);
        ASSERT_TRUE(runUntilVirtual([&] { return WebKitEngine::loadsWaitingForFirstLoad() == 1; }));

        Clock::advance(6);
        Viewer& timedOut = c.aheadTimesOut ? ahead : waiting;
        Viewer& other = c.aheadTimesOut ? waiting : ahead;
        const URLRequest& timedOutRequest = c.aheadTimesOut ? aheadRequest : waitingRequest;
        ASSERT_TRUE(runUntilVirtual([&] { return !timedOut.delegate->errors.empty(); }));
        EXPECT_EQ(timedOut.delegate->errors[0].code, URLErrorCode::TimedOut);
        EXPECT_EQ(timedOut.delegate->errors[0].userInfo[kURLErrorFailingURLStringKey].stringValue(),
                  timedOutRequest.url().absoluteString());
        EXPECT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 0u);

        network.resume();
        ASSERT_TRUE(runUntilVirtual([&] { return other.finished() == 2 || !other.delegate->errors.empty(); }));
        EXPECT_TRUE(other.delegate->errors.empty());
        EXPECT_EQ(other.view->title(), c.aheadTimesOut ? "W" : "Q");
        EXPECT_EQ(timedOut.finished(), 1u) << "the timed-out load never finishes";
        EXPECT_EQ(timedOut.delegate->errors.size(), 1u);
    }
}

// A view's page that navigates itself while the view's own load of a new host waits: the engine
// drops the waiting load as the page's navigation begins, so that load holds nobody back.
TEST_F(WebKitSharedProcessTest, APagesOwnNavigationEndsTheViewsLoadWaitingForTheLoadAhead)
{
    FirstLoadWait wait(60);
    auto aheadSite = newSite("ahead"), droppedSite = newSite("dropped");
    Viewer ahead, page;
    ASSERT_TRUE(loadAll({ { &page, "/a" } }));
    PausedNetworkProcess network;
    ASSERT_TRUE(network.paused());
    ahead.load(aheadSite->url("/q"));
    ASSERT_TRUE(runUntil([&] { return ahead.wasAsked(aheadSite->url("/q")); }));
    page.load(droppedSite->url("/d"));
    ASSERT_TRUE(runUntil([&] { return WebKitEngine::loadsWaitingForFirstLoad() == 1; }));
    page.view->evaluateJavaScriptWithoutWaiting("location.href = '/b';");
    ASSERT_TRUE(runUntil([&] { return WebKitEngine::loadsWaitingForFirstLoad() == 0; }))
        << "the dropped load still waits for its turn";

    network.resume();
    ASSERT_TRUE(runUntil([&] { return page.finished() == 2 && ahead.finished() == 1; }));
    EXPECT_EQ(page.view->title(), "B");
    EXPECT_EQ(ahead.view->title(), "Q");
}

// A view's own load stopped before it was decided: the engine still asks about it after the stop,
// and the view's delegate may stop it while it is asked. Either way the stopped load is over: it
// never loads, and takes no turn as the first load of its host, where it would hold every other
// view's first load of a new host back, since it never starts.
TEST_F(WebKitSharedProcessTest, AViewsLoadStoppedBeforeItsDecisionNeitherLoadsNorHoldsOtherViewsBack)
{
    struct Case {
        const char* name;
        bool byTheDelegate; // else by the view's owner right after the load
    };
    for (const Case& c : { Case { "stopped before the engine asks", false }, Case { "stopped while the delegate is asked", true } }) {
        SCOPED_TRACE(c.name);
        FirstLoadWait wait(60); // a load taken for the load ahead would hold the next one back that long
        auto stoppedSite = newSite("stopped"), nextSite = newSite("next");
        Viewer page, next;
        ASSERT_TRUE(loadAll({ { &page, "/a" }, { &next, "/a" } }));
        std::string stopped = stoppedSite->url("/s");
        if (c.byTheDelegate)
            page.delegate->duringShouldStart = [&](WebView& view, const URLRequest& request) {
                if (request.url().absoluteString() == stopped)
                    view.stopLoading();
            };
        page.load(stopped);
        if (!c.byTheDelegate)
            page.view->stopLoading();
        ASSERT_TRUE(runUntil([&] { return page.wasAsked(stopped); }));
        next.load(nextSite->url("/n"));
        ASSERT_TRUE(runUntil([&] { return next.wasAsked(nextSite->url("/n")); }));
        ASSERT_EQ(WebKitEngine::loadsWaitingForFirstLoad(), 0u) << "the next view's first load waits for the stopped one";
        ASSERT_TRUE(runUntil([&] { return next.finished() == 2 || !next.delegate->errors.empty(); }));
        EXPECT_TRUE(next.delegate->errors.empty());
        EXPECT_EQ(next.view->title(), "N");
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.3, false);
        EXPECT_EQ(page.starts(), 1u) << "the stopped load started";
        EXPECT_EQ(page.view->title(), "A");
    }
}
