/*
 * Tests SharedUDID, a forty-digit lowercase hex identifier that the apps of one device share. Each
 * app keeps its own record under the "SharedUDID" key of its user defaults and publishes a copy in
 * a numbered persistent pasteboard slot. A new app adopts the value that most slots hold, and the
 * codes it reports are 0 for success, 1 for opted out and 2 for a discrepancy. SharedUDIDTest runs
 * each case on virtual time with the app and device homes inside a fresh temporary folder, and it
 * swaps the defaults to mimic relaunches or other apps. SharedUDIDProcessTest spawns real app
 * processes on one device folder and compares the line each one prints.
 */
#include "app/widgets/SharedUDID.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared so that start() can copy the parent's environment into each spawned app.
extern char** environ;

using pf::Date;
using pf::Dictionary;
using pf::Pasteboard;
using pf::Value;

namespace {

// Three distinct well-formed identifiers. The malformed slot values further down are built from
// kValueC, so counting any of them would change the majority.
const std::string kValueA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kValueB = "0123456789abcdef0123456789abcdef01234567";
const std::string kValueC = "ccccccccccccccccccccccccccccccccccccccc1";
// The value SharedUDID answers while the app is opted out.
const std::string kZeros(40, '0');
// Compared verbatim with the description of a code-0 answer, so it must match the library's text
// character for character.
const char* kSuccessText = "SharedUDID succesfully retrieved";

// Slot n is the persistent pasteboard "org.SharedUDID.slot.<n>", counted from 0.
std::string slotName(int n) { return "org.SharedUDID.slot." + std::to_string(n); }

std::string makeTemporaryFolder()
{
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer. The empty string returned
    // on failure makes SetUp's assertion stop the case.
    std::string pattern = (std::filesystem::temp_directory_path() / "shared-udid-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

class SharedUDIDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = makeTemporaryFolder();
        ASSERT_FALSE(root_.empty());
        // With virtual time, Date::now() stays fixed until Clock::advance, so timestamps written
        // by SharedUDID can be compared exactly.
        pf::Clock::useVirtualTime();
        // The homes are redirected before the defaults are reset, so the standard defaults and the
        // slots of this case live under root_.
        pf::setAppHomeDirectoryOverride(root_ + "/app");
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        pf::UserDefaults::resetStandardUserDefaults();
        // Makes SharedUDID drop any cached value and go back to the standard defaults.
        SharedUDID::useUserDefaults(nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. An empty override clears the redirection, and the folder with
        // every slot and defaults file is deleted last.
        SharedUDID::useUserDefaults(nullptr);
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        pf::Clock::useRealTime();
        std::filesystem::remove_all(root_);
    }

    static std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standardUserDefaults(); }
    static Value storedRecord() { return defaults()->objectForKey("SharedUDID"); }

    // The app starting again: its defaults read back from the file, nothing cached.
    static void relaunch()
    {
        // Dropping the in-memory defaults makes the next access read the file again. Clearing
        // SharedUDID's defaults also forgets its cached answer.
        pf::UserDefaults::resetStandardUserDefaults();
        SharedUDID::useUserDefaults(nullptr);
    }
    // Another app of the same device: defaults of its own, the same slots.
    std::shared_ptr<pf::UserDefaults> switchToOtherApp(const std::string& name)
    {
        // Only the defaults file changes. The device home is untouched, so this app sees the same
        // slots as the first one.
        auto other = std::make_shared<pf::UserDefaults>(root_ + "/" + name + ".plist");
        SharedUDID::useUserDefaults(other);
        return other;
    }

    static Dictionary slotRecord(int n)
    {
        // With false, the pasteboard is only looked up, and a missing slot yields nullptr. That
        // maps to an empty dictionary, the same result as a slot with no data.
        auto pasteboard = Pasteboard::pasteboardWithName_create(slotName(n), false);
        return pasteboard ? SharedUDID::_getDictFromPasteboard(*pasteboard) : Dictionary {};
    }
    static void writeSlot(int n, const Dictionary& record)
    {
        // With true, the slot is created when absent.
        auto pasteboard = Pasteboard::pasteboardWithName_create(slotName(n), true);
        ASSERT_NE(pasteboard, nullptr);
        SharedUDID::_setDict_forPasteboard(record, *pasteboard);
    }
    static void writeSlotBytes(int n, const pf::Data& bytes)
    {
        auto pasteboard = Pasteboard::pasteboardWithName_create(slotName(n), true);
        ASSERT_NE(pasteboard, nullptr);
        // Puts raw bytes under the slot's type, bypassing SharedUDID's archiving, so that cases
        // can plant data that is not a record.
        ASSERT_TRUE(pasteboard->setData_forPasteboardType(bytes, "org.SharedUDID"));
    }
    static Dictionary otherAppRecord(const std::string& value, int app)
    {
        // The record another app would publish: a value, an owner "OTHER-APP-<app>" and a fixed
        // creation date, but no slot key. Passing distinct app numbers keeps the owners distinct.
        return Dictionary { { "SharedUDID", value }, { "SharedUDID_appUID", "OTHER-APP-" + std::to_string(app) },
                            { "SharedUDID_createdTS", Date(1700000000.0) } };
    }

    static std::string valueReporting(long* code, std::string* description)
    {
        pf::Error error;
        std::string value = SharedUDID::valueWithError(&error);
        // The domain is checked on every call, successful ones included.
        EXPECT_EQ(error.domain, "org.SharedUDID");
        *code = error.code;
        *description = error.userInfo["description"].stringValue();
        return value;
    }

    std::string root_;
};

TEST_F(SharedUDIDTest, FirstUseOnAnEmptyDeviceMakesStoresAndPublishesAFreshValue)
{
    long code = -1;
    std::string description;
    std::string value = valueReporting(&code, &description);
    EXPECT_TRUE(SharedUDID::isWellFormedIdentifier(value)) << value;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(description, kSuccessText);

    Value record = storedRecord();
    ASSERT_TRUE(record.isDictionary());
    EXPECT_EQ(record["SharedUDID"], Value(value));
    EXPECT_EQ(record["SharedUDID_slot"], Value("org.SharedUDID.slot.0"));
    // Virtual time has not moved since SetUp, so the creation timestamp equals now exactly.
    EXPECT_EQ(record["SharedUDID_createdTS"], Value(Date::now()));
    EXPECT_TRUE(record["SharedUDID_appUID"].isString());
    EXPECT_FALSE(record["SharedUDID_appUID"].string().empty());
    EXPECT_FALSE(record.dictionary().contains("SharedUDID_optOutTS"));
    // The app's unique id is written into the record and the slot, never under a separate defaults
    // key.
    EXPECT_TRUE(defaults()->objectForKey("SharedUDID_appUID").isNull()) << "the app's identifier lives only in records";

    auto slot0 = Pasteboard::pasteboardWithName_create(slotName(0), false);
    ASSERT_NE(slot0, nullptr);
    EXPECT_TRUE(slot0->isPersistent());
    // The slot holds exactly the dictionary stored in the defaults.
    EXPECT_EQ(Value(slotRecord(0)), record);
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(1), false), nullptr);

    // The record is on disk: the app started again finds the same value and takes no other slot.
    relaunch();
    EXPECT_EQ(valueReporting(&code, &description), value);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(1), false), nullptr);
}

