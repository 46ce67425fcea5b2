/*
 * Tests the home screen on the headless host: what a launch shows, the sound switch, the review
 * button's reward and page, the menu buttons' reported actions, and the game screen that play
 * presents. Each test launches the game in the fixture's fresh home and reads state from the
 * standard user defaults and tagged views. It checks side effects through the host's recorded
 * audio, its recorded URL openings and the "ac" values the fixture collects in posted_. Values
 * stored between two launches stand for what an earlier process of the installation left behind.
 */
#include "tests/app/home/GameFixture.h"

#include "app/ViewController.h"
#include "app/playViewController.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/RecordingURLOpener.h"

namespace tk::test {
namespace {

// Built from kStoreHost, the store host the fixture writes into the settings file, so the expected
// page follows the settings.
const std::string kReviewURL = std::string("itms-apps://") + kStoreHost
    + "/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=738190254";

class HomeScreenTest : public GameFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first: it creates the temporary home and settings that the scheme
        // registration and every launch rely on.
        GameFixture::SetUp();
        // The device's store app opens the review page.
        pf::URLSchemeRegistry::registerScheme("itms-apps", "com.example.store");
    }

    // Null when the tagged view is not a Button, so a test dereferencing it fails on a missing or
    // changed view.
    std::shared_ptr<pf::Button> button(int tag) const { return std::dynamic_pointer_cast<pf::Button>(host_->viewWithTag(tag)); }
    ViewController& home() const { return *delegate_->viewController(); }
    // Names of the sounds the host's audio device has played since launch or the last clear(), in
    // order.
    std::vector<std::string> played() const { return host_->audio().played(); }
    // Only the URLs of the recorded openings, in order, so tests compare them directly with
    // kReviewURL.
    std::vector<std::string> openings() const
    {
        std::vector<std::string> urls;
        for (const auto& opening : host_->urlOpener().openings())
            urls.push_back(opening.url);
        return urls;
    }
};

TEST_F(HomeScreenTest, TheFirstLaunchShowsNoLevelSolvedWithSoundOnAndTheReviewButton)
{
    launch();
    // With nothing stored, the level label reads "0" and the first launch itself stores
    // "sundstatus" as "on".
    EXPECT_EQ(home().homeLevel()->text(), "0") << "no level is solved yet";
    EXPECT_EQ(stored("sundstatus"), "on");
    EXPECT_EQ(button(ViewController::kSoundButtonTag)->currentTitle(), "声音：开");
    EXPECT_FALSE(host_->viewWithTag(ViewController::kReviewButtonTag)->isHidden());
    // Every view from kFirstExtraTag to kLastExtraTag, both ends included, starts hidden.
    for (int tag = ViewController::kFirstExtraTag; tag <= ViewController::kLastExtraTag; ++tag)
        EXPECT_TRUE(host_->viewWithTag(tag)->isHidden()) << tag;
}

TEST_F(HomeScreenTest, TheStoredStateShowsWhenTheScreenLoads)
{
    // The first launch only sets up the home; the second reads the three values stored in between,
    // as a new process would.
    launch();
    store("nowLevel", "37");
    store("sundstatus", "off");
    store("pingjia", "1");
    launch();
    EXPECT_EQ(home().homeLevel()->text(), "37");
    EXPECT_EQ(button(ViewController::kSoundButtonTag)->currentTitle(), "声音：关");
    // A stored "pingjia" of "1" hides the review button when the screen loads.
    EXPECT_TRUE(host_->viewWithTag(ViewController::kReviewButtonTag)->isHidden());
}

TEST_F(HomeScreenTest, TheSoundSwitchTogglesAndSilencesTheHomeScreen)
{
    launch();
    auto sound = button(ViewController::kSoundButtonTag);

    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kSoundButtonTag));
    EXPECT_EQ(stored("sundstatus"), "off");
    EXPECT_EQ(sound->currentTitle(), "声音：关");
    // The tap's sound plays before the switch turns off, so this first tap is heard.
    EXPECT_EQ(played(), (std::vector<std::string> { "enter.wav" })); // heard: sound was still on

    host_->audio().clear();
    // With sound off, the review tap plays nothing, which the empty check below also covers.
    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kReviewButtonTag));
    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kSoundButtonTag)); // back on: this tap is silent
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(stored("sundstatus"), "on");
    EXPECT_EQ(sound->currentTitle(), "声音：开");

    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kSoundButtonTag));
    EXPECT_EQ(played(), (std::vector<std::string> { "enter.wav" }));
}

