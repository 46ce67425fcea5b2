/*
 * Checks the advertising identifier kept under a device folder, giving each test a fresh temporary
 * folder through the device home override. The tests cover that the value is created once and
 * stored in the identifier file, that concurrent callers agree, that the tracking switch hides and
 * restores it, and that a reset writes a new one. They also cover a damaged or unwritable store
 * and a file changed by another process. SetUp and TearDown install and remove the override around
 * each test, so every test starts with no stored identifier.
 */
#include "platform/foundation/AdvertisingIdentifier.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using pf::AdvertisingIdentifier;

namespace {

class AdvertisingIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "advertising-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place inside the string's buffer, so pattern holds the
        // real folder name only after this call succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        device_ = pattern;
        // Every identifier call in the test then reads and writes under this folder rather than
        // the real device home.
        pf::setDeviceHomeDirectoryOverride(device_);
    }
    void TearDown() override
    {
        ::chmod((device_ + "/Advertising").c_str(), 0755);
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(device_);
    }
    static bool isRandomUUID(const std::string& text)
    {
        // Accepts only uppercase version 4 UUIDs: the third group starts with 4 and the fourth
        // with 8, 9, A or B, so a lowercase or non-random value fails.
        return std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    }
    std::string device_;
};

TEST_F(AdvertisingIdentifierTest, MadeOnceAndKeptInTheDeviceFolder)
{
    const std::string identifier = AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_TRUE(isRandomUUID(identifier)) << identifier;
    // A second call must return the stored value, not generate a new one.
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), identifier);
    EXPECT_EQ(pf::stringFromData(*pf::readFile(device_ + "/Advertising/identifier")), identifier);

    // Another device folder is another device.
    const std::string other = device_ + "/other";
    // The other folder does not exist yet, so asking there must produce its own fresh value;
    // switching back must find the first one still on disk.
    pf::setDeviceHomeDirectoryOverride(other);
    EXPECT_NE(AdvertisingIdentifier::advertisingIdentifier(), identifier);
    pf::setDeviceHomeDirectoryOverride(device_);
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), identifier);
}

TEST_F(AdvertisingIdentifierTest, AppsAskingAtOnceGetOneValue)
{
    // Eight threads ask at the same time with no stored value; a set of size one shows they all
    // received the same identifier, so only one creation won.
    std::vector<std::string> seen(8);
    std::vector<std::thread> apps;
    for (size_t i = 0; i < seen.size(); ++i)
        apps.emplace_back([&seen, i] { seen[i] = AdvertisingIdentifier::advertisingIdentifier(); });
    for (auto& app : apps)
        app.join();
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(AdvertisingIdentifierTest, TrackingIsOnUntilTheUserTurnsItOff)
{
    const std::string identifier = AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_TRUE(AdvertisingIdentifier::isAdvertisingTrackingEnabled());
    AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    EXPECT_FALSE(AdvertisingIdentifier::isAdvertisingTrackingEnabled());
    // While tracking is off, the stored identifier is withheld and this fixed value is returned
    // instead.
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), "00000000-0000-0000-0000-000000000000");
    // Turning tracking off a second time must do no harm, and turning it back on must return the
    // original value, so disabling never replaces the stored identifier.
    AdvertisingIdentifier::setAdvertisingTrackingEnabled(false);
    AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    EXPECT_TRUE(AdvertisingIdentifier::isAdvertisingTrackingEnabled());
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), identifier);
}

TEST_F(AdvertisingIdentifierTest, ResetGivesEveryAppANewValue)
{
    const std::string before = AdvertisingIdentifier::advertisingIdentifier();
    const std::string after = AdvertisingIdentifier::resetAdvertisingIdentifier();
    // The reset value must be a new random UUID that later calls return and that is also written
    // to the file.
    EXPECT_TRUE(isRandomUUID(after));
    EXPECT_NE(after, before);
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), after);
    EXPECT_EQ(pf::stringFromData(*pf::readFile(device_ + "/Advertising/identifier")), after);
}

TEST_F(AdvertisingIdentifierTest, ADamagedOrUnwritableStoreStillGivesOneValue)
{
    pf::createDirectoryWithParents(device_ + "/Advertising");
    // Stores text that is not a UUID, so the next read must treat the file as damaged, log it and
    // replace it with a fresh value.
    ASSERT_TRUE(pf::writeFileAtomically(device_ + "/Advertising/identifier", std::string("../../etc/passwd")));
    std::string log;
    pf::setLogCapture([&log](const std::string& line) { log += line + "\n"; });
    const std::string repaired = AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_TRUE(isRandomUUID(repaired)) << repaired;
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), repaired);

    // The root user ignores permission bits, so the read-only folder case can only be tested by a
    // non-root user.
    if (::geteuid() != 0) {
        std::filesystem::remove(device_ + "/Advertising/identifier");
        // With the file removed and the folder set to read and execute only, no identifier can be
        // stored; the value must still stay the same for the rest of the process.
        ASSERT_EQ(::chmod((device_ + "/Advertising").c_str(), 0555), 0);
        const std::string forTheProcess = AdvertisingIdentifier::advertisingIdentifier();
        EXPECT_TRUE(isRandomUUID(forTheProcess));
        EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), forTheProcess);
    }
    pf::setLogCapture(nullptr);
    // The log was captured across the whole test; the damaged file written above must have
    // produced an "is damaged" line.
    EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
}

} // namespace

namespace {

// The identifier is read from memory between calls; another app replacing the file (a reset
// there) is seen at the next call, whether it renames a new file in or rewrites this one.
TEST_F(AdvertisingIdentifierTest, AnotherAppsResetIsSeenAtOnce)
{
    const std::string first = AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), first);
    const std::string path = device_ + "/Advertising/identifier";
    const std::string renamed = "11111111-2222-4333-8444-555555555555";
    // An atomic write renames a new file into place, as a reset by another app would, so the next
    // call must return the new value.
    ASSERT_TRUE(pf::writeFileAtomically(path, renamed));
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), renamed);
    const std::string rewritten = "AAAAAAAA-2222-4333-8444-555555555555";
    {
        std::ofstream out(path, std::ios::trunc); // in place: same inode, same size
        out << rewritten;
    }
    // The in-place rewrite keeps the inode and size, so the modification time is also moved
    // forward to let the change be told apart from the earlier file.
    struct timespec later[2] = { { 0, UTIME_OMIT }, { 2000000000, 0 } }; // a later modification time
    ::utimensat(AT_FDCWD, path.c_str(), later, 0);
    EXPECT_EQ(AdvertisingIdentifier::advertisingIdentifier(), rewritten);
    std::filesystem::remove(path);
    // Once the file is gone, the next call must create and return a new random value rather than
    // the last one it read.
    const std::string made = AdvertisingIdentifier::advertisingIdentifier();
    EXPECT_NE(made, rewritten);
    EXPECT_TRUE(isRandomUUID(made));
}

} // namespace
