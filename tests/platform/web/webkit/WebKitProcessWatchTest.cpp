// The watch of the shared web process on the real engine ends a process that a page holds, and only
// that: not one that had no processor to answer with (a busy machine, the page's own Web Workers
// taking what the process gets), until its question has waited the last bound whatever the
// process did; not one waiting on the player's answer to a page's dialog; and
// where the processes' times cannot be read, wall time alone ends it. The watch's bounds are
// shortened here, so that no test waits the 15 s a process may go unanswered.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"

#include "platform/ui/Window.h"
#include "platform/web/WebKitProcessWatch.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

// Serves the tests' pages: "/page" the test's page, "/held" an answer that never comes until the
// test lets it go (a page's synchronous request then holds its main thread without processor time).
class PageServer {
public:
    PageServer()
        : server_([this](tk::test::TestPeer& peer) {
              while (auto request = peer.readRequest()) {
                  if (request->target.rfind("/held", 0) == 0) {
                      std::unique_lock lock(mutex_);
                      ++held_;
                      let_.wait_for(lock, std::chrono::seconds(120), [this] { return letGo_; });
                      return;
                  }
                  std::string body;
                  {
                      std::lock_guard lock(mutex_);
                      body = page_;
                  }
                  peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: "
                            + std::to_string(body.size()) + "\r\n\r\n" + body);
              }
          })
    {
    }
    ~PageServer() { letGo(); }
    void setPage(const std::string& body)
    {
        std::lock_guard lock(mutex_);
        page_ = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex_);
            letGo_ = true;
        }
        let_.notify_all();
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    // How many requests for "/held" it has had (each waits until let go).
    int held()
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    int held_ = 0;
    std::condition_variable let_;
    bool letGo_ = false;
    std::string page_;
    tk::test::TestServer server_; // last: its threads go before what they use
};

// Two Web Workers that loop for ever, each telling the page it has started; the title counts them.
constexpr const char* kBusyWorkers =
    "<script>window.workers = 0; for (var i = 0; i < 2; ++i) { var w = new Worker(URL.createObjectURL(new Blob("
    "['postMessage(1); for (;;) {}'], { type: 'text/javascript' }))); w.onmessage = function () {"
    " document.title = 'workers ' + (++window.workers); }; }</script>";

class WebKitProcessWatchTest : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        window = std::make_shared<Window>(Rect { 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setDelegate(delegate);
        window->addSubview(view);
    }

    void TearDown() override
    {
        view.reset();
        window.reset();
        WebKitTest::TearDown();
    }

    static bool runUntil(const std::function<bool()>& condition, double cap = pf::test::kStarvedEngineCap)
    {
        return pf::test::runMainLoopUntil(condition, cap);
    }

    // Loads the page and runs until its title is the given one.
    bool loadUntilTitle(const std::string& body, const std::string& title)
    {
        server.setPage(body);
        delegate->errors.clear();
        view->loadRequest(URLRequest(*URL::URLWithString(server.url("/page?" + std::to_string(++pages))), URLRequest::UseProtocolCachePolicy,
                                     pf::test::kStarvedEngineCap));
        return runUntil([&] { return view->title() == title || !delegate->errors.empty(); }) && view->title() == title;
    }

    bool ended() const
    {
        return std::any_of(delegate->errors.begin(), delegate->errors.end(), [](const Error& error) {
            return error.domain == kWebViewErrorDomain && error.code == WebViewErrorCode::WebProcessTerminated;
        });
    }

    static size_t logged(const LogCapture& capture, const std::string& start)
    {
        auto messages = capture.messages();
        return size_t(std::count_if(messages.begin(), messages.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

    // After a process's end, the next page loads in a new one.
    void expectTheNextPageLoads()
    {
        EXPECT_TRUE(loadUntilTitle("<script>document.title = 'next';</script>", "next")) << view->title();
    }

    PageServer server;
    int pages = 0;
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> view;
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
};

} // namespace

// A page whose script loops beside its two busy workers holds the process: it is ended once the
// question has waited the first bound while the process ran (its main thread), before the last.
TEST_F(WebKitProcessWatchTest, APageThatHoldsTheProcessBesideBusyWorkersIsEndedAtTheFirstBound)
{
    pf::test::WatchBounds bounds({ .probeInterval = 0.25, .unanswered = 1, .busy = 0.5, .neverAnswered = 20 });
    LogCapture capture;
    ASSERT_TRUE(loadUntilTitle(std::string(kBusyWorkers)
                                   + "<script>var up = setInterval(function () { if (window.workers < 2) return; clearInterval(up);"
                                     " document.title = 'looping'; setTimeout(function () { for (;;) {} }, 0); }, 10);</script>",
                               "looping"));
    const unsigned endings = watch.endings();
    ASSERT_TRUE(runUntil([&] { return ended(); })) << "the held process was not ended";
    EXPECT_EQ(watch.endings(), endings + 1);
    EXPECT_EQ(logged(capture, "web view: the web process does not answer: it is ended, and the pages in it fail (its question has waited 1 s "
                              "while the process ran)"),
              1u);
    expectTheNextPageLoads();
}

// A page whose two workers loop is kept, however long they run: its main thread answers, and while
// a question waits (here: the main thread waits on a request whose answer the test holds back, as
// it may wait for the processor on a busy machine) the workers' time does not count. Once the
// request is let go the page goes on.
TEST_F(WebKitProcessWatchTest, APageWhoseWorkersAreBusyWhileItsMainThreadAnswersIsKept)
{
    pf::test::WatchBounds bounds({ .probeInterval = 0.1, .unanswered = 1, .busy = 0.5, .neverAnswered = 60 });
    ASSERT_TRUE(loadUntilTitle(std::string(kBusyWorkers) + "<p id=\"n\">0</p><script>setInterval(function () {"
                                                           " var n = document.getElementById('n'); n.textContent = +n.textContent + 1; }, 50);"
                                                           "var up = setInterval(function () { if (window.workers < 2) return; clearInterval(up);"
                                                           " document.title = 'waiting'; setTimeout(function () { try { var r = new XMLHttpRequest();"
                                                           " r.open('GET', '/held', false); r.send(); } catch (e) { } document.title = 'answered'; }, 0);"
                                                           " }, 10);</script>",
                               "waiting"));
    const unsigned endings = watch.endings(), spared = watch.spared();
    // The question waits beside the workers' loops: spared at the first bound, and on until it has
    // waited twice that.
    ASSERT_TRUE(runUntil([&] { return watch.spared() > spared || ended(); })) << "the watch never looked at the question";
    const unsigned wakes = watch.wakes();
    ASSERT_TRUE(runUntil([&] { return watch.wakes() >= wakes + 10 || ended(); }));
    EXPECT_FALSE(ended());
    EXPECT_EQ(watch.endings(), endings);
    server.letGo();
    ASSERT_TRUE(runUntil([&] { return view->title() == "answered" || ended(); }));
    std::string counted = pf::test::pageAnswer(*view, "document.getElementById('n').textContent");
    EXPECT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "document.getElementById('n').textContent") != counted; }))
        << "the page goes on";
    EXPECT_FALSE(ended());
    EXPECT_EQ(watch.endings(), endings);
}