TEST_F(HomeScreenTest, TheReviewRewardIsPaidOnceAndThePageOpensEveryTime)
{
    launch();
    // Cleared after launch so that only the taps' actions remain, without the launch's "appstart"
    // and "appactive".
    store("coinTotal", "120");
    posted_.clear();

    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kReviewButtonTag));
    // 120 + 50 = 170, and "pingjia" records that the reward has been paid.
    EXPECT_EQ(stored("coinTotal"), "170");
    EXPECT_EQ(stored("pingjia"), "1");
    EXPECT_EQ(openings(), (std::vector<std::string> { kReviewURL }));
    EXPECT_FALSE(host_->viewWithTag(ViewController::kReviewButtonTag)->isHidden()); // until the next load

    // The second tap opens the page, plays the sound and posts "comment" again, but "pingjia"
    // keeps the balance at 170.
    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kReviewButtonTag));
    EXPECT_EQ(stored("coinTotal"), "170");
    EXPECT_EQ(openings(), (std::vector<std::string> { kReviewURL, kReviewURL }));
    EXPECT_EQ(posted_, (std::vector<std::string> { "comment", "comment" }));
    EXPECT_EQ(played(), (std::vector<std::string> { "enter.wav", "enter.wav" }));

    // Only a new load reads "pingjia" and hides the button; the balance is not paid again.
    launch();
    EXPECT_TRUE(host_->viewWithTag(ViewController::kReviewButtonTag)->isHidden());
    EXPECT_EQ(stored("coinTotal"), "170");
}

// The reward is written to disk at once: a crash right after the tap keeps it.
TEST_F(HomeScreenTest, TheRewardIsOnDiskAtOnce)
{
    launch();
    ASSERT_TRUE(host_->tapViewWithTag(ViewController::kReviewButtonTag));
    // A second defaults object over the same file sees only what has been written to disk, not the
    // running game's memory.
    pf::UserDefaults onDisk(pf::UserDefaults::standardUserDefaults()->path());
    EXPECT_EQ(onDisk.stringForKey("coinTotal").stringValue(), "50");
    EXPECT_EQ(onDisk.stringForKey("pingjia").stringValue(), "1");
}

TEST_F(HomeScreenTest, TheRewardIsAddedToWhateverBalanceIsStored)
{
    struct Case {
        const char* before; // nullptr: nothing stored
        const char* after;
    };
    // The reward adds 50 to the number read from the stored text: "-20" gives 30, and "7 coins"
    // gives 7 + 50 = 57.
    const Case cases[] = {
        { nullptr, "50" },
        { "0", "50" },
        { "-20", "30" },
        { "7 coins", "57" },
        { "2147483600", "2147483647" }, // the largest balance there is, not a negative one
    };
    for (const auto& c : cases) {
        // The game is quit first so the defaults change outside a running game; the first quit has
        // no game to end.
        quit();
        // Removing "pingjia" lets each case pay the reward again.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey("pingjia");
        if (c.before)
            store("coinTotal", c.before);
        else
            pf::UserDefaults::standardUserDefaults()->removeObjectForKey("coinTotal");
        launch();
        ASSERT_TRUE(host_->tapViewWithTag(ViewController::kReviewButtonTag));
        EXPECT_EQ(stored("coinTotal"), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST_F(HomeScreenTest, TheMenuButtonsReportTheirActions)
{
    // Stored before the first launch, so the home screen loads with "adshow" set.
    store("adshow", "2");
    launch();
    posted_.clear();
    ASSERT_TRUE(host_->tapViewWithTag(80002));
    ASSERT_TRUE(host_->tapViewWithTag(80003));
    ASSERT_TRUE(host_->tapViewWithTag(80004));
    EXPECT_EQ(posted_, (std::vector<std::string> { "clickfeature", "clickwall", "clickfeature" }));
    // Each of the three taps plays one sound.
    EXPECT_EQ(played().size(), 3u);
}

TEST_F(HomeScreenTest, PlayOpensANewGameScreenEachTimeAndTheLevelIsReadAgainOnReturn)
{
    launch();
    posted_.clear();
    host_->audio().clear();
    // The sound button only serves as the sender that play takes.
    home().play(*button(ViewController::kSoundButtonTag));
    // One second of virtual time lets the presentation finish before presentedViewController is
    // read.
    host_->advance(1);
    auto first = std::dynamic_pointer_cast<playViewController>(home().presentedViewController());
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.front(), "play");
    EXPECT_EQ(played().front(), "enter.wav");

    store("nowLevel", "5");
    home().dismissModalViewControllerAnimated(true);
    host_->advance(1);
    EXPECT_EQ(home().presentedViewController(), nullptr);
    // On return the label is read again from "nowLevel", which now holds "5".
    EXPECT_EQ(home().homeLevel()->text(), "5");

    home().play(*button(ViewController::kSoundButtonTag));
    host_->advance(1);
    auto second = std::dynamic_pointer_cast<playViewController>(home().presentedViewController());
    ASSERT_NE(second, nullptr);
    // A second play presents a new controller rather than reusing the first.
    EXPECT_NE(second, first);
}

TEST_F(HomeScreenTest, TheCaptionOverTheNumberSaysItCountsTheLevelsSolved)
{
    // "nowLevel" counts the levels solved: with one solved the game opens level 2, so a caption
    // calling the number the current level misleads.
    store("nowLevel", "1");
    launch();
    ASSERT_EQ(home().homeLevel()->text(), "1");
    std::shared_ptr<pf::Label> caption;
    // The caption is the label whose bottom edge lies exactly on the level number's top edge.
    for (const auto& view : home().view()->subviews())
        if (auto label = std::dynamic_pointer_cast<pf::Label>(view); label && label != home().homeLevel()
            && label->frame().maxY() == home().homeLevel()->frame().minY())
            caption = label;
    ASSERT_NE(caption, nullptr) << "a caption right above the number";
    EXPECT_EQ(caption->text(), "已过关卡");
}

} // namespace
} // namespace tk::test
