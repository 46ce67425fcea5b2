// What a page holds on the real engine: the shared web process is ended once it reaches its memory
// limit (every view fails as at any end of the process, and new pages load), the program's own
// process staying as it was; and a page the view closes (its screen closed) runs nothing more and
// gives its memory back, while the other views' pages go on in the same process.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WebPageServer.h"

#include "platform/foundation/Strings.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unistd.h>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

// A page that keeps a touched array of `megabytes` every `every` ms, up to `cap` megabytes, its
// title telling how much it holds ("held 64"), "cap" at the cap.
std::string growingPage(int megabytes, int every, int cap)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><script>var keep = [];"
           "var timer = setInterval(function () { if (keep.length * "
        + std::to_string(megabytes) + " >= " + std::to_string(cap) + ") { clearInterval(timer); document.title = 'cap'; return; }"
        + " var a = new Uint8Array(" + std::to_string(megabytes) + " * 1048576); for (var i = 0; i < a.length; i += 4096) a[i] = 1;"
        + " keep.push(a); document.title = 'held ' + keep.length * " + std::to_string(megabytes) + "; }, " + std::to_string(every)
        + ");</script></body></html>";
}

class WebKitPageMemoryTest : public pf::test::WebKitTest {
protected:
    using Viewer = pf::test::WebKitViewer;

    // A page that grows to the limit on a starved machine has its timers late, and the page that
    // holds 96 MB costs its main thread about a second (most of it in touching the memory).
    static bool runUntil(const std::function<bool()>& condition, double cap = pf::test::kStarvedEngineCap)
    {
        return pf::test::runMainLoopUntil(condition, cap);
    }

    // Loads the path into the viewer and runs until the page's title is the given one; says what
    // the page has instead when it fails.
    ::testing::AssertionResult loadUntilTitle(Viewer& viewer, const std::string& path, const std::string& title)
    {
        viewer.delegate->errors.clear();
        viewer.view->loadRequest(URLRequest(*URL::URLWithString(server.url(path)), URLRequest::UseProtocolCachePolicy, pf::test::kStarvedEngineCap));
        if (runUntil([&] { return viewer.title() == title || !viewer.delegate->errors.empty(); }) && viewer.title() == title)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the title is \"" << viewer.title() << "\"";
        for (const Error& error : viewer.delegate->errors)
            failure << "; failed: " << error.domain << " " << error.code << " " << error.localizedDescription();
        return failure;
    }

