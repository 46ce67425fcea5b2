/*
 * Tests the photo model and the full-screen photo browser through a headless host. LMLPhoto
 * fetches from a local image server that can hold, release or script each response. The fixture
 * shows a browser, which is then driven with taps, touches, advances of time and rotations.
 * Fetches finish off the main thread, so tests pump the main run loop with runUntil and run
 * pending host work before checking what pages show. Several tests keep a weak pointer to a hidden
 * browser and check it expires while its timers or late fetches are still due.
 */
#include "PhotoBrowserFixture.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLPhotoZoomingScrollView.h"
#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "offerwall/SharedLibrary/LMLSidebarItem.h"
#include "offerwall/SharedLibrary/LMLWebView.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerState.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/web/FakeWebEngine.h"
#include "tests/support/StaticImageHost.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using tk::test::plainPhotos;
using tk::test::plainPNG;
using tk::test::StaticImageHost;

std::string asText(const pf::Data& data)
{
    return pf::stringFromData(data);
}

class LMLPhotoTest : public tk::test::KitFixture {
protected:
    // Builds an absolute URL on the fixture's image server. The parse result is dereferenced, so
    // path must form a valid URL.
    pf::URL url(const std::string& path) { return *pf::URL::URLWithString(images.url(path)); }
    bool runUntil(const std::function<bool()>& condition)
    {
        // Each try runs the main run loop once in the default mode with a zero timeout.
        // Completions posted to the main thread are delivered between checks of the condition.
        return tk::test::runUntil([] { pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false); }, condition);
    }
    StaticImageHost images;
};

TEST_F(LMLPhotoTest, ASecondFetchWhileOneRunsIsDropped)
{
    images.put("/slow.png", "picture bytes", "");
    // Holding the path stops the server from answering, so the first fetch stays running while the
    // next two requests arrive.
    images.hold("/slow.png");
    auto photo = LMLPhoto::photoWithURL(url("/slow.png"));
    std::vector<std::pair<int, bool>> calls;
    photo->obtainImageDataInBackground([&](bool success, LMLPhoto&) { calls.emplace_back(1, success); });
    ASSERT_TRUE(images.waitForRequests(1));
    EXPECT_TRUE(photo->isWorkingInBackground());
    // A second fetch started while one runs is dropped, and its completion never runs.
    photo->obtainImageDataInBackground([&](bool success, LMLPhoto&) { calls.emplace_back(2, success); });
    struct Delegate : LMLPhotoDelegate {
        void photoDidFinishLoading(LMLPhoto&) override { ++finished; }
        int finished = 0;
    };
    auto delegate = std::make_shared<Delegate>();
    // The delegate form is dropped as well while the first fetch runs.
    photo->obtainImageDataInBackgroundAndNotify(delegate);
    // The main thread reads while the fetch thread is about to write.
    images.releaseAll();
    ASSERT_TRUE(runUntil([&] { return !calls.empty() && !photo->isWorkingInBackground(); }));
    // Only the first completion ran, with success, and the server saw a single request.
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>> { { 1, true } }));
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(images.requestCount("/slow.png"), 1u);
    ASSERT_TRUE(photo->isImageDataAvailable());
    EXPECT_EQ(asText(*photo->imageData()), "picture bytes");
    // Once it has ended, a new request runs again (the data is known: no request goes out).
    photo->obtainImageDataInBackgroundAndNotify(delegate);
    ASSERT_TRUE(runUntil([&] { return delegate->finished == 1; }));
    EXPECT_EQ(images.requestCount("/slow.png"), 1u);
}

