// A page gets no power a phone's web view lacks: what it asks of the engine is answered at once
// (denied, cancelled) and logged once, no download is ever written, and its storage stays within
// its bound. On the real engine.
#include "tests/platform/web/webkit/WebKitEngineTestFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnvironment.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Application.h"
#include "platform/web/WebKitStorage.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <iostream>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace pf;
using pf::test::WebKitEngineTest;

namespace {

namespace fs = std::filesystem;

std::size_t logged(const LogCapture& capture, const std::string& start)
{
    auto messages = capture.messages();
    return std::size_t(std::count_if(messages.begin(), messages.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// Pages, and files offered to keep: a path starting "/file" streams up to kOffered bytes of text
// ("/file-bin" as application/octet-stream, "/file-plain" without Content-Disposition), and tells
// whether the client closed the connection before the end.
class OfferingServer {
public:
    static constexpr std::size_t kOffered = 256u << 20;
    static constexpr const char* kFileName = "offer-list.txt";

    OfferingServer()
        : server_([this](tk::test::TestPeer& peer) {
              while (auto request = peer.readRequest()) {
                  std::string path = request->target.substr(0, request->target.find('?'));
                  if (path.rfind("/file", 0) == 0) {
                      offer(peer, path);
                      return;
                  }
                  std::string body;
                  {
                      std::lock_guard lock(mutex_);
                      auto page = pages_.find(path);
                      if (page == pages_.end()) {
                          peer.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                          continue;
                      }
                      body = page->second;
                  }
                  peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
              }
          })
    {
    }

    void put(const std::string& path, const std::string& body)
    {
        std::lock_guard lock(mutex_);
        pages_[path] = body;
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    int offers() const { return offers_; }
    int offersEnded() const { return ended_; }
    int offersCut() const { return cut_; }

private:
    void offer(tk::test::TestPeer& peer, const std::string& path)
    {
        ++offers_;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kOffered) + "\r\n";
        head += path == "/file-bin" ? "Content-Type: application/octet-stream\r\n" : "Content-Type: text/plain\r\n";
        if (path != "/file-plain")
            head += std::string("Content-Disposition: attachment; filename=\"") + kFileName + "\"\r\n";
        bool sent = peer.send(head + "\r\n");
        const std::string chunk(64 << 10, 'x');
        for (std::size_t offered = 0; sent && offered < kOffered; offered += chunk.size())
            sent = peer.send(chunk);
        if (!sent)
            ++cut_;
        ++ended_;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::atomic<int> offers_ { 0 }, ended_ { 0 }, cut_ { 0 };
    tk::test::TestServer server_;
};

// Sets an environment variable for the scope, and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The files in a folder (not below it) whose name starts so.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& start)
{
    std::vector<std::string> found;
    std::error_code failed;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed))
        if (it->path().filename().string().rfind(start, 0) == 0)
            found.push_back(it->path().string());
    return found;
}

// The folders a download could be written into: the home and downloads folder GLib has for the
// program (kept from its first use), the test's own, and the temporary folders.
std::vector<std::string> downloadFolders(const std::string& testFolder, const std::string& firstTemporary)
{
    std::vector<std::string> folders { testFolder, g_get_home_dir(), firstTemporary, g_get_tmp_dir(), WebKitStorage::temporaryFolder() };
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        folders.push_back(downloads);
    return folders;
}

// The environment of a process of ours, one "NAME=value" a line.
std::vector<std::string> environmentOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(file, entry, '\0');)
        entries.push_back(entry);
    return entries;
}

} // namespace

