/*
 * Tests building a view tree from an interface file written as a property list. A controller
 * subclass registers named outlets and actions. The loader then builds each view from its
 * dictionary, sets its properties, fills the outlets and connects control events to actions, all
 * before viewDidLoad. The fixture writes the files into a temporary folder for each process, next
 * to copies of the key1 images, and wraps that folder in a Bundle. Each faulty file replaces one
 * snippet of a good file. The checks cover the error's domain, code and message, confirm that no
 * outlet was set, and confirm that view() throws InterfaceFileError.
 */
#include "platform/foundation/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace pf;

namespace {

// A home screen as the game writes one: outlets and actions registered by name.
class HomeScreen : public ViewController {
public:
    using ViewController::ViewController;

    // These names are the strings the file uses. "play:" is bound to a method that takes the
    // sending control, and "initADWall" to one that takes nothing.
    void connectInterface(InterfaceConnections& c) override
    {
        c.addOutlet("homeLevel", homeLevel);
        c.addOutlet("soundButton", soundButton);
        c.addOutlet("logo", logo);
        c.addAction("play:", this, &HomeScreen::play);
        c.addAction("initADWall", this, &HomeScreen::initADWall);
    }
    // This records whether all three outlets were already set when viewDidLoad ran.
    void viewDidLoad() override { loadedWithOutlets = homeLevel && soundButton && logo; }

    // The sender's tag shows which button fired the action.
    void play(Control& sender) { plays.push_back(sender.tag()); }
    void initADWall() { ++walls; }

    std::shared_ptr<Label> homeLevel;
    std::shared_ptr<Button> soundButton;
    std::shared_ptr<ImageView> logo;
    bool loadedWithOutlets = false;
    std::vector<int> plays;
    int walls = 0;
};

// This file is used as is by the first test and as the base for every faulty case. Each case's
// snippet must appear in it, and only its first match is changed. The subviews are, in order,
// logo, label, sound button, hidden button and spinner, which is what indices such as
// view.subviews[3] in the messages refer to. Colours appear as hex, as an array of reals, as a
// name, and as eight hex digits with alpha.
const char* const kHomeFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>view</key>
  <dict>
    <key>class</key><string>View</string>
    <key>frame</key><array><real>0</real><real>0</real><real>320</real><real>480</real></array>
    <key>backgroundColor</key><string>#FFF8E0</string>
    <key>subviews</key>
    <array>
      <dict>
        <key>class</key><string>ImageView</string>
        <key>outlet</key><string>logo</string>
        <key>frame</key><array><real>10</real><real>10</real><real>33</real><real>33</real></array>
        <key>image</key><string>key1.png</string>
      </dict>
      <dict>
        <key>class</key><string>Label</string>
        <key>outlet</key><string>homeLevel</string>
        <key>tag</key><integer>7</integer>
        <key>frame</key><array><real>100</real><real>50</real><real>120</real><real>40</real></array>
        <key>text</key><string>1</string>
        <key>font</key><dict><key>name</key><string>Helvetica-Bold</string><key>size</key><real>30</real></dict>
        <key>textColor</key><array><real>1</real><real>0</real><real>0</real></array>
        <key>textAlignment</key><string>center</string>
        <key>adjustsFontSizeToFitWidth</key><true/>
        <key>minimumFontSize</key><real>12</real>
      </dict>
      <dict>
        <key>class</key><string>Button</string>
        <key>buttonType</key><string>custom</string>
        <key>outlet</key><string>soundButton</string>
        <key>tag</key><integer>80001</integer>
        <key>frame</key><array><real>23</real><real>415</real><real>86</real><real>40</real></array>
        <key>font</key><dict><key>name</key><string>system</string><key>size</key><real>15</real></dict>
        <key>normal</key>
        <dict>
          <key>title</key><string>声音：开</string>
          <key>titleColor</key><string>black</string>
          <key>backgroundImage</key><string>key1.png</string>
        </dict>
        <key>highlighted</key>
        <dict><key>titleColor</key><string>#80808080</string></dict>
        <key>actions</key>
        <dict><key>touchUpInside</key><string>play:</string></dict>
      </dict>
      <dict>
        <key>class</key><string>Button</string>
        <key>tag</key><integer>80002</integer>
        <key>hidden</key><true/>
        <key>actions</key>
        <dict><key>touchUpInside</key><string>initADWall</string></dict>
      </dict>
      <dict>
        <key>class</key><string>ActivityIndicatorView</string>
        <key>style</key><string>gray</string>
        <key>tag</key><integer>9</integer>
      </dict>
    </array>
  </dict>
</dict>
</plist>
)";

class InterfaceFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test programs running at the same time apart.
        folder = std::filesystem::path(::testing::TempDir()) / ("pf-interface-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The project's resources: from the source tree CTest names, else the one the build knows
        // (a test program run directly).
        const char* source = std::getenv("TK_SOURCE_DIR");
        std::filesystem::path resources = source ? std::filesystem::path(source) / "resources" : std::filesystem::path(Bundle::defaultResourcePath());
        // Both scales of the image are copied, because the loader picks the @2x one at screen
        // scale 2.
        for (const char* image : { "key1.png", "key1@2x.png" })
            std::filesystem::copy_file(resources / image, folder / image, std::filesystem::copy_options::overwrite_existing);
        bundle = std::make_shared<Bundle>(folder.string());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything loads it.
        std::ofstream(folder / (name + ".ui.plist")) << text;
    }

    std::filesystem::path folder;
    std::shared_ptr<Bundle> bundle;
};

// Only the first match is replaced. A snippet that is not found is reported as a failure naming
// it, and the text is returned unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST_F(InterfaceFileTest, AControllerLoadsItsFileWithOutletsAndActionsConnected)
{
    write("Home", kHomeFile);
    auto home = std::make_shared<HomeScreen>("Home", bundle);
    // The view loads lazily, so making the controller does not read the file yet.
    EXPECT_FALSE(home->isViewLoaded());
    // The first call to view() loads the file, connects everything and runs viewDidLoad.
    const auto& view = home->view();
    ASSERT_TRUE(home->loadedWithOutlets) << "outlets are set before viewDidLoad";
    EXPECT_EQ(view->frame(), Rect(0, 0, 320, 480));
    // The green channel of #FFF8E0 is 0xF8, which is 248 out of 255.
    EXPECT_NEAR(view->backgroundColor().g, 248.0 / 255, 1e-9);

    // The outlet holds the very object that the tag lookup finds.
    EXPECT_EQ(home->homeLevel, view->viewWithTag(7));
    EXPECT_EQ(home->homeLevel->text(), "1");
    EXPECT_EQ(home->homeLevel->font(), Font("Helvetica-Bold", 30));
    EXPECT_EQ(home->homeLevel->textColor(), Color::red());
    EXPECT_EQ(home->homeLevel->textAlignment(), TextAlignment::Center);
    EXPECT_TRUE(home->homeLevel->adjustsFontSizeToFitWidth());

    auto& sound = home->soundButton;
    EXPECT_EQ(sound->tag(), 80001);
    EXPECT_EQ(sound->titleForState(ControlStateNormal), "声音：开");
    // #80808080 gives 0x80, or 128, for each channel, alpha included.
    EXPECT_EQ(*sound->titleColorForState(ControlStateHighlighted), Color::rgba(128 / 255.0, 128 / 255.0, 128 / 255.0, 128 / 255.0));
    ASSERT_TRUE(sound->backgroundImageForState(ControlStateNormal));
    EXPECT_EQ(sound->backgroundImageForState(ControlStateNormal)->scale(), 2) << "the @2x image at screen scale 2";
    EXPECT_EQ(sound->titleLabel()->font(), Font::systemFontOfSize(15));
    EXPECT_TRUE(home->logo->image());
    EXPECT_EQ(std::dynamic_pointer_cast<ActivityIndicatorView>(view->viewWithTag(9))->activityIndicatorViewStyle(),
              ActivityIndicatorViewStyle::Gray);

    // This calls play: with the sound button as sender, so plays gets 80001.
    sound->sendActionsForControlEvents(ControlEventTouchUpInside);
    auto wall = std::dynamic_pointer_cast<Control>(view->viewWithTag(80002));
    ASSERT_TRUE(wall);
    EXPECT_TRUE(wall->isHidden());
    wall->sendActionsForControlEvents(ControlEventTouchUpInside);
    // TouchDown has no action in the file, so walls stays at 1.
    wall->sendActionsForControlEvents(ControlEventTouchDown); // not connected
    EXPECT_EQ(home->plays, std::vector<int> { 80001 });
    EXPECT_EQ(home->walls, 1);

    // The actions hold the controller weakly: a gone controller is not called.
    std::weak_ptr<HomeScreen> weak = home;
    // Keeping the view lets the tree and its buttons outlive the controller.
    auto keptView = view;
    home.reset();
    EXPECT_TRUE(weak.expired());
    // The controller has expired, so this must not call into it; walls is not checked again
    // because the controller is gone.
    wall->sendActionsForControlEvents(ControlEventTouchUpInside);
}

