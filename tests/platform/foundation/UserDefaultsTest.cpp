#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using pf::Data;
using pf::UserDefaults;
using pf::Value;
using tk::test::withoutPermissionOverride;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pf-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/suite.plist";
    }
    void TearDown() override
    {
        pf::setAppHomeDirectoryOverride("");
        std::filesystem::remove_all(dir_);
    }

    // What the file holds, read on its own (not through UserDefaults).
    Value fileContents() const { return fileContents(path_); }
    static Value fileContents(const std::string& path)
    {
        auto bytes = pf::readFile(path);
        return bytes ? pf::PropertyList::propertyListWithData(*bytes) : Value();
    }

    std::string dir_;
    std::string path_;
};

// Waits, with a cap in real time, for a condition another thread brings about.
template <typename Condition> bool eventually(Condition condition)
{
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > cap)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Every entry of the folder: a file's bytes, or what else stands there.
std::map<std::string, std::string> folderListing(const std::string& folder)
{
    std::map<std::string, std::string> listing;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            listing[name] = "<link to " + std::filesystem::read_symlink(entry.path()).string() + ">";
        else if (entry.is_directory())
            listing[name] = "<folder>";
        else
            listing[name] = pf::stringFromData(pf::readFile(entry.path().string()).value_or(Data {}));
    }
    return listing;
}

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveAReloadWithTheirKinds)
{
    const Value record = Value::makeDictionary({ { "SharedUDID", "0123456789abcdef0123456789abcdef01234567" },
                                                 { "SharedUDID_createdTS", Value(pf::Date(1765562400.0)) } });
    {
        UserDefaults d(path_);
        d.setObject_forKey("120", "coinTotal");
        d.setInteger_forKey(-42, "nowLevel");
        d.setBool_forKey(true, "sundstatus");
        d.setDouble_forKey(0.75, "volume");
        d.setObject_forKey(record, "SharedUDID");
        d.setObject_forKey(Value::makeArray({ "甲", 2 }), "list");
        d.setObject_forKey(Value(Data { 1, 2, 3 }), "blob");
        d.setObject_forKey(Value(std::numeric_limits<unsigned long long>::max()), "big");
        d.setObject_forKey("gone soon", "temporary");
        d.removeObjectForKey("temporary");
        d.setObject_forKey("also gone", "cleared");
        d.setObject_forKey(Value(), "cleared");
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults d(path_);
    EXPECT_EQ(d.stringForKey("coinTotal"), Value("120"));
    EXPECT_EQ(d.integerForKey("coinTotal"), 120) << "strings read as numbers";
    EXPECT_EQ(d.integerForKey("nowLevel"), -42);
    EXPECT_EQ(d.stringForKey("nowLevel"), Value("-42")) << "numbers read as their text";
    EXPECT_TRUE(d.boolForKey("sundstatus"));
    EXPECT_EQ(d.doubleForKey("volume"), 0.75);
    EXPECT_EQ(d.dictionaryForKey("SharedUDID"), record);
    EXPECT_EQ(d.arrayForKey("list"), Value::makeArray({ "甲", 2 }));
    EXPECT_EQ(d.dataForKey("blob"), Value(Data { 1, 2, 3 }));
    EXPECT_EQ(d.objectForKey("big").type(), Value::Type::UInt);
    EXPECT_TRUE(d.objectForKey("temporary").isNull());
    EXPECT_TRUE(d.objectForKey("cleared").isNull());
    // Asking for the wrong kind gives nothing rather than a value of another kind.
    EXPECT_TRUE(d.dictionaryForKey("coinTotal").isNull());
    EXPECT_TRUE(d.arrayForKey("SharedUDID").isNull());
    EXPECT_TRUE(d.dataForKey("list").isNull());
    EXPECT_TRUE(d.stringForKey("list").isNull());
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsFillInAndAreNeverWritten)
{
    UserDefaults d(path_);
    d.registerDefaults(pf::Dictionary { { "adshow", true }, { "coinTotal", "0" } });
    d.registerDefaults(pf::Dictionary { { "coinTotal", "30" } });
    EXPECT_TRUE(d.boolForKey("adshow"));
    EXPECT_EQ(d.stringForKey("coinTotal"), Value("30"));
    d.setObject_forKey("150", "coinTotal");
    EXPECT_EQ(d.stringForKey("coinTotal"), Value("150"));
    EXPECT_EQ(d.dictionaryRepresentation().get("adshow"), Value(true));
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(fileContents(), Value::makeDictionary({ { "coinTotal", "150" } }));
}

TEST_F(UserDefaultsTest, RefusesValuesNoPropertyListCanHold)
{
    UserDefaults d(path_);
    d.setObject_forKey("kept", "key");
    EXPECT_FALSE(d.setObject_forKey(Value::makeArray({ 1, Value() }), "key"));
    EXPECT_FALSE(d.setObject_forKey(Value(std::string("\xff\xfe")), "key"));
    EXPECT_FALSE(d.setObject_forKey("value", std::string("bad key \xff")));
    EXPECT_EQ(d.objectForKey("key"), Value("kept"));
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(fileContents(), Value::makeDictionary({ { "key", "kept" } }));
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInThePreferencesFolderUnderTheBundleIdentifier)
{
    pf::setAppHomeDirectoryOverride(dir_ + "/home");
    UserDefaults::resetStandardUserDefaults();
    auto defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults, UserDefaults::standardUserDefaults());
    EXPECT_EQ(defaults->path(), dir_ + "/home/Library/Preferences/com.pelodrin.tiskaverun.plist");
    defaults->setObject_forKey("90", "coinTotal");
    UserDefaults::resetStandardUserDefaults(); // writes what is pending
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("coinTotal"), Value("90"));
    UserDefaults::resetStandardUserDefaults();
}

