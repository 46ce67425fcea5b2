/*
 * Tests VersionCheck, which asks a store lookup for the app's version and shows an update alert
 * only when that version is newer than the running build. The fixture writes an Info.plist
 * declaring version 1.2 into a resources folder named by TK_RESOURCES_DIR, then launches a
 * headless host. check() sets the fake server's answer, triggers the check and waits first for the
 * lookup request and then, up to a cap, for an alert. tap() presses an alert button, and TearDown
 * dismisses any alert that is still shown.
 */
#include "app/widgets/VersionCheck.h"

#include "platform/host/HeadlessHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Window.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// The running build is 1.2; the fake store's lookup answers the version each case sets.
class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resources_ = home_.root() + "/resources";
        std::filesystem::create_directories(resources_);
        std::ofstream(resources_ + "/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>CFBundleVersion</key><string>1.2</string></dict></plist>\n";
        ::setenv("TK_RESOURCES_DIR", resources_.c_str(), 1);
        host_ = std::make_unique<pf::HeadlessHost>();
        host_->launch(std::make_shared<pf::ApplicationDelegate>());
    }
    void TearDown() override
    {
        // Button 0 dismisses the alert without opening anything, so no alert outlives the case.
        if (auto alert = VersionCheck::shownAlert())
            alert->dismissWithClickedButtonIndex_animated(0, false);
        host_->runPending();
        host_.reset();
        ::unsetenv("TK_RESOURCES_DIR");
    }

    // Runs the check and waits for the lookup's answer to be handled (for an alert, or for the cap
    // when none comes).
    void check(const std::string& storeVersion, double capWithoutAlert = 0.5)
    {
        home_.server().setLookupVersion(storeVersion);
        size_t before = home_.server().requestCount("/lookup");
        VersionCheck::checkVersion();
        // Comparing against the count taken before ensures this check's own request arrived. The
        // second wait is not asserted, because no alert is a valid outcome.
        ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return home_.server().requestCount("/lookup") == before + 1; }));
        tk::test::runMainLoopWithWatchdog([] { return VersionCheck::shownAlert() != nullptr; }, capWithoutAlert);
        host_->runPending();
    }
    void tap(int index)
    {
        auto alert = VersionCheck::shownAlert();
        ASSERT_TRUE(alert);
        alert->buttonAtIndex(index)->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        // Advances host time so that the button's action runs.
        host_->advance(1);
    }

    tk::test::StoreTestHome home_;
    std::string resources_;
    std::unique_ptr<pf::HeadlessHost> host_;
};

struct VersionCase {
    const char* name;
    const char* store;
    bool alert;
};
// Printed as its name, so the registered test names stay the same from build to build.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheckCaseTest : public VersionCheckTest, public ::testing::WithParamInterface<VersionCase> { };

TEST_P(VersionCheckCaseTest, AlertOnlyForANewerStoreVersion)
{
    // Cases that expect an alert wait up to 10 seconds for it. The others stop after half a
    // second.
    check(GetParam().store, GetParam().alert ? 10.0 : 0.5);
    auto alert = VersionCheck::shownAlert();
    EXPECT_EQ(alert != nullptr, GetParam().alert);
    if (alert) {
        EXPECT_EQ(alert->title(), "新版本提示");
        // The message embeds the store version exactly as the lookup returned it.
        EXPECT_EQ(alert->message(), std::string("亲，墨韵乐园有新版本啦～～\r\n立即更新到") + GetParam().store + "版本～～");
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "暂不");
        EXPECT_EQ(alert->buttonTitleAtIndex(1), "更新");
    }
}

INSTANTIATE_TEST_SUITE_P(App, VersionCheckCaseTest,
    ::testing::Values(VersionCase { "same", "1.2", false }, VersionCase { "numericallyNewer", "1.10", true },
        VersionCase { "older", "1.1", false }, VersionCase { "noResult", "", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionCheckTest, UpdateOpensTheStorePageAndNotNowDoesNothing)
{
    check("1.10", 10.0);
    // Button 0 closes the alert and opens no URL.
    tap(0);
    EXPECT_TRUE(host_->urlOpener().openings().empty());
    EXPECT_EQ(VersionCheck::shownAlert(), nullptr);
}

TEST_F(VersionCheckTest, UpdateButtonOpensTheAppsPage)
{
    check("2.0", 10.0);
    tap(1);
    ASSERT_EQ(host_->urlOpener().openings().size(), 1u);
    // The page URL is built from the fake server's host and a fixed path.
    EXPECT_EQ(host_->urlOpener().openings()[0].url, "https://" + home_.server().host() + "/app/id738190254");
}

// The update alert never comes up over a kit's full-screen thing (an ad, the wall, a sheet): it
// waits until that has closed.
TEST_F(VersionCheckTest, TheAlertWaitsUntilAKitsScreenHasClosed)
{
    auto window = std::make_shared<pf::Window>();
    window->makeKeyAndVisible();
    auto ad = std::make_shared<pf::View>(window->bounds());
    // A view covering the whole window is claimed as full screen while the claim object stays
    // alive. Removing the view from its superview is what frees the screen.
    auto claim = pf::FullScreenClaim::claim("kit", ad);
    window->addSubview(ad);
    VersionCheck::showAlertWithAppStoreVersion("2.0");
    host_->advance(1);
    EXPECT_EQ(VersionCheck::shownAlert(), nullptr) << "not over the kit's screen";

    ad->removeFromSuperview();
    // The alert appears only after the claim's next free check, one interval later.
    host_->advance(pf::FullScreenClaim::kFreeCheckInterval + 0.5);
    auto alert = VersionCheck::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->message(), "亲，墨韵乐园有新版本啦～～\r\n立即更新到2.0版本～～");
}

TEST(VersionOrder, DigitRunsCompareAsNumbers)
{
    // Digit runs compare as numbers: 9 < 10. A version with an extra part comes after its prefix,
    // and "1.02" equals "1.2", so neither is before the other.
    EXPECT_TRUE(VersionCheck::isOrderedBefore("1.9", "1.10"));
    EXPECT_FALSE(VersionCheck::isOrderedBefore("1.10", "1.9"));
    EXPECT_FALSE(VersionCheck::isOrderedBefore("1.2", "1.2"));
    EXPECT_TRUE(VersionCheck::isOrderedBefore("1.2", "1.2.1"));
    EXPECT_FALSE(VersionCheck::isOrderedBefore("1.02", "1.2"));
    // Only the first result's version is taken. A reply that is not JSON, or that has no results,
    // gives an empty string.
    EXPECT_EQ(VersionCheck::storeVersionFromReply("{\"results\":[{\"version\":\"3\"},{\"version\":\"4\"}]}"), "3");
    EXPECT_EQ(VersionCheck::storeVersionFromReply("not json"), "");
    EXPECT_EQ(VersionCheck::storeVersionFromReply("{\"results\":[]}"), "");
}

} // namespace
