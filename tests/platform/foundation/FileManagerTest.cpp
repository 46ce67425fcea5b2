/*
 * Tests FileManager inside a scratch app home made for each test. SetUp points the app home
 * override at a folder named from the process id and the test name, clears any leftovers, and
 * creates a unique work folder in the app's temporary directory. TearDown clears the override and
 * deletes the whole tree. Failures are checked through pf::Error, whose code carries the errno
 * value in kPOSIXErrorDomain. The put and read helpers wrap text writes and reads; read gives an
 * empty string for a missing file.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>

using pf::FileManager;

namespace {

// Each test works in a fresh app home folder of its own.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and test name keep concurrent runs and different tests out of each other's
        // folders. remove_all clears anything an earlier run left behind.
        home = (std::filesystem::temp_directory_path() /
                ("files-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
        std::filesystem::remove_all(home);
        pf::setAppHomeDirectoryOverride(home);
        // This runs after the override is set, so the work folder is created under the new home's
        // temporary directory.
        dir = *FileManager::createUniqueTemporaryDirectory("work-");
    }
    void TearDown() override
    {
        pf::setAppHomeDirectoryOverride("");
        std::filesystem::remove_all(home);
    }
    void put(const std::string& path, const std::string& text)
    {
        ASSERT_TRUE(FileManager::writeContents(path, pf::dataFromString(text), false));
    }
    std::string read(const std::string& path) { return pf::stringFromData(FileManager::contentsAtPath(path).value_or(pf::Data())); }

    std::string home, dir;
};

} // namespace

TEST_F(FileManagerTest, TemporaryNamesAreUniqueAndInTheAppsTemporaryFolder)
{
    EXPECT_TRUE(dir.starts_with(pf::temporaryDirectory() + "/work-"));
    EXPECT_TRUE(FileManager::isDirectory(dir));
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        // The 100 generated names are never created as files. They must all differ, end with the
        // suffix, and not exist yet.
        std::string name = FileManager::uniqueTemporaryPath("p-", ".tmp");
        EXPECT_TRUE(name.ends_with(".tmp"));
        EXPECT_FALSE(FileManager::fileExists(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 100u);
}

TEST_F(FileManagerTest, CreatesDirectoriesWithAndWithoutParents)
{
    pf::Error error;
    // Without parents, a missing middle folder fails with ENOENT, and the error description names
    // the full path.
    EXPECT_FALSE(FileManager::createDirectory(dir + "/a/b/c", false, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
    EXPECT_NE(error.localizedDescription().find(dir + "/a/b/c"), std::string::npos);

    EXPECT_TRUE(FileManager::createDirectory(dir + "/a/b/c", true));
    EXPECT_TRUE(FileManager::createDirectory(dir + "/a/b/c", true)) << "an existing folder is fine with parents";
    // Without parents, a folder that already exists is an error: EEXIST.
    EXPECT_FALSE(FileManager::createDirectory(dir + "/a/b/c", false, &error));
    EXPECT_EQ(error.code, EEXIST);

    put(dir + "/file", "x");
    EXPECT_FALSE(FileManager::createDirectory(dir + "/file", true, &error)) << "a file stands in the way";
    // A path that runs through a regular file fails as well.
    EXPECT_FALSE(FileManager::createDirectory(dir + "/file/sub", true, &error));

    bool isDir = false;
    EXPECT_TRUE(FileManager::fileExists(dir + "/a/b", isDir));
    EXPECT_TRUE(isDir);
    EXPECT_TRUE(FileManager::fileExists(dir + "/file", isDir));
    EXPECT_FALSE(isDir);
    // A missing item gives false.
    EXPECT_FALSE(FileManager::fileExists(dir + "/none", isDir));
}

TEST_F(FileManagerTest, WritesReadsAndDescribesFiles)
{
    pf::Data bytes { 0, 1, 2, 0xff, '\n' };
    // Writes five raw bytes, including 0 and 0xff, then replaces them with the three UTF-8 bytes
    // of one character. That is why size is 3 below.
    ASSERT_TRUE(FileManager::writeContents(dir + "/data.bin", bytes, true));
    EXPECT_EQ(FileManager::contentsAtPath(dir + "/data.bin"), bytes);
    ASSERT_TRUE(FileManager::writeContents(dir + "/data.bin", pf::dataFromString("汉"), true));
    EXPECT_EQ(read(dir + "/data.bin"), "汉");

    pf::Error error;
    EXPECT_EQ(FileManager::contentsAtPath(dir + "/missing", &error), std::nullopt);
    EXPECT_EQ(error.code, ENOENT);
    // Neither atomic nor direct writing creates missing parent folders; both fail with ENOENT.
    EXPECT_FALSE(FileManager::writeContents(dir + "/no/such/folder/x", bytes, true, &error));
    EXPECT_FALSE(FileManager::writeContents(dir + "/no/such/folder/x", bytes, false, &error));
    EXPECT_EQ(error.code, ENOENT);

    double before = pf::Clock::now();
    auto attributes = FileManager::attributesOfItem(dir + "/data.bin");
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->type, pf::FileAttributes::Type::Regular);
    EXPECT_EQ(attributes->size, 3u);
    // Times are only checked to within 60 seconds of the write, and creation may be at most 1
    // second after modification.
    EXPECT_NEAR(attributes->modificationDate.timeIntervalSince1970(), before, 60);
    EXPECT_NEAR(attributes->creationDate.timeIntervalSince1970(), before, 60);
    EXPECT_LE(attributes->creationDate, attributes->modificationDate.addingTimeInterval(1));
    EXPECT_EQ(FileManager::attributesOfItem(dir)->type, pf::FileAttributes::Type::Directory);
    EXPECT_EQ(FileManager::attributesOfItem(dir + "/missing", &error), std::nullopt);

    std::filesystem::create_symlink(dir + "/data.bin", dir + "/link");
    // The attributes describe the link itself, not the file it points to.
    EXPECT_EQ(FileManager::attributesOfItem(dir + "/link")->type, pf::FileAttributes::Type::SymbolicLink);
}

TEST_F(FileManagerTest, ListsCopiesMovesAndRemovesFolders)
{
    ASSERT_TRUE(FileManager::createDirectory(dir + "/src/inner", true));
    put(dir + "/src/b.txt", "b");
    put(dir + "/src/a.txt", "a");
    put(dir + "/src/inner/c.txt", "c");
    // Names come back sorted, not in creation order: b.txt was written before a.txt.
    EXPECT_EQ(FileManager::contentsOfDirectory(dir + "/src"), (std::vector<std::string> { "a.txt", "b.txt", "inner" }));

    pf::Error error;
    // The folder is copied recursively. A second copy onto the same name fails with EEXIST instead
    // of merging.
    EXPECT_TRUE(FileManager::copyItem(dir + "/src", dir + "/copy"));
    EXPECT_EQ(read(dir + "/copy/inner/c.txt"), "c");
    EXPECT_FALSE(FileManager::copyItem(dir + "/src", dir + "/copy", &error)) << "the destination exists";
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_TRUE(FileManager::copyItem(dir + "/src/a.txt", dir + "/a-copy.txt"));
    EXPECT_EQ(read(dir + "/a-copy.txt"), "a");

    EXPECT_FALSE(FileManager::moveItem(dir + "/src/a.txt", dir + "/a-copy.txt", &error)) << "never overwrites";
    EXPECT_EQ(read(dir + "/a-copy.txt"), "a");
    EXPECT_TRUE(FileManager::fileExists(dir + "/src/a.txt"));
    EXPECT_TRUE(FileManager::moveItem(dir + "/src", dir + "/moved"));
    EXPECT_FALSE(FileManager::fileExists(dir + "/src"));
    EXPECT_EQ(read(dir + "/moved/inner/c.txt"), "c");
    // The source is gone after the move, so moving it again gives ENOENT.
    EXPECT_FALSE(FileManager::moveItem(dir + "/src", dir + "/again", &error));
    EXPECT_EQ(error.code, ENOENT);

    EXPECT_TRUE(FileManager::removeItem(dir + "/moved"));
    EXPECT_FALSE(FileManager::fileExists(dir + "/moved"));
    EXPECT_FALSE(FileManager::removeItem(dir + "/moved", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(FileManager::contentsOfDirectory(dir + "/moved", &error), std::nullopt);
    // Only the single-file copy and the copied folder are left in the work folder.
    EXPECT_EQ(FileManager::contentsOfDirectory(dir), (std::vector<std::string> { "a-copy.txt", "copy" }));
}

TEST_F(FileManagerTest, EmptyContentsMakeAnEmptyFileEitherWay)
{
    for (bool atomically : { false, true }) {
        // to_string of the bool gives names ending in 0 and 1.
        std::string path = dir + "/empty-" + std::to_string(atomically);
        ASSERT_TRUE(FileManager::writeContents(path, pf::Data(), atomically));
        ASSERT_TRUE(FileManager::fileExists(path));
        EXPECT_EQ(read(path), "");
    }
}

TEST_F(FileManagerTest, UserAttributesAreSetOnTheItemAndNeverThroughALink)
{
    const std::string file = dir + "/marked";
    const std::string target = dir + "/target";
    const std::string link = dir + "/link";
    put(file, "x");
    put(target, "y");
    std::filesystem::create_symlink(target, link);

    bool unsupported = false;
    const bool set = FileManager::setUserExtendedAttribute(file, "com.example.flag", pf::Data { 1 }, &unsupported);
    // Skips only when the call fails and also reports the file system as unsupported. Any other
    // failure reaches the assertion below.
    if (!set && unsupported)
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    ASSERT_TRUE(set);
    EXPECT_EQ(FileManager::userExtendedAttribute(file, "com.example.flag"), pf::Data { 1 });
    // A name that was never set reads as an empty optional.
    EXPECT_FALSE(FileManager::userExtendedAttribute(file, "com.example.other"));

    // Linux keeps no user attributes on links themselves: the call fails and the target stays bare.
    FileManager::setUserExtendedAttribute(link, "com.example.flag", pf::Data { 1 });
    EXPECT_FALSE(FileManager::userExtendedAttribute(target, "com.example.flag"));
    // An item that does not exist cannot be given an attribute.
    EXPECT_FALSE(FileManager::setUserExtendedAttribute(dir + "/missing", "com.example.flag", pf::Data { 1 }));
}