TEST_F(LMLPhotoTest, ReadsAndReleasesDataByItsSource)
{
    images.put("/a.png", "from the net", "");
    // The file-sourced case reads these bytes back from disk.
    std::string path = dir + "/local.png";
    std::ofstream(path) << "from the disk";
    struct Case {
        const char* name;
        std::shared_ptr<LMLPhoto> photo;
        const char* expected;
        bool keptAfterRelease;
    };
    // Each case gives a source, its expected bytes (null when the read fails) and whether the data
    // survives releasePhoto. Only data given directly survives; data read from a file or URL is
    // dropped.
    Case cases[] = {
        { "data", LMLPhoto::photoWithImageData(pf::dataFromString("given")), "given", true },
        { "file", LMLPhoto::photoWithFilePath(path), "from the disk", false },
        { "url", LMLPhoto::photoWithURL(url("/a.png")), "from the net", false },
        { "missing file", LMLPhoto::photoWithFilePath(dir + "/none.png"), nullptr, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = c.photo->obtainImageData();
        if (!c.expected) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(asText(*data), c.expected);
        c.photo->releasePhoto();
        EXPECT_EQ(c.photo->isImageDataAvailable(), c.keptAfterRelease);
    }
    // Each photo gets its own serial number.
    EXPECT_NE(cases[0].photo->serialNumber(), cases[1].photo->serialNumber());
}

class LMLPhotoBrowserViewTest : public tk::test::PhotoBrowserFixture {
protected:
    std::shared_ptr<LMLPhotoZoomingScrollView> page(LMLPhotoBrowserView& browser, std::uint32_t index)
    {
        // Reaches the page view the browser holds for index; the tests check it exists before
        // using it.
        return browser._pageDisplayedAtIndex(index);
    }
    // Taps the side-bar button of the item through the screen.
    void tapItem(LMLPhotoBrowserView& browser, int position)
    {
        ASSERT_TRUE(browser.sidebar());
        browser.sidebar()->layoutIfNeeded();
        // Only buttons are counted, in subview order, so position picks among buttons alone. The
        // tests use 0 for zoom in, 1 zoom out, 2 download, 3 link and 4 close.
        std::vector<std::shared_ptr<pf::View>> buttons;
        for (const auto& sub : browser.sidebar()->subviews())
            if (std::dynamic_pointer_cast<pf::Button>(sub))
                buttons.push_back(sub);
        ASSERT_GT(buttons.size(), size_t(position));
        // The tap lands at the button's centre in screen coordinates, so hit testing and the
        // button's action run as they would for a finger.
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*buttons[position], lml_rect_center(buttons[position]->bounds())));
    }
    std::string toastText(LMLPhotoBrowserView& browser)
    {
        // The toast is the first label two levels below the browser. The slide-up view is skipped
        // because its title is also a label. An empty string means no toast is showing.
        for (const auto& sub : browser.subviews())
            for (const auto& inner : sub->subviews())
                if (auto label = std::dynamic_pointer_cast<pf::Label>(inner); label && sub != browser.slideUpView())
                    return label->text();
        return {};
    }
};

TEST_F(LMLPhotoBrowserViewTest, PagesSitSideBySideWithTenPointGaps)
{
    auto browser = showBrowser(plainPhotos(3));
    pf::Rect b = browser->bounds();
    // The paging scroll view reaches 10 points past each side, so each page slot is the width plus
    // 20 and a page sits in it with 10 points spare on each side. In a 320-point browser a slot is
    // 340, and page 2 starts at 2 × 340 + 10 = 690, 320 wide, with content offset 680.
    EXPECT_EQ(browser->pagingScrollView()->frame(), pf::Rect(-10, 0, b.width() + 20, b.height()));
    double w = b.width() + 20;
    EXPECT_EQ(browser->pagingScrollView()->contentSize(), tk::test::sizeOf(w * 3, b.height()));
    EXPECT_EQ(browser->_frameForPageAtIndex(2), pf::Rect(w * 2 + 10, 0, w - 20, b.height()));
    EXPECT_EQ(browser->_contentOffsetForPageAtIndex(2), tk::test::pointAt(w * 2, 0));
    ASSERT_TRUE(page(*browser, 0));
    EXPECT_EQ(page(*browser, 0)->frame(), browser->_frameForPageAtIndex(0));
}