TEST_F(UserDefaultsTest, ChangesAreCoalescedAndWrittenSoonAfterwardsWithoutSynchronize)
{
    UserDefaults d(path_);
    d.setAutosaveDelay(3600);
    for (int i = 0; i < 100; ++i)
        d.setInteger_forKey(i, "counter");
    EXPECT_FALSE(std::filesystem::exists(path_)) << "nothing is written before the delay";
    d.setAutosaveDelay(0.01);
    EXPECT_TRUE(eventually([&] { return fileContents()["counter"] == Value(99); }));
    d.setObject_forKey("later", "second");
    EXPECT_TRUE(eventually([&] { return fileContents()["second"] == Value("later"); }));
}

TEST_F(UserDefaultsTest, ADestroyedInstanceWritesWhatIsPending)
{
    {
        UserDefaults d(path_);
        d.setAutosaveDelay(3600);
        d.setObject_forKey("300", "coinTotal");
    }
    EXPECT_EQ(fileContents()["coinTotal"], Value("300"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing)
{
    const int threads = 8, keysPerThread = 200;
    {
        UserDefaults d(path_);
        d.setAutosaveDelay(0.001);
        std::atomic<bool> failed { false };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int k = 0; k < keysPerThread; ++k) {
                    const std::string key = "t" + std::to_string(t) + "-" + std::to_string(k);
                    d.setInteger_forKey(k, key);
                    if (d.integerForKey(key) != k)
                        failed = true;
                    if (k % 50 == 0 && !d.synchronize())
                        failed = true;
                    (void)d.dictionaryRepresentation().size();
                }
            });
        }
        for (auto& w : workers)
            w.join();
        EXPECT_FALSE(failed);
        ASSERT_TRUE(d.synchronize());
    }
    Value contents = fileContents();
    ASSERT_TRUE(contents.isDictionary());
    EXPECT_EQ(contents.count(), size_t(threads * keysPerThread));
    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < keysPerThread; k += 37)
            EXPECT_EQ(contents["t" + std::to_string(t) + "-" + std::to_string(k)], Value(k));
}

