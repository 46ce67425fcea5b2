#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/RunCommand.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tk::test::runCommand;

// --help lists the options and the folders and quits at once: no window, no game started, nothing
// written into the game's home.
TEST(Program, HelpListsTheOptionsAndQuits)
{
    const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / ("tk-help-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    for (const char* option : { "--help", "-h", "--screen-height=568 --help" }) {
        SCOPED_TRACE(option);
        std::string output;
        int status = runCommand("env -u DISPLAY TISKAVERUN_HOME=" + (home / "app").string() + " PF_DEVICE_HOME=" + (home / "device").string()
                                    + " ASAN_OPTIONS=detect_leaks=0 " + TK_PROGRAM + " " + option,
                                output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_TRUE(output.starts_with("Usage: tiskaverun [options]\n")) << output;
        for (const char* expected : { "--screen-height=480|568", "--screenshot=FILE.png", "--screenshot-after=S", "--headless ",
                                      "--run-for=S", "--snapshot=FILE.png", "--headless-first-frame", "--help", "Ctrl+C",
                                      "xvfb-run ./run.sh", "$TISKAVERUN_HOME", "$PF_DEVICE_HOME", "$TK_RESOURCES_DIR" })
            EXPECT_NE(output.find(expected), std::string::npos) << expected;
        EXPECT_FALSE(std::filesystem::exists(home)) << "the game did not start";
    }
}

// The headless start draws the home screen and starts the kits without loading what only a window,
// a sound or a web view needs, and draws its first frame before loading what only later work needs
// (images other than PNG, TLS, the cache database, the keychain, MP3, proxy scripts): those
// libraries are loaded on their first use. With a display named
// too (one no server holds, so no web process could start), the start asks nothing of the web
// engine; a run that goes on past the launch's work warms the engine up, which loads its libraries.
TEST(Program, TheHeadlessStartLoadsNoWindowSoundOrWebLibrary)
{
    struct Case {
        const char* environment;
        const char* options;
        bool warmsUp;
    };
    const Case cases[] {
        { "-u DISPLAY -u WAYLAND_DISPLAY", "--headless-first-frame", false },
        { "-u WAYLAND_DISPLAY DISPLAY=:7937", "--headless-first-frame", false },
        { "-u WAYLAND_DISPLAY DISPLAY=:7937", "--headless --run-for=2", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.options);
        const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / ("tk-lean-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::string output;
        // The loader names each library it loads, linked or opened later (LD_DEBUG=files).
        int status = runCommand(std::string("env ") + c.environment + " LD_DEBUG=files TISKAVERUN_HOME=" + (home / "app").string()
                                    + " PF_DEVICE_HOME=" + (home / "device").string() + " ASAN_OPTIONS=detect_leaks=0 " + TK_PROGRAM
                                    + " " + c.options,
                                output);
        EXPECT_EQ(status, 0) << output;
        if (!c.warmsUp) {
            size_t drawn = output.find("first frame\n");
            EXPECT_NE(drawn, std::string::npos) << output;
            // Libraries of work that comes later are opened on first use, none before the frame.
            const std::string start = output.substr(0, drawn);
            for (const char* library : { "file=libsecret-1.so", "file=libsqlite3.so", "file=libjpeg.so", "file=libgif.so",
                                         "file=libssl.so", "file=libduktape.so", "file=libmpg123.so" })
                EXPECT_EQ(start.find(library), std::string::npos) << library;
        }
        EXPECT_NE(output.find("file=libcairo.so"), std::string::npos) << "the loader's report is there";
        for (const char* library : { "file=libSDL2", "file=libpulse.so" })
            EXPECT_EQ(output.find(library), std::string::npos) << library;
        for (const char* library : { "file=libwebkit2gtk", "file=libgtk-3.so", "file=libwayland-client.so" })
            EXPECT_EQ(output.find(library) != std::string::npos, c.warmsUp) << library;
        std::filesystem::remove_all(home);
    }
}

// The window needs SDL, loaded when the window opens: where the library found lacks SDL's
// functions (here another library under its name), the game says so and ends, before any window.
TEST(Program, WithoutAUsableSDLTheWindowSaysWhyAndTheGameEnds)
{
    const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / ("tk-nosdl-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "lib");
    Dl_info libc {};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::puts), &libc), 0);
    std::filesystem::create_symlink(libc.dli_fname, home / "lib" / "libSDL2-2.0.so.0");
    std::string output;
    int status = runCommand("env DISPLAY=:9999 LD_LIBRARY_PATH=" + (home / "lib").string() + " TISKAVERUN_HOME=" + (home / "app").string()
                                + " PF_DEVICE_HOME=" + (home / "device").string() + " ASAN_OPTIONS=detect_leaks=0 " + TK_PROGRAM,
                            output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("Cannot open the game's window: the SDL library cannot be loaded (libSDL2-2.0.so.0 has no SDL_"), std::string::npos)
        << output;
    std::filesystem::remove_all(home);
}