// A main thread that does not answer while it gets no processor: the process stopped whole (a
// machine that gives it none), or the main thread waiting on a request that never gets its answer
// while the page's two workers take all the processor the process gets. Neither is ended when its
// question has waited the first bound (the watch spares it, once logged); both are once it has
// waited the last. The page loads under the watch's own bounds (a slow machine's load may wait
// longer than the shortened ones), and the hold starts while no question waits, so that the held
// question is asked after it.
TEST_F(WebKitProcessWatchTest, AMainThreadWithoutProcessorIsEndedOnlyAfterTheLastBound)
{
    struct Case {
        const char* name;
        std::string page;
        const char* title;
        bool stopProcess;
    };
    const Case cases[] = {
        { "the process stopped", "<script>document.title = 'loaded';</script>", "loaded", true },
        { "the main thread waiting beside busy workers", kBusyWorkers, "workers 2", false },
    };
    const double lastBound = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::test::WatchBounds bounds({});
        ASSERT_TRUE(loadUntilTitle(c.page, c.title));
        ASSERT_TRUE(runUntil([&] { return !watch.isAsking(); }));
        std::unique_ptr<pf::test::HeldWebProcesses> stop; // as a machine that gives it no processor
        if (c.stopProcess) {
            stop = std::make_unique<pf::test::HeldWebProcesses>();
            ASSERT_TRUE(stop->any());
        } else {
            // Before the next question, which waits behind it.
            view->evaluateJavaScriptWithoutWaiting("var r = new XMLHttpRequest(); r.open('GET', '/held', false); r.send();");
        }
        watch.setBounds({ .probeInterval = 0.25, .unanswered = 1, .busy = 0.5, .neverAnswered = lastBound });
        LogCapture capture;
        const unsigned endings = watch.endings();
        const auto since = std::chrono::steady_clock::now();
        // The main thread waits on the request (on a starved machine it may take a while to get
        // there: meanwhile it waits for its turns, which the last bound does not count).
        if (!c.stopProcess) {
            ASSERT_TRUE(runUntil([&] { return server.held() > 0 || ended(); }));
        }
        // Held from here on: the question waiting now is never answered. It was logged when first
        // spared (maybe before: a starved main thread is spared too), and never again.
        const unsigned spared = watch.spared();
        ASSERT_TRUE(runUntil([&] { return watch.spared() > spared || ended(); })) << "the watch never looked at the question";
        EXPECT_FALSE(ended()) << "ended at the first bound";
        EXPECT_EQ(watch.endings(), endings);
        const std::string sparedLine = "web view: the web process has not answered for 1 s, but had little processor time beside its pages' workers";
        const size_t sparedLines = logged(capture, sparedLine);
        EXPECT_GE(sparedLines, 1u);
        ASSERT_TRUE(runUntil([&] { return ended(); })) << "never ended";
        // The held question was asked after `since`.
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(), lastBound)
            << ::testing::PrintToString(capture.messages());
        EXPECT_EQ(watch.endings(), endings + 1);
        EXPECT_EQ(logged(capture, sparedLine), sparedLines) << "logged again while the same question waited";
        EXPECT_EQ(logged(capture, "web view: the web process does not answer: it is ended, and the pages in it fail (its question has waited 6 s)"), 1u);
        stop.reset();
        expectTheNextPageLoads();
    }
}

