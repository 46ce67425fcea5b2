// The level table resources/levels.json: its shape, its order and that every record spells and
// keys its own reading.

#include "ResourceFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using content_test::readFile;
using content_test::resourcesDir;
using Record = std::vector<std::string>;

// The characters of the levels, level 1 first (脍 and 纾 appear twice).
const std::string kLevelCharacters =
    "讷丑荏祎疟嬛叱笃昫垚屿川瑾卜乒胤戍毓莜莞娑劾菁骉卵競拗殄弑旖扈谀镌乓讳谡仄吟晞宾舐蔼蟲篡"
    "悖荜炎咄喆麤谬颦罄肆韬鹜崭札贻毳垣偃彝栩悚淼潸倦筝冕唳昇镂缄葺咎昱脍瘠忤肓牍觥筱碾瞠魇翱"
    "渎靡斓珅粲辄摹黜垢疵滥妍迕恻亵惮厄弢斐焕晦菅戛兢矫帙棘磕臼炙皑瓴凛纰嗜毗蕃叵挈榷阑纾歃铄"
    "粟荼骛罔韪幄吼遐殒隅鸩莺琵崎恪晟旎犇彪蹇戎俑蛊艮坎绰翟仆毖旸囿祁虞樊轩谆辕堙栗敝嫉谒纾昍"
    "邑壬裨咤歆瘴笄弦镳郅壤锱佞瓯锹阖寇殚甯寝宥庾晷绉稽雍刽宕闩酉牟昧痈绎濡笫蔑寰戊缛砥儆鹄懵"
    "骞仝焚涸砭赅犷脍戮忖杳溯祟赝蘸傀恣喙殇簇凋钧穹磐黍徙泯讹盎褛摈踉婢悼傣盹舸亘怂紊猥肱皈桀"
    "讧壑盥骸酵溃睚瞰秣谧馁圄蠡莅噎挞酩倜袂睐拈袅葩庖殍粕悭惬莠龊涎锃垠伫";

// Splits UTF-8 text into its characters, each as its own UTF-8 string.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four. Continuation bytes are never inspected. For example "ǚ" starts
        // with 0xC7 and is taken as two bytes, while a CJK character's lead byte lies in
        // 0xE0–0xEF, giving three.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// A pinyin syllable taken apart: its letters (ü kept as "ü") and its tone, 0 for the neutral tone.
struct Reading {
    // The syllable with its tone marks stripped back to base vowels. For example "nüè" gives
    // "nüe".
    std::string letters;
    // The tone of the last marked vowel met.
    int tone = 0;
    // Counts the marked vowels, so a caller can reject a reading with more than one mark; with two
    // marks, tone alone would hide the second.
    int toneMarks = 0;
};

Reading parseReading(const std::string& syllable) {
    // Each marked vowel: its base letter and tone.
    static const std::map<std::string, std::pair<std::string, int>> marked = {
        {"ā", {"a", 1}}, {"á", {"a", 2}}, {"ǎ", {"a", 3}}, {"à", {"a", 4}},
        {"ē", {"e", 1}}, {"é", {"e", 2}}, {"ě", {"e", 3}}, {"è", {"e", 4}},
        {"ī", {"i", 1}}, {"í", {"i", 2}}, {"ǐ", {"i", 3}}, {"ì", {"i", 4}},
        {"ō", {"o", 1}}, {"ó", {"o", 2}}, {"ǒ", {"o", 3}}, {"ò", {"o", 4}},
        {"ū", {"u", 1}}, {"ú", {"u", 2}}, {"ǔ", {"u", 3}}, {"ù", {"u", 4}},
        {"ǖ", {"ü", 1}}, {"ǘ", {"ü", 2}}, {"ǚ", {"ü", 3}}, {"ǜ", {"ü", 4}},
        {"ü", {"ü", 0}},
    };
    // For example "[chǒu]" without its brackets gives letters "chou", tone 3 and one mark. "bo"
    // has no mark, so it stays at tone 0.
    Reading reading;
    for (const std::string& c : characters(syllable)) {
        if (auto it = marked.find(c); it != marked.end()) {
            reading.letters += it->second.first;
            // The bare "ü" entry carries tone 0. It is kept as a letter but neither sets the tone
            // nor counts as a mark.
            if (it->second.second != 0) {
                reading.tone = it->second.second;
                ++reading.toneMarks;
            }
        } else {
            reading.letters += c;
        }
    }
    return reading;
}

