/*
 * Tests sharing through the fake messaging app. Each fixture starts the application with a real
 * AppDelegate and a recording URL opener, registers the share scheme and PLApi, runs a ParloPeer,
 * and sends every URL the inbox receives to the delegate's open-URL handler, pushing its boolean
 * result onto returns. Tests trigger the game's share actions, read the message line the peer
 * prints, and make the peer answer. They then check the coin balance and the parlofenxiang mark,
 * which is "1" once the coin dialog has shared and "2" once a return has paid. Further tests cover
 * the shared pictures, a launch that finds an answer left while closed, and a reward that cannot
 * be written.
 */
#include "app/AppDelegate.h"
#include "app/CoinLedger.h"
#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Base64.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLInbox.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "share/PLApi.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ParloPeer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>

namespace {

// Used both as the app ID given to PLApi and as the URL scheme answers come back on, as in
// kShareID + "://parlo".
const std::string kShareID = AppDelegate::kDefaultShareAppID;

// The bundle identifier owns the share scheme and names the inbox the answers are appended to.
std::string selfID() { return pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

// The mark the share-for-coins flow keeps in user defaults; the tests expect "1" after sharing and
// "2" after a paid return.
std::string reward() { return pf::UserDefaults::standardUserDefaults()->objectForKey("parlofenxiang").stringValue(); }

// The game screen with the fake messaging app beside it. The answers the messaging app opens
// reach the game's application delegate as they do in the running game.
class ShareGameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        opener = std::make_shared<pf::RecordingURLOpener>();
        // Started before the harness, so sharedApplication exists when the inbox callback passes
        // it to the delegate.
        pf::Application::start(delegate, opener); // not launched: the harness builds the screens
        h = std::make_unique<play::PlayHarness>(std::filesystem::path(::testing::TempDir()) / ("share-game-" + std::to_string(::getpid())));
        // Clears any registration left by an earlier test before registering again.
        PLApi::resetForTesting();
        ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme(kShareID, selfID()));
        ASSERT_TRUE(PLApi::registerApp(kShareID));
        peer = std::make_unique<tk::test::ParloPeer>(pf::deviceHomeDirectory());
        ASSERT_TRUE(peer->isRunning());
        // Each URL the inbox delivers goes through the same delegate method the running game uses;
        // the results accumulate for the whole test.
        inbox = pf::URLInbox::watch(selfID(), [this](const pf::URLInbox::Entry& entry) {
            returns.push_back(delegate->application_openURL_sourceApplication_annotation(pf::Application::sharedApplication(), entry.url,
                                                                                         entry.sender, pf::Value()));
        });
        h->openGame();
    }
    void TearDown() override
    {
        // The inbox goes first because its callback uses this fixture's delegate and returns;
        // PLApi is reset last so the next test starts unregistered.
        inbox.reset();
        peer.reset();
        h.reset();
        PLApi::resetForTesting();
    }
    std::function<void()> pump()
    {
        // Passed to every wait, so timers and UI work keep running while the tests wait on the
        // peer or on returns.
        return [this] { h->host->runPending(); };
    }
    bool waitForReturns(size_t n)
    {
        // Uses >= rather than ==, so a return arriving early does not make the wait spin forever.
        return tk::test::runUntil(pump(), [&] { return returns.size() >= n; });
    }
    // Opens the share-for-coins dialog and taps its button.
    void shareForCoins(size_t button)
    {
        h->game->selectParlo();
        h->host->advance(1);
        auto alert = h->shownAlert();
        ASSERT_NE(alert, nullptr);
        // Button 0 shares to a friend and button 1 to the timeline, as the Case fields record.
        ASSERT_EQ(alert->buttons().size(), 3u);
        // Unlike the hint and end-of-table dialogs, this one keeps the default transition and
        // background.
        EXPECT_EQ(alert->transitionStyle(), AlertPanelTransitionStyleSlideFromBottom);
        EXPECT_EQ(alert->backgroundStyle(), AlertPanelBackgroundStyleGradient);
        h->tapView(*alert->buttons().at(button));
        // The dialog must be gone one second after the tap.
        h->host->advance(1);
        EXPECT_EQ(h->shownAlert(), nullptr);
    }

    std::unique_ptr<play::PlayHarness> h;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<pf::RecordingURLOpener> opener;
    std::unique_ptr<tk::test::ParloPeer> peer;
    std::unique_ptr<pf::URLInbox> inbox;
    std::vector<bool> returns;
};

} // namespace