TEST_F(LMLPhotoBrowserViewTest, ArrivingAtAPageFetchesItAndItsNeighbours)
{
    StaticImageHost images;
    struct Case {
        std::uint32_t index;
        std::set<int> fetched;
    };
    // Arriving at a page fetches its photo and the photos on either side, except a photo that
    // already has data. At index 2 photos 1–3 fetch, at index 0 only photo 1 (photo 0 came with
    // data), and at index 4 photos 3 and 4.
    for (Case c : { Case { 2, { 1, 2, 3 } }, Case { 0, { 1 } }, Case { 4, { 3, 4 } } }) {
        SCOPED_TRACE(c.index);
        // The first photo comes with its data (as an ad's first picture does); the others are
        // held at the server, so their fetches stay running and show which were asked for.
        std::vector<std::shared_ptr<LMLPhoto>> photos = plainPhotos(1);
        for (int i = 1; i < 5; ++i) {
            // The case's index is in each path, so every case asks for fresh URLs that the server
            // holds anew.
            std::string path = "/" + std::to_string(c.index) + "/" + std::to_string(i) + ".png";
            images.put(path, asText(plainPNG(40, 40, pf::Color::red())), "");
            images.hold(path);
            photos.push_back(LMLPhoto::photoWithURL(*pf::URL::URLWithString(images.url(path))));
        }
        auto browser = showBrowser(photos, c.index);
        EXPECT_EQ(browser->currentPageIndex(), c.index);
        std::set<int> running;
        for (int i = 1; i < 5; ++i)
            if (photos[i]->isWorkingInBackground())
                running.insert(i);
        EXPECT_EQ(running, c.fetched);
        auto shown = page(*browser, c.index);
        ASSERT_TRUE(shown);
        // The spinner runs only while the shown photo has no data, which is every case but page 0.
        EXPECT_EQ(shown->spinner()->isAnimating(), c.index != 0);
        images.releaseAll();
        ASSERT_TRUE(runUntil([&] {
            for (const auto& photo : photos)
                if (photo->isWorkingInBackground())
                    return false;
            return true;
        }));
        // Running pending host work lets the finished fetches reach the page before the checks.
        host->runPending();
        // The page's photo arrived: the spinner stops and the picture shows.
        EXPECT_FALSE(shown->spinner()->isAnimating());
        EXPECT_TRUE(shown->imageView()->imageData());
        // Hiding without animation ends this browser before the next case builds another.
        browser->hide(false);
    }
}

TEST_F(LMLPhotoBrowserViewTest, AFailedFetchStopsThePageSpinnerAndLeavesItEmpty)
{
    StaticImageHost images;
    // The server answers this path with 404, so the fetch ends in failure.
    images.script("/gone.png", 404, "no such picture");
    auto photos = plainPhotos(1);
    photos.push_back(LMLPhoto::photoWithURL(*pf::URL::URLWithString(images.url("/gone.png"))));
    auto browser = showBrowser(photos, 1);
    auto shown = page(*browser, 1);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(runUntil([&] { return !photos[1]->isWorkingInBackground() && !shown->spinner()->isAnimating(); }));
    EXPECT_FALSE(shown->imageView()->imageData());
}

TEST_F(LMLPhotoBrowserViewTest, AFetchEndingAfterTheBrowserIsGoneTouchesNothing)
{
    StaticImageHost images;
    images.put("/late.png", asText(plainPNG(40, 40, pf::Color::red())), "");
    images.hold("/late.png");
    auto photo = LMLPhoto::photoWithURL(*pf::URL::URLWithString(images.url("/late.png")));
    std::weak_ptr<LMLPhotoBrowserView> weak;
    {
        // The browser is hidden while its photo's fetch is still held, and its last strong pointer
        // here is dropped at the end of the block.
        auto browser = showBrowser({ photo });
        weak = browser;
        ASSERT_TRUE(photo->isWorkingInBackground());
        browser->hide(false);
    }
    host->advance(6); // the auto-hide and delayed calls would have come by now
    EXPECT_TRUE(weak.expired());
    // The response is released only after the browser is gone. The completion still stores the
    // data on the photo.
    images.releaseAll();
    ASSERT_TRUE(runUntil([&] { return !photo->isWorkingInBackground(); }));
    host->runPending();
    EXPECT_TRUE(photo->isImageDataAvailable());
}

