// The game's program. By default it opens the game's window on the desktop; --help lists the
// options (kUsage below).
#include "app/AppDelegate.h"
#include "platform/foundation/AppHomeLock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StandardErrorRelay.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/DesktopHost.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TK_LEAK_CHECKED 1
#endif
#endif
#ifdef TK_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const char kUsage[] = R"(Usage: tiskaverun [options]

Tiskaverun (墨韵乐园): each level shows one rare Chinese character; spell its reading on the
letter pad. Without options the game opens in a desktop window: the mouse is your finger. Close
the window, or press Ctrl+C in the terminal, to quit; progress and coins are kept as you play.

  --screen-height=480|568  the screen's height in points, 320 wide (default: $PF_SCREEN_HEIGHT,
                           else 568). The window shows two pixels per point, fewer when the
                           display is smaller. On 480 the ad banners cover some of the game's
                           controls
  --screenshot=FILE.png    writes what the window shows after --screenshot-after, then quits
  --screenshot-after=S     seconds to wait before the screenshot (default 1)
  --headless               runs without a display, on virtual time, then quits:
    --run-for=S              seconds of virtual time to run (default 1)
    --snapshot=FILE.png      writes the screen as it is at the end
    --idiom=phone|pad        the kind of device the interface is shown on (default phone)
  --headless-first-frame   starts without a display, draws the home screen once, prints
                           "first frame" and quits (start-up timing)
  --help                   prints this and quits

One copy of the game runs on a home at a time: a second one says so and exits with status 3. On
a home that cannot be written the game plays from memory: progress and coins are not saved.

Without a display, run the window under a virtual X server: xvfb-run ./run.sh

Folders:
  the game's home: progress, coins, its own settings.plist
      $TISKAVERUN_HOME, else $XDG_DATA_HOME/tiskaverun, else ~/.local/share/tiskaverun
  the device folder: what the apps of this device share
      $PF_DEVICE_HOME, else $XDG_DATA_HOME/pf-device, else ~/.local/share/pf-device
  the resources
      $TK_RESOURCES_DIR, else the project's resources/, else resources/ beside the program
)";

// Says that another copy of the game runs on this home: on standard error, and in a message box when
// the game would have opened a window on a display. The box stays on its own: the program ends at
// once, and whoever started it has its status without waiting for the box to be closed.
void sayAlreadyRunning(const std::string& problem, bool withWindow)
{
    const std::string home = pf::appHomeDirectory();
    std::fprintf(stderr, "tiskaverun: the game is already running on %s (%s); quit it first\n", home.c_str(), problem.c_str());
    if (withWindow)
        pf::DesktopHost::showDetachedMessageBox("Tiskaverun (墨韵乐园)",
            "The game is already running: its window is open elsewhere on this desktop.\n\nQuit it before starting it again.\n(home: " + home + ")");
}

// Removes the argument from argv when it is there; says whether it was.
bool takeOption(int& argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            for (int j = i; j < argc - 1; ++j)
                argv[j] = argv[j + 1];
            --argc;
            return true;
        }
    }
    return false;
}

// Ends the process once the app has ended and its state is written, without running the
// destructors of the static data. The kits' threads (analytics uploads, the offer wall's and the
// banners' requests, the network thread, operation queues) may still be working then, and they use
// static data (shared instances, their mutexes, the user defaults): destroying it under them
// crashed the program now and then as it ended. What the app keeps is written by then: each kit
// saves when the app terminates, and the user defaults' pending changes are written here (their
// destructor would have); the log's last lines get at most a quarter second to reach standard
// error. _exit, not std::_Exit: a ThreadSanitizer build still reports its status.
[[noreturn]] void endProgram(int status)
{
    pf::UserDefaults::standardUserDefaults()->synchronize();
    std::fflush(nullptr);
    pf::flushStandardError(pf::StandardErrorRelay::kEndFlushLimit);
#ifdef TK_LEAK_CHECKED
    // The leak check would have run after the static destructors; everything still reachable
    // from static data is not a leak.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    // No log line can hold the game: standard error on a pipe nobody reads (a launcher, a terminal
    // that stopped) loses lines, counted, instead of stopping the thread that writes, or the quit.
    pf::StandardErrorRelay::relayStandardError();
    // The kits' threads may still be hashing or talking TLS when the program ends (a closed
    // window, a kill): OpenSSL's own exit handler would free its state under them. The process's
    // end frees it anyway.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (takeOption(argc, argv, "--help") || takeOption(argc, argv, "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool firstFrame = takeOption(argc, argv, "--headless-first-frame");
    const bool headless = !firstFrame && takeOption(argc, argv, "--headless");
    // One game per app home, held until the process ends; a second copy writes nothing. A home
    // whose lock cannot be made at all (a read-only home without one) is held by no process: the
    // game plays on it from memory, its defaults writing nothing.
    std::string problem;
    bool heldElsewhere = false;
    const auto homeLock = pf::AppHomeLock::tryLock(&problem, &heldElsewhere);
    if (!homeLock && heldElsewhere) {
        sayAlreadyRunning(problem, !firstFrame && !headless);
        return 3;
    }
    if (!homeLock) {
        pf::log("tiskaverun: cannot take the home %@ (%@); playing from memory: progress and coins are not saved", pf::appHomeDirectory(), problem);
        pf::UserDefaults::standardUserDefaults()->keepInMemory("the home is not locked: " + problem);
    }
    auto delegate = std::make_shared<AppDelegate>();
    if (firstFrame) {
        {
            pf::HeadlessHost host;
            host.launchToFirstFrame(delegate);
            // What the start wrote to standard error (the loader's report, say) comes before.
            pf::flushStandardError(pf::StandardErrorRelay::kEndFlushLimit);
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            // What waits for the first frame (the kits' start) runs before the program ends.
            host.runPending();
        } // the host terminates the app
        endProgram(0);
    }
    if (headless) {
        int status = 0;
        {
            pf::HeadlessHost host;
            status = pf::ApplicationMain(argc, argv, delegate, host);
        } // the host terminates the app
        endProgram(status);
    }
    pf::DesktopHost host;
    int status = pf::ApplicationMain(argc, argv, delegate, host);
    // The app has ended: let go of it, its windows and screens.
    delegate.reset();
    pf::Application::start(nullptr, nullptr);
    endProgram(status);
}
