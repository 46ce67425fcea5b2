/*
 * Tests the asynchronous image view against a local image server. A load shows a spinning gray
 * wheel over a "Default" placeholder, fetches the picture over a connection, scales it to fill the
 * view and crops what overflows, and keeps the bytes in a piccache folder under a temporary app
 * home. A later load of the same URL reads that file and never asks the server. The fixture
 * injects a reachability backend and resets user defaults around each test, because the network
 * flags and a Wi-Fi-only setting decide whether a load starts. Server hit counts, a captured log
 * and a scan of the files on disk check what each load asked for, wrote and reported.
 */
#include "net/http/AsyncCacheImageView.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "tests/net/http/HttpTestSupport.h"
#include "tests/net/http/ImageViewTestSupport.h"
#include "tests/support/ImageServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace tk::test;
using pf::test::runMainLoopUntil;

namespace {

// Flags fed to the injected backend. kWWAN adds the IsWWAN bit to Reachable, and the network test
// expects it to block a load only when the Wi-Fi-only setting is on.
const std::uint32_t kWiFi = pf::ReachabilityFlag::Reachable;
const std::uint32_t kWWAN = pf::ReachabilityFlag::Reachable | pf::ReachabilityFlag::IsWWAN;

// Runs the main loop until a load to the server ends: a plain connection to a path queued behind
// everything the test started.
void settle(ImageServer& server)
{
    // Both the finish callback and the failure callback set done, so a failed settle load still
    // ends the wait.
    struct Done : pf::URLConnectionDelegate {
        bool done = false;
        void connectionDidFinishLoading(pf::URLConnection&) override { done = true; }
        void connection_didFailWithError(pf::URLConnection&, const pf::Error&) override { done = true; }
    };
    // A 204 answer has no body, so the settle load gives the view code nothing to decode.
    server.setStatus("/settle", 204);
    auto done = std::make_shared<Done>();
    pf::URLConnection::connectionWithRequest_delegate(pf::URLRequest(*pf::URL::URLWithString(server.url("/settle"))), done);
    // A fatal assertion in this helper returns only from settle; the calling test goes on with its
    // own checks.
    ASSERT_TRUE(runMainLoopUntil([&] { return done->done; }));
    // One more turn of the loop runs work that was queued behind the finish callback before the
    // caller reads hit counts or the disk.
    pf::test::runMainLoopOnce();
}

// Records each delegate call as the number of touches and the view that sent it, so a test can
// check both.
class Recorder : public AsyncCacheImageViewDelegate {
public:
    void imageTouch_withEvent_whichview(const pf::TouchSet& touches, const pf::TouchSet&, AsyncCacheImageView& view) override
    {
        calls.push_back({ touches.size(), &view });
    }
    std::vector<std::pair<size_t, AsyncCacheImageView*>> calls;
};

class AsyncCacheImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend is installed before any view exists, because a load consults reachability
        // when it starts.
        pf::NetworkReachability::setBackend(backend);
        pf::UserDefaults::resetStandardUserDefaults();
        server.setBody("/pic.png", "image/png", pngBytes(20, 20));
        server.setBody("/pic.jpg", "image/jpeg", jpegBytes(20, 20));
    }
    void TearDown() override
    {
        // Clearing the backend keeps this test's injected flags away from later tests.
        pf::NetworkReachability::setBackend(nullptr);
        pf::UserDefaults::resetStandardUserDefaults();
    }

    pf::URL url(const std::string& path) const { return *pf::URL::URLWithString(server.url(path)); }
    // Both lookups go by tag and return null once the view has taken that subview away.
    std::shared_ptr<pf::View> spinner() const { return view->viewWithTag(AsyncCacheImageView::kSpinnerTag); }
    std::shared_ptr<pf::View> placeholder() const { return view->viewWithTag(AsyncCacheImageView::kPlaceholderTag); }
    // A load counts as running exactly while the view holds a connection; finish waits for it to
    // drop and reports whether the wait ended that way.
    bool loading() const { return view->connection() != nullptr; }
    bool finish() { return runMainLoopUntil([&] { return !loading(); }); }
    // Every file under the app home but the settings.
    std::vector<std::string> filesOutsidePreferences() const
    {
        std::vector<std::string> files;
        // The preferences folder is skipped because the Wi-Fi-only setting is written there. Any
        // other regular file was left by a load.
        for (auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
            if (entry.is_regular_file() && entry.path().string().find("/Library/Preferences/") == std::string::npos)
                files.push_back(entry.path().string());
        return files;
    }
    std::string picFolder() const { return home.path() + "/Library/Caches/piccache"; }

    TemporaryAppHome home { "imageview-" };
    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
    ImageServer server;
    LogCapture log;
    // Members are built in declaration order, so the temporary home, the backend and the server
    // exist before this default view is created.
    std::shared_ptr<AsyncCacheImageView> view = AsyncCacheImageView::initWithFrame(pf::Rect(10, 20, 100, 50));
};

} // namespace