TEST_F(LMLPhotoBrowserViewTest, ZoomRangeFollowsThePictureAndTheScreenScale)
{
    // Pages are (bounds width) x (bounds height); the maximum is 4 ÷ the screen's scale of 2.
    struct Case {
        double width, height;
        bool fitsWidth; // else it fits the height; small pictures stay at 1
        bool small;
    };
    // A 100 × 80 picture smaller than the page stays at scale 1. A wide 1000 × 500 one fits the
    // page's width (area width ÷ 1000), and a tall 200 × 2000 one fits its height (area height ÷
    // 2000). The fit is both the minimum and the starting zoom.
    for (Case c : { Case { 100, 80, false, true }, Case { 1000, 500, true, false }, Case { 200, 2000, false, false } }) {
        SCOPED_TRACE(c.width);
        std::vector<std::shared_ptr<LMLPhoto>> photos { LMLPhoto::photoWithImageData(plainPNG(c.width, c.height, pf::Color::green())) };
        auto browser = showBrowser(photos);
        auto shown = page(*browser, 0);
        ASSERT_TRUE(shown);
        pf::Size area = shown->bounds().size;
        double expected = c.small ? 1.0 : (c.fitsWidth ? area.width / c.width : area.height / c.height);
        EXPECT_DOUBLE_EQ(shown->minimumZoomScale(), expected);
        EXPECT_DOUBLE_EQ(shown->zoomScale(), expected);
        EXPECT_DOUBLE_EQ(shown->maximumZoomScale(), 2.0);
        // Pending work and a layout pass place the image view before its frame is read.
        host->runPending();
        shown->layoutIfNeeded();
        // Smaller than the page: centred.
        pf::Rect f = shown->imageView()->frame();
        if (f.width() < area.width) {
            // Centring rounds down: a 221-point gap puts the origin at 110.
            EXPECT_EQ(f.origin.x, std::floor((area.width - f.width()) / 2));
        }
        browser->hide(false);
    }
}

TEST_F(LMLPhotoBrowserViewTest, ASingleTapTogglesControlsOnlyWhenNoDoubleTapFollows)
{
    std::vector<std::shared_ptr<LMLPhoto>> photos { LMLPhoto::photoWithImageData(plainPNG(1000, 500, pf::Color::green())) };
    auto browser = showBrowser(photos);
    waitForControls();
    ASSERT_TRUE(browser->isControlsShowing());
    auto shown = page(*browser, 0);
    double fit = shown->minimumZoomScale();
    pf::Point middle = pf::HeadlessHost::screenPoint(*shown, lml_rect_center(shown->bounds()));

    host->tapAtPoint(middle);
    // A single tap waits to see whether a second tap follows. By 0.5 s it has toggled the controls
    // off.
    host->advance(0.2); // within the double tap's interval: nothing yet
    EXPECT_TRUE(browser->isControlsShowing());
    host->advance(0.3);
    EXPECT_FALSE(browser->isControlsShowing());

    host->tapAtPoint(middle);
    host->advance(0.1);
    // Two taps 0.1 s apart form a double tap. It zooms to twice the fit and cancels the pending
    // single-tap toggle, so the controls stay hidden.
    host->tapAtPoint(middle);
    host->advance(1);
    EXPECT_FALSE(browser->isControlsShowing()); // not toggled back
    EXPECT_NEAR(shown->zoomScale(), fit * 2, 1e-9);

    // Two fingers zoom out by half, down to the fit.
    pf::Point beside { middle.x + 30, middle.y };
    // A two-finger tap halves the zoom but stops at the fit. From 2 × fit the first tap goes to
    // fit, and the second stays there.
    for (double expected : { fit, fit }) {
        host->touchDown(middle, 1);
        host->touchDown(beside, 2);
        host->touchUp(middle, 1);
        host->touchUp(beside, 2);
        host->advance(1);
        EXPECT_NEAR(shown->zoomScale(), expected, 1e-9);
    }

    host->tapAtPoint(middle);
    host->advance(0.1);
    host->tapAtPoint(middle);
    host->advance(1);
    // A double tap while zoomed in returns to the fit, so double taps switch between fit and 2 ×
    // fit.
    EXPECT_NEAR(shown->zoomScale(), fit * 2, 1e-9);
    host->tapAtPoint(middle);
    host->advance(0.1);
    host->tapAtPoint(middle);
    host->advance(1);
    EXPECT_NEAR(shown->zoomScale(), fit, 1e-9);
    EXPECT_FALSE(browser->isControlsShowing());
}

