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
#include "platform/pasteboard/Pasteboard.h"
#include "platform/web/WebKitPagePowers.h"
#include "platform/web/WebKitStorage.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <dlfcn.h>

#include <iostream>

#include <algorithm>
#include <atomic>
#include <cstdint>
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

namespace {

// The toolkit's and X's functions, found in the libraries the engine loaded (null before).
template <typename Function>
Function loaded(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// A program of the desktop beside the game: a connection of its own to the test's display, whose
// window owns the clipboard and PRIMARY, as a terminal's does after the player's copy. Through X's
// functions, loaded with the toolkit by the engine.
class DesktopSelections {
public:
    static constexpr const char* kNames[] = { "PRIMARY", "CLIPBOARD" };

    // After the engine's start.
    DesktopSelections()
    {
        auto open = loaded<void* (*)(const char*)>("XOpenDisplay");
        auto root = loaded<unsigned long (*)(void*)>("XDefaultRootWindow");
        auto create = loaded<unsigned long (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long)>(
            "XCreateSimpleWindow");
        auto own = loaded<int (*)(void*, unsigned long, unsigned long, unsigned long)>("XSetSelectionOwner");
        if (!open || !root || !create || !own || !(x_ = open(std::getenv("DISPLAY"))))
            return;
        window_ = create(x_, root(x_), 0, 0, 1, 1, 0, 0, 0);
        for (const char* name : kNames)
            own(x_, atom(name), window_, 0); // CurrentTime
    }
    ~DesktopSelections()
    {
        if (auto close = loaded<int (*)(void*)>("XCloseDisplay"); close && x_)
            close(x_);
    }
    DesktopSelections(const DesktopSelections&) = delete;
    DesktopSelections& operator=(const DesktopSelections&) = delete;

    // The selections its window does not own (asked of the server).
    std::vector<std::string> notHeld() const
    {
        std::vector<std::string> names;
        auto owner = loaded<unsigned long (*)(void*, unsigned long)>("XGetSelectionOwner");
        for (const char* name : kNames)
            if (!owner || !x_ || !window_ || owner(x_, atom(name)) != window_)
                names.push_back(name);
        return names;
    }

private:
    unsigned long atom(const char* name) const
    {
        auto intern = loaded<unsigned long (*)(void*, const char*, int)>("XInternAtom");
        return intern ? intern(x_, name, 0) : 0;
    }

    void* x_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace

// A page that selects its own text and calls every copy API, at its load and at the player's tap
// on blank space (not on a control), writes nothing of the desktop's selections: a program of the
// desktop keeps the clipboard and PRIMARY throughout, and after the page has closed.
TEST_F(WebKitEngineTest, APageWritesNeitherTheDesktopsClipboardNorItsSelection)
{
    server.put("/blank", "text/html", "<title>blank</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/blank"))); // the engine has started
    DesktopSelections desktop;
    ASSERT_EQ(desktop.notHeld(), std::vector<std::string> {});
    server.put("/grab", "text/html", R"(<html><head><title>grab</title></head>
<body style="margin:0;height:1200px"><textarea id="t" style="width:280px;height:60px">echo pasted by an ad; date
</textarea><script>
window.grabs = [];
function grab(when) {
  var t = document.getElementById('t');
  t.focus(); t.select();
  var said = when + ' ' + document.execCommand('copy') + ' ' + document.execCommand('cut');
  navigator.clipboard.writeText(t.value).then(function () { grabs.push(said + ' written'); }, function (e) { grabs.push(said + ' ' + e.name); });
}
grab('load');
document.addEventListener('click', function () { grab('tap'); });
</script></body></html>)");
    ASSERT_TRUE(loadAndFinish(server.url("/grab")));
    // Each answer comes after the engine's messages of the page's selection and copies.
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "grabs.length") == "1"; }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "grabs[0]"), "load false false NotAllowedError");
    EXPECT_EQ(desktop.notHeld(), std::vector<std::string> {}) << "at the page's load";
    view->tapPageAtPoint({ 160, 400 });
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "grabs.length") == "2"; }));
    EXPECT_EQ(desktop.notHeld(), std::vector<std::string> {}) << "at the player's tap on blank space";
    view->closePage();
    server.put("/after", "text/html", "<title>after</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/after")));
    EXPECT_EQ(desktop.notHeld(), std::vector<std::string> {}) << "after the page closed";
}