// The letters as the pad types them: ü as "u", or as "v" where the record says so.
std::string typed(const std::string& letters, const std::string& umlaut) {
    std::string out = letters;
    // Replaces every "ü". The callers pass the one-letter ASCII "u" or "v", so the search never
    // finds its own output. For example "lü" with "v" gives "lv".
    for (size_t at; (at = out.find("ü")) != std::string::npos;) out.replace(at, std::string("ü").size(), umlaut);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Splits on '\n'; a final newline adds no empty last line, so two files differing only there
    // compare equal.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string joinedLetters(const std::string& answer) {
    std::string out;
    // Drops the commas of an answer: "n,u,e" gives "nue".
    for (char c : answer)
        if (c != ',') out += c;
    return out;
}

class LevelTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string text = readFile(resourcesDir() / "levels.json");
        // With exceptions off, bad or missing JSON yields a discarded value, so the assertion
        // fails instead of throwing out of the suite setup.
        const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        ASSERT_TRUE(json.is_array()) << "levels.json is missing or not a JSON array";
        for (const auto& item : json) {
            Record record;
            if (item.is_array())
                for (const auto& field : item) record.push_back(field.is_string() ? field.get<std::string>() : "<not a string>");
            table_.push_back(record);
        }
    }
    // Filled once for the whole suite and shared read-only by every test below.
    static inline std::vector<Record> table_;
};

TEST_F(LevelTable, Holds298RecordsOfFiveStrings) {
    ASSERT_EQ(table_.size(), 298u);
    for (size_t i = 0; i < table_.size(); ++i) {
        ASSERT_EQ(table_[i].size(), 5u) << "record " << i + 1;
        for (const auto& field : table_[i]) EXPECT_NE(field, "<not a string>") << "record " << i + 1;
    }
}