TEST_F(LMLPhotoBrowserViewTest, TheSideBarSitsLeftOfTheScreenUntilItShows)
{
    struct Case {
        pf::UserInterfaceIdiom idiom;
        double height;
        pf::Rect frame;
    };
    const Case cases[] = {
        { pf::UserInterfaceIdiom::Phone, 480, { -44, 60, 44, 180 } },
        { pf::UserInterfaceIdiom::Phone, 300, { -44, 8, 44, 180 } },
        { pf::UserInterfaceIdiom::Pad, 480, { -60, 8, 60, 300 } },
        { pf::UserInterfaceIdiom::Pad, 800, { -60, 100, 60, 300 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The idiom is device-wide state, so each case sets it and the test resets it to Phone
        // afterwards for later tests.
        pf::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto browser = LMLPhotoBrowserView::initWithFrame<LMLPhotoBrowserView>(pf::Rect(0, 0, 320, c.height), plainPhotos(1));
        // The idiom sets the bar's size: 44 × 180 on a phone, 60 × 300 on a pad. x is minus the
        // width, so the bar sits just off the left edge, and y depends on the browser's height as
        // listed.
        EXPECT_EQ(browser->_frameForSidebar(), c.frame);
    }
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

TEST_F(LMLPhotoBrowserViewTest, ControlsHideFiveSecondsAfterTheLastAction)
{
    auto browser = showBrowser(plainPhotos(1));
    // Controls do not show at once, so waitForControls waits for them.
    EXPECT_FALSE(browser->isControlsShowing());
    waitForControls();
    ASSERT_TRUE(browser->isControlsShowing());
    ASSERT_TRUE(browser->sidebar());
    EXPECT_EQ(browser->sidebar()->frame().origin.x, 0);
    EXPECT_FALSE(browser->sidebar()->isHidden());
    // One photo: no strip.
    EXPECT_FALSE(browser->slideUpView());
    EXPECT_FALSE(browser->thumbScrollView());
    host->advance(4);
    browser->hideControlsAfterDelay(); // an action restarts the count
    // The count restarts from the call: 4.5 s later the controls still show, and by 5.5 s they are
    // gone.
    host->advance(4.5);
    EXPECT_TRUE(browser->isControlsShowing());
    host->advance(1);
    EXPECT_FALSE(browser->isControlsShowing());
    host->advance(0.5);
    // Half a second on, the side bar has slid out to minus its width and is hidden.
    EXPECT_TRUE(browser->sidebar()->isHidden());
    EXPECT_EQ(browser->sidebar()->frame().origin.x, -browser->sidebar()->frame().width());
}

TEST_F(LMLPhotoBrowserViewTest, SideBarZoomsTheCurrentPage)
{
    std::vector<std::shared_ptr<LMLPhoto>> photos { LMLPhoto::photoWithImageData(plainPNG(1000, 500, pf::Color::green())) };
    auto browser = showBrowser(photos);
    waitForControls();
    auto shown = page(*browser, 0);
    double fit = shown->minimumZoomScale();
    tapItem(*browser, 0); // zoom in
    host->advance(0.5);
    // Zoom in scales to 1.5 × the fit. Zoom out returns to the fit, and a further zoom out is
    // clamped there.
    EXPECT_NEAR(shown->zoomScale(), fit * 1.5, 1e-9);
    tapItem(*browser, 1); // zoom out
    host->advance(0.5);
    EXPECT_NEAR(shown->zoomScale(), fit, 1e-9);
    tapItem(*browser, 1); // not below the fit
    host->advance(0.5);
    EXPECT_NEAR(shown->zoomScale(), fit, 1e-9);
}

TEST_F(LMLPhotoBrowserViewTest, TheLinkButtonIsEnabledOnlyWithALinkAndOpensItInTheInAppBrowser)
{
    auto browser = showBrowser(plainPhotos(1));
    waitForControls();
    ASSERT_TRUE(browser->actionItem());
    // The link button stays disabled until a non-empty target URL is set, and an empty string
    // disables it again.
    EXPECT_FALSE(browser->actionItem()->isEnabled());
    browser->setTargetURL("http://127.0.0.1/ad");
    EXPECT_TRUE(browser->actionItem()->isEnabled());
    browser->setTargetURL("");
    EXPECT_FALSE(browser->actionItem()->isEnabled());
    browser->setTargetURL("http://127.0.0.1/ad");
    struct EngineReset {
        // The guard's destructor restores the web engine when the test ends, including after an
        // early assertion failure, so the fake engine does not outlast this test.
        ~EngineReset() { pf::WebView::setEngine(nullptr); }
    } engineReset;
    // The fake engine records each load it is given, checked below.
    auto engine = pf::FakeWebEngine::install();
    tapItem(*browser, 3);
    // The link opens in the kit's in-app browser, over the photo browser.
    host->advance(1);
    std::shared_ptr<LMLWebView> opened;
    // Dialogs go up in hosts of their own in the front window.
    for (const auto& holder : window->subviews())
        for (const auto& subview : holder->subviews())
            if (auto web = std::dynamic_pointer_cast<LMLWebView>(subview))
                opened = web;
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->request());
    EXPECT_EQ(opened->request()->url().absoluteString(), "http://127.0.0.1/ad");
    EXPECT_EQ(engine->loads(), std::vector<std::string> { "http://127.0.0.1/ad" });
    // The link button stops the auto-hide.
    host->advance(5);
    EXPECT_TRUE(browser->isControlsShowing());
    // Closing the web view and running pending work let it go before the fixture tears down.
    opened->hide(false);
    opened.reset();
    host->runPending();
}

TEST_F(LMLPhotoBrowserViewTest, DownloadSavesThePictureToTheAlbumAndSaysSo)
{
    struct Case {
        bool albumUsable;
        const char* toast;
    };
    for (Case c : { Case { true, "图片保存成功" }, Case { false, "图片保存失败" } }) {
        SCOPED_TRACE(c.toast);
        // Removing the album directory gives each case an empty start. For the failing case, a
        // plain file is put where the directory goes, so the save fails and the second text shows.
        std::filesystem::remove_all(pf::PhotoAlbum::directory());
        if (!c.albumUsable) {
            std::filesystem::create_directories(std::filesystem::path(pf::PhotoAlbum::directory()).parent_path());
            std::ofstream(pf::PhotoAlbum::directory()) << "a file where the album should be";
        }
        std::vector<std::shared_ptr<LMLPhoto>> photos { LMLPhoto::photoWithImageData(plainPNG(30, 20, pf::Color::blue())) };
        auto browser = showBrowser(photos);
        waitForControls();
        tapItem(*browser, 2);
        // The toast appears later, so the test pumps until some toast text shows.
        ASSERT_TRUE(runUntil([&] { return !toastText(*browser).empty(); }));
        EXPECT_EQ(toastText(*browser), c.toast);
        if (c.albumUsable) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(pf::PhotoAlbum::directory()))
                files.push_back(entry.path());
            ASSERT_EQ(files.size(), 1u);
            auto saved = pf::Image::imageWithContentsOfFile(files[0].string());
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->size(), tk::test::sizeOf(30, 20));
            // Pixel (5, 5) is well inside the saved 30 × 20 picture and must still be blue.
            pf::Color pixel = saved->pixelAt(5, 5);
            EXPECT_NEAR(pixel.b, 1.0, 0.01);
            EXPECT_NEAR(pixel.r, 0.0, 0.01);
        }
        // The toast goes after 2.5 s.
        host->advance(3);
        EXPECT_EQ(toastText(*browser), "");
        browser->hide(false);
        std::filesystem::remove_all(pf::PhotoAlbum::directory());
    }
}