// For each case a fresh view loads, shows its spinner and placeholder, then shows the cropped
// picture and keeps a file. A second view then loads the same URL from that file alone.
TEST_F(AsyncCacheImageViewTest, LoadsScalesCropsAndKeepsTheFile)
{
    struct Case {
        std::string path;
        std::string magic; // of the kept file
        double tolerance;
    };
    // JPEG is lossy, so its pixels are compared with a looser tolerance than PNG.
    const Case cases[] = {
        { "/pic.png", "\x89PNG", 0.01 },
        { "/pic.jpg", "\xFF\xD8\xFF", 0.1 },
        { "/pic.PNG?size=2", "\x89PNG", 0.01 }, // the case of the extension does not matter
        { "/photo", "\xFF\xD8\xFF", 0.01 },     // no extension: JPEG
    };
    // "/photo" is served as PNG bytes, yet its case expects a JPEG file. The kept bytes follow the
    // URL's extension, not the bytes the server sent.
    server.setBody("/pic.PNG", "image/png", pngBytes(20, 20));
    server.setBody("/photo", "image/png", pngBytes(20, 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new view for each case, so tag lookups and subview counts start empty.
        view = AsyncCacheImageView::initWithFrame(pf::Rect(10, 20, 100, 50));
        view->loadImageFromURL(url(c.path));
        auto wheel = std::dynamic_pointer_cast<pf::ActivityIndicatorView>(spinner());
        ASSERT_TRUE(wheel);
        EXPECT_TRUE(wheel->isAnimating());
        EXPECT_EQ(wheel->activityIndicatorViewStyle(), pf::ActivityIndicatorViewStyle::Gray);
        EXPECT_EQ(wheel->center(), (pf::Point { 50, 25 })); // the middle of the view, which sits at 10, 20
        auto shown = std::dynamic_pointer_cast<pf::ImageView>(placeholder());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->image(), pf::Image::imageNamed("Default"));
        EXPECT_EQ(shown->frame(), view->bounds());
        EXPECT_EQ(view->subviews().back(), wheel); // the spinner shows above the placeholder

        ASSERT_TRUE(finish());
        EXPECT_FALSE(spinner());
        EXPECT_FALSE(placeholder());
        ASSERT_TRUE(view->imageView());
        // Once the load finishes, the spinner and placeholder are gone and the image view is the
        // only subview.
        EXPECT_EQ(view->subviews().size(), 1u);
        // 20 x 20 scaled by 5 into 100 x 50: the top half shows, the bottom is cropped.
        auto image = view->imageView()->image();
        ASSERT_EQ(image->pixelWidth(), 100);
        ASSERT_EQ(image->pixelHeight(), 50);
        EXPECT_TRUE(near(image->pixelAt(10, 10), kTopLeft, c.tolerance));
        EXPECT_TRUE(near(image->pixelAt(90, 40), kTopRight, c.tolerance));
        // At scale 5, point (20, 35) maps to source pixel (4, 7), which is in the top half.
        // Stretched to 50 high, the vertical scale would be 2.5 and row 35 would map to row 14, in
        // the bottom half.
        EXPECT_TRUE(near(image->pixelAt(20, 35), kTopLeft, c.tolerance)); // stretched, this would be the bottom half

        // The path comes from the view's urlString, so for "/pic.PNG?size=2" the query is part of
        // what names the file.
        auto kept = pf::FileManager::contentsAtPath(AsyncCacheImageView::cachePathForURLString(view->urlString()));
        ASSERT_TRUE(kept);
        EXPECT_EQ(bytes(*kept).substr(0, c.magic.size()), c.magic);

        // Again, in a new view: from the file at once, without a spinner or a connection.
        int hits = server.hits(c.path.substr(0, c.path.find('?')));
        auto again = AsyncCacheImageView::initWithFrame(pf::Rect(0, 0, 40, 40));
        again->loadImageFromURL(url(c.path));
        EXPECT_FALSE(again->connection());
        EXPECT_FALSE(again->viewWithTag(AsyncCacheImageView::kSpinnerTag));
        ASSERT_TRUE(again->imageView());
        EXPECT_EQ(again->imageView()->frame(), again->bounds());
        // From the file the picture keeps its 20-pixel width, while its frame still fills the 40 x
        // 40 bounds.
        EXPECT_EQ(again->imageView()->image()->pixelWidth(), 20);
        // Settling first gives any request the second view might have sent time to reach the
        // server before the count is compared.
        settle(server);
        EXPECT_EQ(server.hits(c.path.substr(0, c.path.find('?'))), hits);
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AsyncCacheImageViewTest, TheNetworkDecidesWhetherToLoad)
{
    struct Case {
        std::uint32_t flags;
        bool wifiOnly;
        bool loads;
    };
    // Only WWAN with the Wi-Fi-only setting on, and a network with no flags, stop the load. The
    // other three cases load, which is the 3 checked at the end.
    const Case cases[] = {
        { kWiFi, false, true }, { kWiFi, true, true }, { kWWAN, false, true }, { kWWAN, true, false }, { 0, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.wifiOnly ? " wifi only" : ""));
        backend->setFlags(c.flags);
        pf::UserDefaults::standardUserDefaults()->setBool_forKey(c.wifiOnly, AsyncCacheImageView::kWifiOnlyKey);
        view = AsyncCacheImageView::initWithFrame(pf::Rect(0, 0, 60, 60));
        view->loadImageFromURL(url("/pic.png"));
        EXPECT_EQ(loading(), c.loads);
        if (c.loads) {
            ASSERT_TRUE(finish());
            EXPECT_TRUE(view->imageView());
            // Removing the kept file makes the next case fetch from the server again instead of
            // reading the cache.
            std::filesystem::remove_all(picFolder());
        } else {
            // The spinner and the placeholder stay; nothing is asked of the server.
            EXPECT_TRUE(spinner());
            EXPECT_TRUE(placeholder());
            EXPECT_FALSE(view->data());
        }
    }
    settle(server);
    EXPECT_EQ(server.hits("/pic.png"), 3);
}