// A damaged defaults file loses the app's record: the identifier comes back from the slots, and
// the app finds the slot it wrote before instead of taking another one at every such start.
TEST_F(SharedUDIDTest, StartsOnADamagedDefaultsFileReuseTheAppsOwnSlot)
{
    const std::string value = SharedUDID::value();
    const std::string path = defaults()->path();
    // Slot 1 holds the same value under another owner. With the app's record lost, slots 0 and 1
    // still agree on the value.
    writeSlot(1, otherAppRecord(value, 1));
    // Each start overwrites the defaults file with bytes that are not a property list, then
    // relaunches, so the record is gone every time.
    for (int start = 0; start < 7; ++start) {
        SCOPED_TRACE(start);
        pf::UserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(pf::writeFileAtomically(path, std::string("damaged")));
        relaunch();
        long code = -1;
        std::string description;
        EXPECT_EQ(valueReporting(&code, &description), value);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(storedRecord()["SharedUDID"], Value(value));
        // Had the app not recognised slot 0 as its own, it would have claimed slot 2, the first
        // free one.
        EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(2), false), nullptr) << "a slot taken again";
    }
    EXPECT_EQ(slotRecord(0).get("SharedUDID"), Value(value));
    EXPECT_EQ(slotRecord(1), otherAppRecord(value, 1)) << "another app's slot is left alone";
}

TEST_F(SharedUDIDTest, LaterCallsAnswerFromTheCache)
{
    std::string first = SharedUDID::value();
    // Both slots now hold kValueA, a unanimous majority against the first answer. An unchanged
    // answer shows that the cache was used.
    writeSlot(0, otherAppRecord(kValueA, 1));
    writeSlot(1, otherAppRecord(kValueA, 2));
    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), first);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(description, "SharedUDID in cache from first call");
}