// A folder standing for /proc that holds one web process of the program's (a number no process
// can have), its main thread's processor time still, and what the kernel tells of the thread's
// turns: its state (R: runnable), and its time queued for a processor it then had (schedstat),
// where counted.
class MainThreadTurnsFolder {
public:
    MainThreadTurnsFolder(std::filesystem::path folder, bool countsQueued) : folder_(std::move(folder)), countsQueued_(countsQueued)
    {
        std::filesystem::create_directories(task());
        std::ofstream(folder_ / std::to_string(kProcess) / "stat") << stat('S');
        set('S', 0);
    }
    ~MainThreadTurnsFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& path() const { return folder_; }
    // The main thread's state and its time queued so far, in seconds.
    void set(char state, double queued)
    {
        std::ofstream(task() / "stat") << stat(state);
        if (countsQueued_)
            std::ofstream(task() / "schedstat") << "1000000 " << (long long)(queued * 1e9) << " 10\n";
    }

private:
    static constexpr int kProcess = 4194400; // past the kernel's largest process number
    std::filesystem::path task() const { return folder_ / std::to_string(kProcess) / "task" / std::to_string(kProcess); }
    static std::string stat(char state)
    {
        return std::to_string(kProcess) + " (WebKitWebProcess) " + state + " " + std::to_string(::getpid()) + " 1 1 0 -1 0 0 0 0 0 3 4 0 0\n";
    }
    std::filesystem::path folder_;
    bool countsQueued_;
};

// The last bound counts the question's own wait, not the time the process's main thread waited
// for its turns (a machine that gives it the processor late: it is slow, not held), as the kernel
// tells: runnable (queued for a processor, the wait not yet counted), or counted queued (the wait
// added once it had its turn). Here the process is held (stopped) while a folder standing for
// /proc tells that its main thread waits for its turns: it is kept long past the last bound. Once
// the folder tells that it waits in a wait of its own, it is ended after the last bound; where the
// kernel counts no time queued, that wait is all wall time.
TEST_F(WebKitProcessWatchTest, TheLastBoundCountsNoTimeTheMainThreadWaitedForItsTurns)
{
    struct Case {
        const char* name;
        bool countsQueued;
        std::optional<char> waitingState; // while it waits for its turns (none: it never does)
    };
    const Case cases[] = {
        { "queued now", true, 'R' },
        { "queued, counted once it ran", true, 'S' },
        { "no time queued counted", false, std::nullopt },
    };
    const double lastBound = 2;
    auto since = [](std::chrono::steady_clock::time_point moment) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - moment).count();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::test::WatchBounds bounds({}); // the test's folder and bounds go with it
        ASSERT_TRUE(loadUntilTitle("<script>document.title = 'loaded';</script>", "loaded"));
        MainThreadTurnsFolder proc(programFolder() / "proc-turns", c.countsQueued);
        watch.setProcFolder(proc.path().string());
        // The next question goes to the held process and reads the folder.
        ASSERT_TRUE(runUntil([&] { return !watch.isAsking(); }));
        pf::test::HeldWebProcesses stop;
        ASSERT_TRUE(stop.any());
        watch.setBounds({ .probeInterval = 0.25, .unanswered = 1, .busy = 0.5, .neverAnswered = lastBound });
        const unsigned endings = watch.endings(), spared = watch.spared();
        const auto held = std::chrono::steady_clock::now();
        double queued = 0; // seconds, as the folder tells
        if (c.waitingState) {
            // Waiting for its turns all the while, for twice the last bound. The folder is written
            // between any two of the watch's looks (each a turn of the loop this runs), each time
            // with a minute more queued: more than any interval between them, however late this
            // program itself has its turns.
            const unsigned wakes = watch.wakes();
            ASSERT_TRUE(runUntil([&] {
                proc.set(*c.waitingState, queued += 60);
                return (watch.wakes() >= wakes + 8 && since(held) >= 2 * lastBound) || ended();
            }));
            EXPECT_FALSE(ended()) << "ended while its main thread waited for its turns";
            EXPECT_GT(watch.spared(), spared);
        }
        // In a wait of its own from here on.
        proc.set('S', queued);
        const auto waiting = std::chrono::steady_clock::now();
        ASSERT_TRUE(runUntil([&] { return ended(); })) << "never ended";
        // Nothing of the time it waited for its turns counted as the question's own wait.
        EXPECT_GE(since(waiting), lastBound);
        EXPECT_EQ(watch.endings(), endings + 1);
    }
}

