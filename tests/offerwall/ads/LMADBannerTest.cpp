/*
 * Tests the banner view LumoView and its LMADBanner together with the per-size request handlers
 * held by the global banner manager. Each test uses the fixture: place to put a view of a size
 * identifier on screen, serve to deliver an ad record (optionally with a failure code), ad to
 * build records, tap helpers to touch the banner, and host time control to run timers and
 * animations. The tests cover sizing, building content and rejecting bad content, the subtitle
 * limit, swap transitions, delegate events, release, click gating and the confirm mark, going to
 * the background, start(), the visibility check and appearance settings.
 */
#include "tests/offerwall/ads/BannerFixture.h"

namespace tk::test {
namespace {

using LMADBannerTest = BannerFixture;

// ---- Showing ads

TEST_F(LMADBannerTest, AViewIsSizedByItsIdentifierAndHoldsOneBannerOnTheSharedHandler)
{
    struct Case {
        int identifier;
        double width, height;
        const char* key;
    };
    // Identifier 9 is no known size, so the view is 0x0 and uses the handler for the unknown key.
    const Case cases[] = { { 1, 320, 50, "kADBannerContentSizeIdentifier320x50" }, { 3, 300, 250, "kADBannerContentSizeIdentifier300x250" },
                           { 5, 728, 90, "kADBannerContentSizeIdentifier728x90" }, { 9, 0, 0, "kADBannerContentSizeIdentifierUnknow" } };
    for (const auto& c : cases) {
        auto view = LumoView::initWithContentSizeIdentifier_delegate(c.identifier, delegate);
        EXPECT_EQ(view->frame().width(), c.width);
        EXPECT_EQ(view->frame().height(), c.height);
        ASSERT_EQ(view->subviews().size(), 1u);
        EXPECT_EQ(view->subviews()[0]->tag(), LumoView::kBannerTag);
        // The banner's handler is the manager's handler for that key, so views of one size share a
        // single handler.
        EXPECT_EQ(view->banner()->request(), LMADGlobalBannerManager::sharedGlobalRequestManager().requestForContentSizeIdentifier(c.key));
        EXPECT_EQ(view->banner()->frame().size.width, c.width);
        // Bars are square-cornered by default, panes rounded.
        EXPECT_EQ(view->isIndicateRounded(), c.identifier != 1) << c.identifier;
        EXPECT_EQ(view->delegate(), delegate);
    }
    EXPECT_EQ(LumoView::init()->contentSizeIdentifier(), 0);
    auto a = LumoView::initWithContentSizeIdentifier_delegate(1, delegate);
    auto b = LumoView::initWithContentSizeIdentifier_delegate(1, delegate);
    EXPECT_EQ(a->banner()->request(), b->banner()->request());
    // The empty keyword is dropped; only "word" reaches the handler.
    a->addKeyword("");
    a->addKeyword("word");
    EXPECT_EQ(a->banner()->request()->keywords(), std::vector<std::string> { "word" });
    a->setTextColor(pf::Color::red());
    EXPECT_EQ(a->textColor(), pf::Color::red());
    a->setTextColor(std::nullopt); // ignored
    // The banner keeps red after the nullopt.
    EXPECT_EQ(a->banner()->textColor(), pf::Color::red());
}

TEST_F(LMADBannerTest, ATextAdIsBuiltShownReportedAndThenClickable)
{
    auto view = place(1);
    auto banner = view->banner();
    // A placed banner observes its handler, but it cannot be clicked before a display report
    // succeeds.
    EXPECT_TRUE(banner->isObserving());
    EXPECT_FALSE(banner->canBeClicked());
    serve(*view, ad());
    ASSERT_TRUE(banner->internal());
    EXPECT_EQ(banner->internal()->title(), "Title");
    EXPECT_EQ(banner->internal()->subTitle(), "Sub");
    ASSERT_TRUE(banner->internal()->iconImageData());
    // The icon bytes come from the fixture's image server.
    EXPECT_EQ(pf::stringFromData(*banner->internal()->iconImageData()), "icon bytes");
    EXPECT_EQ(banner->internal()->outerBorderWidth(), 2.0);
    EXPECT_EQ(banner->internal()->outerCornerRadius(), 0.0); // identifier 1 is not rounded by default
    EXPECT_EQ(banner->internal()->alpha(), 1.0);
    // Showing the ad sent exactly one display report.
    EXPECT_EQ(hits("/br/v3/shw"), 1);
    EXPECT_TRUE(banner->canBeClicked());
    // The click will use the handler's current ad.
    EXPECT_EQ(banner->forClickData(), banner->request()->adData());
    EXPECT_EQ(delegate->events, std::vector<std::string> { "receive" });
    EXPECT_NE(view->layer()->shadowOpacity(), 0.0);
}

TEST_F(LMADBannerTest, ContentThatCannotBeBuiltNeverReplacesWhatIsShown)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    auto shown = banner->internal();
    // The picture URL now answers 404.
    images.setStatus("/gone.png", 404);
    struct Case {
        const char* what;
        std::string record;
    };
    const Case cases[] = {
        { "text ad without texts", "{\"id\":\"a\",\"t\":1,\"ot\":11,\"src\":{\"text\":{\"tt\":\"\",\"st\":\"\"}},\"dest\":{}}" },
        { "image ad whose picture is missing", "{\"id\":\"b\",\"t\":2,\"ot\":11,\"src\":{\"cu\":\"" + images.url("/gone.png") + "\"},\"dest\":{}}" },
    };
    for (const auto& c : cases) {
        serve(*view, c.record);
        // The content built earlier stays in place.
        EXPECT_EQ(banner->internal(), shown) << c.what;
        // Only the content plus an optional cover and confirm view remain; no half-built content
        // is left among the subviews.
        EXPECT_EQ(banner->subviews().size(), size_t(1 + (banner->coverView() ? 1 : 0) + (banner->confirmClickView() ? 1 : 0))) << c.what;
    }
}

TEST_F(LMADBannerTest, TheSubtitleOfABarShowsUpToTwentyCharacters)
{
    // Each "字" is three bytes in UTF-8, so 20 characters are 60 bytes. The limit counts
    // characters, and a 21-character subtitle is cleared rather than cut.
    for (auto [length, shown] : { std::pair { 20, true }, std::pair { 21, false } }) {
        auto view = place(1);
        std::string subtitle;
        for (int i = 0; i < length; ++i)
            subtitle += "字";
        serve(*view, "{\"id\":\"s" + std::to_string(length) + "\",\"t\":1,\"ot\":11,\"src\":{\"text\":{\"tt\":\"T\",\"st\":\"" + subtitle
                         + "\"}},\"dest\":{}}");
        ASSERT_TRUE(view->banner()->internal());
        EXPECT_EQ(view->banner()->internal()->subTitle(), shown ? subtitle : "") << length;
    }
}

// The first ad fades in; on a bar later ads turn in as a cube unless the draw is 0, then slide.
TEST_F(LMADBannerTest, SwapsFollowTheDraw)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    // A draw of 3 gives the cube animation; a draw of 0 gives the slide, keyed "position".
    for (auto [draw, key] : { std::pair<std::uint32_t, const char*> { 3, "cubeFrom" }, std::pair<std::uint32_t, const char*> { 0, "position" } }) {
        auto old = banner->internal();
        // The x field makes each ad a distinct record.
        server.set("/br/v3/req", { { "d", ad(",\"x\":" + std::to_string(draw)) } });
        banner->request()->sendAdRequest(false);
        // The reports' salts draw too: every draw until the swap gives the value.
        pf::Random::script(std::vector<std::uint32_t>(40, draw));
        // Waits until the new content sits beside the old one and no content jobs remain.
        ASSERT_TRUE(runUntil([&] { return banner->subviews().size() >= 2 && banner->pendingContentJobs() == 0; }));
        host->runPending();
        // 0.1 s into the transition the old content carries the animation.
        host->advance(0.1);
        EXPECT_TRUE(old->layer()->animationForKey(key)) << key;
        EXPECT_EQ(banner->internal(), old); // until the transition ends
        // 0.5 s more ends the transition, and the old content is removed.
        host->advance(0.5);
        EXPECT_NE(banner->internal(), old);
        EXPECT_FALSE(old->superview()) << key;
        // Clears the scripted values so later draws are not forced.
        pf::Random::script({});
    }
}

