/*
 * Tests SharedDeviceIdentifier from the outside. Three users share one app's UserDefaults, and the
 * test reads the named pasteboard slots and the defaults file directly to see what they wrote.
 * Each user has a maker callback that counts how often it is asked for a fresh value, so a test
 * can tell which user created the identifier. SetUp gives every test its own temporary device home
 * and app directories on virtual time, and TearDown undoes this in reverse. relaunch models a
 * restart: every user is detached before the defaults object is dropped and rebuilt, so no cache
 * or old defaults object carries over.
 */
#include "platform/pasteboard/SharedDeviceIdentifier.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using pf::Dictionary;
using pf::Pasteboard;
using pf::SharedDeviceIdentifier;
using pf::Value;

namespace {

const std::string kValueA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// The three users of the scheme in one app (the game and two kits), each with its own way of making
// a fresh value, and a second app of the device.
class SharedDeviceIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer from data(). If it
        // fails, ASSERT_NE returns from SetUp before anything else is set up.
        std::string pattern = (std::filesystem::temp_directory_path() / "shared-device-id-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Time read through pf::Clock by the code under test is virtual from here until TearDown.
        pf::Clock::useVirtualTime();
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        std::filesystem::create_directories(root_ + "/app");
        std::filesystem::create_directories(root_ + "/other");
        app_ = std::make_shared<pf::UserDefaults>(root_ + "/app/prefs.plist");
        // The index is captured by value, so each maker counts into its own entry of
        // freshValuesMade_. Its text "user N" fixes the first 32 characters of the value it makes,
        // which lets a test tell the users' values apart.
        for (int user = 0; user < 3; ++user) {
            users_.push_back(std::make_unique<SharedDeviceIdentifier>([this, user] {
                ++freshValuesMade_[user];
                return SharedDeviceIdentifier::freshValueFromText("user " + std::to_string(user));
            }));
            // All three users get the same defaults object, which is what lets them share one
            // record.
            users_.back()->useUserDefaults(app_);
        }
    }
    void TearDown() override
    {
        // The users go first and the defaults object second, so its pending write happens while
        // the directory still exists; remove_all comes last for the same reason.
        users_.clear();
        app_.reset();
        pf::setDeviceHomeDirectoryOverride("");
        pf::Clock::useRealTime();
        std::filesystem::remove_all(root_);
    }

    // Opens slot n without creating it. A missing slot reads back as an empty Dictionary.
    static Dictionary slot(int n)
    {
        auto pasteboard = Pasteboard::pasteboardWithName_create(SharedDeviceIdentifier::slotName(n), false);
        return pasteboard ? SharedDeviceIdentifier::recordFromPasteboard(*pasteboard) : Dictionary {};
    }
    static bool slotExists(int n) { return Pasteboard::pasteboardWithName_create(SharedDeviceIdentifier::slotName(n), false) != nullptr; }

    // The app started again: its defaults read back from the file (damaged first when asked), and
    // its users with nothing cached.
    void relaunch(bool damaged = false)
    {
        // The path is taken first, because app_ no longer exists after the reset below.
        const std::string path = app_->path();
        // Users hold shared_ptrs to the defaults, so they are detached first; otherwise the reset
        // would not destroy the object or flush its pending write.
        for (auto& user : users_)
            user->useUserDefaults(nullptr);
        app_.reset(); // writes what is pending
        if (damaged) {
            // The damage is written after the flush, so the flush cannot overwrite it.
            ASSERT_TRUE(pf::writeFileAtomically(path, std::string("not a property list")));
        }
        app_ = std::make_shared<pf::UserDefaults>(path);
        for (auto& user : users_)
            user->useUserDefaults(app_);
    }

    std::string root_;
    std::shared_ptr<pf::UserDefaults> app_;
    std::vector<std::unique_ptr<SharedDeviceIdentifier>> users_;
    // Counts per user of calls to its maker, zeroed for each test.
    int freshValuesMade_[3] = {};
};

TEST_F(SharedDeviceIdentifierTest, TheUsersOfOneAppShareOneRecordOneSlotAndOneValue)
{
    const std::string value = users_[1]->value();
    // Only the first 32 characters come from the text, and the tail is random, so the expected
    // value borrows its tail from the value itself.
    EXPECT_EQ(value, SharedDeviceIdentifier::freshValueFromText("user 1").substr(0, 32) + value.substr(32));
    EXPECT_EQ(users_[0]->value(), value);
    EXPECT_EQ(users_[2]->value(), value);
    EXPECT_EQ(freshValuesMade_[0] + freshValuesMade_[2], 0) << "only the first user made a value";
    EXPECT_EQ(freshValuesMade_[1], 1);
    EXPECT_EQ(slot(0).get("SharedUDID"), Value(value));
    EXPECT_FALSE(slotExists(1)) << "one slot per app";
}

TEST_F(SharedDeviceIdentifierTest, AnotherAppAdoptsTheValueWhicheverUserWroteIt)
{
    const std::string value = users_[2]->value();
    auto otherApp = std::make_shared<pf::UserDefaults>(root_ + "/other/prefs.plist");
    // This maker returns 40 'f's; it is not expected to be called, because the app adopts the
    // value already in slot 0.
    SharedDeviceIdentifier other([] { return std::string(40, 'f'); });
    other.useUserDefaults(otherApp);
    pf::Error error;
    EXPECT_EQ(other.valueWithError(&error), value);
    EXPECT_EQ(error.code, SharedDeviceIdentifier::kSuccessCode);
    // The second app takes slot 1, as slot 0 belongs to the first app, and records that slot in
    // its own defaults.
    EXPECT_EQ(otherApp->objectForKey("SharedUDID")["SharedUDID_slot"], Value(SharedDeviceIdentifier::slotName(1)));
    EXPECT_NE(slot(1).get("SharedUDID_appUID"), slot(0).get("SharedUDID_appUID"));
}

