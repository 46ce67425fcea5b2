#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using pf::Bundle;
using pf::Value;

namespace {

std::string plistText(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A fresh resource folder and home folder for each test, with the environment put back after.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("bundle-test-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        resources = (root / "resources").string();
        home = (root / "home").string();
        std::filesystem::create_directories(resources);
        std::filesystem::create_directories(home);
        if (const char* old = std::getenv("TK_RESOURCES_DIR"))
            savedResources = old;
        ::setenv("TK_RESOURCES_DIR", resources.c_str(), 1);
        pf::setAppHomeDirectoryOverride(home);
    }
    void TearDown() override
    {
        if (savedResources)
            ::setenv("TK_RESOURCES_DIR", savedResources->c_str(), 1);
        else
            ::unsetenv("TK_RESOURCES_DIR");
        pf::setAppHomeDirectoryOverride("");
        std::filesystem::remove_all(root);
    }
    void write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString(text), true));
    }

    std::filesystem::path root;
    std::string resources, home;
    std::optional<std::string> savedResources;
};

} // namespace

TEST_F(BundleTest, MainBundleFollowsTheResourceFolder)
{
    EXPECT_EQ(Bundle::defaultResourcePath(), resources);
    EXPECT_EQ(Bundle::mainBundle()->resourcePath(), resources);
    ::unsetenv("TK_RESOURCES_DIR");
    EXPECT_EQ(Bundle::defaultResourcePath(), std::string(std::getenv("TK_SOURCE_DIR") ? std::getenv("TK_SOURCE_DIR") : "") + "/resources")
        << "without the variable the project's resource folder is used";
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndFolder)
{
    write(resources + "/enter.wav", "w");
    write(resources + "/sounds/coin.wav", "c");
    write(resources + "/Makefile", "m");
    std::filesystem::create_directories(resources + "/folder.wav");
    Bundle bundle(resources);
    struct Case {
        const char* name;
        const char* type;
        const char* subdirectory;
        std::optional<std::string> expected;
    } cases[] = {
        { "enter", "wav", "", resources + "/enter.wav" },
        { "enter.wav", "", "", resources + "/enter.wav" },
        { "enter", ".wav", "", resources + "/enter.wav" },
        { "Makefile", "", "", resources + "/Makefile" },
        { "coin", "wav", "sounds", resources + "/sounds/coin.wav" },
        { "coin", "wav", "", std::nullopt },
        { "enter", "mp3", "", std::nullopt },
        { "folder", "wav", "", std::nullopt }, // a folder is not a resource file
        { "", "wav", "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle.pathForResource_ofType_inDirectory(c.name, c.type, c.subdirectory), c.expected)
            << c.name << "." << c.type << " in '" << c.subdirectory << "'";
}

TEST_F(BundleTest, PrefersDoubleScaleImagesOnDoubleScaleScreens)
{
    write(resources + "/key1.png", "1x");
    write(resources + "/key1@2x.png", "2x");
    write(resources + "/font-bg.png", "1x");
    write(resources + "/Icon@2x.jpg", "2x");
    Bundle bundle(resources);
    EXPECT_EQ(bundle.pathForImageResource("key1.png", 2), resources + "/key1@2x.png");
    EXPECT_EQ(bundle.pathForImageResource("key1", 2), resources + "/key1@2x.png");
    EXPECT_EQ(bundle.pathForImageResource("key1.png", 1), resources + "/key1.png");
    EXPECT_EQ(bundle.pathForImageResource("font-bg.png", 2), resources + "/font-bg.png");
    EXPECT_EQ(bundle.pathForImageResource("Icon.jpg", 2), resources + "/Icon@2x.jpg");
    EXPECT_EQ(bundle.pathForImageResource("Icon.jpg", 1), std::nullopt);
    EXPECT_EQ(bundle.pathForImageResource("missing.png", 2), std::nullopt);
}

TEST_F(BundleTest, ReadsTheInformationDictionary)
{
    write(resources + "/Info.plist",
          plistText("<dict><key>CFBundleIdentifier</key><string>com.pelodrin.tiskaverun</string>"
                    "<key>CFBundleDisplayName</key><string>墨韵乐园</string>"
                    "<key>CFBundleIconFiles</key><array><string>Icon.png</string><string>Icon@2x.png</string></array>"
                    "<key>Build</key><integer>27</integer><key>Flag</key><true/></dict>"));
    Bundle bundle(resources);
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier"), Value("com.pelodrin.tiskaverun"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), Value("墨韵乐园"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIconFiles"), Value::makeArray({ "Icon.png", "Icon@2x.png" }));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Build"), Value(27));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Flag"), Value(true));
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("CFBundleVersion").isNull());
}

TEST_F(BundleTest, UnreadableInformationIsEmptyAndLogged)
{
    write(resources + "/Info.plist", "<plist><dict><key>broken");
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    Bundle bundle(resources);
    EXPECT_EQ(bundle.infoDictionary(), Value(pf::Dictionary()));
    pf::setLogCapture({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Cannot read the property list at '" + resources + "/Info.plist'"), std::string::npos);

    Bundle empty(resources + "/nothing-here");
    EXPECT_TRUE(empty.objectForInfoDictionaryKey("CFBundleVersion").isNull());
}

TEST_F(BundleTest, HomeSettingsOverrideTheDefaults)
{
    write(resources + "/settings.plist",
          plistText("<dict><key>statisticsHost</key><string></string><key>audioHost</key><string>audio.local</string>"
                    "<key>kit</key><dict><key>appKey</key><string>default-key</string><key>host</key><string></string></dict></dict>"));
    Bundle bundle(resources);
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "");
    EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local");
    EXPECT_EQ(bundle.stringSetting("missing"), "");

    write(home + "/settings.plist",
          plistText("<dict><key>statisticsHost</key><string>127.0.0.1:8080</string>"
                    "<key>kit</key><dict><key>host</key><string>kit.local</string></dict><key>extra</key><integer>5</integer></dict>"));
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "127.0.0.1:8080") << "the home folder wins";
    EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local") << "keys the home file lacks keep their defaults";
    EXPECT_EQ(bundle.settingForKey("kit"), Value::makeDictionary({ { "appKey", "default-key" }, { "host", "kit.local" } }));
    EXPECT_EQ(bundle.settingForKey("extra"), Value(5));
    EXPECT_EQ(bundle.stringSetting("extra"), "") << "not a string";

    write(home + "/settings.plist", "not a property list");
    pf::setLogCapture([](const std::string&) { });
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "") << "a broken home file leaves the defaults";
    pf::setLogCapture({});
}

TEST_F(BundleTest, TheProjectResourcesHoldTheAppsInformationAndEmptyHosts)
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    Bundle bundle(std::string(source) + "/resources");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier"), Value("com.pelodrin.tiskaverun"));
    for (const char* key : { "CFBundleShortVersionString", "CFBundleVersion", "CFBundleDisplayName", "CFBundleName" })
        EXPECT_TRUE(bundle.objectForInfoDictionaryKey(key).isString()) << key;
    for (const char* key : { "statisticsHost", "audioHost", "storeHost" }) {
        EXPECT_TRUE(bundle.settingForKey(key).isString()) << key;
        EXPECT_EQ(bundle.stringSetting(key), "") << key;
    }
}