TEST_F(LMLPhotoBrowserViewTest, AnAnimatedJumpCrossFadesInPlaceOfALongScroll)
{
    auto photos = plainPhotos(5);
    auto browser = showBrowser(photos);
    waitForControls();
    // An animated jump from page 0 to page 3 sets the offset at once instead of scrolling. A copy
    // of the old page is laid over the new one and faded out.
    browser->_pickPhotoByIndex_animated(3, true);
    EXPECT_EQ(browser->currentPageIndex(), 3u);
    EXPECT_EQ(browser->pagingScrollView()->contentOffset(), browser->_contentOffsetForPageAtIndex(3));
    auto target = page(*browser, 3);
    ASSERT_TRUE(target);
    // The old photo, over the new page, fading out.
    std::shared_ptr<LMLPhotoZoomingScrollView> fading;
    for (const auto& sub : browser->pagingScrollView()->subviews())
        if (auto p = std::dynamic_pointer_cast<LMLPhotoZoomingScrollView>(sub); p && p->frame() == target->frame() && p != target)
            fading = p;
    ASSERT_TRUE(fading);
    EXPECT_EQ(fading->imageView()->imageData(), photos[0]->imageData());
    host->advance(0.15); // half way
    // At 0.15 s both opacities are near half, so the fade lasts about 0.3 s.
    EXPECT_NEAR(target->layer()->presentation().opacity, 0.5, 0.2);
    EXPECT_NEAR(fading->layer()->presentation().opacity, 0.5, 0.2);
    host->advance(0.25);
    EXPECT_EQ(target->alpha(), 1.0);
    // By 0.4 s the copy has left the paging view and its image is released.
    EXPECT_FALSE(fading->superview());
    EXPECT_FALSE(fading->imageView()->imageData());
    // Past the end: nothing moves.
    browser->_pickPhotoByIndex_animated(7, true);
    EXPECT_EQ(browser->pagingScrollView()->contentOffset(), browser->_contentOffsetForPageAtIndex(3));
}

