/*
 * Tests how the headless host's rotate drives view controller rotation questions and hooks, and
 * how the host's idiom option sets the device idiom. TurningController appends each call to a log
 * it shares with the fixture, tagged with its name and the orientation it is in at that moment, so
 * tests compare exact sequences. RotationTest's show installs a root controller in the fixture's
 * window, runs pending work and clears the log, so only the rotation's calls remain. Each test
 * then rotates the host's device, advances virtual time, and checks the log and
 * interfaceOrientation.
 */
#include "HostTestSupport.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"

using namespace pf;

namespace {

// Gives the word each orientation has in log lines; "?" covers any value outside the four cases,
// such as a cast integer.
const char* nameOf(InterfaceOrientation o)
{
    switch (o) {
    case InterfaceOrientation::Portrait: return "portrait";
    case InterfaceOrientation::PortraitUpsideDown: return "upside down";
    case InterfaceOrientation::LandscapeLeft: return "landscape left";
    case InterfaceOrientation::LandscapeRight: return "landscape right";
    }
    return "?";
}

// Logs each rotation question and hook, with the orientation it is in at the time.
class TurningController : public ViewController {
public:
    // mask is what supportedInterfaceOrientations answers and autorotates what shouldAutorotate
    // answers; autorotates defaults to true, so most tests pass only a mask.
    TurningController(std::string name, std::shared_ptr<std::vector<std::string>> log, unsigned mask, bool autorotates = true)
        : name_(std::move(name)), log_(std::move(log)), mask_(mask), autorotates_(autorotates)
    {
    }
    bool shouldAutorotate() override
    {
        add("shouldAutorotate");
        return autorotates_;
    }
    unsigned supportedInterfaceOrientations() override
    {
        add("supportedInterfaceOrientations");
        return mask_;
    }
    // Always agrees, so only shouldAutorotate and the mask decide whether a turn happens.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override
    {
        add(std::string("shouldAutorotateTo ") + nameOf(o));
        return true;
    }
    void willRotateToInterfaceOrientation_duration(InterfaceOrientation o, double duration) override
    {
        add(std::string("willRotate ") + nameOf(o) + " " + format("%.1f", duration));
    }
    void willAnimateRotationToInterfaceOrientation_duration(InterfaceOrientation o, double) override
    {
        add(std::string("willAnimate ") + nameOf(o));
        // Setting alpha here lets the test read the presentation opacity mid-turn and find it
        // between 0.5 and 1, which shows the change animates with the rotation.
        view()->setAlpha(0.5); // animates with the turn
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation o) override { add(std::string("didRotate from ") + nameOf(o)); }

private:
    // The bracketed orientation is read at call time, which is how the expected logs show the
    // questions and willRotate in the old orientation and willAnimate already in the new one.
    void add(const std::string& what) { log_->push_back(name_ + "." + what + " [" + nameOf(interfaceOrientation()) + "]"); }

    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
    unsigned mask_;
    bool autorotates_;
};

class RotationTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        window = std::make_shared<Window>();
    }
    void show(const std::shared_ptr<ViewController>& root)
    {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Lets the window's setup work run, then clears the log so calls made while showing never
        // enter a test's expected sequence.
        host->runPending();
        log->clear();
    }

    // Shared so each TurningController pushes into the same vector the fixture inspects.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Window> window;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(RotationTest, TheVisibleControllerIsAskedThenTurnsInThePlatformsOrder)
{
    auto game = std::make_shared<TurningController>("game", log, kInterfaceOrientationMaskAll);
    show(game);
    host->rotate(DeviceOrientation::LandscapeLeft); // the interface's landscape right
    EXPECT_EQ(*log, (Log { "game.shouldAutorotate [portrait]", "game.supportedInterfaceOrientations [portrait]",
                           "game.shouldAutorotateTo landscape right [portrait]", "game.willRotate landscape right 0.3 [portrait]",
                           "game.willAnimate landscape right [landscape right]" }));
    EXPECT_EQ(game->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    log->clear();
    // 0.2 s is short of the 0.3 s duration logged by willRotate; the further 0.15 s makes 0.35 s,
    // past it, so didRotate arrives.
    host->advance(0.2);
    EXPECT_TRUE(log->empty()) << "did rotate waits for the turn's duration";
    double shown = game->view()->layer()->presentation().opacity;
    EXPECT_TRUE(shown > 0.5 && shown < 1) << "the views move with the turn: " << shown;
    host->advance(0.15);
    EXPECT_EQ(*log, (Log { "game.didRotate from portrait [landscape right]" }));

    log->clear();
    // FaceUp asks nothing, and turning back to landscape left, the orientation already held, asks
    // nothing either.
    host->rotate(DeviceOrientation::FaceUp);
    host->rotate(DeviceOrientation::LandscapeLeft);
    host->advance(1);
    EXPECT_TRUE(log->empty()) << "lying flat, and the orientation it is already in, ask nothing";
}

TEST_F(RotationTest, ControllersThatMayNotTurnStayAsTheyAre)
{
    struct Case {
        const char* what;
        unsigned mask;
        bool autorotates;
        Log asked;
    };
    const Case cases[] = {
        { "no autorotation", kInterfaceOrientationMaskAll, false, { "c.shouldAutorotate [portrait]" } },
        { "portrait only", kInterfaceOrientationMaskPortrait, true,
          { "c.shouldAutorotate [portrait]", "c.supportedInterfaceOrientations [portrait]" } },
    };
    // Each case ends by rotating back to portrait, and show clears the log, so the next case
    // starts from portrait with an empty log; without autorotation the questions stop at
    // shouldAutorotate, and with a portrait mask they stop after supportedInterfaceOrientations.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto controller = std::make_shared<TurningController>("c", log, c.mask, c.autorotates);
        show(controller);
        host->rotate(DeviceOrientation::PortraitUpsideDown);
        host->advance(1);
        EXPECT_EQ(*log, c.asked);
        EXPECT_EQ(controller->interfaceOrientation(), InterfaceOrientation::Portrait);
        host->rotate(DeviceOrientation::Portrait);
    }
    auto plain = std::make_shared<ViewController>();
    show(plain);
    host->rotate(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(plain->interfaceOrientation(), InterfaceOrientation::Portrait) << "a controller is portrait only by default";
}

TEST_F(RotationTest, OnlyThePresentedControllerTurns)
{
    auto home = std::make_shared<TurningController>("home", log, kInterfaceOrientationMaskAll);
    show(home);
    auto sheet = std::make_shared<TurningController>("sheet", log, kInterfaceOrientationMaskLandscape);
    home->presentViewController_animated_completion(sheet, false);
    host->runPending();
    log->clear();
    // Device landscape right is interface landscape left, which the sheet's landscape mask allows;
    // home, under the sheet, stays portrait and logs nothing, and rfind(prefix, 0) == 0 checks
    // each line starts with "sheet.".
    host->rotate(DeviceOrientation::LandscapeRight);
    host->advance(0.4);
    EXPECT_EQ(sheet->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(home->interfaceOrientation(), InterfaceOrientation::Portrait);
    ASSERT_FALSE(log->empty());
    for (const std::string& line : *log)
        EXPECT_EQ(line.rfind("sheet.", 0), 0u) << line;
    EXPECT_EQ(log->back(), "sheet.didRotate from portrait [landscape left]");
}

namespace {

class EmptyDelegate : public ApplicationDelegate { };

} // namespace

TEST_F(RotationTest, TheIdiomIsAHostOption)
{
    // currentDevice is shared across hosts, so the idiom a run sets stays until the host is reset.
    auto& device = Device::currentDevice();
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone) << "a phone by default";
    // --run-for=0 lets run return at once; the argument counts exclude the trailing nullptr.
    char program[] = "app", pad[] = "--idiom=pad", bad[] = "--idiom=watch", run[] = "--run-for=0";
    char* padArgs[] = { program, pad, run, nullptr };
    EXPECT_EQ(host->run(3, padArgs, std::make_shared<EmptyDelegate>()), 0);
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
    host.reset();
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone) << "the host leaves a phone behind";
    host = std::make_unique<HeadlessHost>();
    char* badArgs[] = { program, bad, nullptr };
    // An unknown idiom value makes run return 1 and leaves the phone idiom.
    EXPECT_EQ(host->run(2, badArgs, std::make_shared<EmptyDelegate>()), 1);
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
    device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
}