TEST_F(LMADBannerTest, DelegateHearsOfTheFirstFailureAndTheFirstAdOnly)
{
    auto view = place(1);
    serve(*view, ad(), "3000");
    serve(*view, ad(), "3001");
    // Only the first failure is reported; 3001 is not.
    EXPECT_EQ(delegate->events, std::vector<std::string> { "fail 3000" });
    serve(*view, ad());
    serve(*view, ad(",\"y\":1"));
    serve(*view, ad(), "3002");
    // Only the first ad is announced; the later ad and failure 3002 add nothing.
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "fail 3000", "receive" }));
}

// A banner with no superview at its first good ad spends its one didReceiveAd: (kept as it stands).
TEST_F(LMADBannerTest, TheFirstAdWithoutASuperviewIsNeverAnnounced)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier("kADBannerContentSizeIdentifier320x50");
    auto banner = LMADBanner::initWithAdRequest(handler);
    banner->setDelegate(delegate);
    server.set("/br/v3/req", { { "d", ad() } });
    handler->sendAdRequest(false);
    ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd(); }));
    EXPECT_FALSE(banner->postDidReceiveAdNotification());
    auto view = LumoView::init();
    // Adding the banner to a view afterwards does not announce the ad it already holds.
    view->addSubview(banner);
    EXPECT_FALSE(banner->postDidReceiveAdNotification());
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(LMADBannerTest, TwoViewsOfOneSizeShowTheSameAd)
{
    auto a = place(1, 100), b = place(1, 300);
    // Two views of size 1 add two observers to one handler.
    EXPECT_EQ(a->banner()->request()->observerCount(), 2u);
    serve(*a, ad());
    ASSERT_TRUE(runUntil([&] { return b->banner()->pendingContentJobs() == 0; }));
    // Gives b's content time to finish its fade-in.
    host->advance(0.6);
    ASSERT_TRUE(a->banner()->internal() && b->banner()->internal());
    EXPECT_EQ(a->banner()->adData(), b->banner()->adData());
    EXPECT_EQ(b->banner()->internal()->title(), "Title");
}

