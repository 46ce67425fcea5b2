#include "PlayHarness.h"

#include "app/CoinLedger.h"
#include "platform/ui/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>

using play::PlayHarness;

namespace {

class PlayScreenTest : public ::testing::Test {
protected:
    static std::filesystem::path folder()
    {
        return std::filesystem::path(::testing::TempDir())
            / ("tk-play-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void SetUp() override { h = std::make_unique<PlayHarness>(folder()); }
    void TearDown() override { h.reset(); }

    std::string stored(const char* key) const { return PlayHarness::defaults()->objectForKey(key).stringValue(); }
    size_t countOf(const std::string& sound) const
    {
        auto played = h->played();
        return size_t(std::count(played.begin(), played.end(), sound));
    }
    // The level index of the first record with the character.
    int levelOf(const std::string& character) const
    {
        const auto& table = h->game->fontList();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].character == character)
                return int(i);
        return -1;
    }

    std::unique_ptr<PlayHarness> h;
};

} // namespace

TEST_F(PlayScreenTest, LevelOnePlayedOnThePad)
{
    auto game = h->openGame();
    ASSERT_EQ(game->fontList().size(), 298u);
    EXPECT_EQ(game->levelLab()->text(), "1");
    EXPECT_EQ(game->coinLab()->text(), "0");
    EXPECT_EQ(h->labelText(playViewController::kCharacterLabelTag), "讷");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "", "" }));
    EXPECT_FALSE(h->doneCardShown());

    // A wrong row: "error" and red letters.
    h->type({ "n", "a" });
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "n", "a" }));
    EXPECT_EQ(h->played(), (std::vector<std::string> { "enter.wav", "enter.wav", "error.wav" }));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(h->slot(i)->titleLabel()->textColor(), pf::Color::red()) << "slot " << i;
    // A letter on a full row takes nothing but checks again.
    h->tapKey("e");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "n", "a" }));
    EXPECT_EQ(countOf("error.wav"), 2u);

    // The clear key empties every slot; the check that follows does nothing.
    h->tapKey("");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "", "" }));
    EXPECT_EQ(game->selectList()[0]["f"], pf::Value(""));
    EXPECT_EQ(countOf("error.wav"), 2u);
    EXPECT_EQ(game->nowLevel(), 0);

    // The right row: "coin", 30 coins, the done card, the statistics action.
    h->actions.clear();
    h->type({ "n", "e" });
    EXPECT_EQ(h->played().back(), "coin.wav");
    EXPECT_EQ(CoinLedger::balance(), 30);
    EXPECT_EQ(game->coinLab()->text(), "30");
    EXPECT_EQ(stored("coinTotal"), "30");
    EXPECT_EQ(stored("nowLevel"), "1");
    EXPECT_TRUE(h->doneCardShown());
    EXPECT_EQ(game->doneFont()->text(), "讷");
    EXPECT_EQ(game->donePinyin()->text(), "[nè]");
    EXPECT_FALSE(game->doneview()->viewWithTag(playViewController::kNextLevelButtonTag)->isHidden());
    EXPECT_TRUE(game->passAll()->isHidden());
    EXPECT_TRUE(game->passPlayVoice()->isHidden()) << "no audio host is configured";
    EXPECT_EQ(h->actions, (std::vector<std::string> { "passLevel" }));

    // Next level.
    ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
    h->host->advance(0.1);
    EXPECT_FALSE(h->doneCardShown());
    EXPECT_EQ(game->levelLab()->text(), "2");
    EXPECT_EQ(h->labelText(playViewController::kCharacterLabelTag), "丑");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string>(4, "")));
    EXPECT_EQ(game->selectList().size(), 4u);
    EXPECT_EQ(h->actions, (std::vector<std::string> { "passLevel", "clickNextLevel" }));
}

