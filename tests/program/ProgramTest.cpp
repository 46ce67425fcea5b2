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