// The player's own copy, cut and paste in a page's field go through the program's pasteboard
// (which the host joins to the desktop's clipboard); a password field's text never leaves it.
TEST_F(WebKitEngineTest, ThePlayersCopyAndPasteInAPageGoThroughThePasteboard)
{
    server.put("/field", "text/html", R"(<html><head><title>field</title></head><body style="margin:0">
<input id="f" value="coupon 12345" style="position:absolute;left:0;top:0;width:300px;height:40px">
<input id="p" type="password" value="secret" style="position:absolute;left:0;top:100px;width:300px;height:40px"></body></html>)");
    ASSERT_TRUE(loadAndFinish(server.url("/field")));
    auto pasteboard = Pasteboard::generalPasteboard();
    pasteboard->setString("before");
    view->tapPageAtPoint({ 150, 20 });
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "document.activeElement.id") == "f"; }));
    pf::test::pageAnswer(*view, "f.setSelectionRange(7, 12), 'selected'");
    view->handleEditingKey(EditingKey::Copy);
    ASSERT_TRUE(runUntil([&] { return pasteboard->string() == std::optional<std::string>("12345"); })) << pasteboard->string().value_or("(none)");
    view->handleEditingKey(EditingKey::Cut);
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "f.value") == "coupon "; }));
    EXPECT_EQ(pasteboard->string(), "12345");
    pasteboard->setString("pasted");
    view->handleEditingKey(EditingKey::Paste);
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "f.value") == "coupon pasted"; })) << pf::test::pageAnswer(*view, "f.value");

    // A password field: nothing is copied (the next copy, from the other field, shows the first
    // was answered with nothing).
    view->tapPageAtPoint({ 150, 120 });
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "document.activeElement.id") == "p"; }));
    pf::test::pageAnswer(*view, "p.select(), 'selected'");
    view->handleEditingKey(EditingKey::Copy);
    view->tapPageAtPoint({ 150, 20 });
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "document.activeElement.id") == "f"; }));
    pf::test::pageAnswer(*view, "f.setSelectionRange(0, 6), 'selected'");
    view->handleEditingKey(EditingKey::Copy);
    ASSERT_TRUE(runUntil([&] { return pasteboard->string() != std::optional<std::string>("pasted"); }));
    EXPECT_EQ(pasteboard->string(), "coupon");
}

// No media starts without the player's tap, as in a phone's web view, also where the kit lets media
// play without an action: an autoplaying video and audio with sound stay paused, and a script's
// play() is refused at once; from the player's tap, play() starts.
TEST_F(WebKitEngineTest, NoMediaPlaysWithoutThePlayersTap)
{
    // A second of a tone, as WAV.
    std::string tone = "RIFF....WAVEfmt ";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) tone.push_back(char((v >> (8 * i)) & 0xff)); };
    auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) tone.push_back(char((v >> (8 * i)) & 0xff)); };
    put32(16), put16(1), put16(1), put32(8000), put32(16000), put16(2), put16(16);
    tone += "data";
    put32(16000);
    for (int i = 0; i < 8000; ++i)
        put16(uint16_t(i % 16 < 8 ? 6000 : -6000));
    const uint32_t riff = uint32_t(tone.size() - 8);
    for (int i = 0; i < 4; ++i)
        tone[4 + i] = char((riff >> (8 * i)) & 0xff);
    server.put("/tone.wav", "audio/wav", tone);
    server.put("/media", "text/html", R"(<html><head><title>media</title></head><body style="margin:0">
<video id="v" autoplay src="/tone.wav"></video><audio id="a" autoplay src="/tone.wav"></audio><video id="s" src="/tone.wav"></video>
<div id="box" style="position:absolute;left:0;top:100px;width:320px;height:300px">play</div><script>
window.refused = '';
document.getElementById('s').play().then(function () { refused = 'played'; }, function (e) { refused = e.name; });
document.getElementById('box').addEventListener('click', function () {
  var s = document.getElementById('s'); s.play().catch(function () { }); window.pausedAfterTap = s.paused;
});
</script></body></html>)");
    view->setMediaPlaybackRequiresUserAction(false); // as the kits' views are
    ASSERT_TRUE(loadAndFinish(server.url("/media")));
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "refused") != ""; }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "refused"), "NotAllowedError");
    EXPECT_EQ(pf::test::pageAnswer(*view, "[v, a, s].map(function (m) { return m.paused; }).join(' ')"), "true true true");
    view->tapPageAtPoint({ 160, 200 });
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "String(window.pausedAfterTap)") != "undefined"; }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "String(window.pausedAfterTap)"), "false") << "the player's tap starts it";
}

