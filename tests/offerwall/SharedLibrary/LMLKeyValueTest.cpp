/*
 * Tests LMLKeyValue, LMLFileToolkit and LMOnlineConfig. The LMLKeyValue tests cover typed reads
 * and refused writes, values surviving a restart and saves on resign and terminate. They also
 * cover a damaged store file (moved aside), an unreadable one (left alone, writes refused) and a
 * folder that cannot be written (each failure reason logged once). LMLFileToolkit is checked for
 * archives, folders, sizes and the skip-backup attribute. LMOnlineConfig must keep only
 * dictionaries, leave out entries the store cannot carry with a log line, and hold in memory
 * exactly what the next start reads. KitFixture supplies restart() and logged(text), which counts
 * log lines containing that text.
 */
#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"
#include "tests/support/WithoutPermissionOverride.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using pf::Value;
using tk::test::KitFixture;

class LMLKeyValueTest : public KitFixture { };

// Wraps 1 in depth single-element arrays: nested(2) is [[1]]. Used to go past the archive's depth
// limit.
Value nested(int depth)
{
    Value value = 1;
    for (int i = 0; i < depth; ++i)
        value = Value(pf::Array { value });
    return value;
}

// Each typed read answers only for its own kind and gives zero, false or null for anything else.
TEST_F(LMLKeyValueTest, TypedReadsAnswerOnlyForTheirKind)
{
    LMLKeyValue::setBoolForKey_forKey(true, "flag");
    LMLKeyValue::setIntegerForKey_forKey(42, "points");
    LMLKeyValue::setFloat_forKey(1.5f, "rate");
    EXPECT_TRUE(LMLKeyValue::setString_forKey("text", "name"));
    EXPECT_TRUE(LMLKeyValue::setArray_forKey(Value::makeArray({ 1, 2 }), "list"));
    EXPECT_TRUE(LMLKeyValue::setDictionary_forKey(Value::makeDictionary({ { "a", 1 } }), "map"));

    EXPECT_TRUE(LMLKeyValue::boolForKey("flag"));
    EXPECT_EQ(LMLKeyValue::integerForKey("points"), 42);
    EXPECT_FLOAT_EQ(LMLKeyValue::floatForKey("rate"), 1.5f);
    EXPECT_EQ(LMLKeyValue::integerForKey("name"), 0); // a string is no number
    EXPECT_FALSE(LMLKeyValue::boolForKey("missing"));
    EXPECT_EQ(LMLKeyValue::stringForKey("name"), Value("text"));
    // A number stored under "points" is no string, so the string read is null.
    EXPECT_TRUE(LMLKeyValue::stringForKey("points").isNull());
    EXPECT_TRUE(LMLKeyValue::arrayForKey("map").isNull());
    EXPECT_EQ(LMLKeyValue::dictionaryForKey("map")["a"], Value(1));
    EXPECT_TRUE(LMLKeyValue::existValueOfKey("list"));
    LMLKeyValue::removeObjectForKey("list");
    EXPECT_FALSE(LMLKeyValue::existValueOfKey("list"));
}