// While a page's dialog waits on the player, the process waits too: its question does not count,
// however long the player takes. The page loads under the watch's own bounds; once its dialog
// shows, the bounds are shortened and the dialog stays up for three times the last. Once the
// dialog is answered the page goes on.
TEST_F(WebKitProcessWatchTest, AProcessWaitingOnThePlayersAnswerToADialogIsKept)
{
    pf::test::WatchBounds bounds({});
    ASSERT_TRUE(loadUntilTitle("<script>setTimeout(function () { document.title = 'asking'; setTimeout(function () {"
                               " alert('等一下'); document.title = 'answered'; }, 0); }, 0);</script>",
                               "asking"));
    const unsigned endings = watch.endings();
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAlert() != nullptr || ended(); }));
    ASSERT_FALSE(ended());
    watch.setBounds({ .probeInterval = 0.1, .unanswered = 0.3, .busy = 0.2, .neverAnswered = 1 });
    const unsigned wakes = watch.wakes();
    ASSERT_TRUE(runUntil([&] { return watch.wakes() >= wakes + 30 || ended(); }));
    EXPECT_FALSE(ended());
    EXPECT_EQ(watch.endings(), endings);
    EXPECT_NE(pf::test::pageAlert(), nullptr);
    watch.setBounds({});
    view->removeFromSuperview(); // its dialogs close, answered
    EXPECT_TRUE(runUntil([&] { return view->title() == "answered"; })) << view->title();
    EXPECT_FALSE(ended());
}

// Where the web processes' times cannot be read, a question unanswered for the first bound ends the
// process, whatever it did.
TEST_F(WebKitProcessWatchTest, WithoutTheProcessesTimesTheFirstBoundEndsAProcessThatDoesNotAnswer)
{
    pf::test::WatchBounds bounds({ .probeInterval = 0.25, .unanswered = 1, .busy = 0.5, .neverAnswered = 600 });
    WebKitProcessWatch::shared().setProcFolder("/nonexistent-proc");
    ASSERT_TRUE(loadUntilTitle("<script>document.title = 'loaded';</script>", "loaded"));
    pf::test::HeldWebProcesses stop;
    ASSERT_TRUE(stop.any());
    const unsigned spared = watch.spared();
    ASSERT_TRUE(runUntil([&] { return ended(); })) << "never ended";
    EXPECT_EQ(watch.spared(), spared);
}

// A folder of processes whose parents' numbers make a ring (a chain read while processes end and
// their numbers are given again) is walked to its end: the watch goes on looking, finds no web
// process of the program's there, and keeps the page.
TEST_F(WebKitProcessWatchTest, ProcessesWhoseParentsMakeARingAreWalkedToAnEnd)
{
    // Blind to the processes' times, the watch would take a load slowed by a busy machine for a
    // held process at the first bound: the bounds here leave the page its time.
    pf::test::WatchBounds bounds({ .probeInterval = 0.1, .unanswered = 600, .busy = 2, .neverAnswered = 600 });
    const auto proc = programFolder() / "proc-ring";
    const std::pair<int, int> ring[] = { { 7001, 7002 }, { 7002, 7003 }, { 7003, 7001 } }; // a process, its parent
    for (const auto& [pid, parent] : ring) {
        std::filesystem::create_directories(proc / std::to_string(pid));
        std::ofstream(proc / std::to_string(pid) / "stat") << pid << " (WebKitWebProcess) S " << parent << " 1 1 0 -1 0 0 0 0 0 3 4 0 0\n";
    }
    WebKitProcessWatch::shared().setProcFolder(proc.string());
    ASSERT_TRUE(loadUntilTitle("<script>document.title = 'loaded';</script>", "loaded"));
    // The memory is looked at ten times a probe.
    const unsigned wakes = watch.wakes();
    ASSERT_TRUE(runUntil([&] { return watch.wakes() >= wakes + 3; }));
    EXPECT_FALSE(ended());
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "loaded");
    std::error_code ignored;
    std::filesystem::remove_all(proc, ignored);
}