TEST_F(SharedDeviceIdentifierTest, EachUserKeepsItsOwnCache)
{
    const std::string value = users_[0]->value();
    // Only user 1 has its own cache replaced; user 2 has none, so it reads the opted-out record
    // that user 1 wrote.
    users_[1]->setOptOut(true);
    EXPECT_EQ(users_[1]->value(), std::string(40, '0'));
    EXPECT_EQ(users_[2]->value(), std::string(40, '0')) << "reads the app's record";
    pf::Error error;
    EXPECT_EQ(users_[0]->valueWithError(&error), value) << "answers from its cache until the app starts again";
    EXPECT_EQ(error.userInfo["description"], Value("SharedUDID in cache from first call"));
}

// Every start on a damaged defaults file used to take a new slot: the app's identifier was made
// afresh, so the slot it wrote before was not known as its own.
TEST_F(SharedDeviceIdentifierTest, AnIdentifierRecoveredFromTheSlotsKeepsTheAppsSlot)
{
    const std::string value = users_[0]->value();
    const Value appUID = slot(0).get("SharedUDID_appUID");
    // Over seven damaged starts the user asked rotates as start % 3, so each of the three recovers
    // the record at least twice.
    for (int start = 0; start < 7; ++start) {
        SCOPED_TRACE(start);
        relaunch(/* damaged */ true);
        EXPECT_EQ(users_[start % 3]->value(), value);
        EXPECT_FALSE(slotExists(1));
        // The recovered appUID is written back into the defaults record each time, matching what
        // slot 0 holds.
        EXPECT_EQ(app_->objectForKey("SharedUDID")["SharedUDID_appUID"], appUID);
    }
    // The single value made in the first line of this test is the only one; recovery never calls a
    // maker.
    EXPECT_EQ(freshValuesMade_[0] + freshValuesMade_[1] + freshValuesMade_[2], 1);

    // The recovered record names no slot, yet the opt-out reaches the slot that decides it.
    users_[0]->setOptOut(true);
    // This relaunch does not damage the file, so the opt-out written by user 0 is read back by
    // user 1.
    relaunch();
    pf::Error error;
    EXPECT_EQ(users_[1]->valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error.code, SharedDeviceIdentifier::kOptedOutCode);
    users_[1]->setOptOut(false);
    relaunch();
    EXPECT_EQ(users_[2]->value(), value);
}

TEST_F(SharedDeviceIdentifierTest, TheAppsIdentifierFollowsItsDefaultsFileUnlessStored)
{
    const std::string id = SharedDeviceIdentifier::appIdentifierForDefaults(*app_);
    // The pattern requires version digit 3 and a variant digit of 8, 9, A or B, the layout of a
    // name-based UUID, here derived from the defaults file.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-3[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << id;
    // A path with ".." that names the same file gives the same identifier, while another file
    // gives a different one.
    pf::UserDefaults sameFile(root_ + "/app/../app/prefs.plist");
    pf::UserDefaults otherFile(root_ + "/other/prefs.plist");
    EXPECT_EQ(SharedDeviceIdentifier::appIdentifierForDefaults(sameFile), id);
    EXPECT_NE(SharedDeviceIdentifier::appIdentifierForDefaults(otherFile), id);

    users_[0]->value();
    EXPECT_EQ(slot(0).get("SharedUDID_appUID"), Value(id));
    EXPECT_TRUE(app_->objectForKey("SharedUDID_appUID").isNull()) << "kept only in records";

    // With a stored appUID and the record removed, the app gets a new identity. Slot 0 carries the
    // derived identifier, so it takes slot 1.
    app_->setObject_forKey(Value("STORED-ID"), "SharedUDID_appUID");
    app_->removeObjectForKey("SharedUDID");
    relaunch();
    users_[0]->value();
    EXPECT_EQ(app_->objectForKey("SharedUDID")["SharedUDID_appUID"], Value("STORED-ID"));
    EXPECT_EQ(app_->objectForKey("SharedUDID")["SharedUDID_slot"], Value(SharedDeviceIdentifier::slotName(1)))
        << "slot 0 is no longer known as this app's";
}

TEST_F(SharedDeviceIdentifierTest, FreshValuesAreADigestOfTheTextAndARandomTail)
{
    // The texts are an empty string, a UUID-shaped string and non-ASCII text; each must give the
    // MD5 hex of its bytes as the first 32 characters.
    const std::vector<std::string> texts { "", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "中文" };
    for (const std::string& text : texts) {
        std::string fresh = SharedDeviceIdentifier::freshValueFromText(text);
        EXPECT_TRUE(SharedDeviceIdentifier::isWellFormedIdentifier(Value(fresh))) << fresh;
        EXPECT_EQ(fresh.substr(0, 32), pf::md5Hex(text));
    }
    std::set<std::string> tails;
    // Twenty tails of the same text are expected not to be all equal, which shows the tail is not
    // derived from the text.
    for (int i = 0; i < 20; ++i)
        tails.insert(SharedDeviceIdentifier::freshValueFromText("same").substr(32));
    EXPECT_GT(tails.size(), 1u);
    EXPECT_NE(SharedDeviceIdentifier::processUniqueString(), SharedDeviceIdentifier::processUniqueString());
    const std::string kits = SharedDeviceIdentifier::freshValueFromNewUUID();
    EXPECT_TRUE(SharedDeviceIdentifier::isWellFormedIdentifier(Value(kits))) << kits;
    // Values from new UUIDs differ in their first 32 characters as well, not just in the tail.
    EXPECT_NE(kits.substr(0, 32), SharedDeviceIdentifier::freshValueFromNewUUID().substr(0, 32));
}

} // namespace