TEST_F(InterfaceFileTest, AFaultyFileIsAClearErrorAndConnectsNothing)
{
    struct Case {
        const char* what;
        std::string from, to;
        long code;
        std::string message;
    };
    const Case cases[] = {
        { "missing image", "<key>image</key><string>key1.png</string>", "<key>image</key><string>keyX.png</string>",
          InterfaceFile::kMissingImage, "view.subviews[0] (ImageView): no image named \"keyX.png\"" },
        { "missing background image", "<key>backgroundImage</key><string>key1.png</string>",
          "<key>backgroundImage</key><string>nothing.png</string>", InterfaceFile::kMissingImage,
          "(Button tag 80001): no image named \"nothing.png\"" },
        { "unknown action", "<string>initADWall</string>", "<string>initAdWall</string>", InterfaceFile::kUnknownAction,
          "view.subviews[3] (Button tag 80002): unknown action \"initAdWall\"" },
        { "unknown outlet", "<string>homeLevel</string>", "<string>homeLevl</string>", InterfaceFile::kUnknownOutlet,
          "unknown outlet \"homeLevl\"" },
        { "outlet of another class", "<key>outlet</key><string>logo</string>", "<key>outlet</key><string>homeLevel</string>",
          InterfaceFile::kOutletClassMismatch, "does not fit the outlet \"homeLevel\"" },
        { "unknown class", "<string>ActivityIndicatorView</string>", "<string>SpinnerView</string>",
          InterfaceFile::kUnknownClass, "unknown class \"SpinnerView\"" },
        { "unknown key", "<key>hidden</key>", "<key>hiden</key>", InterfaceFile::kMalformed, "unknown key \"hiden\" for a Button" },
        { "key of another class", "<key>minimumFontSize</key>", "<key>image</key>", InterfaceFile::kMalformed,
          "unknown key \"image\" for a Label" },
        { "bad colour", "<string>#FFF8E0</string>", "<string>#FFF8E</string>", InterfaceFile::kMalformed,
          "backgroundColor \"#FFF8E\" is not a colour" },
        { "short frame", "<real>120</real><real>40</real></array>", "<real>120</real></array>", InterfaceFile::kMalformed,
          "frame must be an array of 4 numbers" },
        { "unknown event", "<key>touchUpInside</key><string>play:</string>", "<key>tap</key><string>play:</string>",
          InterfaceFile::kMalformed, "control event \"tap\"" },
        { "not a property list", "<plist version=\"1.0\">", "<plist version=\"1.0\"><oops>", InterfaceFile::kMalformed,
          "root: not a property list dictionary" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case rewrites the same Broken file with a single change.
        write("Broken", replaced(kHomeFile, c.from, c.to));
        auto home = std::make_shared<HomeScreen>("Broken", bundle);
        // The connections are made here so that loadNamed can be called directly and fill in the
        // Error, which view() does not give back.
        InterfaceConnections connections;
        home->connectInterface(connections);
        Error error;
        EXPECT_FALSE(InterfaceFile::loadNamed("Broken", bundle, connections, &error));
        EXPECT_EQ(error.domain, InterfaceFile::kErrorDomain);
        EXPECT_EQ(error.code, c.code);
        // Every message starts with the file's name.
        EXPECT_NE(error.localizedDescription().find("Broken.ui.plist: "), std::string::npos) << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos) << error.localizedDescription();
        // A faulty file leaves every outlet empty, even those the loader met before the fault.
        EXPECT_FALSE(home->homeLevel || home->soundButton || home->logo) << "nothing is connected from a faulty file";

        try {
            home->view();
            ADD_FAILURE() << "a controller's faulty file throws";
        } catch (const InterfaceFileError& e) {
            // The exception's text is the same as the description of the error from loadNamed.
            EXPECT_EQ(std::string(e.what()), error.localizedDescription());
        }
    }
}

TEST_F(InterfaceFileTest, AMissingFileIsAnErrorAndControllersWithoutOneGetAPlainView)
{
    Error error;
    EXPECT_FALSE(InterfaceFile::loadNamed("Nowhere", bundle, InterfaceConnections(), &error));
    EXPECT_EQ(error.code, InterfaceFile::kFileNotFound);
    EXPECT_NE(error.localizedDescription().find("Nowhere.ui.plist"), std::string::npos);
    // With no file, the controller's view() throws rather than building an empty view.
    EXPECT_THROW(std::make_shared<HomeScreen>("Nowhere", bundle)->view(), InterfaceFileError);

    // With the screen height at 480, a controller made without a file name gets a plain view of
    // 320 by 460 that starts 20 points down, since 480 - 20 = 460.
    const tk::test::ScreenHeight phone(480);
    auto plain = std::make_shared<HomeScreen>();
    EXPECT_TRUE(plain->view());
    EXPECT_EQ(plain->view()->frame(), Rect(0, 20, 320, 460)) << "the application frame";
}

TEST_F(InterfaceFileTest, ProgramsAddViewClassesByName)
{
    // This factory lets the name SpinnerView appear as a class in files.
    InterfaceFile::registerClass("SpinnerView", [] { return std::make_shared<ActivityIndicatorView>(); });
    // The style key is removed as well, so the spinner's dictionary keeps only its class and its
    // tag.
    write("Custom", replaced(replaced(kHomeFile, "<string>ActivityIndicatorView</string>", "<string>SpinnerView</string>"),
                             "<key>style</key><string>gray</string>", ""));
    auto home = std::make_shared<HomeScreen>("Custom", bundle);
    EXPECT_TRUE(std::dynamic_pointer_cast<ActivityIndicatorView>(home->view()->viewWithTag(9)));
}