TEST_F(SharedUDIDTest, SecondAppOnTheDeviceAdoptsTheSameValueAndTakesTheNextSlot)
{
    std::string first = SharedUDID::value();
    auto other = switchToOtherApp("second");
    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), first);
    EXPECT_EQ(code, 0);
    Value record = other->objectForKey("SharedUDID");
    EXPECT_EQ(record["SharedUDID"], Value(first));
    EXPECT_EQ(record["SharedUDID_slot"], Value(slotName(1)));
    EXPECT_EQ(Value(slotRecord(1)), record);
    // The two apps get different unique ids.
    EXPECT_NE(slotRecord(1).get("SharedUDID_appUID"), slotRecord(0).get("SharedUDID_appUID"));
}

TEST_F(SharedUDIDTest, NewAppAdoptsTheMajorityAndTakesTheFirstFreeSlot)
{
    // kValueA is in slots 0 and 4, and kValueB in slots 1, 3 and 5. kValueB wins 3 to 2, and slot
    // 2, the lowest empty one, is taken.
    writeSlot(0, otherAppRecord(kValueA, 1));
    writeSlot(1, otherAppRecord(kValueB, 2));
    writeSlot(3, otherAppRecord(kValueB, 3));
    writeSlot(4, otherAppRecord(kValueA, 4));
    writeSlot(5, otherAppRecord(kValueB, 5));
    EXPECT_EQ(SharedUDID::value(), kValueB);
    EXPECT_EQ(storedRecord()["SharedUDID_slot"], Value(slotName(2)));
    EXPECT_EQ(slotRecord(2).get("SharedUDID"), Value(kValueB));
}

TEST_F(SharedUDIDTest, EqualCountsGoToTheValueMetFirst)
{
    // kValueC is in slots 0 and 3, and kValueA in slots 1 and 2. The 2-2 tie goes to kValueC
    // because slots are read from 0 upward and it comes first.
    writeSlot(0, otherAppRecord(kValueC, 1));
    writeSlot(1, otherAppRecord(kValueA, 2));
    writeSlot(2, otherAppRecord(kValueA, 3));
    writeSlot(3, otherAppRecord(kValueC, 4));
    EXPECT_EQ(SharedUDID::value(), kValueC);
}

TEST_F(SharedUDIDTest, OwnValueWinsOverADisagreeingMajorityAndIsReported)
{
    // The own record says kValueA in slot 7, while the slots hold kValueB twice and kValueA once.
    // The own value is kept against the 2-1 majority, and code 2 is reported.
    defaults()->setObject_forKey(Value(Dictionary { { "SharedUDID", kValueA }, { "SharedUDID_slot", slotName(7) } }), "SharedUDID");
    writeSlot(0, otherAppRecord(kValueB, 1));
    writeSlot(1, otherAppRecord(kValueB, 2));
    writeSlot(7, otherAppRecord(kValueA, 3));
    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), kValueA);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(description, "Found a discrepancy between stored SharedUDID (reliable) and redundant copies; one of the apps on "
                           "the device is most likely corrupting the SharedUDID protocol");
    // Slot 7 is the one named in the record, so no new slot is claimed.
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(2), false), nullptr) << "the app already has its slot";
}

TEST_F(SharedUDIDTest, OptingOutGivesZerosUntilWithdrawn)
{
    std::string value = SharedUDID::value();
    // Moves the clock so that the opt-out timestamp differs from the creation time.
    pf::Clock::advance(60);
    SharedUDID::setOptOut(true);
    EXPECT_EQ(storedRecord()["SharedUDID_optOutTS"], Value(Date::now()));

    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), kZeros);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(description.starts_with("Application with unique id ")) << description;
    // The description ends with the opt-out timestamp, here the time setOptOut(true) ran.
    EXPECT_TRUE(description.ends_with(" is opted-out from SharedUDID as of " + Date::now().description())) << description;

    SharedUDID::setOptOut(false);
    // Withdrawing removes the timestamp key rather than clearing it, and the earlier value comes
    // back.
    EXPECT_FALSE(storedRecord().dictionary().contains("SharedUDID_optOutTS"));
    EXPECT_EQ(valueReporting(&code, &description), value);
    EXPECT_EQ(code, 0);
}

