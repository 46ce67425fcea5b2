/*
 * Tests a named pasteboard kept as one file per name in a folder under the device home directory.
 * Each test runs in a fresh temporary root whose device folder is set as the home override, so
 * files from one test never reach the next. The tests check creation and removal, and that items,
 * the persistent flag and the change count survive a trip through the file to a second object.
 * They also check the fsyncs per write, unusual names, damaged and oversized files, two writer
 * processes racing, and text shared with a joined system clipboard.
 */
#include "platform/pasteboard/Pasteboard.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/durable/FsyncCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using pf::Data;
using pf::Pasteboard;

namespace {

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern is a mutable string passed by
        // data(); a null return means no folder was made and the test stops there.
        std::string pattern = (std::filesystem::temp_directory_path() / "pf-pasteboard-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The device folder is not made here; the code under test makes it, as the name test shows
        // by finding only a Pasteboards folder inside it.
        device_ = root_ + "/device";
        pf::setDeviceHomeDirectoryOverride(device_);
    }
    void TearDown() override
    {
        // The override is undone before the root is deleted, and remove_all takes the device
        // folder and everything written beneath it.
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(root_);
    }

    // The pasteboard files in the folder (the lock files left out).
    std::vector<std::string> pasteboardFiles() const
    {
        std::vector<std::string> files;
        // Only entries with the .pasteboard extension count, so lock files beside them never
        // change the counts that tests compare against a number of names.
        for (const auto& entry : std::filesystem::directory_iterator(Pasteboard::directory()))
            if (entry.path().extension() == ".pasteboard")
                files.push_back(entry.path().string());
        return files;
    }

    std::string root_;
    std::string device_;
};

TEST_F(PasteboardTest, ExistsOnlyOnceMadeAndUntilRemoved)
{
    // With create false a name without a file gives nullptr; with true an empty board appears with
    // change count 0 and the flag off.
    EXPECT_EQ(Pasteboard::pasteboardWithName_create("board", false), nullptr);
    auto made = Pasteboard::pasteboardWithName_create("board", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "board");
    EXPECT_TRUE(made->items().empty());
    EXPECT_EQ(made->changeCount(), 0);
    EXPECT_FALSE(made->isPersistent());
    EXPECT_NE(Pasteboard::pasteboardWithName_create("board", false), nullptr);

    Pasteboard::removePasteboardWithName("board");
    EXPECT_EQ(Pasteboard::pasteboardWithName_create("board", false), nullptr);
    // An object kept after its name is removed still works and reads as having no items.
    EXPECT_TRUE(made->items().empty());
    EXPECT_EQ(Pasteboard::pasteboardWithName_create("", true), nullptr);
}

TEST_F(PasteboardTest, ItemsFlagAndChangeCountRoundTripThroughTheFile)
{
    auto writer = Pasteboard::pasteboardWithName_create("org.example.board", true);
    ASSERT_NE(writer, nullptr);
    // The items include a representation holding byte 255 and an item with no representations, so
    // both must survive encoding and decoding.
    std::vector<Pasteboard::Item> items {
        { { "content", pf::dataFromString("first") }, { "public.text", pf::dataFromString("text") } },
        { { "content", Data { 0, 1, 2, 255 } } },
        {},
    };
    ASSERT_TRUE(writer->setItems(items));
    ASSERT_TRUE(writer->setPersistent(true));

    // Another object (as another process would have) reads what the file holds.
    auto reader = Pasteboard::pasteboardWithName_create("org.example.board", false);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->items(), items);
    EXPECT_TRUE(reader->isPersistent());
    // Only setItems counted as a change, so the count is 1 even after setPersistent rewrote the
    // file.
    EXPECT_EQ(reader->changeCount(), 1) << "the persistent flag is not a change of the contents";
    EXPECT_EQ(reader->dataForPasteboardType("content"), pf::dataFromString("first"));

    ASSERT_TRUE(reader->setData_forPasteboardType(pf::dataFromString("second"), "other"));
    // The writer sees the reader's change because each object reads the shared file; two content
    // changes give count 2.
    EXPECT_EQ(writer->items(), (std::vector<Pasteboard::Item> { { { "other", pf::dataFromString("second") } } }))
        << "setting data replaces every item";
    EXPECT_EQ(writer->changeCount(), 2);
    EXPECT_TRUE(writer->isPersistent());
}