// Each refused write returns false, logs its line once and leaves the stored string as it was.
TEST_F(LMLKeyValueTest, RefusedValuesLogAndLeaveWhatIsStored)
{
    LMLKeyValue::setString_forKey("kept", "name");
    struct Case {
        const char* what;
        std::function<bool()> set;
        const char* log;
    };
    const Case cases[] = {
        { "null", [] { return LMLKeyValue::setObject_forKey(Value(), "name"); }, "[KeyValue] set nil to key(name)" },
        { "array as string", [] { return LMLKeyValue::setString_forKey(Value::makeArray({}), "name"); }, "value is not string for key(name)" },
        { "string as array", [] { return LMLKeyValue::setArray_forKey("x", "name"); }, "value is not array for key(name)" },
        { "number as dictionary", [] { return LMLKeyValue::setDictionary_forKey(3, "name"); }, "value is not dictionary for key(name)" },
        // Values the archive cannot hold are refused, so later saves still work.
        { "too deep", [] { return LMLKeyValue::setObject_forKey(nested(pf::PropertyList::kMaximumDepth + 2), "name"); }, "cannot be stored" },
        { "not UTF-8", [] { return LMLKeyValue::setObject_forKey(Value(std::string("\xff\xfe")), "name"); }, "cannot be stored" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = logged(c.log);
        EXPECT_FALSE(c.set());
        EXPECT_EQ(logged(c.log), before + 1);
        EXPECT_EQ(LMLKeyValue::stringForKey("name"), Value("kept"));
    }
    // After all the refusals the store still saves, so no refused value got into what is written.
    EXPECT_TRUE(LMLKeyValue::synchronize());
}

TEST_F(LMLKeyValueTest, ValuesAndRecordsComeBackAfterARestart)
{
    pf::ArchivedObject record { "LMLTrackingData",
                                pf::Dictionary { { "kAdStatSavedDataBeginTimeKey", 1.0 }, { "kAdStatSavedDataEndTimeKey", 2.0 },
                                                 { "kAdStatSavedDataLatitudeKey", 60.5 }, { "kAdStatSavedDataLongitudeKey", 24.9 } } };
    // A tracking record is stored as an archived object value and read back field by field.
    LMLKeyValue::setObject_forKey(record.toValue(), "session");
    LMLKeyValue::setIntegerForKey_forKey(7, "points");
    ASSERT_TRUE(LMLKeyValue::synchronize());
    restart();
    EXPECT_EQ(LMLKeyValue::integerForKey("points"), 7);
    auto back = pf::ArchivedObject::fromValue(LMLKeyValue::objectForKey("session"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->className, "LMLTrackingData");
    EXPECT_EQ(back->fields.get("kAdStatSavedDataLatitudeKey"), Value(60.5));
    // An archived record is not a dictionary, so the dictionary read gives null.
    EXPECT_TRUE(LMLKeyValue::dictionaryForKey("session").isNull()); // a record is no dictionary
}

TEST_F(LMLKeyValueTest, ResigningOrEndingTheAppSaves)
{
    for (const char* name : { pf::kApplicationWillResignActiveNotification, pf::kApplicationWillTerminateNotification }) {
        SCOPED_TRACE(name);
        LMLKeyValue::setString_forKey(name, "last");
        // Posting the notification must save the store, since the value is read back after a
        // restart.
        pf::NotificationCenter::defaultCenter().postNotificationName_object(name, nullptr);
        restart();
        EXPECT_EQ(LMLKeyValue::stringForKey("last"), Value(name));
    }
}

TEST_F(LMLKeyValueTest, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty)
{
    const std::string path = LMLKeyValue::filePath();
    // Garbage in place of the store file before its first read.
    ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString("not an archive"), false));
    EXPECT_FALSE(LMLKeyValue::existValueOfKey("any"));
    EXPECT_EQ(logged("unreadable store moved to"), 1u);
    // The unreadable bytes are kept whole in a file beside the store with ".damaged" added.
    EXPECT_EQ(pf::stringFromData(*pf::FileManager::contentsAtPath(path + ".damaged")), "not an archive");
    LMLKeyValue::setIntegerForKey_forKey(1, "fresh");
    ASSERT_TRUE(LMLKeyValue::synchronize());
    restart();
    EXPECT_EQ(LMLKeyValue::integerForKey("fresh"), 1);
    // The count stays at one after the restart: the file written afterwards reads cleanly.
    EXPECT_EQ(logged("unreadable store moved to"), 1u);
}