TEST_F(LevelTable, CharactersAreInLevelOrder) {
    const auto expected = characters(kLevelCharacters);
    // Checks the constant itself first, so a miscounted string fails here and not as a run of
    // per-level mismatches.
    ASSERT_EQ(expected.size(), 298u);
    ASSERT_EQ(table_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(table_[i].at(0), expected[i]) << "level " << i + 1;
}

TEST_F(LevelTable, FixedRecordsAreExact) {
    // Keys are zero-based indices; messages print index + 1 as the level. These cover a u spelling
    // of "ü", the neutral tone "bo0" and the one "v" answer.
    const std::map<size_t, Record> fixed = {
        {0, {"讷", "n,e", "[nè]", "/handian/ne4.mp3", "ne4"}},
        {1, {"丑", "c,h,o,u", "[chǒu]", "/handian/chou3.mp3", "chou3"}},
        {2, {"荏", "r,e,n", "[rěn]", "/handian/ren3.mp3", "ren3"}},
        {3, {"祎", "y,i", "[yī]", "/handian/yi1.mp3", "yi1"}},
        {4, {"疟", "n,u,e", "[nüè]", "/handian/nue4.mp3", "nue4"}},
        {13, {"卜", "b,o", "[bo]", "/handian/bo0.mp3", "bo0"}},
        {249, {"褛", "l,v", "[lǚ]", "/handian/lv3.mp3", "lv3"}},
        {297, {"伫", "z,h,u", "[zhù]", "/handian/zhu4.mp3", "zhu4"}},
    };
    // Indexing up to 297 below needs the full table.
    ASSERT_EQ(table_.size(), 298u);
    for (const auto& [index, record] : fixed) EXPECT_EQ(table_[index], record) << "level " << index + 1;
}

// Answer letters, toned reading, key and path of every record agree with one another.
TEST_F(LevelTable, EveryRecordSpellsAndKeysItsReading) {
    int typedWithV = 0;
    for (size_t i = 0; i < table_.size(); ++i) {
        const Record& r = table_[i];
        ASSERT_EQ(r.size(), 5u);
        SCOPED_TRACE("level " + std::to_string(i + 1) + " " + r[0]);

        const std::string& answer = r[1];
        ASSERT_FALSE(answer.empty());
        for (size_t k = 0; k < answer.size(); ++k) {
            // Even positions hold letters and odd ones commas. Together with the odd length
            // checked next, the answer starts and ends on a letter, as in "c,h,o,u" (7
            // characters).
            if (k % 2 == 0) EXPECT_TRUE(answer[k] >= 'a' && answer[k] <= 'z') << answer;
            else EXPECT_EQ(answer[k], ',') << answer;
        }
        EXPECT_EQ(answer.size() % 2, 1u) << answer;
        const std::string letters = joinedLetters(answer);
        EXPECT_GE(letters.size(), 1u);
        EXPECT_LE(letters.size(), 5u);

        const std::string& toned = r[2];
        // At least the two brackets plus one character.
        ASSERT_GE(toned.size(), 3u);
        ASSERT_EQ(toned.front(), '[');
        ASSERT_EQ(toned.back(), ']');
        const Reading reading = parseReading(toned.substr(1, toned.size() - 2));
        EXPECT_LE(reading.toneMarks, 1) << toned;

        // True only when the reading has a "ü" and the answer spells it "v". For "[lǚ]", answer
        // "l,v": "lv" matches and "lu" does not. A reading without "ü" types the same both ways,
        // so it is never counted as v.
        const bool withV = letters == typed(reading.letters, "v") && letters != typed(reading.letters, "u");
        typedWithV += withV;
        EXPECT_EQ(letters, typed(reading.letters, withV ? "v" : "u")) << toned;

        // The key is the letters plus the tone digit, as in "chou3"; a neutral tone gives "0", as
        // in "bo0".
        EXPECT_EQ(r[4], letters + std::to_string(reading.tone));
        EXPECT_EQ(r[3], "/handian/" + r[4] + ".mp3");
    }
    // Exactly one record in the table types "ü" as "v".
    EXPECT_EQ(typedWithV, 1);
}

// Two characters read as the lone vowel "e"; every other answer has two to five letters.
TEST_F(LevelTable, OnlyTheLoneVowelReadingsHaveOneLetter) {
    std::vector<std::string> oneLetter;
    for (const Record& r : table_)
        if (r.size() == 5 && joinedLetters(r[1]).size() == 1) oneLetter.push_back(r[0] + r[2]);
    EXPECT_EQ(oneLetter, (std::vector<std::string>{"厄[è]", "讹[é]"}));
}

// The committed table is exactly what tools/make-levels.py makes from the Unihan readings.
TEST_F(LevelTable, IsWhatTheGeneratorMakes) {
    // The source tree's root, one level above resources/.
    const auto source = resourcesDir().parent_path();
    // The process id keeps concurrent runs from writing the same file.
    const auto out = std::filesystem::temp_directory_path() / ("levels-" + std::to_string(::getpid()) + ".json");
    const std::string command = "/usr/bin/python3 '" + (source / "tools" / "make-levels.py").string() +
                                "' --out '" + out.string() + "' > /dev/null";
    // A nonzero status means either that the generator failed or that the shell could not run it;
    // its output is discarded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto made = lines(readFile(out));
    // Removed before any comparison can fail, so no temporary file is left behind.
    std::filesystem::remove(out);
    const auto committed = lines(readFile(resourcesDir() / "levels.json"));
    // Runs to the longer file, padding the shorter with "<end>", so a missing or extra line is
    // reported by number. It stops at the first difference.
    for (size_t i = 0; i < std::max(made.size(), committed.size()); ++i)
        ASSERT_EQ(i < committed.size() ? committed[i] : "<end>", i < made.size() ? made[i] : "<end>")
            << "levels.json differs from the generator's output at line " << i + 1 << "; run tools/make-levels.py";
}

}  // namespace