// Items and the persistent flag set together are one change of the file: one durable write (the
// file and its folder synced once), which makes a pasteboard whose file is not there yet.
TEST_F(PasteboardTest, ItemsAndFlagSetTogetherAreOneDurableWrite)
{
    const std::vector<Pasteboard::Item> first { { { "content", pf::dataFromString("first") } } };
    const std::vector<Pasteboard::Item> second { { { "content", pf::dataFromString("second") } } };
    ASSERT_EQ(Pasteboard::pasteboardWithName_create("board", false), nullptr);
    // Constructed directly, with no file behind it yet, so the first step must create the file.
    Pasteboard board("board");
    struct Step {
        const char* what;
        const std::vector<Pasteboard::Item>& items;
        bool persistent;
        long changeCount;
    } steps[] = {
        { "made with its first content", first, true, 1 },
        { "changed", second, false, 2 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The counter is read just before and just after the one call, so the difference is what
        // setItems_persistent alone caused; it must be 2 for the first write and for the
        // replacement.
        std::uint64_t before = tk::test::fsyncsOnThisThread();
        ASSERT_TRUE(board.setItems_persistent(step.items, step.persistent));
        EXPECT_EQ(tk::test::fsyncsOnThisThread() - before, 2u);
        auto reader = Pasteboard::pasteboardWithName_create("board", false);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->items(), step.items);
        EXPECT_EQ(reader->isPersistent(), step.persistent);
        // Changing the flag in the same call does not add a second change: one call per step gives
        // counts 1 then 2.
        EXPECT_EQ(reader->changeCount(), step.changeCount);
    }
}

TEST_F(PasteboardTest, NoItemIsNotEmptyData)
{
    auto board = Pasteboard::pasteboardWithName_create("board", true);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->dataForPasteboardType("content"), std::nullopt);

    // Stored empty Data reads back as a present but empty value, unlike a type that was never
    // stored.
    ASSERT_TRUE(board->setData_forPasteboardType(Data {}, "content"));
    ASSERT_TRUE(board->dataForPasteboardType("content").has_value());
    EXPECT_TRUE(board->dataForPasteboardType("content")->empty());
    EXPECT_EQ(board->dataForPasteboardType("other"), std::nullopt);

    // Only the first item answers.
    ASSERT_TRUE(board->setItems({ { { "a", Data { 1 } } }, { { "content", Data { 2 } } } }));
    // The second item's "content" is never consulted, so the lookup gives nullopt.
    EXPECT_EQ(board->dataForPasteboardType("content"), std::nullopt);
}

TEST_F(PasteboardTest, TypeThatNoFileCanHoldIsRefusedAndChangesNothing)
{
    auto board = Pasteboard::pasteboardWithName_create("board", true);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->setData_forPasteboardType(Data { 7 }, "content"));
    // The string is built with an explicit length so its last byte stays part of the type; the
    // call must fail and leave content and count as they were.
    EXPECT_FALSE(board->setData_forPasteboardType(Data { 8 }, std::string("bad\xff", 4)));
    EXPECT_EQ(board->dataForPasteboardType("content"), Data { 7 });
    EXPECT_EQ(board->changeCount(), 1);
}