// A damaged file goes aside to "<file>.corrupt"; the values come back from the last good copy
// that every write leaves beside the file, and only without a usable copy do the defaults start
// empty (a damaged copy goes aside too).
TEST_F(UserDefaultsTest, ADamagedFileComesBackFromTheLastGoodCopyOrStartsEmpty)
{
    const Value saved = Value::makeDictionary({ { "coinTotal", "171210" }, { "nowLevel", 57 } });
    Data validBinary = *pf::PropertyList::dataWithPropertyList(saved, pf::PropertyListFormat::Binary);
    const std::string last = path_ + ".last";
    struct Damage {
        const char* what;
        Data bytes;
    } damages[] = {
        { "garbage", pf::dataFromString("\x01\x02garbage") },
        { "truncated binary", Data(validBinary.begin(), validBinary.end() - 5) },
        { "an array instead of a dictionary", *pf::PropertyList::dataWithPropertyList(Value::makeArray({ 1 }), pf::PropertyListFormat::XML) },
        { "empty file", Data {} },
    };
    enum class Copy { Good, Damaged, Missing };
    for (const Copy copy : { Copy::Good, Copy::Damaged, Copy::Missing }) {
        for (const auto& damage : damages) {
            const std::string what = std::string(damage.what) + (copy == Copy::Good ? ", good copy" : copy == Copy::Damaged ? ", damaged copy" : ", no copy");
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            {
                UserDefaults d(path_); // the game's own writes leave the copy
                d.setObject_forKey(saved["coinTotal"], "coinTotal");
                d.setObject_forKey(saved["nowLevel"], "nowLevel");
                ASSERT_TRUE(d.synchronize());
            }
            ASSERT_EQ(fileContents(last), saved) << what;
            ASSERT_TRUE(pf::writeFileAtomically(path_, damage.bytes));
            if (copy == Copy::Damaged) {
                ASSERT_TRUE(pf::writeFileAtomically(last, damage.bytes));
            }
            if (copy == Copy::Missing)
                std::filesystem::remove(last);
            std::vector<std::string> lines;
            pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
            {
                UserDefaults d(path_);
                EXPECT_EQ(pf::readFile(path_ + ".corrupt"), damage.bytes) << what;
                if (copy == Copy::Good) {
                    EXPECT_EQ(Value(d.dictionaryRepresentation()), saved) << what;
                    EXPECT_EQ(fileContents(), saved) << what << ": the file holds the values again at once";
                    EXPECT_FALSE(std::filesystem::exists(last + ".corrupt")) << what;
                } else {
                    EXPECT_TRUE(d.dictionaryRepresentation().empty()) << what;
                    EXPECT_FALSE(std::filesystem::exists(path_)) << what;
                    EXPECT_EQ(std::filesystem::exists(last + ".corrupt"), copy == Copy::Damaged) << what;
                    if (copy == Copy::Damaged) {
                        EXPECT_EQ(pf::readFile(last + ".corrupt"), damage.bytes) << what;
                    }
                }
                d.setObject_forKey("0", "coinTotal");
                EXPECT_TRUE(d.synchronize()) << what;
            }
            pf::setLogCapture({});
            const std::string said = lines.empty() ? "" : lines.back();
            EXPECT_NE(said.find(copy == Copy::Good ? "restored the defaults from the last good copy" : "started empty"), std::string::npos) << what << ": " << said;
            Value after = copy == Copy::Good ? Value::makeDictionary({ { "coinTotal", "0" }, { "nowLevel", 57 } }) : Value::makeDictionary({ { "coinTotal", "0" } });
            EXPECT_EQ(fileContents(), after) << what;
            EXPECT_EQ(fileContents(last), after) << what;
        }
    }
}

// A process ended between the file's write and its copy's leaves the copy a change behind (or
// none at all): the next start, reading the file well, brings the copy up to it, also when it
// changes nothing itself.
TEST_F(UserDefaultsTest, AStartBringsALastGoodCopyThatDiffersUpToTheFile)
{
    const std::string last = path_ + ".last";
    for (const bool missing : { false, true }) {
        SCOPED_TRACE(missing ? "copy missing" : "copy a change behind");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const char* coins : { "100", "250" }) {
            UserDefaults d(path_);
            d.setObject_forKey(coins, "coinTotal");
            ASSERT_TRUE(d.synchronize());
            if (std::string(coins) == "100")
                std::filesystem::copy_file(last, dir_ + "/behind");
        }
        if (missing)
            std::filesystem::remove(last);
        else
            std::filesystem::rename(dir_ + "/behind", last);
        {
            UserDefaults d(path_);
            EXPECT_EQ(d.stringForKey("coinTotal"), Value("250"));
        }
        EXPECT_EQ(pf::readFile(last), pf::readFile(path_));
        EXPECT_EQ(fileContents(last)["coinTotal"], Value("250"));
    }
}

