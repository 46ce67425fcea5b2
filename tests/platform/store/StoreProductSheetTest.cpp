/*
 * Tests the store product sheet in three ways. It loads an app by identifier from StoreTestHome's
 * fake store, decodes the store's app replies directly, and, in a headless host, checks how a
 * presented sheet looks while loading, after success or failure, and when Done is tapped. load()
 * drives a bare sheet and waits for its completion, which must arrive on a later main-loop pass.
 * The PresentedSheet fixture launches a headless app with a window and a root controller, presents
 * the sheet over it, and inspects the sheet's subviews and rendered pixels.
 */
#include "platform/host/HeadlessHost.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/StoreTestHome.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pf;
using tk::test::StoreServer;

namespace {

// Only counts the delegate calls; sheets that are never presented need no dismissal.
struct DoneRecorder : StoreProductViewControllerDelegate {
    int finished = 0;
    void productViewControllerDidFinish(StoreProductViewController&) override { ++finished; }
};

// loaded stays empty until the completion has run. code, domain and message are set only when an
// error came with the answer.
struct Answer {
    std::optional<bool> loaded;
    long code = 0;
    std::string domain, message;
};

// Loads the sheet for an identifier and waits for its answer, which never comes at once.
Answer load(const std::shared_ptr<StoreProductViewController>& sheet, const Value& identifier)
{
    // The completion captures its own reference to the answer, so the block can write to it
    // whenever the sheet calls it.
    auto answer = std::make_shared<Answer>();
    sheet->loadProductWithParameters_completionBlock(Value::makeDictionary({ { kStoreProductParameterITunesItemIdentifier, identifier } }),
                                                     [answer](bool ok, const Error* error) {
                                                         answer->loaded = ok;
                                                         if (error) {
                                                             answer->code = error->code;
                                                             answer->domain = error->domain;
                                                             answer->message = error->localizedDescription();
                                                         }
                                                     });
    // The completion must not run inside the load call itself.
    EXPECT_FALSE(answer->loaded) << "answered on a later main-loop pass";
    EXPECT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return answer->loaded.has_value(); }));
    return *answer;
}

TEST(StoreProductSheet, LoadsAnAppTheStoreSellsAndShowsIt)
{
    tk::test::StoreTestHome home;
    // A second app next to the one at kAppStoreIdentifier, so both a numeric identifier and a
    // string identifier are tried.
    home.server().addApp("1234567", "汉字连连看", "Another word game");
    struct Case {
        Value identifier;
        std::string title;
    } cases[] = {
        { Value(std::int64_t(StoreServer::kAppStoreIdentifier)), "墨韵乐园" },
        { Value("1234567"), "汉字连连看" },
    };
    for (const auto& c : cases) {
        auto sheet = std::make_shared<StoreProductViewController>();
        auto done = std::make_shared<DoneRecorder>();
        sheet->setDelegate(done);
        Answer answer = load(sheet, c.identifier);
        ASSERT_EQ(answer.loaded, true) << answer.message;
        ASSERT_TRUE(sheet->app());
        EXPECT_EQ(sheet->app()->title, c.title);
        // The sheet's view shows the app, loaded before or after the answer alike.
        bool shown = false;
        for (const auto& subview : sheet->view()->subviews())
            if (auto label = std::dynamic_pointer_cast<Label>(subview); label && label->text() == c.title)
                shown = true;
        EXPECT_TRUE(shown) << c.title;
        // finish() tells the delegate exactly once.
        sheet->finish();
        EXPECT_EQ(done->finished, 1);
    }
    // One /app request for each case.
    EXPECT_EQ(home.server().requestCount("/app"), 2u);
}