// A download, whatever starts it (the player's tapped link, a script's navigation, <a download>
// clicked from script, a frame's source, a Blob), of any type: nothing is written anywhere (the
// home, the downloads folder, the temporary folders), the connection is closed long before the
// file's end, the page stays, and the refusal is logged.
TEST_F(WebKitEngineTest, NoDownloadIsWrittenWhateverStartsIt)
{
    const std::string firstTemporary = "/tmp";
    const fs::path folder = programFolder() / "downloads";
    fs::create_directories(folder);
    ScopedVariable home("HOME", folder.string());
    ScopedVariable downloads("XDG_DOWNLOAD_DIR", folder.string());
    const std::string big = "display:block;position:absolute;left:0;top:0;width:320px;height:300px";
    struct Case {
        const char* what;
        std::string body;
        bool tap;        // the player taps the page; else the page's go() runs
        bool fromServer; // the server offers the file (else the page makes it)
        bool mainFrame;  // the main frame's navigation, which fails as cancelled (a download has none)
    };
    const Case cases[] = {
        { "a tapped link to a text/plain attachment", "<a href=\"/file\" style=\"" + big + "\">list</a>", true, true, true },
        { "a tapped link to an application/octet-stream attachment", "<a href=\"/file-bin\" style=\"" + big + "\">list</a>", true, true, true },
        { "a script's navigation", "<script>function go() { location.href = '/file'; }</script>", false, true, true },
        { "<a download> clicked from script", "<a id=\"a\" href=\"/file-plain\" download=\"offer-list.txt\">list</a>"
                                              "<script>function go() { document.getElementById('a').click(); }</script>",
          false, true, false },
        { "a frame's source", "<script>function go() { var f = document.createElement('iframe'); f.src = '/file'; document.body.appendChild(f); }</script>",
          false, true, false },
        { "<a download> of a Blob", "<a id=\"a\" download=\"blob-list.txt\">list</a><script>var a = document.getElementById('a');"
                                    "a.href = URL.createObjectURL(new Blob(['x'.repeat(1 << 20)], { type: 'text/plain' }));"
                                    "function go() { a.click(); }</script>",
          false, false, false },
    };
    // A download written all the same (into the home GLib has kept from before the test) goes.
    struct Cleanup {
        std::vector<std::string> folders;
        ~Cleanup()
        {
            for (const std::string& where : folders)
                for (const char* start : { "offer-list", "blob-list" })
                    for (const std::string& left : filesStartingWith(where, start))
                        fs::remove(left);
            fs::remove_all(folders.front());
        }
    } cleanup { downloadFolders(folder.string(), firstTemporary) };
    OfferingServer offering;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        const std::string path = "/case" + std::to_string(++n);
        offering.put(path, "<html><head><title>case " + std::to_string(n) + "</title></head><body style=\"margin:0\">" + c.body + "</body></html>");
        const int offers = offering.offers(), ended = offering.offersEnded(), cut = offering.offersCut();
        ASSERT_TRUE(loadAndFinish(offering.url(path)));
        if (c.tap)
            view->tapPageAtPoint({ 100, 100 });
        else
            view->evaluateJavaScriptWithoutWaiting("go();");
        if (c.fromServer) {
            ASSERT_TRUE(runUntil([&] { return offering.offersEnded() > ended; })) << "the file was never asked for";
            EXPECT_EQ(offering.offers(), offers + 1);
            EXPECT_EQ(offering.offersCut(), cut + 1) << "the whole file was taken";
        }
        ASSERT_TRUE(runUntil([&] {
            return logged(capture, "web view: a page's download is refused") + logged(capture, "web view: a page's download is cancelled") > 0;
        })) << "the refusal was not logged";
        if (c.mainFrame) {
            ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
            EXPECT_EQ(delegate->errors[0].code, URLErrorCode::Cancelled);
            delegate->errors.clear();
        }
        // A round trip to the page: what the engine would have written is on the disk by now.
        EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "case " + std::to_string(n)) << "the page stays";
        for (const std::string& where : downloadFolders(folder.string(), firstTemporary))
            for (const char* start : { "offer-list", "blob-list" })
                EXPECT_EQ(filesStartingWith(where, start), std::vector<std::string> {}) << where;
    }
}