// The file or its last good copy is there but cannot be read (a folder in its place, a link that
// loops, no read permission). With a readable copy the values come back from it (the unreadable
// file is kept aside), as they do for a file that is missing while its copy is there. Without one
// the values may still be on disk: the defaults run from memory, every write is refused, and
// nothing on disk changes, whatever the run sets.
TEST_F(UserDefaultsTest, AnUnreadableFileLosesNothing)
{
    const Value saved = Value::makeDictionary({ { "coinTotal", "4242" }, { "nowLevel", "7" } });
    const std::string last = path_ + ".last";
    struct Shape {
        const char* what;
        std::function<void(const std::string&)> make;
    } shapes[] = {
        { "a folder", [](const std::string& at) { std::filesystem::create_directory(at); } },
        { "a link to itself", [](const std::string& at) { std::filesystem::create_symlink(std::filesystem::path(at).filename(), at); } },
        { "no read permission", [](const std::string& at) {
             ASSERT_TRUE(pf::writeFileAtomically(at, *pf::PropertyList::dataWithPropertyList(Value::makeDictionary({ { "coinTotal", "4242" } }),
                 pf::PropertyListFormat::Binary)));
             ASSERT_EQ(::chmod(at.c_str(), 0), 0);
         } },
    };
    enum class State { Good, Missing, Damaged, Unreadable };
    struct Case {
        State file, copy;
        bool restored; // else run from memory
    } cases[] = {
        { State::Unreadable, State::Good, true },
        { State::Missing, State::Good, true },
        { State::Unreadable, State::Missing, false },
        { State::Unreadable, State::Damaged, false },
        { State::Unreadable, State::Unreadable, false },
        { State::Missing, State::Unreadable, false },
        { State::Damaged, State::Unreadable, false },
    };
    const char* names[] = { "good", "missing", "damaged", "unreadable" };
    for (const auto& shape : shapes) {
        for (const auto& c : cases) {
            const std::string what = std::string("file ") + names[int(c.file)] + ", copy " + names[int(c.copy)] + ", unreadable as " + shape.what;
            SCOPED_TRACE(what);
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directories(dir_);
            {
                UserDefaults d(path_);
                ASSERT_TRUE(d.setObjectsForKeys(saved.dictionary()));
                ASSERT_TRUE(d.synchronize());
            }
            for (const auto& [at, state] : { std::pair { path_, c.file }, std::pair { last, c.copy } }) {
                if (state == State::Good)
                    continue;
                std::filesystem::remove(at);
                if (state == State::Damaged) {
                    ASSERT_TRUE(pf::writeFileAtomically(at, std::string("\x01\x02garbage")));
                }
                if (state == State::Unreadable)
                    shape.make(at);
            }
            const auto before = folderListing(dir_);
            std::vector<std::string> lines;
            pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
            std::unique_ptr<UserDefaults> d;
            withoutPermissionOverride([&] { d = std::make_unique<UserDefaults>(path_); });
            if (c.restored) {
                EXPECT_EQ(Value(d->dictionaryRepresentation()), saved);
                EXPECT_EQ(fileContents(), saved) << "the file holds the values again at once";
                d->setObject_forKey("4272", "coinTotal");
                EXPECT_TRUE(d->synchronize());
                EXPECT_EQ(fileContents()["coinTotal"], Value("4272"));
                EXPECT_EQ(fileContents(last)["coinTotal"], Value("4272"));
                if (c.file == State::Unreadable) {
                    EXPECT_EQ(folderListing(dir_)["suite.plist.corrupt"], before.at("suite.plist")) << "the unreadable file is kept aside";
                }
            } else {
                EXPECT_TRUE(d->dictionaryRepresentation().empty());
                EXPECT_TRUE(d->isKeptInMemory());
                d->setObject_forKey("30", "coinTotal");
                EXPECT_EQ(d->stringForKey("coinTotal"), Value("30")) << "the game goes on with the values in memory";
                EXPECT_FALSE(d->synchronize()) << "every write is refused";
                EXPECT_FALSE(d->synchronize());
                d.reset();
                EXPECT_EQ(folderListing(dir_), before) << "nothing on disk changes";
                const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("running from memory") != std::string::npos; });
                EXPECT_EQ(said, 1);
                const auto refused = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("not written") != std::string::npos; });
                EXPECT_EQ(refused, 1) << "a refused write is said once";
            }
            d.reset();
            pf::setLogCapture({});
        }
    }
}