// A store file that is there but cannot be read (a folder in its place, no read permission) may
// still hold the points balance and the records counted: it is neither moved aside nor replaced.
// The store starts empty in memory and refuses every write of that run, said once; the next start
// that can read the file finds it as it was.
TEST_F(LMLKeyValueTest, AnUnreadableFileIsLeftAsItWasAndNeverReplaced)
{
    const std::string path = LMLKeyValue::filePath();
    struct Shape {
        const char* what;
        std::function<void()> make, undo;
        // 0 for the folder, which is removed on undo so no file is left; 4242 where only the
        // permission was taken away.
        long afterUndo; // the balance the next start reads
    } shapes[] = {
        { "a folder",
          [&] {
              std::filesystem::remove(path);
              std::filesystem::create_directory(path);
          },
          [&] { EXPECT_TRUE(std::filesystem::remove(path)) << "an empty folder, nothing written into it"; }, 0 },
        { "no read permission", [&] { EXPECT_EQ(::chmod(path.c_str(), 0), 0); }, [&] { EXPECT_EQ(::chmod(path.c_str(), 0600), 0); }, 4242 },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        // Each shape starts from a real saved file holding 4242. The restart makes the next read
        // come from disk.
        std::filesystem::remove_all(path);
        LMLKeyValue::setIntegerForKey_forKey(4242, "kPointsRemainedKey");
        ASSERT_TRUE(LMLKeyValue::synchronize());
        restart();
        shape.make();
        const size_t refusedBefore = logged("is not written: it could not be read");
        tk::test::withoutPermissionOverride([&] {
            EXPECT_EQ(LMLKeyValue::integerForKey("kPointsRemainedKey"), 0) << "nothing could be read";
            LMLKeyValue::setIntegerForKey_forKey(100, "kPointsRemainedKey");
            EXPECT_EQ(LMLKeyValue::integerForKey("kPointsRemainedKey"), 100) << "the run goes on from memory";
            EXPECT_FALSE(LMLKeyValue::synchronize()) << "every write is refused";
            // The resign notification also tries to save and is refused too.
            pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationWillResignActiveNotification, nullptr);
            EXPECT_FALSE(LMLKeyValue::synchronize());
        });
        // Several refused saves in one run log one line between them.
        EXPECT_EQ(logged("is not written: it could not be read"), refusedBefore + 1) << "a refused write is said once";
        EXPECT_FALSE(std::filesystem::exists(path + ".damaged")) << "not moved aside";
        shape.undo();
        restart();
        // The folder case reads 0 because no file is left. The permission case reads 4242, so the
        // refused run changed nothing.
        EXPECT_EQ(LMLKeyValue::integerForKey("kPointsRemainedKey"), shape.afterUndo);
    }
}

// A kit folder that cannot be written (a read-only home) fails every save: each of the ad services'
// writes, each resign and the end. Each reason is logged once until a save succeeds; a failure
// after that is logged again.
TEST_F(LMLKeyValueTest, AFailedSaveIsLoggedOncePerReasonUntilASaveSucceeds)
{
    const std::string folder = LMLFileToolkit::lumoFolderPath();
    const std::string path = LMLKeyValue::filePath();
    // Three writes, each followed by a save that must fail, then the resign and terminate
    // notifications, which also save.
    auto saveEveryWay = [] {
        for (int n = 0; n < 3; ++n) {
            LMLKeyValue::setIntegerForKey_forKey(n, "kPointsRemainedKey");
            EXPECT_FALSE(LMLKeyValue::synchronize());
        }
        for (const char* name : { pf::kApplicationWillResignActiveNotification, pf::kApplicationWillTerminateNotification })
            pf::NotificationCenter::defaultCenter().postNotificationName_object(name, nullptr);
    };
    auto failures = [&] { return logged("[KeyValue] cannot write"); };
    tk::test::withoutPermissionOverride([&] {
        // 0500 lets the folder be read but not written.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        saveEveryWay();
        EXPECT_EQ(failures(), 1u);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        // A folder with something inside stands where the file goes, a reason other than the
        // read-only folder.
        std::filesystem::create_directories(path + "/inside");
        saveEveryWay();
        EXPECT_EQ(failures(), 2u) << "a folder in the file's place is another reason";
        std::filesystem::remove_all(path);
        // With the folder writable and the path clear, this save succeeds and the logging of
        // failures starts again.
        EXPECT_TRUE(LMLKeyValue::synchronize());
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        saveEveryWay();
        EXPECT_EQ(failures(), 3u) << "a failure after a save that succeeded is logged again";
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    });
    restart();
    // The save that succeeded wrote the last value of the second round, 2; the third round's
    // writes never reached the file.
    EXPECT_EQ(LMLKeyValue::integerForKey("kPointsRemainedKey"), 2) << "the save that succeeded";
}