TEST_F(PlayScreenTest, ASlotTapEmptiesThatSlotAndRetypingFillsIt)
{
    auto game = h->openGame();
    h->type({ "n", "a" });
    ASSERT_EQ(countOf("error.wav"), 1u);
    h->tapView(*h->slot(1));
    h->host->advance(PlayHarness::kTapSettle);
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "n", "" }));
    EXPECT_EQ(countOf("error.wav"), 1u) << "emptying a slot does not check";
    h->tapKey("e");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "n", "e" }));
    EXPECT_EQ(game->nowLevel(), 1);
}

TEST_F(PlayScreenTest, ARowCheckedTwiceAfterTheLastLetterPaysOnce)
{
    // A second key tapped while the last letter's key still grows checks the same, right row
    // once more; the level must not be paid or passed twice.
    auto game = h->openGame();
    h->tapKey("n");
    h->tapKeyNoWait("e");
    h->host->advance(0.1);
    h->tapKeyNoWait("x");
    h->host->advance(1);
    EXPECT_EQ(game->nowLevel(), 1);
    EXPECT_EQ(CoinLedger::balance(), 30);
    EXPECT_EQ(stored("nowLevel"), "1");
    EXPECT_EQ(countOf("coin.wav"), 1u);
    EXPECT_EQ(std::count(h->actions.begin(), h->actions.end(), "passLevel"), 1);
}

TEST_F(PlayScreenTest, ARelaunchKeepsLevelAndCoins)
{
    h->openGame();
    h->solveLevel();
    h->closeGame();
    pf::UserDefaults::resetStandardUserDefaults(); // read back from the file, as a new process would

    auto game = h->openGame();
    EXPECT_EQ(game->nowLevel(), 1);
    EXPECT_EQ(CoinLedger::balance(), 30);
    EXPECT_EQ(game->levelLab()->text(), "2");
    EXPECT_EQ(game->coinLab()->text(), "30");
    EXPECT_EQ(h->labelText(playViewController::kCharacterLabelTag), "丑");
}

// A level solved while the user defaults cannot be written (a folder stands where their file
// should be): the game's own dialog says it was not saved, and the level's 30 coins are not lost:
// the next level stored on the same screen carries them, and a screen closed before that plays the
// level again.
TEST_F(PlayScreenTest, ALevelSolvedWhileItCannotBeSavedKeepsItsCoins)
{
    enum class Then { NextLevel, Reopen };
    struct Case {
        Then then;
        const char* what;
        int balance;          // after the next level solved with a working disk
        const char* reached;  // the level stored then
    } cases[] = {
        { Then::NextLevel, "the next level on the same screen", 60, "2" },
        { Then::Reopen, "the screen closed and opened again", 30, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.reset();
        h = std::make_unique<PlayHarness>(folder());
        auto game = h->openGame();
        ASSERT_TRUE(CoinLedger::change(0)); // the file is there
        const std::string path = PlayHarness::defaults()->path();
        std::filesystem::rename(path, path + ".aside");
        std::filesystem::create_directories(path + "/in-the-way");

        h->solveLevel();
        h->host->advance(1); // the dialog comes down
        EXPECT_EQ(game->nowLevel(), 1) << "the game plays on from memory";
        EXPECT_EQ(CoinLedger::balance(), 0);
        EXPECT_TRUE(stored("nowLevel").empty());
        auto alert = h->shownAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "保存失败");
        EXPECT_EQ(alert->message(), "本关的金币和进度没能保存，将在下一次保存时一并记入。");
        ASSERT_EQ(alert->buttons().size(), 1u);
        h->tapView(*alert->buttons()[0]);
        h->host->advance(1);
        EXPECT_FALSE(h->shownAlert());

        std::filesystem::remove_all(path);
        std::filesystem::rename(path + ".aside", path);
        if (c.then == Then::NextLevel) {
            ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
            h->host->advance(0.05);
        } else {
            h->closeGame();
            game = h->openGame();
            EXPECT_EQ(game->nowLevel(), 0) << "played again";
        }
        h->solveLevel();
        EXPECT_FALSE(h->shownAlert());
        EXPECT_EQ(CoinLedger::balance(), c.balance);
        EXPECT_EQ(stored("nowLevel"), c.reached);
        h->closeGame();
        pf::UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(CoinLedger::balance(), c.balance) << "on disk";
        EXPECT_EQ(stored("nowLevel"), c.reached);
        h.reset();
    }
}

