/*
 * Tests URLSchemeRegistry, which records each URL scheme as a file named by the lowercased scheme
 * inside url-schemes in the device home, whose first line is the owning app's id. Look-ups read
 * the folder, so files that other processes write, rename or delete are seen on the next call. The
 * fixture gives each test an empty device folder named by the process id. FileStamp's inode tells
 * whether a registration rewrote the file or left it alone.
 */
#include "platform/foundation/Paths.h"
#include "platform/foundation/StampedFileCache.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pf;

namespace {

class URLSchemeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time apart, and the folder is
        // cleared first in case an earlier run left it.
        device = std::filesystem::path(::testing::TempDir()) / ("pf-device-" + std::to_string(::getpid()));
        std::filesystem::remove_all(device);
        setDeviceHomeDirectoryOverride(device.string());
    }
    void TearDown() override
    {
        setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(device);
    }
    std::filesystem::path device;
};

} // namespace

TEST_F(URLSchemeRegistryTest, SchemesAreFilesNamingTheirAppInTheDeviceFolder)
{
    // The fresh folder holds no schemes yet.
    EXPECT_FALSE(URLSchemeRegistry::appForScheme("parlo"));
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("Parlo", "com.example.parlo"));
    // Schemes ignore case: "Parlo" is stored as the file parlo, and "PARLO" finds it.
    EXPECT_EQ(URLSchemeRegistry::appForScheme("PARLO"), "com.example.parlo");
    std::ifstream file(device / "url-schemes" / "parlo");
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "com.example.parlo");

    // The same app again (its next launch): the file is left as it is, not written anew.
    const auto inode = [&] {
        auto stamp = FileStamp::of((device / "url-schemes" / "parlo").string());
        // A missing file counts as inode 0.
        return stamp ? stamp->inode : ino_t(0);
    };
    const ino_t first = inode();
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("parlo", "com.example.parlo"));
    // Registering the same pair again must not replace the file, so its inode stays the same.
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("parlo", "com.example.other")); // a later app takes it over
    EXPECT_EQ(URLSchemeRegistry::appForScheme("parlo"), "com.example.other");
    // A different app replaces the file, which then has a new inode.
    EXPECT_NE(inode(), first);
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("wx1234", "com.example.chat"));
    // The list gives the lowercase file names, here parlo before wx1234.
    EXPECT_EQ(URLSchemeRegistry::registeredSchemes(), (std::vector<std::string> { "parlo", "wx1234" }));
    EXPECT_TRUE(URLSchemeRegistry::unregisterScheme("parlo"));
    EXPECT_FALSE(URLSchemeRegistry::appForScheme("parlo"));
    // Removing a scheme that is already gone reports false.
    EXPECT_FALSE(URLSchemeRegistry::unregisterScheme("parlo"));
}

TEST_F(URLSchemeRegistryTest, NamesThatCouldLeaveTheFolderOrBreakTheFileAreRefused)
{
    // Refused names: empty, path parts or a slash, a leading digit, a space, a leading dot, and a
    // line break.
    for (const char* scheme : { "", "../parlo", "a/b", "1abc", "a b", ".hidden", "par\nlo" }) {
        EXPECT_FALSE(URLSchemeRegistry::isValidScheme(scheme)) << scheme;
        EXPECT_FALSE(URLSchemeRegistry::registerScheme(scheme, "com.example.app")) << scheme;
        EXPECT_FALSE(URLSchemeRegistry::appForScheme(scheme)) << scheme;
    }
    EXPECT_FALSE(URLSchemeRegistry::registerScheme("good", ""));
    // The app id is stored as the file's first line, so an empty id or one with a line break is
    // refused.
    EXPECT_FALSE(URLSchemeRegistry::registerScheme("good", "com.example\nsecond-line"));
    for (const char* scheme : { "itms-apps", "x-callback+url", "a.b", "A1" })
        EXPECT_TRUE(URLSchemeRegistry::isValidScheme(scheme)) << scheme;
}

// Another app registering or dropping a scheme writes the folder directly: the next look-up sees it.
TEST_F(URLSchemeRegistryTest, AnotherAppsChangesAreSeenAtTheNextLookUp)
{
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("maps", "com.example.maps"));
    EXPECT_EQ(URLSchemeRegistry::appForScheme("maps"), "com.example.maps");
    std::filesystem::path file = device / "url-schemes" / "maps";
    // A name with a leading dot can never be a valid scheme, so the temporary file cannot clash
    // with a registration.
    std::filesystem::path fresh = device / "url-schemes" / ".fresh";
    std::ofstream(fresh) << "com.example.atlas\n";
    // Renaming over the old file swaps in a new file with a new inode.
    std::filesystem::rename(fresh, file);
    EXPECT_EQ(URLSchemeRegistry::appForScheme("maps"), "com.example.atlas");
    // Truncating and rewriting in place keeps the same path, and the longer name must still be
    // read in full.
    std::ofstream(file, std::ios::trunc) << "org.example.longer.name\n"; // rewritten in place
    EXPECT_EQ(URLSchemeRegistry::appForScheme("maps"), "org.example.longer.name");
    std::filesystem::remove(file);
    EXPECT_FALSE(URLSchemeRegistry::appForScheme("maps"));
    std::ofstream(file) << "\nsecond line\n"; // an empty first line names no app
    // A file that still exists but has an empty first line counts as unregistered.
    EXPECT_FALSE(URLSchemeRegistry::appForScheme("maps"));
}
