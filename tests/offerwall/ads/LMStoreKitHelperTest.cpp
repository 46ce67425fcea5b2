#include "offerwall/ads/LMStoreKitHelper.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Window.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

// The shared sheet helper in a headless app with one full-screen window, the store service a
// local fake store (when the test names it in the settings).
class LMStoreKitHelperTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        host = std::make_unique<pf::HeadlessHost>();
        app = &host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        store.addApp("1234567", "汉字连连看", "Another word game");
        useStore(true);
        LMStoreKitHelper::resetDefaultStoreKitHelper();
    }
    void TearDown() override
    {
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        window.reset();
        host.reset();
        AdsFixture::TearDown();
    }
    void useStore(bool on) { writeSettings({ { "storeHost", on ? store.host() : "" } }); }

    // The helper's sheet once it has its app from the store.
    bool sheetShows(const std::string& title)
    {
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        auto sheet = helper->storeProductController();
        return sheet && runUntil([&] { return sheet->app().has_value(); }) && sheet->app()->title == title;
    }

    StoreServer store;
    std::unique_ptr<pf::HeadlessHost> host;
    pf::Application* app = nullptr;
    std::shared_ptr<pf::Window> window;
};

// Where the sheet cannot be had, the answer is NO and nothing is put on screen, so the caller
// opens the store link itself.
TEST_F(LMStoreKitHelperTest, AnswersNoWhereTheSheetCannotBeShown)
{
    struct Case {
        const char* what;
        bool inAppStore, storeHost, window;
    } cases[] = {
        { "the in-app store switched off", false, true, true },
        { "no store service here", true, false, true },
        { "no front window", true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LMDevConfiguration::sharedInstance().setUseInAppStore(c.inAppStore);
        useStore(c.storeHost);
        window->setHidden(!c.window);
        size_t views = window->subviews().size();
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        EXPECT_FALSE(helper->showAppInAppStore(pf::Value(1234567)));
        EXPECT_FALSE(helper->middleController());
        EXPECT_FALSE(helper->storeProductController());
        EXPECT_EQ(window->subviews().size(), views);
    }
    EXPECT_EQ(store.requestCount("/app"), 0u);
}

// The sheet comes up over a carrier in the front window for an identifier given as a number or
// as its text; Done takes it down with its animation, and the carrier goes afterwards.
TEST_F(LMStoreKitHelperTest, PresentsTheSheetAndTakesItDownOnDone)
{
    for (const pf::Value& identifier : { pf::Value(1234567u), pf::Value("1234567") }) {
        SCOPED_TRACE(identifier.description());
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        ASSERT_TRUE(helper->showAppInAppStore(identifier));
        auto carrier = helper->middleController();
        auto sheet = helper->storeProductController();
        ASSERT_TRUE(carrier && sheet);
        EXPECT_EQ(carrier->presentedViewController(), sheet);
        EXPECT_FALSE(sheet->wantsFullScreenLayout());
        EXPECT_TRUE(sheetShows("汉字连连看"));
        host->advance(pf::ViewController::kModalTransitionDuration + 0.1);
        EXPECT_EQ(sheet->view()->window(), window);

        sheet->finish();
        EXPECT_TRUE(helper->storeProductController()) << "kept until the dismissal ends";
        host->advance(pf::ViewController::kModalTransitionDuration + 0.1);
        EXPECT_FALSE(helper->storeProductController());
        EXPECT_FALSE(helper->middleController());
        EXPECT_EQ(carrier->view()->superview(), nullptr);
        EXPECT_EQ(sheet->view()->window(), nullptr);
    }
    EXPECT_EQ(store.requestCount("/app"), 2u);
}

// A second call while a sheet is up replaces it at once; the first carrier leaves the window, and
// the old sheet's late Done leaves the new one alone.
TEST_F(LMStoreKitHelperTest, ASecondCallReplacesTheSheetUp)
{
    auto helper = LMStoreKitHelper::defaultStoreKitHelper();
    ASSERT_TRUE(helper->showAppInAppStore(pf::Value(1234567)));
    host->advance(1);
    auto firstCarrier = helper->middleController();
    auto firstSheet = helper->storeProductController();
    ASSERT_TRUE(helper->showAppInAppStore(pf::Value(StoreServer::kAppStoreIdentifier)));
    EXPECT_NE(helper->storeProductController(), firstSheet);
    EXPECT_EQ(firstCarrier->view()->superview(), nullptr);
    EXPECT_EQ(firstCarrier->presentedViewController(), nullptr);
    EXPECT_TRUE(sheetShows("墨韵乐园"));
    host->advance(1);
    firstSheet->finish();
    host->advance(1);
    ASSERT_TRUE(helper->storeProductController());
    EXPECT_EQ(helper->middleController()->presentedViewController(), helper->storeProductController());
    EXPECT_EQ(helper->storeProductController()->view()->window(), window);
}

// Once the store has answered: `shown` when the sheet has the app; when it cannot show it, the
// caller's fallback, and the sheet goes if that opened something, else it stays with its message
// until Done. A sheet closed before the answer falls back to nothing.
TEST_F(LMStoreKitHelperTest, TheFollowUpOnceTheStoreHasAnswered)
{
    using Failure = pf::StoreProductViewController::Failure;
    struct Case {
        const char* what;
        const char* identifier;
        bool withFallBack, fallBackOpens, doneFirst;
        std::vector<std::string> told;
        bool sheetStays;
        Failure failure;
    } cases[] = {
        { "an app the store sells", "1234567", true, true, false, { "shown" }, true, Failure::None },
        { "an app it does not sell, the link opened instead", "118", true, true, false, { "fall back" }, false, Failure::NotSold },
        { "an app it does not sell, nothing opened instead", "118", true, false, false, { "fall back" }, true, Failure::NotSold },
        { "an app it does not sell, no fallback", "118", false, false, false, {}, true, Failure::NotSold },
        { "closed before the store answered", "118", true, true, true, {}, false, Failure::NotSold },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        std::vector<std::string> told;
        LMStoreKitHelper::FollowUp followUp { [&] { told.push_back("shown"); }, {} };
        if (c.withFallBack)
            followUp.fallBack = [&, opens = c.fallBackOpens] {
                told.push_back("fall back");
                return opens;
            };
        ASSERT_TRUE(helper->showAppInAppStore(pf::Value(c.identifier), std::move(followUp)));
        auto sheet = helper->storeProductController();
        auto carrier = helper->middleController();
        if (c.doneFirst)
            sheet->finish();
        ASSERT_TRUE(runUntil([&] { return sheet->state() != pf::StoreProductViewController::State::Loading; }));
        EXPECT_EQ(sheet->failure(), c.failure);
        EXPECT_EQ(told, c.told);
        host->advance(pf::ViewController::kModalTransitionDuration * 2 + 0.1);
        if (c.sheetStays) {
            EXPECT_EQ(helper->storeProductController(), sheet);
            EXPECT_EQ(sheet->view()->window(), window) << "the app, or the message in its place";
            sheet->finish();
            host->advance(pf::ViewController::kModalTransitionDuration + 0.1);
        }
        EXPECT_FALSE(helper->storeProductController());
        EXPECT_EQ(sheet->view()->window(), nullptr);
        EXPECT_EQ(carrier->view()->superview(), nullptr);
        EXPECT_EQ(told, c.told) << "told once";
    }
}

TEST_F(LMStoreKitHelperTest, AHiddenStatusBarGivesTheSheetTheFullScreen)
{
    app->setStatusBarHidden(true);
    auto helper = LMStoreKitHelper::defaultStoreKitHelper();
    ASSERT_TRUE(helper->showAppInAppStore(pf::Value(1234567)));
    EXPECT_TRUE(helper->storeProductController()->wantsFullScreenLayout());
    app->setStatusBarHidden(false);
}

} // namespace
} // namespace tk::test