TEST_F(SharedUDIDTest, OptOutMessageNamesTheAppAndASlotOfTheAppDecidesTheOptOut)
{
    // With an identifier of its own in the defaults, the app recognises its slot; the slot's
    // record then says whether the opt-out still holds.
    defaults()->setObject_forKey(Value("APP-1"), "SharedUDID_appUID");
    // The defaults record is opted out as of optedOutAt. The case decides only whether the app's
    // own slot record also carries an opt-out.
    const Date optedOutAt(1760000000.0);
    struct Case {
        const char* what;
        std::optional<Date> slotOptOut;
        std::string expected;
        long code;
    };
    const std::vector<Case> cases {
        { "slot also opted out", Date(1765000000.0), kZeros, 1 },
        { "slot not opted out", std::nullopt, kValueA, 0 },
    };
    // With a slot opt-out, the answer is zeros and the date in the message is the slot's
    // 1765000000, not the defaults' 1760000000. Without one, kValueA comes back with code 0.
    for (const Case& c : cases) {
        // Clears the cache so that each case looks up afresh.
        SharedUDID::useUserDefaults(nullptr);
        defaults()->setObject_forKey(
            Value(Dictionary { { "SharedUDID", kValueA }, { "SharedUDID_slot", slotName(3) }, { "SharedUDID_optOutTS", optedOutAt } }),
            "SharedUDID");
        Dictionary own = otherAppRecord(kValueA, 0);
        own.set("SharedUDID_appUID", "APP-1");
        if (c.slotOptOut)
            own.set("SharedUDID_optOutTS", *c.slotOptOut);
        writeSlot(3, own);

        long code = -1;
        std::string description;
        EXPECT_EQ(valueReporting(&code, &description), c.expected) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        if (c.slotOptOut) {
            EXPECT_EQ(description, "Application with unique id APP-1 is opted-out from SharedUDID as of " + c.slotOptOut->description())
                << c.what;
        }
    }
}

TEST_F(SharedUDIDTest, SlotOfThisAppFoundByItsIdentifierIsNotDuplicated)
{
    // Slot 2 carries the same unique id as the defaults, so it is recognised as this app's slot.
    // kValueA then leads kValueB 2 to 1 across slots 2 and 3 versus slot 0.
    defaults()->setObject_forKey(Value("APP-1"), "SharedUDID_appUID");
    writeSlot(0, otherAppRecord(kValueB, 1));
    Dictionary own = otherAppRecord(kValueA, 0);
    own.set("SharedUDID_appUID", "APP-1");
    writeSlot(2, own);
    writeSlot(3, otherAppRecord(kValueA, 2));

    EXPECT_EQ(SharedUDID::value(), kValueA);
    // Recognising slot 2 means no free slot is claimed.
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(1), false), nullptr);
    Value record = storedRecord();
    EXPECT_EQ(record["SharedUDID"], Value(kValueA));
    EXPECT_EQ(record["SharedUDID_appUID"], Value("APP-1"));
    // The stored record keeps APP-1 but gets no slot key when the slot was found by its owner.
    EXPECT_FALSE(record.dictionary().contains("SharedUDID_slot"));
}

TEST_F(SharedUDIDTest, WithEverySlotTakenTheMajorityIsAdoptedAndNoSlotWritten)
{
    // n % 3 == 0 gives kValueA in 34 of the 100 slots and kValueB in 66, so kValueB is adopted.
    for (int n = 0; n < 100; ++n)
        writeSlot(n, otherAppRecord(n % 3 == 0 ? kValueA : kValueB, n));
    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), kValueB);
    EXPECT_EQ(code, 0);
    Value record = storedRecord();
    EXPECT_EQ(record["SharedUDID"], Value(kValueB));
    EXPECT_FALSE(record.dictionary().contains("SharedUDID_slot"));
    // With slots 0 to 99 all taken, nothing is written beyond them, and the stored record has no
    // slot key.
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(slotName(100), false), nullptr);
    for (int n = 0; n < 100; ++n)
        EXPECT_NE(slotRecord(n).get("SharedUDID_appUID"), record["SharedUDID_appUID"]) << n;
}

