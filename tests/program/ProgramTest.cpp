#include "tests/support/RunCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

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

namespace {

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

// The README's xdotool recipe as written: the window found first is the game's one window, at its
// final size, and the tap and the screenshot reach it.
TEST(Program, TheReadmeWindowRecipeFindsTheOneWindow) { runScript("window-recipe", TK_PROGRAM); }

// tools/play-with-fakes.sh: every fake starts, the first frame shows, the home screen's offer-wall
// buttons reach the fakes, and no fake is left when the game ends.
TEST(Program, PlayingWithEveryFakeStartsAndStopsThemAll)
{
    runScript("play-with-fakes", std::string(TK_SOURCE_DIR) + " " + TK_BUILD_DIR);
}