TEST_F(AsyncCacheImageViewTest, AFailedLoadWritesNothingKeepsThePlaceholderAndStopsTheSpinner)
{
    // A server is started and then destroyed, so its URL names a port where nothing listens and
    // the connection is refused.
    auto gone = std::make_unique<ImageServer>();
    const std::string refused = gone->url("/pic.png");
    gone.reset();
    // Bytes that start like a PNG but do not decode. The status and type are fine, so the failure
    // comes from decoding.
    server.setBody("/broken.png", "image/png", "\x89PNG\r\n\x1a\n this is not a picture");
    server.setBody("/text.jpg", "text/html", "<html>moved</html>");
    server.setStatus("/missing.png", 404);
    server.setStatus("/error.jpg", 500);
    // A picture with an error status is still an error.
    server.setStatus("/forbidden.png", 403);
    const std::string cases[] = { server.url("/broken.png"), server.url("/text.jpg"), server.url("/missing.png"),
                                  server.url("/error.jpg"), server.url("/forbidden.png"), refused };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        log.clear();
        view = AsyncCacheImageView::initWithFrame(pf::Rect(0, 0, 60, 60));
        view->loadImageFromURL(*pf::URL::URLWithString(text));
        auto wheel = std::dynamic_pointer_cast<pf::ActivityIndicatorView>(spinner());
        ASSERT_TRUE(finish());
        // The wheel was taken before finishing. It has stopped animating and is no longer found by
        // tag, while the placeholder stays.
        EXPECT_FALSE(wheel->isAnimating());
        EXPECT_FALSE(spinner());
        EXPECT_TRUE(placeholder());
        EXPECT_FALSE(view->imageView());
        EXPECT_FALSE(pf::FileManager::fileExists(AsyncCacheImageView::cachePathForURLString(text)));
        // Each failure writes exactly one log message, and that message names the URL.
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find(text), std::string::npos) << log.messages()[0];
    }
    EXPECT_TRUE(filesOutsidePreferences().empty());
}