// Taken out and released, a view goes at once with its banner, timers and all; the handler stays
// and pauses once nobody watches it.
TEST_F(LMADBannerTest, AReleasedViewIsFreedAtOnceAndLeavesItsHandler)
{
    auto view = place(1);
    // ic 2 with a landing URL makes a tap outside the corner bring up the confirm mark instead of
    // clicking.
    serve(*view, ad("", "\"ic\":2,\"tu\":\"http://127.0.0.1:9/l\""));
    auto banner = view->banner();
    tap(banner, { 10, 10 }); // outside the corner: the mark comes up with its 5-second hide
    ASSERT_TRUE(banner->isShowingConfirmClick());
    EXPECT_TRUE(banner->hasVisibilityTimer());
    EXPECT_TRUE(banner->hasConfirmClickTimer());
    auto handler = banner->request();
    std::weak_ptr<LMADBanner> weakBanner = banner;
    std::weak_ptr<LumoView> weakView = view;
    // Every strong reference is dropped: the superview, the fixture's view list and both locals.
    view->removeFromSuperview();
    views.clear();
    view.reset();
    banner.reset();
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakBanner.expired());
    // The handler loses its observer, pauses, and stays registered with the manager.
    EXPECT_EQ(handler->observerCount(), 0u);
    EXPECT_TRUE(handler->isAutoPauseAdRequest());
    EXPECT_EQ(LMADGlobalBannerManager::sharedGlobalRequestManager().requestForContentSizeIdentifier(handler->contentSizeIdentifier()),
              handler);
    host->advance(11); // nothing left to fire
}