// A home that cannot be written (read-only, or a file where a folder should be) is said once per
// kind of failure, however often the writer tries again; the values stay usable in memory, and
// after a write has succeeded a new failure is said again.
TEST_F(UserDefaultsTest, AFailingWriteIsLoggedOncePerKindUntilAWriteSucceeds)
{
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    const std::string folder = dir_ + "/Preferences", path = folder + "/suite.plist";
    auto blockFolder = [&] { // a file where the folder should be: "Not a directory"
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(pf::writeFileAtomically(folder, std::string("x")));
    };
    auto blockFile = [&] { // a folder where the file should be: "Is a directory"
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(path);
    };
    auto unblock = [&] {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    };
    auto writeFailures = [&] {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("cannot write") != std::string::npos; });
    };
    blockFolder();
    {
        UserDefaults d(path);
        d.setAutosaveDelay(3600);
        int coins = 0;
        auto tryWrites = [&](int times) {
            bool written = false;
            for (int i = 0; i < times; ++i) {
                d.setInteger_forKey(++coins, "coinTotal");
                written = d.synchronize();
            }
            EXPECT_EQ(d.integerForKey("coinTotal"), coins) << "the game goes on with the values in memory";
            return written;
        };
        EXPECT_FALSE(tryWrites(5));
        EXPECT_EQ(writeFailures(), 1);
        EXPECT_NE(lines.back().find("(Not a directory)"), std::string::npos) << lines.back();
        blockFile();
        EXPECT_FALSE(tryWrites(3));
        EXPECT_EQ(writeFailures(), 2) << "another kind of failure is said";
        EXPECT_NE(lines.back().find("(Is a directory)"), std::string::npos) << lines.back();
        unblock();
        EXPECT_TRUE(tryWrites(1));
        EXPECT_EQ(fileContents(path)["coinTotal"], Value(coins));
        blockFolder();
        EXPECT_FALSE(tryWrites(4));
        EXPECT_EQ(writeFailures(), 3) << "failing again after a success is said again";
        unblock();
    }
    pf::setLogCapture({});
    EXPECT_EQ(writeFailures(), 3);
}

// A writer killed at any moment leaves a file holding one complete state: the last one it
// reported as written, or a later one, never a mix or a damaged file.
TEST_F(UserDefaultsTest, AWriterKilledAtRandomMomentsNeverLeavesABrokenFile)
{
    auto payloadFor = [](long long n) { return std::string(size_t(100 + n % 4000), char('a' + n % 26)) + std::to_string(n); };
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    long long previous = 0;
    for (int round = 0; round < 200; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            UserDefaults d(path_);
            long long n = d.integerForKey("counter");
            for (;;) {
                ++n;
                d.setInteger_forKey(n, "counter");
                d.setObject_forKey(payloadFor(n), "payload");
                d.setObject_forKey(Value::makeArray({ n, Value::makeDictionary({ { "twice", 2 * n } }) }), "list");
                if (!d.synchronize())
                    ::_exit(2);
                if (::write(fds[1], &n, sizeof n) != sizeof n)
                    ::_exit(3);
            }
        }
        ::close(fds[1]);
        long long reported = previous;
        const int reportsBeforeKill = int(random() % 4); // 0: kill while it may still be loading
        for (int i = 0; i < reportsBeforeKill; ++i)
            ASSERT_EQ(::read(fds[0], &reported, sizeof reported), ssize_t(sizeof reported)) << "the writer stopped early";
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        Value contents = fileContents();
        if (previous == 0 && reported == 0 && contents.isNull())
            continue; // killed before its first write
        ASSERT_TRUE(contents.isDictionary());
        const long long counter = contents["counter"].int64Value();
        ASSERT_GE(counter, reported);
        ASSERT_GE(counter, previous);
        ASSERT_EQ(contents["payload"], Value(payloadFor(counter)));
        ASSERT_EQ(contents["list"], Value::makeArray({ counter, Value::makeDictionary({ { "twice", 2 * counter } }) }));
        previous = counter;
    }
    EXPECT_GT(previous, 100);
}

TEST_F(UserDefaultsTest, KeysSetAsOneChangeAreNeverWrittenApart)
{
    UserDefaults d(path_);
    d.setObject_forKey("stale", "removed");
    d.setAutosaveDelay(0); // the background writer snapshots as often as it can
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int i = 1; i <= 300; ++i)
            d.setObjectsForKeys(pf::Dictionary { { "balance", i }, { "mark", i }, { "removed", Value() } });
        done = true;
    });
    while (!done) {
        Value file = fileContents();
        if (file.isDictionary() && !file["balance"].isNull()) {
            ASSERT_EQ(file["balance"], file["mark"]);
            ASSERT_TRUE(file["removed"].isNull());
        }
    }
    writer.join();
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(fileContents(), Value::makeDictionary({ { "balance", 300 }, { "mark", 300 } }));

    // One value no property list can hold refuses them all.
    EXPECT_FALSE(d.setObjectsForKeys(pf::Dictionary { { "balance", 1 }, { "mark", Value::makeArray({ 1, Value() }) } }));
    EXPECT_EQ(d.objectForKey("balance"), Value(300));
}