TEST_F(ShareGameTest, ShareForCoinsPaysOnceAtTheFirstReturnWhateverTheOutcome)
{
    struct Case {
        const char* answer;
        size_t button; // 0 a friend, 1 the timeline
        const char* scene;
        const char* title;
        // Coins the case must add: 30 for accept and cancel, 0 for refuse.
        int paid;
    };
    const std::vector<Case> cases {
        { "accept", 0, "0", "需要大侠相救！", 30 },
        { "cancel", 1, "1", "这个字你知道怎么读吗？我和我的小伙伴都惊呆了！", 30 },
        { "refuse", 0, "0", "需要大侠相救！", 0 },
    };
    // returns grows across all cases, so this counts the returns expected so far rather than per
    // case.
    size_t answered = 0;
    for (const auto& c : cases) {
        // Removing the mark gives each case a fresh start; shareForCoins is then expected to set
        // it to "1".
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey("parlofenxiang");
        int before = CoinLedger::balance();
        ASSERT_TRUE(peer->command(std::string("answer ") + c.answer));
        // The peer keeps its answer back until the mark is checked: the 1 s the dialog takes to
        // close is long enough, on a slow machine, for an answer to come and pay.
        ASSERT_TRUE(peer->command("hold"));
        shareForCoins(c.button);
        EXPECT_EQ(reward(), "1") << c.answer;
        auto line = peer->waitForLine("\"message\"", pump());
        ASSERT_TRUE(line) << c.answer;
        EXPECT_NE(line->find(std::string("\"scene\": \"") + c.scene + "\""), std::string::npos) << *line;
        EXPECT_NE(line->find(std::string("\"title\": \"") + c.title + "\""), std::string::npos) << *line;
        // No host is set for the game's pages: the picture goes instead of a link.
        EXPECT_NE(line->find("\"objectType\": \"2\""), std::string::npos) << *line;
        EXPECT_EQ(line->find("mediaUrl"), std::string::npos) << *line;
        EXPECT_NE(line->find("\"thumbData\""), std::string::npos) << *line;
        // The peer is holding its answer, so no return may have arrived yet.
        EXPECT_EQ(returns.size(), answered) << c.answer;
        ASSERT_TRUE(peer->command("release", pump()));
        if (c.paid) {
            ASSERT_TRUE(waitForReturns(++answered)) << c.answer;
            EXPECT_TRUE(returns.back()) << c.answer;
            EXPECT_EQ(reward(), "2") << c.answer;
            EXPECT_EQ(h->game->coinLab()->text(), std::to_string(before + c.paid)) << c.answer;
            // A second return pays nothing more.
            ASSERT_TRUE(peer->command(std::string("send 2000 ") + kShareID, pump()));
            ASSERT_TRUE(waitForReturns(++answered));
        } else {
            // A refusal must bring no return: after this command and one pump, returns and the
            // mark are unchanged.
            ASSERT_TRUE(peer->command("info 1.2", pump()));
            h->host->runPending();
            EXPECT_EQ(returns.size(), answered);
            EXPECT_EQ(reward(), "1");
        }
        EXPECT_EQ(CoinLedger::balance(), before + c.paid) << c.answer;
    }
    // Each share logs shareParloBegin and then shareParlo1 or shareParlo2, matching buttons 0, 1,
    // 0.
    EXPECT_EQ(h->actions, (std::vector<std::string> { "shareParloBegin", "shareParlo1", "shareParloBegin", "shareParlo2", "shareParloBegin",
                                                      "shareParlo1" }));
}