namespace {

// Every file and folder under the folders, with its size and modification time: what a process
// wrote there shows as a difference.
std::vector<std::string> listing(const std::vector<std::filesystem::path>& folders)
{
    std::vector<std::string> entries;
    for (const auto& folder : folders) {
        if (!std::filesystem::exists(folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            entries.push_back(entry.path().string() + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "."
                + std::to_string(info.st_mtim.tv_nsec));
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The user defaults the game keeps in the home, as they are on disk.
pf::Dictionary storedDefaults(const std::filesystem::path& appHome)
{
    pf::UserDefaults file((appHome / "Library/Preferences" / (std::string(pf::UserDefaults::kBundleIdentifier) + ".plist")).string());
    return file.dictionaryRepresentation();
}

// Runs one of the scripts beside this file with its arguments; skipped without the X tools.
void runScript(const std::string& script, const std::string& arguments)
{
    std::string output;
    if (runCommand("command -v Xvfb && command -v xdotool && command -v import", output) != 0)
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing (tools/install-deps.sh installs them)";
    const std::string work = (std::filesystem::path(::testing::TempDir()) / (script + "-" + std::to_string(::getpid()))).string();
    int status = runCommand("ASAN_OPTIONS=detect_leaks=0 " + std::string(TK_SOURCE_DIR) + "/tests/program/" + script + ".sh " + arguments + " " + work,
                            output);
    EXPECT_EQ(status, 0) << output;
    if (status == 0)
        std::filesystem::remove_all(work);
}

} // namespace

// Two copies of the game on one home: the first plays in a window (on a virtual display); the
// second is refused, says why, and writes nothing; the first's coins stay as they were.
TEST(Program, ASecondCopyOnTheSameHomeIsRefusedAndWritesNothing)
{
    const char* displayBefore = std::getenv("DISPLAY");
    const std::string savedDisplay = displayBefore ? displayBefore : "";
    const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / ("tk-twice-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    const std::filesystem::path app = home / "app", device = home / "device";
    std::filesystem::create_directories(app / "Library/Preferences");
    {
        pf::UserDefaults seeded((app / "Library/Preferences" / (std::string(pf::UserDefaults::kBundleIdentifier) + ".plist")).string());
        seeded.setObjectsForKeys(pf::Dictionary { { "coinTotal", "500" }, { "nowLevel", "3" } });
        ASSERT_TRUE(seeded.synchronize());
    }
    {
        tk::test::VirtualDisplay display;
        if (!display.failure().empty())
            GTEST_SKIP() << display.failure();
        const std::string environment = "TISKAVERUN_HOME=" + app.string() + " PF_DEVICE_HOME=" + device.string() + " ASAN_OPTIONS=detect_leaks=0 ";
        // Ends by itself after a minute, should the test not end it.
        std::vector<std::string> arguments { TK_PROGRAM, "--screenshot-after=60", "--screenshot=" + (home / "shot.png").string() };
        std::vector<std::string> variables { "TISKAVERUN_HOME=" + app.string(), "PF_DEVICE_HOME=" + device.string(), "ASAN_OPTIONS=detect_leaks=0" };
        for (char** entry = environ; *entry; ++entry)
            if (std::string_view name = *entry; !name.starts_with("TISKAVERUN_HOME=") && !name.starts_with("PF_DEVICE_HOME=") && !name.starts_with("ASAN_OPTIONS="))
                variables.push_back(*entry);
        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_t first = ::fork();
        ASSERT_GE(first, 0);
        if (first == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(TK_PROGRAM, argv.data(), envp.data());
            ::_exit(127);
        }
        // The first copy has started once it has written its first launch's records (it takes the
        // home before it writes anything).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool started = false;
        while (!started && std::chrono::steady_clock::now() < deadline) {
            started = storedDefaults(app).contains("nowSharedUDID");
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling another process, not passing time
        }
        EXPECT_TRUE(started) << "the first copy did not start";
        // It writes nothing while the second runs. A stop signal reaches every thread a little after
        // kill returns (a thread on another core may still finish a write): its stop is waited for.
        ::kill(first, SIGSTOP);
        int stopped = 0;
        EXPECT_EQ(::waitpid(first, &stopped, WUNTRACED), first);
        EXPECT_TRUE(WIFSTOPPED(stopped)) << stopped;
        const auto before = listing({ app, device });

        for (const char* options : { "--headless --run-for=1", "--headless-first-frame" }) {
            SCOPED_TRACE(options);
            std::string output;
            int status = runCommand("env -u DISPLAY " + environment + TK_PROGRAM + " " + options, output);
            EXPECT_EQ(status, 3) << output;
            EXPECT_NE(output.find("the game is already running on " + app.string()), std::string::npos) << output;
            EXPECT_EQ(listing({ app, device }), before) << "the second copy wrote nothing";
        }

        ::kill(first, SIGCONT);
        ::kill(first, SIGTERM); // as Ctrl+C in its terminal
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, 0), first);
        EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    pf::Dictionary stored = storedDefaults(app);
    EXPECT_EQ(stored.get("coinTotal"), pf::Value("500"));
    EXPECT_EQ(stored.get("nowLevel"), pf::Value("3"));
    if (savedDisplay.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    std::filesystem::remove_all(home);
}

// A home whose lock cannot be made is held by no other copy: the game plays on it from memory (it
// says so, and ends well) and writes no progress or coins, also where the rest of the home could be
// written (a link to itself stands where the lock file should be). On a read-only home (mounted read-only
// in a user and mount namespace of the test's own) nothing there changes; one that holds an earlier
// run's lock file is locked through it.
TEST(Program, AHomeWhoseLockCannotBeMadePlaysFromMemory)
{
    enum class Home { LockIsALoop, ReadOnly, ReadOnlyWithLockFile };
    struct Case {
        Home home;
        const char* what;
        bool saysFromMemory;
    } cases[] = {
        { Home::LockIsALoop, "a link to itself where the lock file should be", true },
        { Home::ReadOnly, "a read-only home", true },
        { Home::ReadOnlyWithLockFile, "a read-only home with an earlier run's lock file", false },
    };
    std::string output;
    const bool namespaces = runCommand("unshare -rm true", output) == 0;
    const std::filesystem::path home = std::filesystem::path(::testing::TempDir()) / ("tk-nolock-" + std::to_string(::getpid()));
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool readOnly = c.home != Home::LockIsALoop;
        if (readOnly && !namespaces) {
            skipped = true;
            continue;
        }
        std::filesystem::remove_all(home);
        const std::filesystem::path app = home / "app", device = home / "device";
        const std::filesystem::path preferences = app / "Library/Preferences";
        const std::string file = (preferences / (std::string(pf::UserDefaults::kBundleIdentifier) + ".plist")).string();
        std::filesystem::create_directories(preferences);
        {
            pf::UserDefaults seeded(file);
            seeded.setObjectsForKeys(pf::Dictionary { { "coinTotal", "500" }, { "nowLevel", "3" } });
            ASSERT_TRUE(seeded.synchronize());
        }
        if (c.home == Home::LockIsALoop)
            std::filesystem::create_symlink("home.lock", app / "Library/home.lock");
        if (c.home == Home::ReadOnlyWithLockFile)
            std::ofstream(app / "Library/home.lock").flush();
        const auto savedFile = pf::readFile(file), savedCopy = pf::readFile(file + ".last");
        const auto before = listing({ app });
        std::string game = "env -u DISPLAY TISKAVERUN_HOME=" + app.string() + " PF_DEVICE_HOME=" + device.string()
            + " ASAN_OPTIONS=detect_leaks=0 " + TK_PROGRAM + " --headless --run-for=2";
        if (readOnly)
            game = "unshare -rm sh -c 'mount --bind " + app.string() + " " + app.string() + " && mount -o remount,bind,ro " + app.string() + " "
                + app.string() + " && exec " + game + "'";
        int status = runCommand(game, output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("already running"), std::string::npos) << output;
        EXPECT_EQ(output.find("playing from memory") != std::string::npos, c.saysFromMemory) << output;
        EXPECT_EQ(pf::readFile(file), savedFile) << "progress and coins are not written";
        EXPECT_EQ(pf::readFile(file + ".last"), savedCopy);
        if (readOnly) {
            EXPECT_EQ(listing({ app }), before) << "nothing changes in a read-only home";
        }
    }
    std::filesystem::remove_all(home);
    if (skipped)
        GTEST_SKIP() << "no user namespaces here (unshare -rm): the read-only homes were not tried";
}

// The README's xdotool recipe as written: the window found first is the game's one window, at its
// final size, and the tap and the screenshot reach it.
TEST(Program, TheReadmeWindowRecipeFindsTheOneWindow) { runScript("window-recipe", TK_PROGRAM); }

// SIGTERM while the offer wall's page floods the game and the web process answers it late (the
// main thread is held in its waits): the game still ends within 3 s, with its coins and its
// analytics records, the session's end among them, on disk.
TEST(Program, SigtermDuringAWallPageFloodEndsTheGameWithinThreeSecondsWithAllSaved)
{
    runScript("quit-during-flood", std::string(TK_SOURCE_DIR) + " " + TK_PROGRAM);
}

// A wall page that holds its web process (print() for ever): however the game ends (SIGTERM, its
// window's close, SIGKILL), none of the engine's processes it started is left 3 s after its end.
TEST(Program, NoEngineProcessOutlivesTheGameHoweverItEnds)
{
    runScript("engine-ends-with-game", std::string(TK_SOURCE_DIR) + " " + TK_PROGRAM);
}

// A wall page answering the player's tap with a thousand window.open() calls, each of which waits
// on the game: the game answers each as it comes, so the page gets through them, its process is not
// ended as a hung one, and the round button closes the wall.
TEST(Program, AWallPagesCallsThatWaitOnTheGameAreAnsweredAsTheyCome)
{
    runScript("wall-page-calls-answered", std::string(TK_SOURCE_DIR) + " " + TK_PROGRAM);
}

// With standard error a pipe nobody reads, full from the start, the game plays (its first frame,
// a tap answered) and SIGTERM ends it within 3 s, with its coins and analytics records on disk:
// no log line waits on standard error, the quit's neither.
TEST(Program, WithStandardErrorFullTheGamePlaysAndSigtermEndsItWithinThreeSeconds)
{
    runScript("quit-with-full-stderr", std::string(TK_SOURCE_DIR) + " " + TK_PROGRAM);
}

// A second copy that would open a window says why in a message box (what tools/install-deps.sh
// installs shows it) and ends with status 3 at once: a caller reading its output through a pipe
// has it while the box shows, and the box stays until it is closed.
TEST(Program, ASecondCopyOnADisplaySaysSoInAMessageBox)
{
    runScript("second-copy-box", std::string(TK_SOURCE_DIR) + " " + TK_PROGRAM);
}

// tools/make-ad-banner-image.sh with a game that cannot start fails soon, saying why, and leaves no
// virtual display or scratch folder behind.
TEST(Program, TheAdBannerPictureScriptFailingLeavesNothingBehind) { runScript("ad-banner-image-fails", TK_SOURCE_DIR); }

// tools/install-deps.sh and its stamp, against a package database of the test's own: every package
// on a fresh machine, nothing more while nothing changed, and again what the database lost (also
// within the same second as the last check) or the list gained.
TEST(Program, ThePackageCheckSkipsOnlyWhileNothingChanged)
{
    std::string output;
    if (runCommand("command -v dpkg-query", output) != 0)
        GTEST_SKIP() << "no dpkg-query: the package check is for Debian";
    const std::string work = (std::filesystem::path(::testing::TempDir()) / ("package-check-" + std::to_string(::getpid()))).string();
    int status = runCommand(std::string(TK_SOURCE_DIR) + "/tests/program/package-check.sh " + TK_SOURCE_DIR + " " + work, output);
    EXPECT_EQ(status, 0) << output;
    if (status == 0)
        std::filesystem::remove_all(work);
}

// tools/play-with-fakes.sh: every fake starts, the first frame shows, the home screen's offer-wall
// buttons reach the fakes, and no fake is left when the game ends.
TEST(Program, PlayingWithEveryFakeStartsAndStopsThemAll)
{
    runScript("play-with-fakes", std::string(TK_SOURCE_DIR) + " " + TK_BUILD_DIR);
}

// tools/play-with-fakes.sh starts the fakes together and waits for each; a fake that cannot start
// fails the run, saying which, and every fake started is ended.
TEST(Program, PlayingWithFakesStartsThemTogether) { runScript("play-with-fakes-start", TK_SOURCE_DIR); }