TEST_F(LMADBannerTest, AViewNeverInAWindowIsFreedToo)
{
    std::weak_ptr<LMADBanner> weak;
    std::shared_ptr<LMADBannerRequestHandler> handler;
    {
        // This view never enters a window; at the end of the scope it is released and the observer
        // count drops to 0.
        auto view = LumoView::initWithContentSizeIdentifier_delegate(3, delegate);
        weak = view->banner();
        handler = view->banner()->request();
        EXPECT_EQ(handler->observerCount(), 1u);
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(handler->observerCount(), 0u);
}

TEST_F(LMADBannerTest, ClicksWaitForASuccessfulDisplayReport)
{
    auto view = place(1);
    auto banner = view->banner();
    // The display report for this ad is lost, so clicks stay off.
    server.dropNext("/br/v3/shw");
    serve(*view, ad());
    EXPECT_FALSE(banner->canBeClicked());
    tapMiddle(banner);
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    // The tap neither opens the full-screen view nor loads a page.
    EXPECT_TRUE(engine->loads().empty());
    // The z field makes this a new ad, and its display report succeeds.
    serve(*view, ad(",\"z\":1"));
    EXPECT_TRUE(banner->canBeClicked());
}

TEST_F(LMADBannerTest, TheConfirmMarkComesUpOutsideTheCornerAndHidesAfterFiveSeconds)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", "\"ic\":2,\"tu\":\"http://127.0.0.1:9/l\""));
    // A 50x50 square at the right end of the 320-wide bar, from x 270 to 320.
    EXPECT_EQ(banner->directClickRegion(), (pf::Rect { 270, 0, 50, 50 }));
    tap(banner, { 10, 25 });
    EXPECT_TRUE(banner->isShowingConfirmClick());
    EXPECT_EQ(banner->confirmClickView()->title(), "点击右侧浏览网页");
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    // 5.5 s is past the 5-second hide.
    host->advance(5.5);
    EXPECT_FALSE(banner->isShowingConfirmClick());
    // In the corner a tap is a click.
    tap(banner, { 300, 40 });
    EXPECT_TRUE(banner->isShowingFullScreenAd());
}

TEST_F(LMADBannerTest, GoingToTheBackgroundHidesTheFullScreenView)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    // The middle tap opens the full-screen dialog within 1 s.
    tapMiddle(banner);
    host->advance(1);
    ASSERT_TRUE(banner->dialog());
    ASSERT_TRUE(banner->dialog()->isShowing());
    // Going to the background hides the dialog.
    host->pressHomeButton();
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    EXPECT_FALSE(banner->isShowingFullScreenAd());
}

// start() on a handler that refreshes by itself takes its good answer at once; on one that does
// not, it asks for an ad and makes it refresh.
TEST_F(LMADBannerTest, StartTakesAHeldAnswerOrAsksForOne)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier("kADBannerContentSizeIdentifier320x50");
    // Registered before the view is placed, so the view's banner uses this handler.
    LMADGlobalBannerManager::sharedGlobalRequestManager().addRequest(handler);
    auto view = place(1);
    const int before = hits("/br/v3/req");
    // The handler is not refreshing, so start() sends one request and turns refreshing on.
    view->start();
    EXPECT_TRUE(handler->isAutoAdRequest());
    ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd(); }));
    EXPECT_EQ(hits("/br/v3/req"), before + 1);
    handler->stopAdRequest(true);

    struct Case {
        const char* code;
        bool announced;
    };
    // A code-3000 answer is held but not announced; a code-0 answer is announced to a view created
    // later.
    for (const auto& c : { Case { "3000", false }, Case { "0", true } }) {
        SCOPED_TRACE(c.code);
        server.set("/br/v3/req", { { "d", ad() }, { "c", c.code } });
        handler->sendAdRequest(true);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd(); }));
        const int requests = hits("/br/v3/req");
        // A view made now finds the answer already there.
        auto own = std::make_shared<DelegateRecorder>();
        auto other = LumoView::initWithContentSizeIdentifier_delegate(1, own);
        root->view()->addSubview(other);
        other->start();
        // The new view took the held answer without a request.
        EXPECT_EQ(hits("/br/v3/req"), requests);
        EXPECT_EQ(own->events, c.announced ? std::vector<std::string> { "receive" } : std::vector<std::string> {});
        EXPECT_EQ(other->banner()->adData() != nullptr, c.announced);
        // The shadow shows at 0.22 only when an ad was taken.
        EXPECT_EQ(other->layer()->shadowOpacity(), c.announced ? 0.22 : 0.0);
        other->removeFromSuperview();
        handler->stopAdRequest(true);
    }
}