TEST_F(PasteboardTest, EveryNameStaysInsideTheFolderAndNamesDoNotCollide)
{
    // The names mix separators, dot names, percent-encoded dots, control and high bytes, names
    // differing only in case, 1000-byte names, and two long names differing only in their last
    // character.
    const std::vector<std::string> names {
        "/", "..", ".", "a/../../escape", "../../../../tmp/escape", "%2E", "%2e%2E", ".hidden", "..a",
        "a b", std::string("odd\x01\x7f\x80\xff bytes"), "\xe4\xb8\xad\xe6\x96\x87", "A", "a",
        std::string(1000, 'x'), std::string(1000, '/'), std::string(999, 'x') + "y",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        auto board = Pasteboard::pasteboardWithName_create(names[i], true);
        ASSERT_NE(board, nullptr) << "name " << i;
        ASSERT_TRUE(board->setData_forPasteboardType(pf::dataFromString(std::to_string(i)), "content")) << "name " << i;
    }
    // Reading with create false means every name must map back to the file its write made, holding
    // that name's own index.
    for (size_t i = 0; i < names.size(); ++i) {
        auto board = Pasteboard::pasteboardWithName_create(names[i], false);
        ASSERT_NE(board, nullptr) << "name " << i;
        EXPECT_EQ(board->dataForPasteboardType("content"), pf::dataFromString(std::to_string(i))) << "name " << i;
    }

    // One file per name shows that no two names shared a file, including "A" and "a".
    EXPECT_EQ(pasteboardFiles().size(), names.size());
    for (const std::string& file : pasteboardFiles()) {
        std::string base = std::filesystem::path(file).filename().string();
        EXPECT_NE(base.front(), '.') << file;
        EXPECT_LE(base.size(), 255u) << file;
    }
    // Nothing was made outside the device folder.
    std::set<std::string> top;
    // The root is listed without recursion, so anything written beside the device folder shows as
    // an extra entry.
    for (const auto& entry : std::filesystem::directory_iterator(root_))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top, std::set<std::string> { "device" });
    std::set<std::string> inDevice;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(device_))
        if (entry.is_directory())
            inDevice.insert(entry.path().filename().string());
    EXPECT_EQ(inDevice, std::set<std::string> { "Pasteboards" });
}

TEST_F(PasteboardTest, DamagedFileReadsAsEmptyAndIsReplacedByTheNextChange)
{
    auto board = Pasteboard::pasteboardWithName_create("board", true);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->setData_forPasteboardType(pf::dataFromString("good"), "content"));
    ASSERT_TRUE(board->setPersistent(true));
    ASSERT_EQ(pasteboardFiles().size(), 1u);
    const std::string file = pasteboardFiles().front();
    // The good file's bytes are kept so that the cut-short case is its first half.
    const Data good = *pf::readFile(file);

    // These damages are well-formed binary property lists of the wrong shape, so they parse but
    // must fail the content checks.
    auto plist = [](const pf::Value& v) { return *pf::PropertyList::dataWithPropertyList(v, pf::PropertyListFormat::Binary); };
    const std::vector<std::pair<const char*, Data>> damages {
        { "empty file", Data {} },
        { "garbage", pf::dataFromString("not a property list at all") },
        { "cut short", Data(good.begin(), good.begin() + long(good.size() / 2)) },
        { "not a dictionary", plist(pf::Value::makeArray({ 1, 2 })) },
        { "items not a list", plist(pf::Value::makeDictionary({ { "items", "x" }, { "changeCount", 3 }, { "persistent", true } })) },
        { "item not a dictionary",
          plist(pf::Value::makeDictionary({ { "items", pf::Value::makeArray({ 1 }) }, { "changeCount", 3 }, { "persistent", true } })) },
        { "representation not data",
          plist(pf::Value::makeDictionary({ { "items", pf::Value::makeArray({ pf::Value::makeDictionary({ { "content", "text" } }) }) },
                                            { "changeCount", 3 },
                                            { "persistent", true } })) },
        { "no change count", plist(pf::Value::makeDictionary({ { "items", pf::Array {} }, { "persistent", true } })) },
    };
    // Each damage is written over the real file; a fresh reader must then see an empty board: no
    // items, count 0, flag off.
    for (const auto& [what, bytes] : damages) {
        ASSERT_TRUE(pf::writeFileAtomically(file, bytes)) << what;
        auto reader = Pasteboard::pasteboardWithName_create("board", false);
        ASSERT_NE(reader, nullptr) << what;
        EXPECT_TRUE(reader->items().empty()) << what;
        EXPECT_EQ(reader->dataForPasteboardType("content"), std::nullopt) << what;
        EXPECT_EQ(reader->changeCount(), 0) << what;
        EXPECT_FALSE(reader->isPersistent()) << what;

        // Writing through the reader replaces the damaged file, and the first object then reads
        // that write with count 1, counted from the 0 the damaged file gave.
        ASSERT_TRUE(reader->setData_forPasteboardType(pf::dataFromString("again"), "content")) << what;
        EXPECT_EQ(board->dataForPasteboardType("content"), pf::dataFromString("again")) << what;
        EXPECT_EQ(board->changeCount(), 1) << what;
    }
}