TEST_F(ShareGameTest, RewardThenASolveKeepsBoth)
{
    // Sets the mark as the coin dialog would; one return pays 30, and the later solve adds its own
    // coins on top, giving 60.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("1"), "parlofenxiang");
    ASSERT_TRUE(peer->command(std::string("send 2000 ") + kShareID, pump()));
    ASSERT_TRUE(waitForReturns(1));
    EXPECT_EQ(CoinLedger::balance(), 30);
    h->solveLevel();
    EXPECT_EQ(CoinLedger::balance(), 60);
    EXPECT_EQ(h->game->coinLab()->text(), "60");
}

TEST_F(ShareGameTest, HelpLinksTheLevelAndPaysNothing)
{
    // The help message links a page on statisticsHost; the expected mediaUrl carries l=0 for the
    // first level.
    std::ofstream(pf::appHomeDirectory() + "/settings.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>statisticsHost</key><string>127.0.0.1:9</string></dict></plist>\n";
    ASSERT_TRUE(peer->command("answer accept"));
    pf::Button dummy;
    h->game->useParlo(dummy);
    auto line = peer->waitForLine("\"message\"", pump());
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("\"objectType\": \"5\""), std::string::npos) << *line;
    EXPECT_NE(line->find("\"mediaUrl\": \"http://127.0.0.1:9/app/qmrd/?l=0\""), std::string::npos) << *line;
    EXPECT_NE(line->find("\"scene\": \"0\""), std::string::npos) << *line;
    EXPECT_NE(line->find("大侠，帮我想想这个字怎么念？\\n\\r墨韵乐园"), std::string::npos) << *line;
    ASSERT_TRUE(waitForReturns(1));
    // No mark is set, so the return from a help share pays nothing.
    EXPECT_EQ(CoinLedger::balance(), 0);
    EXPECT_EQ(h->actions.front(), "helpParlo");
}

TEST_F(ShareGameTest, WithoutTheMessagingAppTheDialogClosesAndNothingOpens)
{
    // With the parlo scheme unregistered, the dialog still closes and the mark is still set, yet
    // the opener records nothing.
    ASSERT_TRUE(pf::URLSchemeRegistry::unregisterScheme("parlo"));
    shareForCoins(0);
    EXPECT_TRUE(opener->openings().empty());
    EXPECT_EQ(reward(), "1");
}