// Every 5 seconds a banner that cannot be seen stops watching its handler (which then pauses its
// refresh), and one seen again watches it again.
TEST_F(LMADBannerTest, TheVisibilityCheckPausesAndResumesTheHandler)
{
    auto view = place(1);
    auto banner = view->banner();
    auto handler = banner->request();
    ASSERT_TRUE(banner->hasVisibilityTimer());
    view->setHidden(true);
    // At 4.9 s the banner still observes; the check at 5 s stops it.
    host->advance(4.9);
    EXPECT_TRUE(banner->isObserving());
    host->advance(0.2);
    EXPECT_FALSE(banner->isObserving());
    EXPECT_TRUE(handler->isAutoPauseAdRequest());
    view->setHidden(false);
    // The next check, at 10 s, finds the view visible again and observes once more.
    host->advance(5);
    EXPECT_TRUE(banner->isObserving());
    EXPECT_FALSE(handler->isAutoPauseAdRequest());
    // Out of the window: no watching and no timer.
    view->removeFromSuperview();
    EXPECT_FALSE(banner->isObserving());
    EXPECT_FALSE(banner->hasVisibilityTimer());
}

TEST_F(LMADBannerTest, AppearanceReachesTheContentAndThePaneIsRounded)
{
    // Identifier 3 is a pane: border 3, corner radius 8, logo position 1 and icon width 84.
    auto view = place(3, 100);
    auto banner = view->banner();
    serve(*view, ad());
    ASSERT_TRUE(banner->internal());
    EXPECT_EQ(banner->internal()->outerBorderWidth(), 3.0);
    EXPECT_EQ(banner->internal()->outerCornerRadius(), 8.0);
    EXPECT_EQ(banner->internal()->logoPosition(), 1);
    EXPECT_EQ(banner->internal()->iconSize().width, 84);
    // A pane's shadow falls down and right.
    EXPECT_EQ(view->layer()->shadowOpacity(), 0.4);
    EXPECT_EQ(view->layer()->shadowOffset().width, 1.5);
    // Each setter reaches the shown content at once.
    view->setIndicateBorder(false);
    view->setIndicateRounded(false);
    view->setTextColor(pf::Color::red());
    view->setIndicateTranslucency(false);
    EXPECT_EQ(banner->internal()->outerBorderWidth(), 0.0);
    EXPECT_EQ(banner->internal()->outerCornerRadius(), 0.0);
    EXPECT_EQ(banner->internal()->titleColor(), pf::Color::red());
    EXPECT_FALSE(banner->internal()->isTranslucency());
}

// A button-style mark is itself the place to tap: the tap hides it with its animation and then clicks.
TEST_F(LMADBannerTest, AButtonMarkTakesTheClickOnItself)
{
    auto view = place(1);
    auto banner = view->banner();
    // ic 1 gives the button-style mark, style 0.
    serve(*view, ad("", "\"ic\":1,\"tu\":\"http://127.0.0.1:9/landing\""));
    tap(banner, { 10, 25 });
    ASSERT_TRUE(banner->isShowingConfirmClick());
    EXPECT_EQ(banner->confirmClickView()->style(), 0);
    EXPECT_EQ(banner->confirmClickView()->title(), "点击浏览网页");
    const pf::Rect mark { 188.5, 7.5, 124, 35 };
    EXPECT_EQ(banner->confirmClickView()->markFrame(), mark);
    // The tap region is the mark itself, not the corner square.
    EXPECT_EQ(banner->directClickRegion(), mark);
    tap(banner, { 200, 25 });
    EXPECT_FALSE(banner->isShowingFullScreenAd()); // the mark goes first
    // The mark's hide animation ends within 1 s, and the click then opens the full-screen view.
    host->advance(1);
    EXPECT_FALSE(banner->isShowingConfirmClick());
    EXPECT_TRUE(banner->isShowingFullScreenAd());
    host->advance(1);
    // Dismisses the full-screen view so no view is left showing when the test ends.
    banner->_dismissFullScreenAd(false);
    host->advance(1);
}

} // namespace
} // namespace tk::test