// Slots written by programs that do not follow the scheme count as free: their values are not
// counted and the first of them is taken over.
TEST_F(SharedUDIDTest, SlotsThatDoNotHoldAWellFormedRecordCountAsFree)
{
    // Makes keyed archives directly, so that the record can have the wrong shape or carry an
    // identifier SharedUDID would not accept.
    auto archive = [](const Value& root) { return *pf::KeyedArchiver::archivedDataWithRootObject(root); };
    auto recordWith = [&](const Value& identifier) {
        return archive(Value(Dictionary { { "SharedUDID", identifier }, { "SharedUDID_appUID", "BAD-APP" } }));
    };
    const std::vector<std::pair<const char*, pf::Data>> bad {
        { "not an archive", pf::dataFromString("garbage") },
        { "empty data", pf::Data {} },
        { "an archive of a list", archive(Value::makeArray({ kValueC })) },
        { "a class not of the format", archive(pf::ArchivedObject { "Evil", Dictionary { { "SharedUDID", kValueC } } }.toValue()) },
        { "identifier upper case", recordWith(Value("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC1")) },
        { "identifier too short", recordWith(Value(kValueC.substr(1))) },
        { "identifier too long", recordWith(Value(kValueC + "0")) },
        { "identifier not hex", recordWith(Value("gggggggggggggggggggggggggggggggggggggggg")) },
        { "identifier a number", recordWith(Value(42)) },
        { "identifier with a path", recordWith(Value("../../../../../../../../../../etc/passwd")) },
    };
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        // Each case starts as a relaunch with no record stored, so the slots alone decide the
        // value.
        relaunch();
        defaults()->removeObjectForKey("SharedUDID");
        Pasteboard::removePasteboardWithName(slotName(0));
        // Bad data goes in slots 0 and 2 and kValueA in slots 1 and 3. For the entries that carry
        // kValueC, counting them would make a 2-2 tie, which slot 0 would win.
        writeSlotBytes(0, bytes);
        writeSlotBytes(2, bytes);
        writeSlot(1, otherAppRecord(kValueA, 1));
        writeSlot(3, otherAppRecord(kValueA, 2));

        EXPECT_EQ(SharedUDID::value(), kValueA);
        // The first bad slot counts as free and is taken over.
        EXPECT_EQ(storedRecord()["SharedUDID_slot"], Value(slotName(0)));
        EXPECT_EQ(slotRecord(0).get("SharedUDID"), Value(kValueA));
    }
}

TEST_F(SharedUDIDTest, DamagedSlotsEverywhereGiveAFreshValue)
{
    // Every one of the 100 slots holds bytes that are not an archive, so all count as free. A
    // fresh value is made and slot 0 is taken.
    for (int n = 0; n < 100; ++n)
        writeSlotBytes(n, pf::dataFromString("damaged"));
    std::string value = SharedUDID::value();
    EXPECT_TRUE(SharedUDID::isWellFormedIdentifier(value));
    EXPECT_EQ(slotRecord(0).get("SharedUDID"), Value(value));
}

TEST_F(SharedUDIDTest, RecordWithoutValueGetsOneForTheCallButKeepsItsOwnFields)
{
    const Date created(1750000000.0);
    // The record has a creation date but no value.
    defaults()->setObject_forKey(Value(Dictionary { { "SharedUDID_createdTS", created } }), "SharedUDID");
    writeSlot(0, otherAppRecord(kValueA, 1));

    // The value comes from slot 0 but is not written into the record, and the record keeps its own
    // creation date.
    EXPECT_EQ(SharedUDID::value(), kValueA);
    Value record = storedRecord();
    EXPECT_FALSE(record.dictionary().contains("SharedUDID"));
    EXPECT_EQ(record["SharedUDID_createdTS"], Value(created));
    // The slot record equals the stored record, so it also lacks the value.
    EXPECT_EQ(record["SharedUDID_slot"], Value(slotName(1)));
    EXPECT_EQ(Value(slotRecord(1)), record);
}

TEST_F(SharedUDIDTest, OwnValueThatIsNotWellFormedIsNotTrusted)
{
    // A malformed own value is ignored, so there is no discrepancy (code 0) and the majority of
    // slots decides.
    defaults()->setObject_forKey(Value(Dictionary { { "SharedUDID", "not an identifier" } }), "SharedUDID");
    writeSlot(0, otherAppRecord(kValueA, 1));
    long code = -1;
    std::string description;
    EXPECT_EQ(valueReporting(&code, &description), kValueA);
    EXPECT_EQ(code, 0);
}

TEST_F(SharedUDIDTest, SlotRecordsReadBackAsWritten)
{
    auto pasteboard = Pasteboard::pasteboardWithName_create(slotName(0), true);
    ASSERT_NE(pasteboard, nullptr);
    // A slot created but never written reads back as an empty dictionary.
    EXPECT_TRUE(SharedUDID::_getDictFromPasteboard(*pasteboard).empty()) << "no data";
    Dictionary record = otherAppRecord(kValueA, 1);
    // A fractional timestamp checks that dates keep sub-second precision through the archive.
    record.set("SharedUDID_optOutTS", Date(1760000000.5));
    SharedUDID::_setDict_forPasteboard(record, *pasteboard);
    EXPECT_EQ(SharedUDID::_getDictFromPasteboard(*pasteboard), record);
}