// Every way loading fails answers false with an error, so callers fall back to the store page.
TEST(StoreProductSheet, FailsWithAnErrorWhereTheStoreCannotShowTheApp)
{
    tk::test::StoreTestHome home;
    struct Case {
        const char* what;
        Value identifier;
        std::string storeHost; // "server": the fake store
        std::string domain;
        long code;
    } cases[] = {
        { "an app the store does not sell", Value("999"), "server", StoreProductViewController::kErrorDomain, 5 },
        { "an identifier that is not a number", Value("12/../34"), "server", StoreProductViewController::kErrorDomain, 5 },
        { "no identifier", Value(), "server", StoreProductViewController::kErrorDomain, 5 },
        { "no store", Value(std::int64_t(StoreServer::kAppStoreIdentifier)), "", "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "server" maps to the fake server's host; any other value is used as the host itself, and
        // an empty one means no store.
        home.setStoreHost(c.storeHost == "server" ? home.server().host() : c.storeHost);
        auto sheet = std::make_shared<StoreProductViewController>();
        Answer answer = load(sheet, c.identifier);
        ASSERT_EQ(answer.loaded, false);
        EXPECT_FALSE(answer.message.empty());
        // Domain and code are checked only where the case lists them; the no-store case lists
        // none.
        if (!c.domain.empty()) {
            EXPECT_EQ(answer.domain, c.domain);
            EXPECT_EQ(answer.code, c.code);
        }
        EXPECT_FALSE(sheet->app());
    }
    // Of these cases, only "999" is a well-formed identifier sent to a store. The non-number and
    // the missing identifier are refused without a request, and no store means nothing is sent.
    EXPECT_EQ(home.server().requestCount("/app"), 1u) << "only a well-formed identifier is asked for";
}

TEST(StoreProductSheet, ReplyOfTheWrongShapeIsNotAnApp)
{
    // Each reply is malformed: empty, an array root, no title, a title that is not a string, and a
    // description that is not a string.
    const char* replies[] = {
        "",
        "<plist version=\"1.0\"><array/></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string></dict></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><integer>3</integer></dict></plist>",
        "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><string>A</string><key>description</key><true/></dict></plist>",
    };
    for (const char* reply : replies)
        EXPECT_FALSE(StoreProtocol::decodeAppReply(dataFromString(reply))) << reply;
    // The smallest accepted reply has an id and a title; a missing description decodes as empty.
    const char* good = "<plist version=\"1.0\"><dict><key>id</key><string>1</string><key>title</key><string>A</string></dict></plist>";
    auto app = StoreProtocol::decodeAppReply(dataFromString(good));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->title, "A");
    EXPECT_EQ(app->description, "");
    // appPath percent-encodes the identifier, so the space becomes %20.
    EXPECT_EQ(StoreProtocol::appPath("12 3"), "/app?id=12%203");
}

} // namespace

namespace {

// Takes the sheet down on Done, as the callers do.
struct Dismisser : StoreProductViewControllerDelegate {
    int finished = 0;
    void productViewControllerDidFinish(StoreProductViewController& sheet) override
    {
        ++finished;
        // Dismissing here lets the tests check that Done leaves no presented controller.
        sheet.dismissViewControllerAnimated_completion(false);
    }
};

// A sheet presented over a controller in a window of a headless app, as a player sees it.
class PresentedSheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<HeadlessHost>();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ViewController>();
        window->addSubview(root->view());
    }
    void TearDown() override
    {
        // Releases the window while the host still exists, then the host.
        window.reset();
        host.reset();
    }

    std::shared_ptr<StoreProductViewController> present()
    {
        auto sheet = std::make_shared<StoreProductViewController>();
        sheet->setDelegate(done);
        root->presentViewController_animated_completion(sheet, true);
        // Advances the host's clock past the modal transition, so the sheet is fully presented
        // before any check.
        host->advance(ViewController::kModalTransitionDuration + 0.1);
        return sheet;
    }
    // The texts of the labels the sheet shows.
    static std::vector<std::string> shownTexts(StoreProductViewController& sheet)
    {
        std::vector<std::string> texts;
        for (const auto& subview : sheet.view()->subviews())
            if (auto label = std::dynamic_pointer_cast<Label>(subview); label && !label->isHidden() && !label->text().empty())
                texts.push_back(label->text());
        return texts;
    }
    // Reports whether the first visible spinner is animating, and false when no spinner is
    // visible.
    static bool spinning(StoreProductViewController& sheet)
    {
        for (const auto& subview : sheet.view()->subviews())
            if (auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(subview); spinner && !spinner->isHidden())
                return spinner->isAnimating();
        return false;
    }
    // Pixels that are not white on the screen under the sheet's bar: 0 for a blank page.
    int inkBelowTheBar()
    {
        host->renderFrame();
        auto screen = host->snapshot();
        const double scale = screen->scale();
        // The first pixel row below the status area, the bar and a 4-point margin, scaled to
        // pixels. For example, a frame top of 20, a bar of 44 and a scale of 2 give (20+44+4)*2 =
        // 136.
        const int top = int((Screen::mainScreen().applicationFrame().y() + NavigationBar::kHeight + 4) * scale);
        int ink = 0;
        for (int y = top; y < screen->pixelHeight(); ++y)
            for (int x = 0; x < screen->pixelWidth(); ++x) {
                Color c = screen->pixelAt(x, y);
                // Channels are summed, so white gives 3.0; anything under 2.4 counts as ink.
                ink += c.r + c.g + c.b < 2.4 ? 1 : 0;
            }
        return ink;
    }
    // Done as the player taps it on the sheet's bar (once the sheet takes taps: a new screen takes
    // none in its first half second).
    void tapDone(StoreProductViewController& sheet)
    {
        for (const auto& subview : sheet.view()->subviews())
            if (auto bar = std::dynamic_pointer_cast<NavigationBar>(subview)) {
                auto done = bar->topItem()->rightBarButtonItem()->view();
                // A new screen ignores taps at first, so the clock moves in 0.05 s steps until
                // Done is no longer in or under one; then Done is tapped at its centre in screen
                // coordinates.
                while (host->application().isInOrUnderNewScreen(*done))
                    host->advance(0.05);
                host->tapAtPoint(HeadlessHost::screenPoint(*done, { done->bounds().width() / 2, done->bounds().height() / 2 }));
            }
        // After the tap, advancing past the transition lets the dismissal finish.
        host->advance(ViewController::kModalTransitionDuration + 0.1);
    }

    tk::test::StoreTestHome home;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    // One Dismisser shared by every sheet this fixture presents; tests reset its count for each
    // case.
    std::shared_ptr<Dismisser> done = std::make_shared<Dismisser>();
};

