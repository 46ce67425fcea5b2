/*
 * Tests the resource bundle: resource path lookup, image lookup by screen scale, the information
 * dictionary, layered settings, and localized strings. A fixture builds separate resource and home
 * folders under the temp directory for each test. It points TK_RESOURCES_DIR and the app home
 * override at them, then restores both afterwards. Files are written through FileManager so the
 * bundle reads the same bytes. Two tests instead read the project's real resources folder, found
 * through TK_SOURCE_DIR.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using pf::Bundle;
using pf::Value;

namespace {

std::string plistText(const std::string& body)
{
    // Wraps a body in the XML property-list header and root element so each test only spells out
    // the dictionary or array.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A fresh resource folder and home folder for each test, with the environment put back after.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named by process id and test name so tests don't share files; it is
        // cleared first in case an earlier run left it behind.
        root = std::filesystem::temp_directory_path() / ("bundle-test-" + std::to_string(::getpid()) + "-" +
                                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        resources = (root / "resources").string();
        home = (root / "home").string();
        std::filesystem::create_directories(resources);
        std::filesystem::create_directories(home);
        // The variable's earlier value is saved so TearDown can restore it, or unset it if it was
        // absent.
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
        // ASSERT_TRUE inside a helper only returns from the helper, so a failed write shows up as
        // a failure but does not stop the test.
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
    // Without TK_RESOURCES_DIR the path is TK_SOURCE_DIR followed by /resources, or just
    // /resources if that variable is also unset.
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
    // The type may be given with or without a leading dot, or be empty with the extension kept in
    // the name. A file in a subfolder is found only when that subfolder is named. A folder with a
    // matching name and an empty name both give nothing.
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
    // At scale 2 the @2x file is preferred and the lookup falls back to the plain file. A name
    // without an extension still finds the png. At scale 1 only the plain name counts, so
    // Icon.jpg, which exists only as @2x, gives nothing.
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
    // Strings, including non-ASCII text, arrays, integers and booleans come back as matching
    // Values; a missing key gives a null Value rather than failing.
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
    // An Info.plist that cannot be parsed becomes an empty dictionary, logged exactly once with
    // the file's path.
    EXPECT_EQ(bundle.infoDictionary(), Value(pf::Dictionary()));
    pf::setLogCapture({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Cannot read the property list at '" + resources + "/Info.plist'"), std::string::npos);

    // A bundle over a folder that does not exist still answers lookups, with null values.
    Bundle empty(resources + "/nothing-here");
    EXPECT_TRUE(empty.objectForInfoDictionaryKey("CFBundleVersion").isNull());
}

TEST_F(BundleTest, HomeSettingsOverrideTheDefaults)
{
    write(resources + "/settings.plist",
          plistText("<dict><key>statisticsHost</key><string></string><key>audioHost</key><string>audio.local</string>"
                    "<key>kit</key><dict><key>appKey</key><string>default-key</string><key>host</key><string></string></dict></dict>"));
    Bundle bundle(resources);
    // An empty string in the defaults and a missing key both read as empty through stringSetting.
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "");
    EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local");
    EXPECT_EQ(bundle.stringSetting("missing"), "");

    write(home + "/settings.plist",
          plistText("<dict><key>statisticsHost</key><string>127.0.0.1:8080</string>"
                    "<key>kit</key><dict><key>host</key><string>kit.local</string></dict><key>extra</key><integer>5</integer></dict>"));
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "127.0.0.1:8080") << "the home folder wins";
    EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local") << "keys the home file lacks keep their defaults";
    // Nested dictionaries are merged key by key: appKey keeps its default while host comes from
    // the home file.
    EXPECT_EQ(bundle.settingForKey("kit"), Value::makeDictionary({ { "appKey", "default-key" }, { "host", "kit.local" } }));
    EXPECT_EQ(bundle.settingForKey("extra"), Value(5));
    // stringSetting gives an empty string for a value that is not a string, although settingForKey
    // still returns the integer.
    EXPECT_EQ(bundle.stringSetting("extra"), "") << "not a string";

    write(home + "/settings.plist", "not a property list");
    pf::setLogCapture([](const std::string&) { });
    // An unparsable home file is ignored and the defaults answer; the log line it produces is
    // swallowed here.
    EXPECT_EQ(bundle.stringSetting("statisticsHost"), "") << "a broken home file leaves the defaults";
    pf::setLogCapture({});
}

// The settings are parsed once while both files keep their stamps (a broken file is logged once,
// not on every read), and again as soon as one changes. The files are dated back, as files are
// that were not written just now.
TEST_F(BundleTest, SettingsAreParsedAgainOnlyWhenAFileChanges)
{
    // Sets the modification time one hour back, so the files look as though they were written well
    // before the reads.
    auto dateBack = [](const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    write(resources + "/settings.plist", plistText("<dict><key>audioHost</key><string>audio.local</string></dict>"));
    write(home + "/settings.plist", "not a property list");
    dateBack(resources + "/settings.plist");
    dateBack(home + "/settings.plist");
    Bundle bundle(resources);
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // Three reads with unchanged files must produce only the single log line from the broken home
    // file.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local");
    EXPECT_EQ(lines.size(), 1u) << "the broken file was parsed on every read";

    write(home + "/settings.plist", plistText("<dict><key>audioHost</key><string>home.local</string></dict>"));
    EXPECT_EQ(bundle.stringSetting("audioHost"), "home.local") << "a file written just now counts at once";
    dateBack(home + "/settings.plist");
    // Dating the file back after it was read must not make the bundle lose the home value.
    EXPECT_EQ(bundle.stringSetting("audioHost"), "home.local");
    std::filesystem::remove(home + "/settings.plist");
    EXPECT_EQ(bundle.stringSetting("audioHost"), "audio.local") << "a removed file counts at once";
    pf::setLogCapture({});
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(BundleTest, TheProjectResourcesHoldTheAppsInformationAndEmptyHosts)
{
    // These checks use the real project resources, so TK_SOURCE_DIR must be set by the test
    // environment.
    const char* source = std::getenv("TK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    Bundle bundle(std::string(source) + "/resources");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleIdentifier"), Value("com.pelodrin.tiskaverun"));
    for (const char* key : { "CFBundleShortVersionString", "CFBundleVersion", "CFBundleDisplayName", "CFBundleName" })
        EXPECT_TRUE(bundle.objectForInfoDictionaryKey(key).isString()) << key;
    for (const char* key : { "statisticsHost", "audioHost", "storeHost" }) {
        EXPECT_TRUE(bundle.settingForKey(key).isString()) << key;
        // Each host setting must exist as a string but be empty in the shipped defaults.
        EXPECT_EQ(bundle.stringSetting(key), "") << key;
    }
}

// Strings tables per language: the user's languages first, then the development language.
TEST_F(BundleTest, LocalizedStringsComeFromTheUsersLanguageAndFallBack)
{
    auto table = [](const std::string& entries) { return plistText("<dict>" + entries + "</dict>"); };
    write(resources + "/Info.plist", plistText("<dict><key>CFBundleDevelopmentRegion</key><string>zh-Hans</string></dict>"));
    write(resources + "/zh-Hans.lproj/Localizable.strings",
          table("<key>title</key><string>有可用的新版本</string><key>ok</key><string>好</string><key>only-zh</key><string>仅中文</string>"));
    write(resources + "/en.lproj/Localizable.strings", table("<key>title</key><string>A new version</string><key>ok</key><string>OK</string>"));
    write(resources + "/fi.lproj/Localizable.strings", table("<key>ok</key><string>Selvä</string>"));
    write(resources + "/fi.lproj/Alerts.strings", table("<key>ok</key><string>Sulje</string>"));
    write(resources + "/de.lproj/Localizable.strings", "not a property list");
    write(resources + "/Base.lproj/Localizable.strings", table("<key>base</key><string>from Base</string>"));
    write(resources + "/notes.lproj", "a file, not a language folder");

    auto bundle = Bundle::mainBundle();
    // Localizations are the names of folders ending in .lproj, sorted. Base and the damaged de
    // table are included, but notes.lproj is a file and is left out.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string> { "Base", "de", "en", "fi", "zh-Hans" }));

    struct Case {
        const char* language; // $LANGUAGE
        const char* lang;     // $LANG
        const char* key;
        const char* value;
        const char* table;
        std::string expected;
    };
    // For example, fi_FI asking for title finds nothing in the Finnish table and falls back to
    // zh-Hans, the development region from Info.plist, not to English. With LANG set to C the
    // English table answers.
    const Case cases[] = {
        { nullptr, "en_US.UTF-8", "title", "", "", "A new version" },
        { nullptr, "zh_CN.UTF-8", "title", "", "", "有可用的新版本" },
        { nullptr, "en_GB.UTF-8", "only-zh", "", "", "仅中文" },                // missing in English: the development language
        { nullptr, "fi_FI.UTF-8", "title", "", "", "有可用的新版本" },
        { nullptr, "fi_FI.UTF-8", "ok", "", "", "Selvä" },
        { nullptr, "fi_FI.UTF-8", "ok", "", "Alerts", "Sulje" },
        { nullptr, "en_US.UTF-8", "ok", "", "Alerts", "ok" },                  // no such table there
        { "de:en", "de_DE.UTF-8", "ok", "", "", "OK" },                        // a damaged table is skipped
        { nullptr, "C", "ok", "", "", "OK" },
        { nullptr, "en_US.UTF-8", "base", "", "", "from Base" },
        { nullptr, "en_US.UTF-8", "tlUpdateOK", "访问 Store", "", "访问 Store" },   // missing: the value given
        { nullptr, "en_US.UTF-8", "missing key", "", "", "missing key" },         // missing, no value: the key
    };
    const char* names[] = { "LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES" };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // The damaged de table logs when it is read; capturing with a no-op keeps that out of the test
    // output.
    pf::setLogCapture([](const std::string&) { });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.key + " " + c.table);
        if (c.language)
            ::setenv("LANGUAGE", c.language, 1);
        else
            ::unsetenv("LANGUAGE");
        ::setenv("LANG", c.lang, 1);
        EXPECT_EQ(bundle->localizedStringForKey_value_table(c.key, c.value, c.table), c.expected);
    }
    pf::setLogCapture(nullptr);
    // Restores each variable to its saved value, or unsets it if it was not set before.
    for (size_t i = 0; i < std::size(names); ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

TEST_F(BundleTest, TheGamesStringsTablesHoldTheSameKeys)
{
    const char* source = std::getenv("TK_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    Bundle game(std::string(source) + "/resources");
    // Returns the sorted keys of a language's Localizable.strings. It records a failure and
    // returns an empty list if the table is missing or not a dictionary, and checks that each
    // value is a non-empty string.
    auto keys = [&](const std::string& language) {
        auto path = game.pathForResource_ofType_inDirectory("Localizable", "strings", language + ".lproj");
        EXPECT_TRUE(path) << language;
        std::vector<std::string> found;
        if (!path)
            return found;
        auto bytes = pf::FileManager::contentsAtPath(*path);
        Value table = bytes ? pf::PropertyList::propertyListWithData(*bytes) : Value();
        EXPECT_TRUE(table.isDictionary()) << language;
        if (table.isDictionary())
            for (const auto& [key, text] : table.dictionary()) {
                EXPECT_TRUE(text.isString() && !text.string().empty()) << language << " " << key;
                found.push_back(key);
            }
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(game.localizations(), (std::vector<std::string> { "en", "zh-Hans" }));
    // Both tables must hold exactly the same keys, so neither language falls back for a key the
    // other has.
    EXPECT_EQ(keys("en"), keys("zh-Hans"));
    EXPECT_EQ(game.developmentLocalization(), "zh-Hans");
}