TEST_F(PlayScreenTest, TheScreenTakesInCoinsStoredElsewhere)
{
    // Coins earned before any level was played, and coins stored while the screen was hidden.
    PlayHarness::defaults()->setObject_forKey(pf::Value("50"), "coinTotal");
    auto game = h->openGame();
    EXPECT_EQ(game->coinLab()->text(), "50");
    h->solveLevel();
    EXPECT_EQ(stored("coinTotal"), "80");
    PlayHarness::defaults()->setObject_forKey(pf::Value("130"), "coinTotal");
    game->viewWillAppear(false);
    EXPECT_EQ(CoinLedger::balance(), 130);
    EXPECT_EQ(game->coinLab()->text(), "130");
}

TEST_F(PlayScreenTest, AHugeStoredBalanceShowsAndStaysAtTheLargestBalance)
{
    for (const char* huge : { "3000000000", "4294967297", "99999999999999999999" }) {
        SCOPED_TRACE(huge);
        PlayHarness::defaults()->setObject_forKey(pf::Value(huge), "coinTotal");
        PlayHarness::defaults()->removeObjectForKey("nowLevel");
        auto game = h->openGame();
        EXPECT_EQ(game->coinLab()->text(), "2147483647");
        h->solveLevel();
        EXPECT_EQ(stored("coinTotal"), "2147483647");
        EXPECT_EQ(game->coinLab()->text(), "2147483647");
        h->closeGame();
    }
}

TEST_F(PlayScreenTest, TheSoundSwitchSilencesTheScreen)
{
    PlayHarness::defaults()->setObject_forKey(pf::Value("off"), "sundstatus");
    auto game = h->openGame();
    h->type({ "n", "a", "" });
    h->solveLevel();
    EXPECT_EQ(game->nowLevel(), 1);
    EXPECT_TRUE(h->played().empty());
}

TEST_F(PlayScreenTest, AStoredLevelOutsideTheTableStaysInsideIt)
{
    struct Case {
        const char* stored;
        int level;
        bool endOfTable;
    };
    for (const Case& c : { Case { "-5", 0, false }, Case { "-2147483648", 0, false }, Case { "abc", 0, false },
                           Case { "297", 297, false }, Case { "299", 298, true }, Case { "99999999999", 298, true } }) {
        SCOPED_TRACE(c.stored);
        PlayHarness::defaults()->setObject_forKey(pf::Value(c.stored), "nowLevel");
        auto game = h->openGame();
        EXPECT_EQ(game->nowLevel(), c.level);
        EXPECT_EQ(h->shownAlert() != nullptr, c.endOfTable);
        if (!c.endOfTable) {
            EXPECT_EQ(game->levelLab()->text(), std::to_string(c.level + 1));
            h->solveLevel();
            EXPECT_EQ(stored("nowLevel"), std::to_string(c.level + 1));
        } else {
            h->tapView(*h->shownAlert()->buttons().at(0));
            h->host->advance(1);
        }
        h->closeGame();
    }
}