// Four threads write 50 keys each, all distinct, and save every tenth write while the others keep
// writing.
TEST_F(LMLKeyValueTest, ManyThreadsWriteAndSaveAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                LMLKeyValue::setIntegerForKey_forKey(i, "k" + std::to_string(t) + "-" + std::to_string(i));
                if (i % 10 == 0)
                    LMLKeyValue::synchronize();
            }
        });
    for (auto& thread : threads)
        thread.join();
    LMLKeyValue::synchronize();
    restart();
    // All 4 × 50 = 200 keys came back after the restart.
    EXPECT_EQ(LMLKeyValue::sharedInstance()->dict().size(), 200u);
}

class LMLFileToolkitTest : public KitFixture { };

TEST_F(LMLFileToolkitTest, ArchivesFoldersAndSizes)
{
    const std::string path = LMLFileToolkit::documentPath() + "/a.archive";
    ASSERT_TRUE(LMLFileToolkit::serializeObject_toPath(Value::makeDictionary({ { "x", 1 } }), path));
    EXPECT_EQ((*LMLFileToolkit::deserializeObjectAtPath(path))["x"], Value(1));
    EXPECT_GT(LMLFileToolkit::fileSizeAtPath(path), 0u);
    // An archived null reads back as a present null, unlike the missing file below, which gives an
    // empty optional.
    ASSERT_TRUE(LMLFileToolkit::serializeObject_toPath(Value(), path));
    EXPECT_EQ(LMLFileToolkit::deserializeObjectAtPath(path), std::optional<Value>(Value()));
    EXPECT_TRUE(LMLFileToolkit::deleteFile(path));
    EXPECT_FALSE(LMLFileToolkit::deserializeObjectAtPath(path));
    // A missing file has size 0.
    EXPECT_EQ(LMLFileToolkit::fileSizeAtPath(path), 0u);

    const std::string folder = LMLFileToolkit::libraryPath() + "/one/two";
    EXPECT_TRUE(LMLFileToolkit::createFolderAtPath(folder));
    EXPECT_TRUE(LMLFileToolkit::isFolderAtPath(folder));
    // An existing item answers YES and is left as it is, even a file.
    ASSERT_TRUE(pf::FileManager::writeContents(folder + "/f", pf::dataFromString("z"), false));
    EXPECT_TRUE(LMLFileToolkit::createFolderAtPath(folder + "/f"));
    EXPECT_FALSE(LMLFileToolkit::isFolderAtPath(folder + "/f"));
}

TEST_F(LMLFileToolkitTest, MarkingAFolderReachesItsFilesButNoLinkTarget)
{
    const std::string folder = LMLFileToolkit::lumoFolderPath();
    const std::string outside = dir + "/outside";
    ASSERT_TRUE(pf::FileManager::writeContents(outside, pf::dataFromString("o"), false));
    ASSERT_TRUE(LMLFileToolkit::createFolderAtPath(folder + "/sub"));
    ASSERT_TRUE(pf::FileManager::writeContents(folder + "/sub/inner", pf::dataFromString("i"), false));
    // One link points at a file outside the kit folder; the other points back at the folder above
    // it.
    std::filesystem::create_symlink(outside, folder + "/link");
    std::filesystem::create_directory_symlink(dir, folder + "/loop");

    bool unsupported = false;
    // The probe tells whether this file system takes user attributes at all; if not, the test is
    // skipped.
    if (!pf::FileManager::setUserExtendedAttribute(folder + "/sub/inner", "probe", pf::Data { 0 }, &unsupported) && unsupported)
        GTEST_SKIP() << "no user attributes on this file system";
    LMLFileToolkit::addSkipBackupAttributeToFilesUnderFolder(folder);
    // The marked file holds the attribute with value 1; the file reached only through the link
    // holds none.
    EXPECT_EQ(pf::FileManager::userExtendedAttribute(folder + "/sub/inner", LMLFileToolkit::kSkipBackupAttribute), pf::Data { 1 });
    EXPECT_FALSE(pf::FileManager::userExtendedAttribute(outside, LMLFileToolkit::kSkipBackupAttribute));
}