TEST_F(AsyncCacheImageViewTest, ACacheFileThatDoesNotDecodeIsDeletedAndLoadedAgain)
{
    // An undecodable file is placed at the exact cache path before the load.
    const std::string path = AsyncCacheImageView::cachePathForURLString(server.url("/pic.png"));
    ASSERT_TRUE(pf::createDirectoryWithParents(picFolder()));
    ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString("half a picture"), true));

    view->loadImageFromURL(url("/pic.png"));
    // The bad file is found and logged by the load call itself. The view then falls back to the
    // network, so the spinner shows.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find(path), std::string::npos);
    EXPECT_TRUE(spinner());
    ASSERT_TRUE(finish());
    ASSERT_TRUE(view->imageView());
    auto kept = pf::FileManager::contentsAtPath(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(bytes(*kept).substr(0, 4), "\x89PNG");
    EXPECT_EQ(server.hits("/pic.png"), 1);
}

TEST_F(AsyncCacheImageViewTest, ANewLoadCancelsTheRunningOneAndTakesAwayItsViews)
{
    server.setBody("/slow.png", "image/png", pngBytes(20, 20));
    // The server holds the answer, so the first load stays running until release. waiting() == 1
    // shows the request has arrived.
    server.hold("/slow.png");
    view->loadImageFromURL(url("/slow.png"));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.waiting() == 1; }));
    auto firstSpinner = std::dynamic_pointer_cast<pf::ActivityIndicatorView>(spinner());

    // A second load on the same view stops and removes the first spinner. What remains is the new
    // spinner and the new placeholder.
    view->loadImageFromURL(url("/pic.jpg"));
    EXPECT_FALSE(firstSpinner->isAnimating());
    EXPECT_FALSE(firstSpinner->superview());
    EXPECT_EQ(view->subviews().size(), 2u); // one spinner, one placeholder
    ASSERT_TRUE(finish());
    auto shown = view->imageView();
    ASSERT_TRUE(shown);

    // The held answer arrives for a load that was cancelled: nothing changes, nothing is kept.
    server.release("/slow.png");
    ASSERT_TRUE(runMainLoopUntil([&] { return server.waiting() == 0; }));
    settle(server);
    EXPECT_EQ(view->imageView(), shown);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_FALSE(pf::FileManager::fileExists(AsyncCacheImageView::cachePathForURLString(server.url("/slow.png"))));

    // A load from the file also takes away what the last load showed.
    view->loadImageFromURL(url("/pic.jpg"));
    // The file is already kept, so this load replaces the shown image view at once: still one
    // subview, but a different one.
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_NE(view->imageView(), shown);
}