// Each child process writes its own payload many times; the parent reads meanwhile. No write may
// be lost (the change count counts every one) and every read sees one whole payload.
TEST_F(PasteboardTest, WritersInTwoProcessesNeverInterleaveOrLoseChanges)
{
    constexpr int kWritesPerProcess = 150;
    auto board = Pasteboard::pasteboardWithName_create("shared", true);
    ASSERT_NE(board, nullptr);
    // For tag 'a' and n = 5 the first item holds 2005 bytes of 'a' plus a "tag" of "a", and the
    // second holds 5 bytes of 'a'.
    auto payload = [](char tag, int n) {
        return std::vector<Pasteboard::Item> {
            { { "content", Data(size_t(2000 + n), std::uint8_t(tag)) }, { "tag", pf::dataFromString(std::string(1, tag)) } },
            { { "content", Data(size_t(n), std::uint8_t(tag)) } },
        };
    };
    // A mix of two writes breaks either the 2000-byte difference between the two contents or the
    // rule that every byte equals the tag.
    auto wellFormed = [](const std::vector<Pasteboard::Item>& items) {
        if (items.size() != 2 || items[0].size() != 2 || items[1].size() != 1)
            return false;
        const Data& tagData = items[0].at("tag");
        if (tagData.size() != 1)
            return false;
        std::uint8_t tag = tagData[0];
        const Data& big = items[0].at("content");
        const Data& small = items[1].at("content");
        return big.size() == small.size() + 2000 && std::all_of(big.begin(), big.end(), [&](auto b) { return b == tag; })
            && std::all_of(small.begin(), small.end(), [&](auto b) { return b == tag; });
    };

    std::vector<pid_t> children;
    for (char tag : { 'a', 'b' }) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child opens its own object and leaves by _exit, with 0 only if every setItems
        // succeeded, so it never returns into the test framework.
        if (pid == 0) {
            auto mine = Pasteboard::pasteboardWithName_create("shared", false);
            bool ok = mine != nullptr;
            for (int n = 0; ok && n < kWritesPerProcess; ++n)
                ok = mine->setItems(payload(tag, n));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    int reads = 0;
    bool allWhole = true;
    std::vector<int> statuses;
    // WNOHANG keeps the parent reading while children run; waitpid(-1) reaps either child, and the
    // loop ends once both are reaped. An empty read is allowed because the board starts empty.
    while (statuses.size() < children.size()) {
        auto items = board->items();
        if (!items.empty() && !wellFormed(items))
            allWhole = false;
        ++reads;
        int status = 0;
        if (::waitpid(-1, &status, WNOHANG) > 0)
            statuses.push_back(status);
    }
    for (int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    EXPECT_TRUE(allWhole) << "a read saw a mix of two writes after " << reads << " reads";
    // The board started at 0, so 2 × 150 = 300 only if every write of both children was counted.
    EXPECT_EQ(board->changeCount(), 2 * kWritesPerProcess);
    EXPECT_TRUE(wellFormed(board->items()));
}

} // namespace

// Another program may leave a pasteboard file of any size: one over the cap is not read, and no
// change may write one.
TEST_F(PasteboardTest, FileOverTheCapIsNeverReadAndNeverWritten)
{
    auto board = Pasteboard::pasteboardWithName_create("big", true);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->setData_forPasteboardType(pf::dataFromString("small"), "content"));
    const std::string file = pasteboardFiles().front();

    // resize_file pads the file with zero bytes to one past the cap; the board must then read as
    // empty with count 0.
    std::filesystem::resize_file(file, Pasteboard::kMaximumFileSize + 1);
    EXPECT_EQ(board->dataForPasteboardType("content"), std::nullopt);
    EXPECT_EQ(board->changeCount(), 0);

    // A representation of exactly the cap cannot fit with its encoding around it, so the write is
    // refused. A 16 MiB one (16 << 20 = 16,777,216 bytes) is accepted and replaces the oversized
    // file.
    EXPECT_FALSE(board->setData_forPasteboardType(Data(Pasteboard::kMaximumFileSize, 'x'), "content"));
    EXPECT_TRUE(board->setData_forPasteboardType(Data(16u << 20, 'y'), "content"));
    EXPECT_EQ(board->dataForPasteboardType("content")->size(), 16u << 20);
}