TEST_F(LMLPhotoBrowserViewTest, AClosedBrowserIsFreedWithItsTimers)
{
    std::weak_ptr<LMLPhotoBrowserView> weak;
    {
        auto browser = showBrowser(plainPhotos(3));
        weak = browser;
        waitForControls();
        ASSERT_TRUE(browser->isControlsShowing());
        // The close button is the fifth; the block then drops the test's strong pointer.
        tapItem(*browser, 4); // close
    }
    host->advance(1);
    EXPECT_TRUE(weak.expired());
    host->advance(6); // the auto-hide's time passes with nobody to call
}

TEST_F(LMLPhotoBrowserViewTest, AZeroSizedBrowserGivesEmptyGeometry)
{
    auto browser = LMLPhotoBrowserView::initWithFrame<LMLPhotoBrowserView>(pf::Rect(), plainPhotos(3));
    browser->pagingScrollView()->setFrame(pf::Rect());
    // With a zero-sized paging view, page frames and the content size are empty and no page is
    // visible.
    EXPECT_EQ(browser->_frameForPageAtIndex(1), pf::Rect());
    EXPECT_EQ(browser->_contentSizeForPagingScrollView(), tk::test::sizeOf(0, 0));
    EXPECT_TRUE(browser->visiblePages().empty());
    browser->pagingScrollView()->setContentOffset(tk::test::pointAt(100, 0)); // page from the offset
    // On a zero-width view, an offset of 100 still gives page 0.
    EXPECT_EQ(browser->currentPageIndex(), 0u);
    auto page = std::make_shared<LMLPhotoZoomingScrollView>(pf::Rect());
    // A zoom rectangle for scale 0 is empty.
    EXPECT_EQ(page->_zoomRectForScale_withCenter(0, tk::test::pointAt(1, 1)), pf::Rect());
}

