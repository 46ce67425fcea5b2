/*
 * Tests LevelRecord, which turns one JSON array entry into a playable level record or refuses it
 * with a reason. fromValue checks a single entry and builds its audio URL from a host.
 * tableFromJSON parses a whole text, keeps the good entries and logs the rest, and gives an empty
 * table for text that is not an array. loadTable reads the game's own table.
 */
#include "app/LevelRecord.h"

#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced without a check, so every text passed here must be valid JSON.
pf::Value json(const char* text) { return *NSString_JsonParsing::JSONValue(text); }

} // namespace

TEST(LevelRecordTest, RecordsThatCannotBePlayedAreRefusedWithAReason)
{
    // Answer letters are the comma-separated second field. Each must be one lowercase letter from
    // a to z, and there can be at most as many as the screen's slots: five, as in "c,h,u,a,n",
    // fit, but six, as in "z,h,u,a,n,g", do not.
    struct Case {
        const char* json;
        const char* reason; // empty: accepted
    };
    for (const Case& c : {
             Case { R"([["讷", "n,e", "[nè]", "/handian/ne4.mp3", "ne4"]])", "" },
             Case { R"([["厄", "e", "[è]", "/handian/e4.mp3", "e4"]])", "" },
             Case { R"([["x", "c,h,u,a,n", "[chuān]", "/p.mp3", "chuan1"]])", "" },
             Case { R"([{"a": 1}])", "not an array of five strings" },
             Case { R"([["讷", "n,e", "[nè]", "/handian/ne4.mp3"]])", "not an array of five strings" },
             Case { R"([["讷", "n,e", "[nè]", "/handian/ne4.mp3", 4]])", "not an array of five strings" },
             Case { R"([["", "n,e", "[nè]", "/handian/ne4.mp3", "ne4"]])", "no character" },
             Case { R"([["x", "z,h,u,a,n,g", "[zhuāng]", "/p.mp3", "zhuang1"]])", "more answer letters than the screen has slots" },
             Case { R"([["x", "zh,u", "[zhù]", "/p.mp3", "zhu4"]])", "an answer letter that is not a single letter a to z" },
             Case { R"([["x", "N,e", "[nè]", "/p.mp3", "ne4"]])", "an answer letter that is not a single letter a to z" },
             Case { R"([["x", "", "[]", "/p.mp3", "x"]])", "an answer letter that is not a single letter a to z" },
             Case { R"([["x", "n,,e", "[nè]", "/p.mp3", "ne4"]])", "an answer letter that is not a single letter a to z" },
             Case { R"([["x", "l,ü", "[lǜ]", "/p.mp3", "lv4"]])", "an answer letter that is not a single letter a to z" },
         }) {
        SCOPED_TRACE(c.json);
        std::string reason;
        auto record = LevelRecord::fromValue(json(c.json)[0], "", &reason);
        // A record must be accepted exactly when the case's reason is empty, and a refused record
        // must report that exact reason.
        EXPECT_EQ(record.has_value(), *c.reason == 0);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(LevelRecordTest, TheAudioHostGoesInFrontOfThePath)
{
    auto value = json(R"([["讷", "n,e", "[nè]", "/handian/ne4.mp3", "ne4"]])")[0];
    EXPECT_EQ(LevelRecord::fromValue(value, "audio.example:8080", nullptr)->audioURL, "http://audio.example:8080/handian/ne4.mp3");
    EXPECT_EQ(LevelRecord::fromValue(value, "", nullptr)->audioURL, "");
    auto record = *LevelRecord::fromValue(value, "", nullptr);
    EXPECT_EQ(record.letters(), (std::vector<std::string> { "n", "e" }));
    EXPECT_EQ(record.tonedPinyin, "[nè]");
    EXPECT_EQ(record.audioKey, "ne4");
}

TEST(LevelRecordTest, ATableKeepsItsGoodRecordsAndLogsTheOthers)
{
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // The entry 7 at index 1 is dropped and logged with its index, so the two valid records become
    // entries 0 and 1.
    auto table = LevelRecord::tableFromJSON(R"([["讷","n,e","[nè]","/a.mp3","ne4"], 7, ["丑","c,h,o,u","[chǒu]","/b.mp3","chou3"]])", "");
    auto notATable = LevelRecord::tableFromJSON(R"({"levels": []})", "");
    auto broken = LevelRecord::tableFromJSON("[[", "");
    // Capture is cleared before any ASSERT can return early, because the lambda refers to the
    // local lines vector.
    pf::setLogCapture({});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].character, "丑");
    EXPECT_TRUE(notATable.empty());
    EXPECT_TRUE(broken.empty());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("record 1 left out: not an array of five strings"), std::string::npos) << lines[0];
}

TEST(LevelRecordTest, TheGamesTableLoadsWhole)
{
    auto table = LevelRecord::loadTable();
    // The count and the first and last characters check that the whole table loaded; the last
    // record's letters show that "zh" is stored as two letters.
    ASSERT_EQ(table.size(), 298u);
    EXPECT_EQ(table.front().character, "讷");
    EXPECT_EQ(table.back().character, "伫");
    EXPECT_EQ(table.back().letters(), (std::vector<std::string> { "z", "h", "u" }));
}