// A joined clipboard sees what is set on the general pasteboard, and what is copied on the
// desktop becomes the general pasteboard's, once, at the next read; other pasteboards stay apart.
TEST_F(PasteboardTest, TheGeneralPasteboardSharesTextWithAJoinedClipboard)
{
    std::optional<std::string> desktop;
    int clipboardWrites = 0;
    // The reader returns whatever desktop holds and the writer stores into it and counts calls, so
    // the test can see both directions.
    Pasteboard::setSystemClipboard(Pasteboard::SystemClipboard {
        [&] { return desktop; },
        [&](const std::string& text) {
            desktop = text;
            ++clipboardWrites;
        },
    });
    auto general = Pasteboard::generalPasteboard();
    // desktop starts empty, so the joined clipboard offers nothing to read.
    EXPECT_EQ(general->string(), std::nullopt) << "nothing anywhere yet";

    ASSERT_TRUE(general->setString("讷 nè"));
    EXPECT_EQ(desktop, "讷 nè");
    long afterCopy = general->changeCount();
    EXPECT_EQ(general->string(), "讷 nè");
    // The desktop already holds the text just set, so reading takes nothing in and the count stays
    // put.
    EXPECT_EQ(general->changeCount(), afterCopy) << "the same text is not taken in again";

    desktop = "copied in another program";
    // The new desktop text is taken in on this read, adding one change; the repeated read adds
    // none.
    EXPECT_EQ(general->string(), "copied in another program");
    EXPECT_EQ(general->changeCount(), afterCopy + 1);
    EXPECT_EQ(general->string(), "copied in another program");
    EXPECT_EQ(general->changeCount(), afterCopy + 1);
    EXPECT_EQ(clipboardWrites, 1) << "taking the desktop's text in does not write it back";

    auto named = Pasteboard::pasteboardWithName_create("parlo", true);
    // A named pasteboard's text stays on that pasteboard and never reaches desktop.
    ASSERT_TRUE(named->setString("share"));
    EXPECT_EQ(desktop, "copied in another program");
    EXPECT_EQ(named->string(), "share");

    // Passing nullopt detaches the clipboard; later desktop text is not seen, and the general
    // pasteboard keeps what it last took in.
    Pasteboard::setSystemClipboard(std::nullopt);
    desktop = "after the window closed";
    EXPECT_EQ(general->string(), "copied in another program");
}