TEST_F(PlayScreenTest, SlotRowsAreCentredForEveryLength)
{
    auto game = h->openGame();
    struct Case {
        const char* character;
        size_t slots;
    };
    // 厄 is read as the lone vowel e; 疟 has three letters, 嬛 four, and the first five-letter level.
    std::string fiveLetters;
    for (const auto& record : game->fontList())
        if (record.letters().size() == 5) {
            fiveLetters = record.character;
            break;
        }
    for (const Case& c : { Case { "厄", 1 }, Case { "讷", 2 }, Case { "疟", 3 }, Case { "嬛", 4 }, Case { fiveLetters.c_str(), 5 } }) {
        SCOPED_TRACE(c.character);
        PlayHarness::defaults()->setObject_forKey(pf::Value(std::to_string(levelOf(c.character))), "nowLevel");
        h->closeGame();
        auto g = h->openGame();
        ASSERT_EQ(h->slotTitles().size(), c.slots);
        double left = h->slot(0)->frame().minX(), right = h->slot(int(c.slots) - 1)->frame().maxX();
        EXPECT_DOUBLE_EQ((left + right) / 2, 160 - 1) << "the pitch of 42 leaves 2 points after the last slot";
        EXPECT_DOUBLE_EQ(h->slot(0)->frame().minY(), 290);
        if (c.slots == 5) {
            EXPECT_DOUBLE_EQ(left, 55);
            EXPECT_DOUBLE_EQ(right, 263);
        }
        h->solveLevel();
        EXPECT_TRUE(h->doneCardShown());
    }
}

TEST_F(PlayScreenTest, EveryLevelSolvedOnThePadThenTheEndOfTheTable)
{
    auto game = h->openGame();
    const size_t count = game->fontList().size();
    ASSERT_EQ(count, 298u);
    for (size_t level = 0; level < count; ++level) {
        ASSERT_EQ(game->nowLevel(), int(level));
        ASSERT_EQ(h->labelText(playViewController::kCharacterLabelTag), game->fontList()[level].character);
        h->solveLevel();
        ASSERT_TRUE(h->doneCardShown()) << "level " << level + 1;
        if (level + 1 < count) {
            ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
            h->host->advance(0.05);
        }
    }
    EXPECT_EQ(CoinLedger::balance(), 30 * 298);
    EXPECT_EQ(stored("nowLevel"), "298");
    EXPECT_EQ(stored("coinTotal"), std::to_string(30 * 298));
    EXPECT_TRUE(game->doneview()->viewWithTag(playViewController::kNextLevelButtonTag)->isHidden());
    EXPECT_FALSE(game->passAll()->isHidden());
    EXPECT_EQ(std::count(h->actions.begin(), h->actions.end(), "passLevel"), 298);

    // Opening the screen again shows only the dialog, whose button closes the screen.
    h->closeGame();
    game = h->openGame();
    auto alert = h->shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "大侠");
    EXPECT_EQ(alert->message(), "你已通关了，新的关卡即将推出，敬请期待");
    ASSERT_EQ(alert->items().size(), 1u);
    EXPECT_EQ(alert->items()[0].title, "再等等");
    EXPECT_EQ(alert->items()[0].type, AlertPanelButtonTypeDestructive);
    EXPECT_EQ(alert->transitionStyle(), AlertPanelTransitionStyleDropDown);
    EXPECT_EQ(alert->backgroundStyle(), playViewController::kSolidDimming);
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_TRUE(h->slotTitles().empty());
    EXPECT_EQ(h->home->presentedViewController(), game);
    h->tapView(*alert->buttons()[0]);
    h->host->advance(1);
    EXPECT_FALSE(h->home->presentedViewController());
    EXPECT_FALSE(game->view()->superview());
}

TEST_F(PlayScreenTest, TheDoneCardLeavesAWayOutAfterTheLastLevelAndBefore)
{
    // The card's button after the last level closes the screen, and the top bar's back button
    // stays reachable over any done card.
    struct Case {
        const char* how;
        const char* level; // stored before the screen opens
        bool lastLevel;
    };
    for (const Case& c : { Case { "the card's button after the last level", "297", true },
                           Case { "the back button after the last level", "297", true },
                           Case { "the back button after level 1", "0", false } }) {
        SCOPED_TRACE(c.how);
        PlayHarness::defaults()->setObject_forKey(pf::Value(c.level), "nowLevel");
        auto game = h->openGame();
        h->solveLevel();
        ASSERT_TRUE(h->doneCardShown());
        ASSERT_EQ(game->passAll()->isHidden(), !c.lastLevel);
        h->host->audio().clear();
        if (std::string(c.how).starts_with("the card's"))
            h->tapView(*game->passAll());
        else
            h->host->tapAtPoint({ 26, 42 });
        h->host->advance(1);
        EXPECT_EQ(h->played(), (std::vector<std::string> { "enter.wav" }));
        EXPECT_FALSE(h->home->presentedViewController());
        EXPECT_FALSE(game->view()->superview());
        h->closeGame();
    }
}