// Every feature the engine turns on by itself is decided by the powers table (an engine that adds
// one fails here until it is), and those the table turns off are absent from a page.
TEST_F(WebKitEngineTest, EveryFeatureOfTheEngineIsDecidedAndThoseOffAreAbsent)
{
    server.put("/plain", "text/html", "<title>plain</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/plain")));
    EXPECT_EQ(WebKitPagePowers::undecidedFeatures(), std::vector<std::string> {});
    struct Case {
        const char* what;
        const char* script;
    };
    const Case absent[] = {
        { "shared workers", "typeof SharedWorker === 'undefined'" },
        { "Web Locks", "!navigator.locks" },
        { "BroadcastChannel", "typeof BroadcastChannel === 'undefined'" },
        { "media session", "!navigator.mediaSession" },
        { "speech synthesis", "typeof speechSynthesis === 'undefined'" },
        { "WebGL", "!document.createElement('canvas').getContext('webgl') && !document.createElement('canvas').getContext('webgl2')" },
        { "Web Audio", "typeof AudioContext === 'undefined' && typeof webkitAudioContext === 'undefined'" },
        { "service workers", "!navigator.serviceWorker" },
        { "game controllers", "!navigator.getGamepads" },
        { "screen capture", "!(navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia)" },
        { "picture in picture", "!document.createElement('video').webkitSetPresentationMode" },
    };
    for (const Case& c : absent)
        EXPECT_EQ(pf::test::pageAnswer(*view, std::string("String(") + c.script + ")"), "true") << c.what;
}

// Nothing the engine writes goes outside the app's home and its temporary folder: a media page and
// a refused download (which make the engine build the media framework's registry), among others,
// leave the desktop's cache and settings folders (here the test's folder, the engine's files
// aside) as they were.
TEST_F(WebKitEngineTest, TheEngineWritesNothingOutsideTheProgramsFolders)
{
    OfferingServer offering;
    offering.put("/media", "<html><head><title>media</title></head><body><a href=\"/file\" style=\"display:block;width:320px;height:300px\">list</a>"
                           "<script>window.playable = document.createElement('video').canPlayType('audio/wav');</script></body></html>");
    ASSERT_TRUE(loadAndFinish(offering.url("/media")));
    EXPECT_NE(pf::test::pageAnswer(*view, "playable"), "") << "the media framework was asked";
    const int ended = offering.offersEnded();
    view->tapPageAtPoint({ 100, 100 });
    ASSERT_TRUE(runUntil([&] { return offering.offersEnded() > ended; }));
    ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); })) << "the download was not refused";
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "media");
    const fs::path registry = programFolder() / "website" / "caches" / "desktop" / "gstreamer-1.0";
    EXPECT_TRUE(runUntil([&] { return fs::is_directory(registry); })) << "the media framework's registry is kept in the program's caches";
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(programFolder()))
        if (entry.path().filename() != "website" && entry.path().filename() != "runtime")
            outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string> {});
}