TEST_F(ShareGameTest, AuthorizationTokenNeverReachesTheLog)
{
    LogCapture log;
    // The peer returns an authorization URL carrying a token; no log line may contain it, and one
    // line must show the URL with the token as <redacted>.
    ASSERT_TRUE(peer->command(std::string("auth allow ") + kShareID, pump()));
    ASSERT_TRUE(waitForReturns(1));
    bool logged = false;
    for (const auto& line : log.messages()) {
        EXPECT_EQ(line.find("SECRETTOKEN"), std::string::npos) << line;
        logged = logged || line.find("from parlo open2:" + kShareID + "://timeline/auth/allow?access_token=<redacted>") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST_F(ShareGameTest, MalformedAnswerIsRefusedAndLosesNothing)
{
    LogCapture log;
    ASSERT_TRUE(peer->command("answer wrongtypes"));
    shareForCoins(0);
    ASSERT_TRUE(waitForReturns(1));
    // The handler answers false for the malformed answer, yet the coins are still paid.
    EXPECT_FALSE(returns.back());
    EXPECT_EQ(CoinLedger::balance(), 30); // the return pays whatever the answer
    bool reason = false;
    for (const auto& line : log.messages())
        reason = reason || line.find("Share answer refused: the field \"command\" is of the wrong kind") != std::string::npos;
    EXPECT_TRUE(reason);
}

namespace {

// The mean difference of the colour channels (0 to 1) between a picture and the square at `origin`
// of the view drawn at its own size, at scale 1.
double differenceFromTheViewAtItsOwnSize(const pf::Image& picture, pf::View& view, pf::Point origin)
{
    // Drawn over black at scale 1, so drawn pixels line up one to one with the picture's pixels
    // once offset by origin.
    auto drawn = pf::Renderer::renderView(view, 1, pf::Color::black());
    const pf::Size size = picture.size();
    double sum = 0;
    for (int y = 0; y < int(size.height); ++y)
        for (int x = 0; x < int(size.width); ++x) {
            pf::Color a = picture.pixelAt(x, y), b = drawn->pixelAt(int(origin.x) + x, int(origin.y) + y);
            // Adds the absolute red, green and blue differences for each pixel.
            sum += std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
        }
    // Divides by three channels times the pixel count; for example, a 180 x 180 picture off by
    // 0.03 in one channel everywhere gives 972 / 97200 = 0.01.
    return sum / (3 * size.width * size.height);
}

} // namespace

// The two pictures a share sends are squares of the view drawn at its own size, on either screen:
// the done card's 109 x 109 at (106, 180), its character box, saved to the photo album as it is;
// the help's 180 x 180 at (70, 100) of the game screen, the character and its tile (sent as JPEG,
// so compared within its loss).
TEST_F(ShareGameTest, TheSharedPicturesAreSquaresOfTheViewAtItsOwnSize)
{
    const std::filesystem::path photos = pf::PhotoAlbum::directory();
    // The two screen heights are checked to show the crop squares are the same on both.
    for (double height : { 480.0, 568.0 }) {
        SCOPED_TRACE(height);
        h->closeGame();
        // Held for the iteration, and created before openGame so the game screen is built at this
        // height.
        const tk::test::ScreenHeight screen(height);
        h->openGame();
        ASSERT_TRUE(peer->command("answer accept"));
        pf::Button sender;
        h->game->useParlo(sender);
        auto line = peer->waitForLine("\"message\"", pump());
        ASSERT_TRUE(line);
        auto message = NSString_JsonParsing::JSONValue(*line);
        ASSERT_TRUE(message) << *line;
        // The help picture travels as base64 inside thumbData, decoded here to JPEG data.
        auto jpeg = pf::base64Decode((*message)["message"]["thumbData"]["base64"].stringValue());
        ASSERT_TRUE(jpeg) << *line;
        auto help = pf::Image::imageWithData(*jpeg);
        ASSERT_TRUE(help);
        EXPECT_EQ(help->size(), (pf::Size { 180, 180 }));
        // JPEG loss is allowed up to 0.02 of mean channel difference.
        EXPECT_LT(differenceFromTheViewAtItsOwnSize(*help, *h->game->view(), { 70, 100 }), 0.02);
        h->host->runPending();

        h->solveLevel();
        ASSERT_TRUE(h->game->doneview() && h->game->doneview()->superview());
        // Emptying the album makes IMG_0001.png the first picture saved in this iteration.
        std::filesystem::remove_all(photos);
        h->game->selectParlo();
        ASSERT_TRUE(tk::test::runUntil(pump(), [&] { return std::filesystem::exists(photos / "IMG_0001.png"); }));
        auto saved = pf::Image::imageWithContentsOfFile((photos / "IMG_0001.png").string());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->size(), (pf::Size { 109, 109 }));
        // The saved PNG has no loss, so it must match the drawn view exactly.
        EXPECT_EQ(differenceFromTheViewAtItsOwnSize(*saved, *h->game->doneview(), { 106, 180 }), 0);
        h->host->advance(1);
        // Any alert left open is dismissed so the next iteration's closeGame starts from a bare
        // screen.
        if (auto alert = h->shownAlert())
            alert->dismissAnimated(false);
        h->host->advance(1);
    }
}

// The game was closed when the answer came: the launch takes it and pays.
TEST(ShareLaunchTest, LaunchRegistersTheSchemeAndTakesAnAnswerLeftWhileClosed)
{
    // Runs without the fixture, so it sets up and removes its own homes, defaults and PLApi state.
    auto folder = std::filesystem::path(::testing::TempDir()) / ("share-launch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    pf::setAppHomeDirectoryOverride((folder / "app").string());
    pf::setDeviceHomeDirectoryOverride((folder / "device").string());
    pf::UserDefaults::resetStandardUserDefaults();
    PLApi::resetForTesting();
    {
        // The mark and the answer are on disk before launch, as if the answer came while the game
        // was closed.
        pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("1"), "parlofenxiang");
        pf::UserDefaults::standardUserDefaults()->synchronize();
        ASSERT_TRUE(pf::URLInbox::append(selfID(), "com.example.parlo", *pf::URL::URLWithString(kShareID + "://parlo")));
        pf::HeadlessHost host;
        // The launch must register the scheme and PLApi, read the waiting answer and pay it.
        host.launch(std::make_shared<AppDelegate>());
        EXPECT_EQ(pf::URLSchemeRegistry::appForScheme(kShareID), selfID());
        EXPECT_EQ(PLApi::registeredAppID(), kShareID);
        // The registration is a property list on a named pasteboard, keyed by the app ID.
        auto registry = pf::Pasteboard::pasteboardWithName_create("parlo_register", false);
        ASSERT_NE(registry, nullptr);
        pf::Value records = pf::PropertyList::propertyListWithData(*registry->dataForPasteboardType("content"));
        EXPECT_EQ(records[kShareID]["appID"].string(), kShareID);
        EXPECT_EQ(records[kShareID]["appIdentifier"].string(), selfID());
        EXPECT_EQ(CoinLedger::balance(), 30);
        EXPECT_EQ(reward(), "2");
    }
    PLApi::resetForTesting();
    pf::UserDefaults::resetStandardUserDefaults();
    // Empty overrides restore the normal homes for the tests that follow.
    pf::setAppHomeDirectoryOverride("");
    pf::setDeviceHomeDirectoryOverride("");
    std::filesystem::remove_all(folder);
}

// A return whose reward cannot be written to disk (a folder stands where the defaults' file
// should be) pays nothing and keeps the mark; the next return, once the file can be written, pays.
TEST_F(ShareGameTest, ARewardThatCannotBeWrittenIsPaidAtTheNextReturn)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->setObject_forKey(pf::Value("1"), "parlofenxiang");
    ASSERT_TRUE(defaults->synchronize());
    const int before = CoinLedger::balance();
    const std::string path = defaults->path();
    // The defaults file is moved aside and a non-empty folder stands at its path, so saving the
    // paid mark fails.
    std::filesystem::rename(path, path + ".aside");
    std::filesystem::create_directories(path + "/in-the-way");
    auto url = pf::URL::URLWithString(kShareID + "://platformId=parlo");
    ASSERT_TRUE(url);
    // Called directly with an empty sender, bypassing the peer and the inbox.
    delegate->application_openURL_sourceApplication_annotation(pf::Application::sharedApplication(), *url, "", pf::Value());
    // The failed write leaves the balance unchanged and the mark at "1".
    EXPECT_EQ(CoinLedger::balance(), before);
    EXPECT_EQ(reward(), "1");

    std::filesystem::remove_all(path);
    // With the file restored, the same URL pays 30 and moves the mark to "2".
    std::filesystem::rename(path + ".aside", path);
    delegate->application_openURL_sourceApplication_annotation(pf::Application::sharedApplication(), *url, "", pf::Value());
    EXPECT_EQ(CoinLedger::balance(), before + 30);
    EXPECT_EQ(reward(), "2");
}