    static size_t logged(const LogCapture& capture, const std::string& start)
    {
        auto messages = capture.messages();
        return size_t(std::count_if(messages.begin(), messages.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

    tk::test::WebPageServer server;
};

} // namespace

// A page that grows, up to 1 GB: the process is ended soon after it passes the limit (512 MB in
// tests), long before the page's own cap, by the engine (it reads the process's memory afresh once a
// second; the page grows 160 MB a second), or by the watch (ten times a second) once it holds the
// share of the limit the watch allows (a quarter more; half of it here, so that the watch comes
// first; the page grows 40 MB a second, so that the peak's margin is some seconds of a busy main
// thread). Every view fails its load as at any end of the process, and each loads a new page. The
// program's own process holds nothing of it.
TEST_F(WebKitPageMemoryTest, AProcessThatReachesItsMemoryLimitIsEndedAndEveryViewLoadsAgain)
{
    const double limit = pf::test::kTestWebMemoryLimit;
    struct Case {
        const char* name;
        std::string page;
        double watchShare; // of the limit
        std::string logLine;
        double peakBelow; // megabytes of the process's own memory
    };
    const Case cases[] = {
        { "the engine", growingPage(16, 100, 1024), 4,
          format("web view: the web process reached its memory limit (%u MB): the engine ended it", pf::test::kTestWebMemoryLimit), limit + 400 },
        { "the watch, first", growingPage(8, 200, 1024), 0.5, "web view: the web process holds ", limit / 2 + 128 },
    };
    server.put("/plain", "text/html", "<html><head><title>plain</title></head><body>plain</body></html>");
    server.put("/after", "text/html", "<html><head><title>after</title></head></html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/grow", "text/html", c.page);
        pf::test::WatchBounds bounds({ .memory = c.watchShare });
        Viewer growing, other;
        ASSERT_TRUE(loadUntilTitle(other, "/plain", "plain"));
        const double programBefore = pf::test::processUse(::getpid())->residentMegabytes;
        LogCapture capture;
        growing.view->loadRequest(URLRequest(*URL::URLWithString(server.url("/grow"))));
        double peak = 0; // the process's own memory (what no file backs)
        pid_t process = 0;
        ASSERT_TRUE(runUntil([&] {
            if (!process)
                process = pf::test::theWebProcess();
            if (auto use = process ? pf::test::processUse(process) : std::nullopt)
                peak = std::max(peak, use->anonymousMegabytes);
            return growing.ended() && other.ended();
        })) << "the process was not ended; its page: " << growing.title();
        EXPECT_NE(growing.title(), "cap");
        EXPECT_LT(peak, c.peakBelow) << "the process grew far past its limit";
        EXPECT_EQ(logged(capture, c.logLine), 1u);
        EXPECT_EQ(logged(capture, "web view: the web process reached its memory limit") + logged(capture, "web view: the web process holds "), 1u);
        EXPECT_LT(pf::test::processUse(::getpid())->residentMegabytes - programBefore, 64) << "the program's own process grew";

        EXPECT_TRUE(loadUntilTitle(growing, "/after", "after"));
        EXPECT_TRUE(loadUntilTitle(other, "/plain", "plain"));
    }
}

// A view's page that holds 96 MB, runs two workers that loop for ever and a timer, closed: its
// process (still the same) soon uses no processor and has given the memory back, while the other
// view's page goes on counting. The closed view runs no script until it loads again.
TEST_F(WebKitPageMemoryTest, AClosedPageRunsNothingMoreAndGivesItsMemoryBackWhileTheOthersGoOn)
{
    server.put("/counter", "text/html",
               "<html><head><title>0</title></head><body><script>var n = 0; setInterval(function () { document.title = String(++n); }, 100);"
               "</script></body></html>");
    server.put("/busy", "text/html",
               std::string("<!DOCTYPE html><html><body>") + pf::test::kHoldingBusyPageScript
                   + "<script>setInterval(function () { keep.push(new Uint8Array(4096)); }, 10);</script></body></html>");
    Viewer closing, other;
    other.view->loadRequest(URLRequest(*URL::URLWithString(server.url("/counter"))));
    ASSERT_TRUE(runUntil([&] { return other.title() != "0" && !other.title().empty(); }));
    ASSERT_TRUE(loadUntilTitle(closing, "/busy", "busy"));
    const pid_t process = pf::test::theWebProcess();
    ASSERT_NE(process, 0);
    pf::test::ProcessLetGo letGo(process, 64);

    closing.view->closePage();
    EXPECT_FALSE(closing.view->hasPage());
    EXPECT_EQ(closing.view->stringByEvaluatingJavaScriptFromString("1 + 1"), "");
    EXPECT_FALSE(closing.view->hasPage()) << "a script made no page";
    EXPECT_EQ(closing.view->request(), std::nullopt);
    EXPECT_TRUE(runUntil([&] { return letGo.letGo(); })) << letGo.describe();
    EXPECT_EQ(pf::test::theWebProcess(), process) << "the process went on";
    std::string counted = other.title();
    EXPECT_TRUE(runUntil([&] { return other.title() != counted; })) << "the other page goes on";
    EXPECT_TRUE(closing.delegate->errors.empty());
    EXPECT_TRUE(other.delegate->errors.empty());

    server.put("/after", "text/html", "<html><head><title>after</title></head></html>");
    EXPECT_TRUE(loadUntilTitle(closing, "/after", "after")) << "a load makes a new page";
}
