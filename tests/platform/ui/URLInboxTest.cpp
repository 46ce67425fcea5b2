/*
 * Tests URLInbox, which keeps one file per app of lines "sender<TAB>url" under the device home.
 * append adds a line, take hands back the complete lines and empties the file, and watch delivers
 * new lines to a callback on the main run loop. The fixture points the device home at a fresh
 * folder named by the process id and deletes it around each test, so URLInbox::directory() and
 * pathForApp resolve inside it and each test starts with no inbox files.
 */
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/URLInbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pf;

namespace {

class URLInboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from sharing a folder, and
        // remove_all clears anything left by an earlier run that stopped early.
        device = std::filesystem::path(::testing::TempDir()) / ("pf-inbox-" + std::to_string(::getpid()));
        std::filesystem::remove_all(device);
        setDeviceHomeDirectoryOverride(device.string());
    }
    void TearDown() override
    {
        // The override is reset before the folder is deleted, so the next test's SetUp installs
        // its own.
        setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(device);
    }
    // writeRaw skips append's checks so that a test can place malformed text the way another
    // program might; it opens in append and binary mode, which keeps earlier content and leaves
    // line ends as written.
    void writeRaw(const std::string& app, const std::string& text)
    {
        std::filesystem::create_directories(URLInbox::directory());
        std::ofstream(URLInbox::pathForApp(app), std::ios::app | std::ios::binary) << text;
    }
    std::filesystem::path device;
};

// The optional from URLWithString is dereferenced unchecked, so only strings known to parse may be
// passed here.
URL url(const std::string& text) { return *URL::URLWithString(text); }

} // namespace

TEST_F(URLInboxTest, LinesComeBackInOrderOnceAndTheFileIsEmptied)
{
    ASSERT_TRUE(URLInbox::append("pl1", "com.example.parlo", url("pl1://one")));
    ASSERT_TRUE(URLInbox::append("pl1", "com.example.parlo", url("pl1://two?x=1")));
    ASSERT_TRUE(URLInbox::append("other", "com.example.parlo", url("other://x")));
    // The file is named after the app inside url-inbox, and each line is the sender, a tab and the
    // URL.
    std::ifstream file(device / "url-inbox" / "pl1");
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "com.example.parlo\tpl1://one");

    auto entries = URLInbox::take("pl1");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sender, "com.example.parlo");
    EXPECT_EQ(entries[0].url.absoluteString(), "pl1://one");
    EXPECT_EQ(entries[1].url.absoluteString(), "pl1://two?x=1");
    // take empties the file, so a second take finds nothing, while the inbox of app other is
    // untouched by take("pl1").
    EXPECT_TRUE(URLInbox::take("pl1").empty());
    EXPECT_EQ(URLInbox::take("other").size(), 1u);
}

TEST_F(URLInboxTest, AppendRefusesWhatCannotBeALine)
{
    struct Case {
        const char* what;
        std::string app, sender, url;
    };
    const std::vector<Case> cases {
        { "no app", "", "s", "a://x" },
        { "no sender", "a", "", "a://x" },
        { "tab in sender", "a", "s\tt", "a://x" },
        { "line break in sender", "a", "s\nt", "a://x" },
        { "URL over 64 KiB", "a", "s", "a://" + std::string(URLInbox::kMaximumURLLength, 'x') },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(URLInbox::append(c.app, c.sender, url(c.url))) << c.what;
    // None of the refused appends left a line behind.
    EXPECT_TRUE(URLInbox::take("a").empty());
}

// Other programs write inbox files: malformed lines are dropped one by one, the good ones kept.
TEST_F(URLInboxTest, MalformedLinesAreDroppedAndTheRestDelivered)
{
    // In order: no tab, empty sender, empty URL, a line of kMaximumLine + 2 characters, one good
    // line, and a last line with no newline, which is not delivered.
    writeRaw("a", "no tab here\n"
                  "\ta://no-sender\n"
                  "s\t\n"
                  "s\t" + std::string(URLInbox::kMaximumLine, 'x') + "\n"
                  "s\ta://good\n"
                  "s\ta://unfinished");
    auto entries = URLInbox::take("a");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].url.absoluteString(), "a://good");
}

TEST_F(URLInboxTest, AppNameCannotLeaveTheFolder)
{
    // The name with ".." is accepted, but its file must not land in the device home next to
    // url-inbox, and take with the same name still finds the line.
    ASSERT_TRUE(URLInbox::append("../escape", "s", url("a://x")));
    EXPECT_FALSE(std::filesystem::exists(device / "escape"));
    EXPECT_EQ(URLInbox::take("../escape").size(), 1u);
}

TEST_F(URLInboxTest, WatchHandsOnEachNewLineOnTheMainRunLoop)
{
    std::vector<std::string> got;
    // The returned object must stay alive for the callback to keep firing; got is captured by
    // reference, so it has to outlive the watch.
    auto inbox = URLInbox::watch("pl1", [&](const URLInbox::Entry& entry) { got.push_back(entry.url.absoluteString()); });
    ASSERT_NE(inbox, nullptr);
    ASSERT_TRUE(URLInbox::append("other", "s", url("other://x")));
    ASSERT_TRUE(URLInbox::append("pl1", "s", url("pl1://a")));
    ASSERT_TRUE(URLInbox::append("pl1", "s", url("pl1://b")));
    // The main run loop runs in 50 ms slices, at most 200 of them, until both lines arrive.
    for (int i = 0; i < 200 && got.size() < 2; ++i)
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0.05, true);
    // Only this app's lines arrive, in the order they were written, and the watch leaves the other
    // app's line in its file.
    EXPECT_EQ(got, (std::vector<std::string> { "pl1://a", "pl1://b" }));
    EXPECT_EQ(URLInbox::take("other").size(), 1u);
}