// What else a page may ask for, at load or on the player's tap: each is answered at once, refused,
// and logged once for the page however often it asks; capture (getUserMedia, getDisplayMedia) fails
// at once.
TEST_F(WebKitEngineTest, EveryPermissionAPageAsksForIsRefusedAtOnce)
{
    struct Case {
        const char* what;
        const char* ask;    // a script that calls done(answer) once, run twice
        bool tap;           // run from the player's tap (a user gesture) rather than at load
        const char* answer; // its answer each time
        const char* logLine; // logged once ("" for an API the page does not have)
    };
    const Case cases[] = {
        { "getUserMedia", "try { navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(function () { done('granted'); }, function (e) { done('refused'); }); } catch (e) { done('refused'); }",
          false, "refused", "" },
        { "getUserMedia on a tap", "try { navigator.mediaDevices.getUserMedia({ video: true }).then(function () { done('granted'); }, function (e) { done('refused'); }); } catch (e) { done('refused'); }",
          true, "refused", "" },
        { "getDisplayMedia on a tap", "try { navigator.mediaDevices.getDisplayMedia({ video: true }).then(function () { done('granted'); }, function (e) { done('refused'); }); } catch (e) { done('refused'); }",
          true, "refused", "" },
        { "notifications", "Notification.requestPermission().then(done, function () { done('failed'); });", true, "denied", "" },
        { "location", "navigator.geolocation.getCurrentPosition(function () { done('granted'); }, function (e) { done('error ' + e.code); });", false,
          "error 1", "web view: a page's request for location is denied" },
        { "the clipboard", "navigator.clipboard.readText().then(function () { done('read'); }, function () { done('refused'); });", true,
          "refused", "" },
        { "pointer lock", "document.body.requestPointerLock().then(function () { done('locked'); }, function () { done('refused'); });", true,
          "refused", "" },
        { "full screen", "try { document.documentElement.requestFullscreen().then(function () { done('full'); }, function () { done('refused ' + !!document.fullscreenElement); }); }"
          " catch (e) { done('refused ' + !!document.fullscreenElement); }", true, "refused false", "" },
        { "the screen kept awake", "navigator.wakeLock.request('screen').then(function () { done('held'); }, function () { done('refused'); });", true,
          "refused", "" },
        { "encrypted media", "try { navigator.requestMediaKeySystemAccess('org.w3.clearkey', [{ initDataTypes: ['cenc'] }]).then(function () { done('granted'); }, function () { done('refused'); }); } catch (e) { done('refused'); }",
          false, "refused", "" },
        // The engine tells a denied permission as "prompt" until the page's request was refused.
        { "the camera's state", "navigator.permissions.query({ name: 'camera' }).then(function (s) { done(s.state); }, function (e) { done(e.name); });", false,
          "prompt", "web view: a page's permission camera is told denied" },
        { "location's state after a request", "navigator.geolocation.getCurrentPosition(function () { done('granted'); }, function () {"
          " navigator.permissions.query({ name: 'geolocation' }).then(function (s) { done(s.state); }, function (e) { done(e.name); }); });", false,
          "denied", "web view: a page's permission geolocation is told denied" },
        { "game controllers", "done(String(navigator.getGamepads ? navigator.getGamepads().length : 'none'));", false, "none", "" },
        { "a service worker", "done(navigator.serviceWorker ? 'registrable' : 'none');", false, "none", "" },
        { "window.close()", "window.close(); setTimeout(function () { done(String(window.closed)); }, 50);", false, "false", "" },
        { "a window on a tap", "done(String(window.open('/elsewhere', '_blank')));", true, "null", "web view: a page's new window is not made" },
    };
    const std::string box = "position:absolute;left:0;top:0;width:320px;height:300px";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        const std::string path = "/permission" + std::to_string(++n);
        std::string script = std::string("window.answers = []; function done(answer) { answers.push(String(answer)); }"
                                         "function ask() { ")
            + c.ask + " }";
        server.put(path, "text/html",
                   "<html><head><title>ask</title></head><body style=\"margin:0\"><div id=\"box\" style=\"" + box + "\">ask</div><script>" + script
                       + (c.tap ? "document.getElementById('box').addEventListener('click', ask);" : "ask(); setTimeout(ask, 100);") + "</script></body></html>");
        ASSERT_TRUE(loadAndFinish(server.url(path)));
        if (c.tap) {
            view->tapPageAtPoint({ 100, 100 });
            ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "answers.length") == "1"; }));
            view->tapPageAtPoint({ 100, 100 });
        }
        auto answers = [&] { return pf::test::pageAnswer(*view, "answers.join('|')"); };
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return pf::test::pageAnswer(*view, "answers.length") == "2"; }, 10))
            << "not answered: " << answers();
        EXPECT_EQ(answers(), std::string(c.answer) + "|" + c.answer);
        if (*c.logLine) {
            EXPECT_EQ(logged(capture, c.logLine), 1u);
        }
        EXPECT_EQ(view->title(), "ask") << "the page stays";
    }
}