// The plain initialiser makes an empty browser over the application frame, as initWithPhotos does.
TEST_F(LMLPhotoBrowserViewTest, ThePlainInitialiserCoversTheApplicationFrame)
{
    // init returns a base pointer; the cast checks that it built a photo browser.
    auto browser = std::dynamic_pointer_cast<LMLPhotoBrowserView>(LMLPhotoBrowserView::init());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->frame(), lml_application_frame_bounds());
    EXPECT_TRUE(browser->photos().empty());
    EXPECT_EQ(browser->pagingScrollView()->frame(), browser->_frameForPagingScrollView());
    // The paging view adds its 20 points of side gaps here too.
    EXPECT_EQ(browser->pagingScrollView()->frame().width(), lml_application_frame_bounds().width() + 20);
}

// Each turn lands on the photo that was shown (photo 4 of 5), on its page of the new width, and
// stays there once every animation has run.
TEST_F(LMLPhotoBrowserViewTest, ARotationKeepsThePhotoShown)
{
    auto browser = showBrowser(plainPhotos(5), 3);
    waitForControls();
    ASSERT_EQ(browser->currentPageIndex(), 3u);
    const pf::InterfaceOrientation turns[] = { pf::InterfaceOrientation::LandscapeLeft, pf::InterfaceOrientation::Portrait,
                                               pf::InterfaceOrientation::LandscapeRight, pf::InterfaceOrientation::Portrait };
    for (auto turn : turns) {
        SCOPED_TRACE(int(turn));
        turnTo(turn);
        // Two seconds let each rotation's animations finish before the checks.
        host->advance(2);
        EXPECT_EQ(browser->orientation(), int(turn));
        EXPECT_EQ(browser->currentPageIndex(), 3u);
        const auto paging = browser->pagingScrollView();
        EXPECT_EQ(paging->frame().width(), browser->bounds().width() + 20);
        EXPECT_EQ(paging->contentOffset(), browser->_contentOffsetForPageAtIndex(3));
        auto shown = page(*browser, 3);
        ASSERT_TRUE(shown);
        // The shown page fills the paging view's visible bounds less 10 points on each side, so
        // the offset sits exactly on page 3.
        EXPECT_EQ(shown->frame(), paging->bounds().insetBy(10, 0));
    }
}

TEST_F(LMLPhotoBrowserViewTest, RotationRebuildsTheControlsForTheNewShape)
{
    auto browser = showBrowser(plainPhotos(3));
    waitForControls();
    turnTo(pf::InterfaceOrientation::LandscapeLeft);
    host->advance(1);
    EXPECT_EQ(browser->orientation(), int(pf::InterfaceOrientation::LandscapeLeft));
    // After the turn the controls stay up, and the strip is rebuilt with its bottom on the
    // browser's bottom edge.
    EXPECT_TRUE(browser->isControlsShowing());
    ASSERT_TRUE(browser->slideUpView());
    EXPECT_EQ(browser->slideUpView()->frame().maxY(), browser->bounds().maxY());
    EXPECT_EQ(browser->pagingScrollView()->frame().width(), browser->bounds().width() + 20);
}

} // namespace
