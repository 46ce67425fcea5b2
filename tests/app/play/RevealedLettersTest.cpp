#include "PlayHarness.h"

#include "app/CoinLedger.h"
#include "platform/foundation/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using play::PlayHarness;

namespace {

// Letters bought with hints: where they show, what takes them away (nothing), and what the row
// does with them. Level 2 (index 1) is 丑, "c,h,o,u"; level 1 (index 0) is 讷, "n,e".
class RevealedLettersTest : public ::testing::Test {
protected:
    static constexpr int kChou = 1;

    static std::filesystem::path folder()
    {
        return std::filesystem::path(::testing::TempDir())
            / ("tk-play-tips-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void SetUp() override { h = std::make_unique<PlayHarness>(folder()); }
    void TearDown() override { h.reset(); }

    // The game opened on the level (0-based), as a home that has solved the levels before it.
    std::shared_ptr<playViewController> openLevel(int level)
    {
        PlayHarness::defaults()->setObject_forKey(pf::Value(pf::format("%d", level)), "nowLevel");
        return h->openGame();
    }
    // Hints bought with the hint dialog's "确认", each paid for with coins given first.
    void buyHints(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(CoinLedger::change(playViewController::kTipsCoin));
            h->game->takeHint();
        }
    }
    std::vector<pf::Color> slotColours() const
    {
        std::vector<pf::Color> colours;
        for (int i = 0; h->slot(i); ++i)
            colours.push_back(h->slot(i)->titleLabel()->textColor());
        return colours;
    }
    std::vector<std::string> filled() const
    {
        std::vector<std::string> letters;
        for (const auto& entry : h->game->selectList())
            letters.push_back(entry["f"].stringValue());
        return letters;
    }
    size_t countOf(const std::string& sound) const
    {
        auto played = h->played();
        return size_t(std::count(played.begin(), played.end(), sound));
    }

    std::unique_ptr<PlayHarness> h;
};

const pf::Color kBlack = pf::Color::black();
const pf::Color kRed = pf::Color::red();

} // namespace

// Two letters bought on 丑 are there again, black, however the level is opened next, and the
// player types around them; nothing is charged again.
TEST_F(RevealedLettersTest, BoughtLettersFillTheirSlotsWheneverTheLevelOpens)
{
    struct Case {
        const char* name;
        std::function<void(PlayHarness&)> reopen;
        int earned; // coins paid for levels solved on the way
    };
    const Case cases[] = {
        { "back and 开始游戏", [](PlayHarness& h) { h.closeGame(); h.openGame(); }, 0 },
        { "a restart: the defaults read back from their file",
          [](PlayHarness& h) {
              h.closeGame();
              pf::UserDefaults::resetStandardUserDefaults();
              h.openGame();
          },
          0 },
        { "the level before solved, then the next-level button",
          [](PlayHarness& h) {
              h.closeGame();
              PlayHarness::defaults()->setObject_forKey(pf::Value("0"), "nowLevel");
              h.openGame();
              h.solveLevel();
              ASSERT_TRUE(h.host->tapViewWithTag(playViewController::kNextLevelButtonTag));
              h.host->advance(0.1);
          },
          playViewController::kCoinsPerLevel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.reset();
        h = std::make_unique<PlayHarness>(folder());
        openLevel(kChou);
        buyHints(2);
        ASSERT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "h", "", "" }));
        const int balance = CoinLedger::balance();
        EXPECT_EQ(PlayHarness::defaults()->objectForKey("tips-1-0"), pf::Value("c")) << "the key and value on disk";
        EXPECT_EQ(PlayHarness::defaults()->objectForKey("tips-1-1"), pf::Value("h"));

        c.reopen(*h);
        ASSERT_EQ(h->game->nowLevel(), kChou);
        EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "h", "", "" }));
        EXPECT_EQ(filled(), (std::vector<std::string> { "c", "h", "", "" }));
        EXPECT_EQ(slotColours()[0], kBlack);
        EXPECT_EQ(slotColours()[1], kBlack);
        EXPECT_EQ(CoinLedger::balance(), balance + c.earned) << "opening charges nothing";

        h->type({ "o", "u" });
        EXPECT_EQ(h->game->nowLevel(), kChou + 1) << "the typed letters complete the row";
    }
}