TEST_F(PlayScreenTest, ButtonsOfLaterFeaturesPlayTheirSoundAndReportTheirAction)
{
    struct Case {
        const char* button;
        pf::Point point; // the button's centre on the screen
        bool onDoneCard;
        std::vector<std::string> actions;
        const char* dialog = nullptr; // the title of the dialog the button opens
    };
    std::ofstream(pf::appHomeDirectory() + "/settings.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>audioHost</key>"
           "<string>audio.invalid</string></dict></plist>\n";
    auto game = h->openGame();
    for (const Case& c : { Case { "coin shop", { 280, 42 }, false, {}, "购买金币" }, Case { "hint", { 286, 138 }, false, {}, "提示" },
                           Case { "ask a friend", { 286, 198 }, false, { "helpParlo" } },
                           Case { "share for coins", { 160, 435 }, true, { "shareParloBegin" }, "分享" },
                           Case { "pronunciation", { 245, 234 }, true, {} } }) {
        SCOPED_TRACE(c.button);
        if (c.onDoneCard && !h->doneCardShown())
            h->solveLevel();
        h->host->audio().clear();
        h->actions.clear();
        h->host->tapAtPoint(c.point);
        h->host->advance(0.1);
        EXPECT_EQ(h->played(), (std::vector<std::string> { "enter.wav" }));
        EXPECT_EQ(h->actions, c.actions);
        EXPECT_EQ(h->home->presentedViewController(), game);
        if (c.dialog) {
            auto dialog = h->shownAlert();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->title().value_or(""), c.dialog);
            dialog->dismissAnimated(false);
            h->host->advance(1);
        }
    }
    EXPECT_FALSE(game->passPlayVoice()->isHidden()) << "the solved level has a pronunciation on the audio host";
}

TEST_F(PlayScreenTest, TheBackButtonClosesTheScreen)
{
    auto game = h->openGame();
    h->host->tapAtPoint({ 26, 42 });
    h->host->advance(1);
    EXPECT_EQ(h->played(), (std::vector<std::string> { "enter.wav" }));
    EXPECT_FALSE(h->home->presentedViewController());
    EXPECT_FALSE(game->view()->superview());
}

TEST_F(PlayScreenTest, ARewardStoredWhileTheScreenIsOpenSurvivesTheNextSolve)
{
    // A reward paid while the game screen stays open (the share reward, paid when the messaging
    // app hands back) must not be overwritten by the next level's coins. Paid through the ledger,
    // it shows at once.
    struct Case {
        const char* how;
        bool throughLedger;
        const char* shownAtOnce;
    };
    for (const Case& c : { Case { "written to the defaults", false, "30" }, Case { "paid through the ledger", true, "60" } }) {
        SCOPED_TRACE(c.how);
        PlayHarness::defaults()->removeObjectForKey("coinTotal");
        PlayHarness::defaults()->removeObjectForKey("nowLevel");
        auto game = h->openGame();
        h->solveLevel();
        ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
        h->host->advance(0.1);
        if (c.throughLedger)
            ASSERT_TRUE(CoinLedger::change(30, pf::Dictionary { { "parlofenxiang", "2" } }));
        else
            PlayHarness::defaults()->setObject_forKey(pf::Value("60"), "coinTotal");
        EXPECT_EQ(game->coinLab()->text(), c.shownAtOnce);
        h->solveLevel();
        EXPECT_EQ(stored("coinTotal"), "90");
        EXPECT_EQ(game->coinLab()->text(), "90");
        h->closeGame();
    }
}