TEST_F(SharedUDIDTest, FreshValuesAreFortyLowercaseHexDigitsAndDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string fresh = SharedUDID::_generateFreshSharedUDID();
        EXPECT_TRUE(SharedUDID::isWellFormedIdentifier(fresh)) << fresh;
        seen.insert(fresh);
    }
    // All 50 fresh values are distinct.
    EXPECT_EQ(seen.size(), 50u);
}

// Real apps: separate processes, each with a home folder of its own, on one device folder.
class SharedUDIDProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = makeTemporaryFolder();
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    struct Running {
        pid_t pid;
        // The read end of the pipe that carries the app's standard output.
        int output;
    };
    Running start(const std::string& device, const std::string& app)
    {
        // The app's home is a folder of its own, while the device home is shared. The parent's
        // copies of both variables are skipped so the child sees only one of each.
        std::vector<std::string> env { "TISKAVERUN_HOME=" + root_ + "/" + app, "PF_DEVICE_HOME=" + device };
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("TISKAVERUN_HOME=") && !std::string_view(*e).starts_with("PF_DEVICE_HOME="))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the write end becomes standard output and the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = SHARED_UDID_APP;
        char* argv[] = { program.data(), nullptr };
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        return { pid, fds[0] };
    }
    // The line the app printed ("<value> <code>"), once it has ended well.
    static std::string finish(const Running& running)
    {
        std::string out;
        char buffer[256];
        // Reads until end of file, keeping whatever arrived in each chunk.
        for (ssize_t n; (n = ::read(running.output, buffer, sizeof buffer)) != 0;)
            if (n > 0)
                out.append(buffer, size_t(n));
        ::close(running.output);
        int status = 0;
        ::waitpid(running.pid, &status, 0);
        // The app's output goes into the failure message when it exits badly.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        return out;
    }

    std::string root_;
};

TEST_F(SharedUDIDProcessTest, AppsStartedOneAfterAnotherAgree)
{
    const std::string device = root_ + "/device";
    std::string first = finish(start(device, "app1"));
    // 43 characters: forty hex digits and " 0\n".
    ASSERT_EQ(first.size(), 43u) << first;
    EXPECT_EQ(first.substr(40), " 0\n");
    EXPECT_EQ(finish(start(device, "app2")), first);
    // app1 runs again on its own home, so it reads its stored record.
    EXPECT_EQ(finish(start(device, "app1")), first) << "a relaunch keeps the value";
}

TEST_F(SharedUDIDProcessTest, AppsStartedTogetherAgree)
{
    constexpr int kApps = 4;
    for (int round = 0; round < 3; ++round) {
        const std::string device = root_ + "/device" + std::to_string(round);
        std::vector<Running> running;
        // All four apps are spawned before any is waited on, so they run at the same time. Each
        // round uses a fresh device folder.
        for (int app = 0; app < kApps; ++app)
            running.push_back(start(device, "round" + std::to_string(round) + "app" + std::to_string(app)));
        std::set<std::string> answers;
        for (const Running& r : running)
            answers.insert(finish(r));
        // Every app printed the same line.
        EXPECT_EQ(answers.size(), 1u) << "round " << round;

        // Each app took a slot of its own.
        pf::setDeviceHomeDirectoryOverride(device);
        std::set<std::string> owners;
        for (int n = 0; n < kApps; ++n) {
            auto pasteboard = Pasteboard::pasteboardWithName_create(slotName(n), false);
            ASSERT_NE(pasteboard, nullptr) << "round " << round << " slot " << n;
            Dictionary record = SharedUDID::_getDictFromPasteboard(*pasteboard);
            // Each slot's value plus " 0\n" equals the single answer.
            EXPECT_EQ(record.get("SharedUDID").stringValue() + " 0\n", *answers.begin());
            owners.insert(record.get("SharedUDID_appUID").stringValue());
        }
        pf::setDeviceHomeDirectoryOverride("");
        // Four distinct owners in slots 0 to 3 mean no two apps shared a slot.
        EXPECT_EQ(owners.size(), size_t(kApps)) << "round " << round;
    }
}

} // namespace