// The pages' storage is bounded, for one origin and for all: a page filling IndexedDB with array
// buffers, or Cache Storage, is refused once its origin's share is full; however much a page writes
// (Blobs in IndexedDB, which the engine does not count) and however many origins write, the data
// folder (cookies aside) never holds more than the total bound and the one write that took it past.
// The pages write a megabyte at a time, each once the one before is in and the folder is within
// the bound again (so that what they hold past it is the same on a fast machine and a slow one).
TEST_F(WebKitEngineTest, APagesStorageStaysWithinItsQuotaAndAllPagesWithinTheTotal)
{
    server.put("/plain", "text/html", "<title>plain</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/plain"))); // the engine has started
    const fs::path folder = programFolder() / "website";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    // What earlier tests of the program left there (this one's, run again) is not counted, and
    // what this one leaves goes at its end.
    auto clearAll = [&] {
        bool cleared = false;
        WebKitStorage::shared().clearWebsiteData([&] { cleared = true; });
        return runUntil([&] { return cleared; });
    };
    ASSERT_TRUE(clearAll());
    std::shared_ptr<void> clearAtEnd(nullptr, [&](void*) { EXPECT_TRUE(clearAll()); });
    std::uintmax_t most = 0;
    auto held = [&] {
        std::uintmax_t bytes = 0;
        std::error_code failed;
        for (fs::recursive_directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
            std::error_code ignored;
            bool counted = it->is_regular_file(ignored) && it->path().filename().string().rfind("cookies.sqlite", 0) != 0;
            std::uintmax_t size = counted ? it->file_size(ignored) : 0;
            bytes += size == std::uintmax_t(-1) ? 0 : size;
        }
        most = std::max(most, bytes);
        return bytes;
    };
    // Writes a megabyte at a time, each different, until the engine refuses one or `count` are in:
    // window.state tells how many went in and the error that stopped them. Each write after the
    // first waits for goOn().
    const std::string filler = R"(<script>
        window.state = { written: 0, allowed: 1, waiting: null, error: '' };
        function goOn() { ++state.allowed; var next = state.waiting; state.waiting = null; if (next) next(); }
        function waits(next) { if (state.written < state.allowed) return false; state.waiting = next; return true; }
        var megabyte = new Uint8Array(1 << 20);
        function value(n, blob) {
          var copy = megabyte.slice(); copy[0] = n & 255; copy[1] = n >> 8; copy[2] = Math.random() * 256;
          return blob ? new Blob([copy]) : copy.buffer;
        }
        function stop(error) { state.error = String(error && error.name || error); }
        function fillDatabase(count, blob) {
          var open = indexedDB.open('filled', 1);
          open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
          open.onerror = function () { stop(open.error); };
          open.onsuccess = function () {
            var db = open.result;
            db.onclose = function () { stop('closed'); };
            (function next() {
              if (state.written >= count) return stop('done');
              if (waits(next)) return;
              try {
                var t = db.transaction('values', 'readwrite');
                t.objectStore('values').put(value(state.written, blob), state.written);
                t.oncomplete = function () { ++state.written; next(); };
                t.onabort = function () { stop(t.error || 'aborted'); };
              } catch (e) { stop(e); }
            })();
          };
        }
        function fillCache(count) {
          caches.open('filled').then(function (cache) {
            (function next() {
              if (state.written >= count) return stop('done');
              if (waits(next)) return;
              cache.put('/value' + state.written, new Response(value(state.written, true))).then(function () { ++state.written; next(); }, stop);
            })();
          }, stop);
        }
        </script>)";
    struct Filled {
        int written = 0;
        std::string error;
    };
    // Loads the filler from the server's origin, runs the call, and lets each write go on once the
    // one before is in and the folder is within the bound, until the page stopped.
    auto fill = [&](tk::test::WebPageServer& origin, const std::string& call) -> std::optional<Filled> {
        origin.put("/fill", "text/html", "<html><head><title>fill</title></head><body>" + filler + "</body></html>");
        if (!loadAndFinish(origin.url("/fill")))
            return std::nullopt;
        view->evaluateJavaScriptWithoutWaiting(call);
        auto written = [&] { return std::stoi(pf::test::pageAnswer(*view, "String(state.written)")); };
        auto stopped = [&] { return pf::test::pageAnswer(*view, "state.error") != ""; };
        for (int allowed = 1;; ++allowed) {
            if (!runUntil([&] { return held(), written() >= allowed || stopped(); }))
                return std::nullopt;
            if (stopped())
                break;
            if (!runUntil([&] { return held() <= WebKitStorage::kTotalQuota || stopped(); }))
                return std::nullopt;
            view->evaluateJavaScriptWithoutWaiting("goOn();");
        }
        return Filled { written(), pf::test::pageAnswer(*view, "state.error") };
    };
    // Past the bound, the folder holds the write that took it there: a megabyte, and what the
    // engine's database copies out of its journal at once when the write fills it (up to 4 MB).
    const std::uint64_t kOneWrite = 6ull << 20;
    const int originShare = int(WebKitStorage::kOriginQuota >> 20);

    // One origin: its IndexedDB, then another's Cache Storage, refused once the origin's share is full.
    tk::test::WebPageServer databaseOrigin, cacheOrigin;
    auto database = fill(databaseOrigin, "fillDatabase(100, false);");
    ASSERT_TRUE(database);
    EXPECT_EQ(database->error, "QuotaExceededError");
    EXPECT_GE(database->written, originShare - 2);
    EXPECT_LE(database->written, originShare);
    auto cache = fill(cacheOrigin, "fillCache(100);");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->error, "QuotaExceededError");
    EXPECT_GE(cache->written, originShare - 2);
    EXPECT_LE(cache->written, originShare);
    std::cerr << "one origin: " << database->written << " MB into IndexedDB, " << cache->written << " MB into Cache Storage; the folder held "
              << held() << " bytes\n";

    // Blobs in IndexedDB, which the engine does not count: the folder is cleared at the bound.
    tk::test::WebPageServer blobOrigin;
    auto blobs = fill(blobOrigin, "fillDatabase(300, true);");
    ASSERT_TRUE(blobs);
    EXPECT_NE(blobs->error, "done") << blobs->written << " MB of Blobs went in";
    std::cerr << "Blobs: " << blobs->written << " MB into IndexedDB until " << blobs->error << "; the folder held at most " << most << " bytes\n";
    EXPECT_LE(most, WebKitStorage::kTotalQuota + kOneWrite);
    ASSERT_TRUE(runUntil([&] { return held() <= WebKitStorage::kTotalQuota; })) << held();

    // Many origins, each filling its share: the engine evicts the oldest, and what it has not yet
    // evicted when the folder passes the bound is cleared.
    most = 0;
    std::vector<std::unique_ptr<tk::test::WebPageServer>> origins;
    for (int i = 0; i < 12; ++i) {
        origins.push_back(std::make_unique<tk::test::WebPageServer>());
        auto each = fill(*origins.back(), "fillDatabase(100, false);");
        ASSERT_TRUE(each);
        // Its share full, or its database cleared under it: closed, the transaction it was writing
        // aborted, or the next one refused (the database closed while the page waited).
        EXPECT_TRUE(each->error == "QuotaExceededError" || each->error == "closed" || each->error == "AbortError"
                    || each->error == "InvalidStateError")
            << each->error;
        EXPECT_LE(each->written, originShare);
    }
    std::cerr << "twelve origins: the folder held at most " << most << " bytes, " << held() << " at the end\n";
    EXPECT_LE(most, WebKitStorage::kTotalQuota + kOneWrite);
    EXPECT_TRUE(runUntil([&] { return held() <= WebKitStorage::kTotalQuota; })) << held();
}