class LMOnlineConfigTest : public KitFixture { };

TEST_F(LMOnlineConfigTest, ADictionaryHoldsAtOnceAndAfterARestartAnythingElseIsIgnored)
{
    LMOnlineConfig::sharedInstance()->setConfig(Value::makeDictionary({ { "interval", 30 } }));
    // An array and a string are both ignored, so the dictionary set first stays.
    LMOnlineConfig::sharedInstance()->setConfig(Value::makeArray({ 1 }));
    LMOnlineConfig::sharedInstance()->setConfig("text");
    EXPECT_EQ(LMOnlineConfig::valueForKey("interval"), Value(30));
    restart();
    EXPECT_EQ(LMOnlineConfig::valueForKey("interval"), Value(30));
    EXPECT_TRUE(LMOnlineConfig::valueForKey("missing").isNull());
}

// Null entries are dropped at every depth: the top key, the array's element and the inner
// dictionary's key. That is three log lines.
TEST_F(LMOnlineConfigTest, NullsAreLeftOutSoTheRestSurvivesARestart)
{
    Value cfg = Value::makeDictionary({ { "a", 1 },
                                        { "gone", Value() },
                                        { "list", Value::makeArray({ 1, Value(), 2 }) },
                                        { "inner", Value::makeDictionary({ { "b", Value() }, { "c", "x" } }) } });
    LMOnlineConfig::sharedInstance()->setConfig(cfg);
    EXPECT_EQ(logged("left out"), 3u);
    restart();
    EXPECT_EQ(LMOnlineConfig::valueForKey("a"), Value(1));
    EXPECT_TRUE(LMOnlineConfig::valueForKey("gone").isNull());
    EXPECT_EQ(LMOnlineConfig::valueForKey("list"), Value::makeArray({ 1, 2 }));
    EXPECT_EQ(LMOnlineConfig::valueForKey("inner"), Value::makeDictionary({ { "c", "x" } }));
}