// Presented before its load answers, the sheet spins; then it shows the app, or in its place why
// it has none (never a blank page); Done takes it down either way.
TEST_F(PresentedSheet, ShowsASpinnerThenTheAppOrWhyItHasNone)
{
    using Failure = StoreProductViewController::Failure;
    // A store that takes connections and closes them unanswered.
    tk::test::TestServer silent([](tk::test::TestPeer& peer) { peer.close(); });
    // Scripted replies: 500 is a server error, 501 has the wrong shape, 502 names another app, 503
    // and 504 exceed the title and description limits by one, and 505 carries a 1 MiB (1 << 20
    // characters) description.
    home.server().addApp("1234567", "汉字连连看", "Another word game");
    home.server().answerApp("500", 500, "busy");
    home.server().answerApp("501", 200, "<plist version=\"1.0\"><array/></plist>");
    home.server().answerApp("502", 200, "<plist version=\"1.0\"><dict><key>id</key><string>1234567</string>"
                                        "<key>title</key><string>别的应用</string></dict></plist>");
    home.server().answerApp("503", 200, "<plist version=\"1.0\"><dict><key>id</key><string>503</string><key>title</key><string>"
                                            + std::string(StoreProtocol::kMaximumAppTitleSize + 1, 'x') + "</string></dict></plist>");
    home.server().answerApp("504", 200, "<plist version=\"1.0\"><dict><key>id</key><string>504</string><key>title</key><string>A</string>"
                                            "<key>description</key><string>" + std::string(StoreProtocol::kMaximumAppDescriptionSize + 1, 'x')
                                            + "</string></dict></plist>");
    home.server().answerApp("505", 200, "<plist version=\"1.0\"><dict><key>id</key><string>505</string><key>title</key><string>A</string>"
                                            "<key>description</key><string>" + std::string(1u << 20, 'x') + "</string></dict></plist>");
    struct Case {
        const char* what;
        Value identifier;
        std::string storeHost; // "server": the fake store
        Failure failure;
        std::string title; // the app shown, when there is one
    } cases[] = {
        { "an app the store sells", Value("1234567"), "server", Failure::None, "汉字连连看" },
        { "an app the store does not sell", Value("118"), "server", Failure::NotSold, "" },
        { "no identifier that is a number", Value("12/../34"), "server", Failure::NoIdentifier, "" },
        { "no store", Value("1234567"), "", Failure::NotReached, "" },
        { "a store that closes the connection", Value("1234567"), "silent", Failure::NotReached, "" },
        { "a store error", Value("500"), "server", Failure::NotReached, "" },
        { "an entry of the wrong shape", Value("501"), "server", Failure::Unreadable, "" },
        { "an entry naming another app", Value("502"), "server", Failure::Unreadable, "" },
        { "an entry with a title too long", Value("503"), "server", Failure::Unreadable, "" },
        { "an entry with a description too long", Value("504"), "server", Failure::Unreadable, "" },
        { "an entry too large to read", Value("505"), "server", Failure::Unreadable, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "silent" points at the local server that closes each connection unanswered.
        home.setStoreHost(c.storeHost == "server" ? home.server().host()
                              : c.storeHost == "silent" ? "127.0.0.1:" + std::to_string(silent.port())
                                                        : c.storeHost);
        done->finished = 0;
        auto sheet = present();
        EXPECT_EQ(sheet->state(), StoreProductViewController::State::NothingAsked);
        // Even before any load, more than 200 pixels below the bar are drawn.
        EXPECT_GT(inkBelowTheBar(), 200) << "not blank before a load either";

        std::optional<bool> loaded;
        sheet->loadProductWithParameters_completionBlock(Value::makeDictionary({ { kStoreProductParameterITunesItemIdentifier, c.identifier } }),
                                                         [&](bool ok, const Error*) { loaded = ok; });
        // The load call switches to Loading and starts the spinner at once, with no texts shown
        // yet.
        EXPECT_EQ(sheet->state(), StoreProductViewController::State::Loading);
        EXPECT_TRUE(spinning(*sheet));
        EXPECT_TRUE(shownTexts(*sheet).empty());
        // The spinner alone must draw more than 20 ink pixels.
        EXPECT_GT(inkBelowTheBar(), 20) << "the spinner";
        ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return loaded.has_value(); }));
        // The completion answers true only for the app the store sells.
        EXPECT_EQ(*loaded, c.failure == Failure::None);
        EXPECT_FALSE(spinning(*sheet));
        EXPECT_EQ(sheet->failure(), c.failure);
        if (c.failure == Failure::None) {
            EXPECT_EQ(sheet->state(), StoreProductViewController::State::Shown);
            // A shown app displays its title, then its description.
            EXPECT_EQ(shownTexts(*sheet), (std::vector<std::string> { c.title, "Another word game" }));
        } else {
            EXPECT_EQ(sheet->state(), StoreProductViewController::State::Failed);
            EXPECT_FALSE(sheet->app());
            // A failure displays the common heading, then the reason for that failure.
            EXPECT_EQ(shownTexts(*sheet), (std::vector<std::string> { StoreProductViewController::failureHeading(),
                                                                     StoreProductViewController::failureReason(c.failure) }));
        }
        EXPECT_GT(inkBelowTheBar(), 200) << "the app or the message, drawn";

        tapDone(*sheet);
        EXPECT_EQ(done->finished, 1);
        // Done, tapped on the bar, makes the Dismisser close the sheet.
        EXPECT_FALSE(root->presentedViewController()) << "Done closes the sheet";
    }
    // Each reason has a message of its own.
    std::set<std::string> reasons;
    // All four failure reasons must be distinct and none may be empty.
    for (Failure failure : { Failure::NoIdentifier, Failure::NotSold, Failure::NotReached, Failure::Unreadable })
        reasons.insert(StoreProductViewController::failureReason(failure));
    EXPECT_EQ(reasons.size(), 4u);
    EXPECT_EQ(reasons.count(""), 0u);
}

// A second load replaces what the sheet shows; the first one still answers its caller, and its
// late answer does not overwrite the second.
TEST_F(PresentedSheet, ALaterLoadWins)
{
    home.server().addApp("1234567", "汉字连连看", "Another word game");
    auto sheet = present();
    std::vector<std::string> answers;
    auto load = [&](const char* identifier) {
        sheet->loadProductWithParameters_completionBlock(Value::makeDictionary({ { kStoreProductParameterITunesItemIdentifier, Value(identifier) } }),
                                                         [&answers, identifier](bool ok, const Error*) {
                                                             answers.push_back(std::string(identifier) + (ok ? " loaded" : " failed"));
                                                         });
    };
    load("1234567");
    load("118");
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return answers.size() == 2; }));
    // The two answers may arrive in either order, so they are sorted before being compared.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string> { "118 failed", "1234567 loaded" }));
    // The sheet keeps the outcome of the second load (118, not sold) and shows no app, even if the
    // first answer arrives later.
    EXPECT_EQ(sheet->failure(), StoreProductViewController::Failure::NotSold);
    EXPECT_FALSE(sheet->app());
}

} // namespace