// The clear key and a tap on a revealed slot leave it; a typed letter goes as before. A wrong row
// turns only the typed letters red, and a hint on a slot typed wrong puts the right letter there,
// black, and here completes the row.
TEST_F(RevealedLettersTest, OnlyTypedLettersAreClearedOrMarkedWrong)
{
    auto game = openLevel(kChou);
    buyHints(1);
    h->type({ "h", "o" });
    ASSERT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "h", "o", "" }));

    h->tapKey("");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "", "", "" }));
    EXPECT_EQ(filled(), (std::vector<std::string> { "c", "", "", "" }));

    h->type({ "h" });
    for (int slot : { 0, 1 }) {
        h->tapView(*h->slot(slot));
        h->host->advance(PlayHarness::kTapSettle);
    }
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "", "", "" })) << "slot 0 revealed, slot 1 typed";
    EXPECT_EQ(filled(), (std::vector<std::string> { "c", "", "", "" }));

    h->type({ "x", "o", "u" });
    ASSERT_EQ(countOf("error.wav"), 1u);
    EXPECT_EQ(slotColours(), (std::vector<pf::Color> { kBlack, kRed, kRed, kRed }));

    buyHints(1); // slot 1, typed "x"
    EXPECT_EQ(PlayHarness::defaults()->objectForKey("tips-1-1"), pf::Value("h"));
    EXPECT_EQ(game->nowLevel(), kChou + 1) << "c, h revealed and o, u typed: right";
    EXPECT_TRUE(h->doneCardShown());
}

// Every slot revealed: the last hint solves the level; a level whose every slot was revealed
// before (the game ended between the last hint and the level's record) opens solved, paid once,
// with the level's own letters whatever the stored values; a hint is not charged once all are.
TEST_F(RevealedLettersTest, EveryLetterRevealed)
{
    auto game = openLevel(0);
    buyHints(2);
    EXPECT_EQ(game->nowLevel(), 1);
    EXPECT_EQ(CoinLedger::balance(), playViewController::kCoinsPerLevel) << "two hints paid with their own coins, the level paid";
    EXPECT_TRUE(h->doneCardShown());
    h->closeGame();

    PlayHarness::defaults()->setObject_forKey(pf::Value("1"), "nowLevel");
    for (int slot = 0; slot < 4; ++slot)
        PlayHarness::defaults()->setObject_forKey(pf::Value("x"), playViewController::tipsKey(kChou, size_t(slot)));
    h->actions.clear();
    game = h->openGame();
    EXPECT_EQ(game->nowLevel(), kChou + 1);
    EXPECT_TRUE(h->doneCardShown());
    EXPECT_EQ(game->doneFont()->text(), "丑");
    EXPECT_EQ(h->slotTitles(), (std::vector<std::string> { "c", "h", "o", "u" }));
    EXPECT_EQ(CoinLedger::balance(), 2 * playViewController::kCoinsPerLevel);
    EXPECT_EQ(std::count(h->actions.begin(), h->actions.end(), "passLevel"), 1);

    // Every slot of the level being played stored as revealed: a hint gives and takes nothing.
    h->closeGame();
    game = openLevel(kChou + 1);
    ASSERT_TRUE(CoinLedger::change(playViewController::kTipsCoin));
    const int balance = CoinLedger::balance();
    for (size_t slot = 0; slot < game->selectList().size(); ++slot)
        PlayHarness::defaults()->setObject_forKey(pf::Value("x"), playViewController::tipsKey(kChou + 1, slot));
    h->actions.clear();
    game->takeHint();
    EXPECT_EQ(CoinLedger::balance(), balance);
    EXPECT_TRUE(h->actions.empty());
    EXPECT_EQ(game->nowLevel(), kChou + 1);
}