// Whatever the configuration holds after setConfig is what the next start reads: what the user
// defaults can carry is kept (control characters, long texts, deep trees), what they cannot (NUL,
// text that is not UTF-8) is left out with a log line, and the rest of the configuration stays.
TEST_F(LMOnlineConfigTest, AwkwardKeysAndValuesAreKeptOnlyWhenTheySurviveARestart)
{
    using namespace std::string_literals;
    // 100000 characters, used as both a key and a value.
    const std::string longText(100'000, 'k');
    struct Case {
        const char* name;
        std::string key;
        Value value;
        bool kept;
    };
    // Six rows are not kept: the four with a NUL and the two that are not UTF-8. Each logs one
    // line, six in all.
    const Case cases[] = {
        { "control characters in a key", "a\x1c\t\n\x7f" "e", true, true },
        { "control characters in a value", "text", "line\x01\x1f\r\n", true },
        { "NUL in a key", "a\x1c\0\0\0\0\0\0\0e"s, true, false },
        { "NUL alone as a key", "\0"s, 1, false },
        { "NUL in a value", "text", "a\0b"s, false },
        { "key not UTF-8", "\xff\xfe", 1, false },
        { "value not UTF-8", "text", "\xc3\x28", false },
        { "very long key and value", longText, Value(longText), true },
        { "NUL in a key deep inside",
          "outer",
          Value::makeArray({ Value::makeDictionary({ { "ok", 1 }, { "b\0"s, 2 } }) }),
          false },
        { "nested deep", "deep", nested(400), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Dictionary cfg;
        cfg.set("other", 7);
        cfg.set(c.key, c.value);
        LMOnlineConfig::sharedInstance()->setConfig(Value(cfg));
        // The configuration held in memory right after setConfig must equal what the next start
        // reads.
        const pf::Dictionary held = LMOnlineConfig::sharedInstance()->config();
        restart();
        EXPECT_EQ(LMOnlineConfig::sharedInstance()->config(), held);
        EXPECT_EQ(LMOnlineConfig::valueForKey("other"), Value(7));
        if (c.kept)
            EXPECT_EQ(LMOnlineConfig::valueForKey(c.key), c.value);
        else
            EXPECT_NE(LMOnlineConfig::valueForKey(c.key), c.value);
        // Each case clears the configuration and restarts, so no entry carries over into the next
        // case.
        LMOnlineConfig::sharedInstance()->setConfig(Value(pf::Dictionary()));
        restart();
    }
    EXPECT_EQ(logged("cannot be kept"), 6u);
}

// A launch reply whose configuration has a key with NUL bytes in it (the JSON reader takes raw
// control characters and ignores what follows the object).
TEST_F(LMOnlineConfigTest, AReplyWithANulInAKeyKeepsTheRestAcrossARestart)
{
    // sizeof json - 1 leaves out the literal's closing NUL but keeps the NULs inside the key.
    const char json[] = "{\"cfg\":{\"a\x1c\0\0\0\0\0\0\0e\":true,\"interval\":30}}}";
    const pf::Data bytes(json, json + sizeof json - 1);
    std::optional<Value> reply = LMLJSONToolkit::objectWithJSONData_error(&bytes, nullptr);
    ASSERT_TRUE(reply && reply->isDictionary());
    LMOnlineConfig::sharedInstance()->setConfig(reply->dictionary().get("cfg"));
    const pf::Dictionary held = LMOnlineConfig::sharedInstance()->config();
    // Only "interval" survives; the key with NULs is left out.
    EXPECT_EQ(held, Value::makeDictionary({ { "interval", 30 } }).dictionary());
    restart();
    EXPECT_EQ(LMOnlineConfig::sharedInstance()->config(), held);
}

// A tree deeper than the user defaults hold is refused whole: the configuration held before stays,
// in memory and after a restart.
TEST_F(LMOnlineConfigTest, AConfigurationTooDeepToStoreLeavesTheOneBefore)
{
    LMOnlineConfig::sharedInstance()->setConfig(Value::makeDictionary({ { "interval", 30 } }));
    // The whole deeper tree is refused with one log line, not just the part that is too deep.
    LMOnlineConfig::sharedInstance()->setConfig(Value::makeDictionary({ { "deep", nested(pf::PropertyList::kMaximumDepth + 2) } }));
    EXPECT_EQ(logged("cannot be stored"), 1u);
    EXPECT_EQ(LMOnlineConfig::valueForKey("interval"), Value(30));
    EXPECT_TRUE(LMOnlineConfig::valueForKey("deep").isNull());
    restart();
    EXPECT_EQ(LMOnlineConfig::valueForKey("interval"), Value(30));
    EXPECT_TRUE(LMOnlineConfig::valueForKey("deep").isNull());
}

TEST_F(LMOnlineConfigTest, ReadersOnOtherThreadsSeeWholeConfigurations)
{
    std::thread reader([] {
        for (int i = 0; i < 200; ++i) {
            Value a = LMOnlineConfig::valueForKey("a");
            Value b = LMOnlineConfig::valueForKey("b");
            // Each read gives null or a number, never a value torn by a concurrent setConfig.
            EXPECT_TRUE(a.isNull() || a.isNumber());
            EXPECT_TRUE(b.isNull() || b.isNumber());
        }
    });
    for (int i = 0; i < 50; ++i)
        LMOnlineConfig::sharedInstance()->setConfig(Value::makeDictionary({ { "a", i }, { "b", i } }));
    reader.join();
    // The last of the 50 configurations set holds 49.
    EXPECT_EQ(LMOnlineConfig::valueForKey("a"), Value(49));
}

} // namespace