TEST_F(AsyncCacheImageViewTest, AViewFreedMidLoadHearsNothingAndLeavesNoEntry)
{
    server.setBody("/slow.png", "image/png", pngBytes(20, 20));
    server.hold("/slow.png");
    view->loadImageFromURL(url("/slow.png"));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.waiting() == 1; }));
    // The request is copied out before the view is freed.
    auto request = *view->myRequest();
    // An answer the shared cache holds for the request goes with the view.
    auto response = pf::URLResponse::HTTPResponse(request.url(), 200, pf::HttpHeaders());
    pf::URLCache::sharedURLCache()->storeCachedResponse_forRequest(pf::CachedURLResponse(response, pf::dataFromString("x")), request);
    ASSERT_TRUE(pf::URLCache::sharedURLCache()->cachedResponseForRequest(request));

    std::weak_ptr<AsyncCacheImageView> watch = view;
    // Dropping the only outside owner destroys the view at once, even with its load still held at
    // the server. Destruction also removes the shared cache's answer for the view's request.
    view.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(pf::URLCache::sharedURLCache()->cachedResponseForRequest(request));
    server.release("/slow.png");
    ASSERT_TRUE(runMainLoopUntil([&] { return server.waiting() == 0; }));
    settle(server);
    // The held answer arrives after the view is gone and writes neither a file nor a log line.
    EXPECT_TRUE(filesOutsidePreferences().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AsyncCacheImageViewTest, HostileURLsNameFilesOnlyInsidePiccache)
{
    struct Case {
        std::string text;
        std::string extension;
    };
    const Case cases[] = {
        { "http://h/x.php?f=../../a", "php" },
        { "http://h/x?f=../../a.png", "" },
        { "http://h/pic.jpg#../../b", "jpg" },
        { "http://example.com", "" },
        { "http://example.com/", "" },
        { "http://h/dir.d/file", "" },
        { "http://h/a/..%2F..%2Fb", "" },
        { "http://h/a.p%2Fng", "" },
        { "http://h/a.png/", "" },
        { "http://h/x.abcdefgh", "abcdefgh" },
        { "http://h/x.abcdefghi", "" },
        { "http://h/x.", "" },
        { "http://h/x.tar.gz", "gz" },
        { "http://h/%zz.png", "png" },
        { "../../../etc/passwd", "" },
        { "/abs/pic.jpeg", "jpeg" },
        { "", "" },
        { std::string("http://h/a\0b.png", 16), "png" },
        { "http://h/\xE4\xBD\xA0.gif", "gif" },
    };
    // 32 lowercase hex digits, then at most one extension of 1 to 8 letters or digits. The name
    // can hold no slash and no second dot.
    const std::regex safe("[0-9a-f]{32}(\\.[A-Za-z0-9]{1,8})?");
    for (const Case& c : cases) {
        std::string name = AsyncCacheImageView::cacheFileNameForURLString(c.text);
        EXPECT_TRUE(std::regex_match(name, safe)) << c.text << " -> " << name;
        // The query and fragment never give the extension, and neither does a path that ends in a
        // slash. A ninth character drops the extension ("abcdefgh" is kept, "abcdefghi" gives ""),
        // and "x.tar.gz" gives only "gz".
        EXPECT_EQ(AsyncCacheImageView::pathExtensionForURLString(c.text), c.extension) << c.text;
        // Every name is joined directly under piccache, so the file never sits in a subfolder.
        EXPECT_EQ(AsyncCacheImageView::cachePathForURLString(c.text), picFolder() + "/" + name);
    }
    // The name hashes the decoded text, or the raw text when escapes do not decode.
    EXPECT_EQ(AsyncCacheImageView::cacheFileNameForURLString("http://h/%E4%BD%A0.png"),
              AsyncCacheImageView::md5("http://h/\xE4\xBD\xA0.png") + ".png");
    EXPECT_EQ(AsyncCacheImageView::cacheFileNameForURLString("http://h/%FF.png"), AsyncCacheImageView::md5("http://h/%FF.png") + ".png");
    // md5 returns lowercase hex digits, as the pattern requires.
    EXPECT_EQ(AsyncCacheImageView::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");

    // Loaded for real, such URLs leave their files in piccache and nowhere else.
    server.setBody("/x.php", "image/png", pngBytes(8, 8));
    server.setBody("/a/b", "image/png", pngBytes(8, 8));
    // Path-like text sits in the query or the fragment, where it never reaches the file name.
    for (const char* path : { "/x.php?f=../../../../a", "/a/b?name=../../../up.png", "/x.php#../../c.png" }) {
        view = AsyncCacheImageView::initWithFrame(pf::Rect(0, 0, 16, 16));
        view->loadImageFromURL(url(path));
        ASSERT_TRUE(finish()) << path;
        EXPECT_TRUE(view->imageView()) << path;
    }
    auto files = filesOutsidePreferences();
    // One file per load, and each sits directly in piccache.
    EXPECT_EQ(files.size(), 3u);
    for (const std::string& file : files)
        EXPECT_EQ(std::filesystem::path(file).parent_path().string(), picFolder()) << file;
}

TEST_F(AsyncCacheImageViewTest, ZeroSizesDrawNothing)
{
    auto picture = quadrantPicture(4, 4);
    // A null picture gives no result.
    EXPECT_FALSE(AsyncCacheImageView::scaleToSize_size(nullptr, pf::Size { 10, 10 }));
    // Any zero or negative side gives no result.
    for (pf::Size size : { pf::Size { 0, 0 }, pf::Size { 0, 10 }, pf::Size { 10, 0 }, pf::Size { -5, 10 } })
        EXPECT_FALSE(AsyncCacheImageView::scaleToSize_size(picture, size)) << size.width << " x " << size.height;
    // 4 x 4 into 8 x 2: the larger factor, max(8/4, 2/4) = 2, scales to 8 x 8 and keeps the top
    // two rows. Pixels (1, 1) and (6, 1) therefore fall in the top-left and top-right quadrants.
    auto scaled = AsyncCacheImageView::scaleToSize_size(picture, pf::Size { 8, 2 });
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 8);
    EXPECT_TRUE(near(scaled->pixelAt(1, 1), kTopLeft, 0.01));
    EXPECT_TRUE(near(scaled->pixelAt(6, 1), kTopRight, 0.01));

    // A view of no size still keeps the file, and shows nothing.
    view = AsyncCacheImageView::initWithFrame(pf::Rect(5, 5, 0, 0));
    view->loadImageFromURL(url("/pic.png"));
    ASSERT_TRUE(finish());
    EXPECT_FALSE(view->imageView());
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_TRUE(pf::FileManager::fileExists(AsyncCacheImageView::cachePathForURLString(server.url("/pic.png"))));
}

TEST_F(AsyncCacheImageViewTest, ATouchIsLoggedAndPassedToTheDelegate)
{
    auto recorder = std::make_shared<Recorder>();
    // Even with no touches and no delegate, an ended touch writes one fixed log line.
    view->touchesEnded({});
    EXPECT_EQ(log.messages(), (std::vector<std::string> { "33333333" }));
    view->setDelegate(recorder);
    // The delegate receives the count of ended touches (here 1) and the view itself.
    view->touchesEnded({ std::make_shared<pf::Touch>() });
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].first, 1u);
    EXPECT_EQ(recorder->calls[0].second, view.get());
    // The delegate is not retained.
    std::weak_ptr<Recorder> watch = recorder;
    recorder.reset();
    EXPECT_TRUE(watch.expired());
    // After the delegate is freed, a touch still completes without reaching it.
    view->touchesEnded({});
}