TEST_F(PlayScreenTest, EveryCharacterSitsInTheMiddleOfItsTile)
{
    // Measured on the drawn screen: the character's ink (its dark pixels; the tile's paper and red
    // grid are light) lies inside the tile's red inner frame, 10 points in from the tile's edge,
    // and its centre is the tile's centre within 3 points, on every level; the same for the done
    // card's smaller tile (its frame in the interface file) once the level is solved.
    const pf::Rect tile { 70, 100, 180, 180 };
    const pf::Rect doneTile { 106, 180, 109, 109 };
    auto inkOf = [&](const pf::Image& shot, const pf::Rect& area) {
        const double scale = shot.scale();
        int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
        for (int y = int(area.minY() * scale); y < int(area.maxY() * scale); ++y)
            for (int x = int(area.minX() * scale); x < int(area.maxX() * scale); ++x) {
                pf::Color c = shot.pixelAt(x, y);
                if (std::max({ c.r, c.g, c.b }) < 0.4) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        return right < 0 ? pf::Rect() : pf::Rect(left / scale, top / scale, (right + 1 - left) / scale, (bottom + 1 - top) / scale);
    };
    auto expectCentred = [&](const pf::Rect& area, double inset, const std::string& what) {
        h->host->renderFrame();
        pf::Rect ink = inkOf(*h->host->snapshot(), area);
        ASSERT_FALSE(ink.isEmpty()) << what;
        EXPECT_TRUE(area.insetBy(inset, inset).containsRect(ink)) << what << " ink " << ink.minX() << "," << ink.minY() << " to "
                                                                  << ink.maxX() << "," << ink.maxY();
        EXPECT_NEAR(ink.midX(), area.midX(), 3) << what;
        EXPECT_NEAR(ink.midY(), area.midY(), 3) << what;
    };
    auto game = h->openGame();
    const size_t count = game->fontList().size();
    for (size_t level = 0; level < count; ++level) {
        const std::string& character = game->fontList()[level].character;
        expectCentred(tile, 10, character);
        if (level + 1 < count) {
            h->solveLevel();
            h->host->advance(1); // the card's badges settle
            expectCentred(game->doneview()->convertRect_toView(doneTile, nullptr), 5, character + " on the done card");
            ASSERT_TRUE(h->host->tapViewWithTag(playViewController::kNextLevelButtonTag));
            h->host->advance(0.05);
        }
    }
}

// The balance in the top bar is drawn whole at any length: a long number shrinks to fit its label
// instead of losing digits to "...". Measured on the drawn screen: the label's white ink falls into
// one tall run of columns per digit (the dots of a cut text would be short runs), inside the label.
TEST_F(PlayScreenTest, TheBalanceIsDrawnWholeAtAnyLength)
{
    auto game = h->openGame();
    const pf::Label& label = *game->coinLab();
    const pf::Point origin = pf::HeadlessHost::screenPoint(label, { 0, 0 });
    const pf::Size size = label.bounds().size;
    auto whiteAt = [](const pf::Image& shot, int x, int y) {
        pf::Color c = shot.pixelAt(x, y);
        return std::min({ c.r, c.g, c.b }) > 0.85;
    };
    ASSERT_TRUE(CoinLedger::change(-CoinLedger::balance()));
    game->coinLab()->setText("");
    h->host->renderFrame();
    const auto empty = h->host->snapshot();
    const double scale = empty->scale();
    const int left = int(origin.x * scale), right = int((origin.x + size.width) * scale);
    const int top = int(origin.y * scale), bottom = int((origin.y + size.height) * scale);
    for (const int balance : { 7, 38000, 171210, 2147483647 }) {
        const std::string digits = std::to_string(balance);
        ASSERT_TRUE(CoinLedger::change(balance - CoinLedger::balance()));
        ASSERT_EQ(label.text(), digits);
        h->host->renderFrame();
        const auto shot = h->host->snapshot();
        struct Run {
            int from, to, high, low;
        };
        std::vector<Run> runs;
        for (int x = left; x < right; ++x) {
            int high = INT_MAX, low = -1;
            for (int y = top; y < bottom; ++y)
                if (whiteAt(*shot, x, y) && !whiteAt(*empty, x, y))
                    high = std::min(high, y), low = std::max(low, y);
            if (low < 0)
                continue;
            if (!runs.empty() && runs.back().to == x - 1)
                runs.back() = { runs.back().from, x, std::min(runs.back().high, high), std::max(runs.back().low, low) };
            else
                runs.push_back({ x, x, high, low });
        }
        ASSERT_FALSE(runs.empty()) << digits;
        int tallest = 0;
        for (const auto& run : runs)
            tallest = std::max(tallest, run.low - run.high + 1);
        const auto tall = std::count_if(runs.begin(), runs.end(), [&](const Run& run) { return run.low - run.high + 1 >= tallest * 6 / 10; });
        EXPECT_EQ(size_t(tall), digits.size()) << digits << ": " << runs.size() << " runs of ink";
        EXPECT_GT(runs.front().from, left) << digits << " touches the label's left edge";
        EXPECT_LT(runs.back().to, right - 1) << digits << " touches the label's right edge";
    }
}

// A quick player taps the game screen they opened with 开始游戏 as soon as its slide has ended: a
// key of the letter pad is taken then. While the screen slides in, a tap takes nothing, neither
// from it nor from the home screen it covers (开始游戏 again opens no second screen).
TEST_F(PlayScreenTest, AKeyTappedAsSoonAsTheScreenHasSlidInIsTaken)
{
    const double slide = pf::ViewController::kModalTransitionDuration;
    for (double after : { slide + PlayHarness::kQuickTap, slide + 0.08 }) {
        SCOPED_TRACE(testing::Message() << "a key tapped " << after << " s after 开始游戏");
        h->tapPlay();
        auto game = h->game;
        ASSERT_TRUE(game);
        const std::string letter = game->fontList()[size_t(game->nowLevel())].letters().front();
        h->host->advance(0.2);
        h->tapView(*h->playButton);
        h->tapKeyNoWait(letter);
        EXPECT_EQ(h->game, game);
        EXPECT_EQ(h->slotTitles().front(), "") << "sliding in";
        h->host->advance(after - 0.2);
        h->tapKey(letter);
        EXPECT_EQ(h->slotTitles().front(), letter);
        h->closeGame();
    }
}

// The hint button opens its dialog; a quick player taps 确认 as soon as the card has dropped in, and
// the hint is bought. While the card drops, a tap where 确认 comes to rest takes nothing.
TEST_F(PlayScreenTest, TheHintDialogsButtonTappedAsSoonAsItsCardIsInIsTaken)
{
    auto game = h->openGame();
    ASSERT_TRUE(CoinLedger::change(playViewController::kTipsCoin));
    const std::string letter = game->fontList()[size_t(game->nowLevel())].letters().front();
    h->host->tapAtPoint({ 286, 138 }); // the hint button
    auto dialog = h->shownAlert();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->title().value_or(""), "提示");
    std::shared_ptr<pf::Button> confirm;
    for (size_t i = 0; i < dialog->items().size(); ++i)
        if (dialog->items()[i].title == "确认")
            confirm = dialog->buttons().at(i);
    ASSERT_TRUE(confirm);
    const double drop = 0.4; // the drop-down entrance
    h->host->advance(drop / 2);
    h->tapView(*confirm);
    h->host->advance(drop / 2 + PlayHarness::kQuickTap);
    EXPECT_EQ(h->shownAlert(), dialog) << "dropping in, it took no tap";
    EXPECT_EQ(CoinLedger::balance(), playViewController::kTipsCoin);
    h->tapView(*confirm);
    h->host->advance(1);
    EXPECT_FALSE(h->shownAlert());
    EXPECT_EQ(CoinLedger::balance(), 0);
    EXPECT_EQ(h->slotTitles().front(), letter);
}
