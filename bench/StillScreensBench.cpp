// The game in its window at rest: the game's app on the desktop host, under a virtual X server
// (started when DISPLAY is empty), the fake store on loopback for the coin shop. Each still screen
// is left alone for a while and then measured over kMeasured seconds: the process's processor time
// (all its threads), the main thread's, how often the main thread woke (its voluntary context
// switches: each is a sleep that ended) and the frames the window drew. Then, while an animation
// runs (a view sliding across the screen for kAnimation seconds), the frames a second.
// Target: every still screen under 1 % of a processor, the animation at 60 frames a second.
//
//   bench_still_screens [--measure=<seconds>]
#include "app/AppDelegate.h"
#include "app/CoinShop.h"
#include "app/ViewController.h"
#include "app/playViewController.h"
#include "app/widgets/AlertPanel.h"
#include "app/widgets/AlertPanelItem.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/host/DesktopHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/StoreServer.h"
#include "tests/support/VirtualDisplay.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double gMeasured = 10;
constexpr double kSettle = 2;    // seconds a screen is left before it is measured
constexpr double kAnimation = 3; // seconds the sliding view takes

struct Sample {
    double processSeconds = 0;
    double mainThreadSeconds = 0;
    long mainThreadWakes = 0;
    std::uint64_t frames = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

long voluntarySwitches()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    return 0;
}

// Called on the main thread: RUSAGE_THREAD is then the main thread's.
Sample sample()
{
    Sample s;
    rusage process {}, thread {};
    ::getrusage(RUSAGE_SELF, &process);
    ::getrusage(RUSAGE_THREAD, &thread);
    s.processSeconds = seconds(process.ru_utime) + seconds(process.ru_stime);
    s.mainThreadSeconds = seconds(thread.ru_utime) + seconds(thread.ru_stime);
    s.mainThreadWakes = voluntarySwitches();
    s.frames = pf::ScreenUpdates::framesDrawn();
    return s;
}

// One step of the run: what it does, then how long to wait before the next.
struct Step {
    std::function<void()> run;
    double then;
};

std::vector<Step> gSteps;
size_t gNext = 0;
std::shared_ptr<pf::Timer> gTimer;

void runSteps()
{
    if (gNext >= gSteps.size()) {
        pf::Application::sharedApplication().terminate();
        return;
    }
    Step& step = gSteps[gNext++];
    step.run();
    gTimer = pf::Timer::scheduledTimerWithTimeInterval(step.then, false, [](pf::Timer&) { runSteps(); });
}

Sample gStart;

// A still screen: brought up, left to settle, measured.
void addStillScreen(const std::string& name, std::function<void()> bringUp)
{
    gSteps.push_back({ std::move(bringUp), kSettle });
    gSteps.push_back({ [] { gStart = sample(); }, gMeasured });
    gSteps.push_back({ [name] {
                          Sample end = sample();
                          double process = end.processSeconds - gStart.processSeconds;
                          double main = end.mainThreadSeconds - gStart.mainThreadSeconds;
                          std::printf("%-28s %8.3f s %6.2f %% %8.3f s %8.1f/s %8llu %8.1f/s\n", name.c_str(), process,
                                      100 * process / gMeasured, main, double(end.mainThreadWakes - gStart.mainThreadWakes) / gMeasured,
                                      static_cast<unsigned long long>(end.frames - gStart.frames),
                                      double(end.frames - gStart.frames) / gMeasured);
                          std::fflush(stdout);
                      },
                      0 });
}

std::shared_ptr<ViewController> home()
{
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(pf::Application::sharedApplication().delegate());
    return delegate ? delegate->viewController() : nullptr;
}

std::shared_ptr<playViewController> gGame;
std::shared_ptr<pf::View> gSlider;

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--measure=", 10) == 0) {
            gMeasured = pf::readDouble(argv[i] + 10);
            if (!(gMeasured > 0 && gMeasured <= 3600)) {
                std::fprintf(stderr, "Bad --measure: give the seconds each screen is measured, such as --measure=10\n");
                return 1;
            }
        }
    }
    tk::test::VirtualDisplay display;
    if (!display.failure().empty()) {
        std::printf("skipped: %s\n", display.failure().c_str());
        return 0;
    }
    tk::test::StoreServer store;
    // The shop lists the fake store's packs (the scratch home is the game's home).
    std::ofstream(pf::appHomeDirectory() + "/settings.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>storeHost</key><string>" << store.host() << "</string></dict></plist>\n";

    std::printf("%-28s %10s %8s %10s %10s %8s %10s\n", "screen", "process", "of a cpu", "main", "main wakes", "frames",
                "frames");
    addStillScreen("home screen", [] { });
    addStillScreen("a level waiting", [] {
        gGame = playViewController::create();
        home()->presentViewController_animated_completion(gGame, true);
    });
    addStillScreen("the coin shop's dialog", [] { gGame->coinShop()->buyCoin(); });
    addStillScreen("an alert", [] {
        if (auto shop = AlertPanel::currentAlertView())
            shop->dismissAnimated(false);
        auto alert = AlertPanel::initWithTitle_andMessage("提示", "还没有猜完这一关，确定要离开吗？");
        alert->addButtonWithTitle_type_handler("确认", AlertPanelButtonTypeCancel, [](AlertPanel&) { });
        alert->show();
    });
    // The animation: a view slides across the key window.
    gSteps.push_back({ [] {
                          if (auto alert = AlertPanel::currentAlertView())
                              alert->dismissAnimated(false);
                          auto delegate = std::dynamic_pointer_cast<AppDelegate>(pf::Application::sharedApplication().delegate());
                          gSlider = std::make_shared<pf::View>(pf::Rect(0, 200, 60, 60));
                          gSlider->setBackgroundColor(pf::Color::red());
                          delegate->window()->addSubview(gSlider);
                      },
                      0.5 });
    gSteps.push_back({ [] {
                          gStart = sample();
                          pf::View::animateWithDuration(kAnimation, 0, pf::AnimationOptionCurveLinear,
                                                        [] { gSlider->setCenter({ 290, 200 }); }, [](bool) {
                                                            Sample end = sample();
                                                            double process = end.processSeconds - gStart.processSeconds;
                                                            std::printf("%-28s %8.3f s %6.2f %% %8.3f s %8.1f/s %8llu %8.1f/s\n",
                                                                        "an animation running", process, 100 * process / kAnimation,
                                                                        end.mainThreadSeconds - gStart.mainThreadSeconds,
                                                                        double(end.mainThreadWakes - gStart.mainThreadWakes) / kAnimation,
                                                                        static_cast<unsigned long long>(end.frames - gStart.frames),
                                                                        double(end.frames - gStart.frames) / kAnimation);
                                                            std::fflush(stdout);
                                                        });
                      },
                      kAnimation + 0.5 });
    // The first step once the launch's work is done (the kits started, the web engine warmed up).
    auto first = pf::Timer::scheduledTimerWithTimeInterval(5, false, [](pf::Timer&) { runSteps(); });
    pf::DesktopHost host;
    char name[] = "bench_still_screens";
    char* hostArgv[] = { name, nullptr };
    int status = pf::ApplicationMain(1, hostArgv, std::make_shared<AppDelegate>(), host);
    gGame.reset();
    gSlider.reset();
    return status;
}
