#include "HostTestSupport.h"
#include "tests/support/RunCommand.h"

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>
#include <sstream>

using namespace pf;

namespace {

class ColourDelegate : public ApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(Application&, const Value&) override
    {
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::green());
        auto label = std::make_shared<Label>(Rect(10, 10, 300, 40));
        label->setText("墨韵乐园 Tiskaverun");
        window->addSubview(label);
        window->makeKeyAndVisible();
        return true;
    }
    std::shared_ptr<Window> window;
};

std::shared_ptr<Image> readPNG(const std::string& path)
{
    Error error;
    return Image::imageWithContentsOfFile(path, &error);
}

int distinctColours(const Image& image)
{
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.pixelHeight(); y += 3) {
        for (int x = 0; x < image.pixelWidth(); x += 3) {
            Color c = image.pixelAt(x, y);
            colours.insert({ int(c.r * 255), int(c.g * 255), int(c.b * 255) });
        }
    }
    return int(colours.size());
}

using HeadlessHostTest = test::HostTest;

} // namespace

TEST_F(HeadlessHostTest, HeadlessRunWritesASnapshotOfTheScreen)
{
    std::string path = (std::filesystem::path(::testing::TempDir()) / "pf-headless-snapshot.png").string();
    std::filesystem::remove(path);
    std::string option = "--snapshot=" + path;
    char program[] = "app";
    char* argv[] = { program, option.data(), nullptr };
    auto delegate = std::make_shared<ColourDelegate>();
    EXPECT_EQ(ApplicationMain(2, argv, delegate, *host), 0);
    EXPECT_TRUE(host->application().isTerminated());
    auto shot = readPNG(path);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 640);
    EXPECT_EQ(shot->pixelHeight(), 1136) << "the default screen, 568 points high";
    Color c = shot->pixelAt(300, 700);
    EXPECT_NEAR(c.g, 1, 0.02);
    EXPECT_NEAR(c.r, 0, 0.02);
    EXPECT_GT(distinctColours(*shot), 2) << "the label's text is drawn";
}

// ---- The desktop host, started as a program of its own

namespace {

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

using tk::test::runCommand;

// xvfb-run on a free display of its own. With "-a" alone every run searches from the same number,
// so two test programs starting servers at once can pick the same display; each process starts its
// search at a number of its own ("-n" must come before "-a").
std::string xvfbRunOnAFreeDisplay(const std::string& xvfbRun)
{
    return xvfbRun + " -n " + std::to_string(100 + (::getpid() % 3000) * 10) + " -a";
}

} // namespace

TEST(DesktopHostTest, WithoutADisplayItSaysHowToRunUnderXvfb)
{
    std::string output;
    int status = runCommand(std::string("env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 ") + PF_DESKTOP_SMOKE, output);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("no display"), std::string::npos) << output;
    EXPECT_NE(output.find("xvfb-run ./run.sh"), std::string::npos) << output;
}

// The window shows the whole screen: at two pixels per point where the display has room, else
// scaled down to the display's usable height, in the same proportions.
TEST(DesktopHostTest, UnderXvfbTheWindowShowsTheWholeApp)
{
    std::string xvfbRun = findProgram("xvfb-run");
    if (xvfbRun.empty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the desktop host cannot be tried";
    struct Case {
        int screenHeight;  // points
        int displayHeight; // pixels of the virtual display, 800 wide
        int width, height; // of the window, in pixels
    } cases[] = {
        { 480, 1000, 640, 960 },
        { 568, 1200, 640, 1136 },
        { 568, 1024, 577, 1024 }, // 1136 pixels would not fit: 1.8 pixels per point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenHeight) + " points on a display " + std::to_string(c.displayHeight) + " high");
        // The process's own file: copies of this test run at once must not read each other's.
        std::string path = (std::filesystem::path(::testing::TempDir()) / ("pf-desktop-screenshot-" + std::to_string(::getpid()) + ".png")).string();
        std::filesystem::remove(path);
        std::string output;
        std::string command = "timeout 120 " + xvfbRunOnAFreeDisplay(xvfbRun) + " -s '-screen 0 800x" + std::to_string(c.displayHeight)
            + "x24' env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + PF_DESKTOP_SMOKE
            + " --screen-height=" + std::to_string(c.screenHeight) + " --screenshot=" + path + " --screenshot-after=0.5";
        int status = runCommand(command, output);
        ASSERT_EQ(status, 0) << output;
        auto shot = readPNG(path);
        std::filesystem::remove(path);
        ASSERT_TRUE(shot) << output;
        EXPECT_EQ(shot->pixelWidth(), c.width);
        EXPECT_EQ(shot->pixelHeight(), c.height);
        EXPECT_GT(distinctColours(*shot), 3) << "not blank";
        double scale = double(c.height) / c.screenHeight;
        Color square = shot->pixelAt(int(70 * scale), int(90 * scale)); // the red square at (20, 40, 100, 100)
        EXPECT_NEAR(square.r, 1, 0.02);
        EXPECT_NEAR(square.g, 0, 0.02);
        Color page = shot->pixelAt(int(200 * scale), int(c.screenHeight * 0.9 * scale));
        EXPECT_NEAR(page.g, 1, 0.02) << "the white page, down to the bottom";
    }
}

// Runs the smoke app with the arguments under a virtual X server; its exit status, or -1 with the
// test skipped when there is no xvfb-run.
int runSmokeUnderXvfb(const std::string& arguments, std::string& output)
{
    std::string xvfbRun = findProgram("xvfb-run");
    if (xvfbRun.empty())
        return -1;
    std::string command = "timeout 120 " + xvfbRunOnAFreeDisplay(xvfbRun) + " -s '-screen 0 800x1000x24' env SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy"
        + " ASAN_OPTIONS=detect_leaks=0 " + PF_DESKTOP_SMOKE + " " + arguments;
    return runCommand(command, output);
}

TEST(DesktopHostTest, UnderXvfbAnInputMethodComposesThenCommitsChinese)
{
    std::string output;
    int status = runSmokeUnderXvfb("--compose", output);
    if (status == -1)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the desktop host cannot be tried";
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("marked: zhongwen\n"), std::string::npos) << output;
    EXPECT_NE(output.find("field: 中文\n"), std::string::npos) << output;
}

TEST(DesktopHostTest, UnderXvfbTheGeneralPasteboardIsTheDesktopClipboard)
{
    std::string output;
    int status = runSmokeUnderXvfb("--clipboard", output);
    if (status == -1)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the desktop host cannot be tried";
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("desktop: 墨韵 copied\n"), std::string::npos) << output;
    EXPECT_NE(output.find("general: 从桌面 pasted\n"), std::string::npos) << output;
}

// The window draws nothing while nothing on it changes, and a tap is drawn at once: its frame (the
// button lit and out again, the label's new text) within half a second. The window, given only
// the rows that changed, then holds what a fresh drawing of the screen shows.
TEST(DesktopHostTest, UnderXvfbAStillWindowDrawsNoFrameAndATapIsDrawn)
{
    std::string output;
    int status = runSmokeUnderXvfb("--still --screen-height=480", output); // two pixels per point
    if (status == -1)
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): the desktop host cannot be tried";
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("still: 0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("label: tapped\n"), std::string::npos) << output;
    EXPECT_NE(output.find("window current: yes\n"), std::string::npos) << output;
    size_t at = output.find("after a tap: ");
    ASSERT_NE(at, std::string::npos) << output;
    int frames = std::stoi(output.substr(at + 13));
    EXPECT_GE(frames, 1) << output;
    EXPECT_LE(frames, 2) << output;
}