// The engine's processes keep their temporary files (a Blob on its way into IndexedDB among them) in
// a folder of the program's own, inside the app's home, which the app's end empties.
TEST_F(WebKitEngineTest, TheEnginesProcessesWriteTheirTemporaryFilesInAFolderOfTheProgramsOwn)
{
    ASSERT_TRUE(loadAndFinish((server.put("/plain", "text/html", "<title>plain</title>"), server.url("/plain"))));
    const std::string folder = WebKitStorage::temporaryFolder();
    ASSERT_FALSE(folder.empty());
    // The game's is in its home; a test program's, in its folder of the engine's files.
    EXPECT_EQ(folder, (programFolder() / "website" / "tmp" / std::to_string(::getpid())).string());
    auto processes = pf::test::webProcesses();
    processes.push_back(pf::test::networkProcess());
    for (pid_t pid : processes) {
        SCOPED_TRACE(pid);
        auto environment = environmentOf(pid);
        EXPECT_NE(std::find(environment.begin(), environment.end(), "TMPDIR=" + folder), environment.end());
    }
    // A program the game starts gets TMPDIR as the program was started with it.
    auto started = environmentOf(::getpid()); // the environment as the program was started
    auto tmpdir = [](const std::vector<std::string>& environment) {
        auto found = std::find_if(environment.begin(), environment.end(), [](const std::string& entry) { return entry.rfind("TMPDIR=", 0) == 0; });
        return found == environment.end() ? std::string("(none)") : *found;
    };
    EXPECT_EQ(tmpdir(pf::environmentForChildren()), tmpdir(started));
    // What is there when the app ends goes.
    std::ofstream(folder + "/Blob-left") << "left";
    NotificationCenter::defaultCenter().postNotificationName_object(kApplicationWillTerminateNotification, nullptr);
    EXPECT_FALSE(fs::exists(folder + "/Blob-left"));
    EXPECT_TRUE(fs::is_directory(folder)) << "the engine goes on until the program ends";
}
