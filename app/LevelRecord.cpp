/*
 * Turns the bundled level table into records. loadTable() finds the file and the audio host, and
 * tableFromJSON() hands each element to fromValue(). fromValue() validates the element and builds
 * the full audio URL. Records that fail are logged with their index and left out, so the table can
 * be shorter than the file.
 */
#include "app/LevelRecord.h"

#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace {

// Accepts exactly one byte from a to z. Uppercase letters, the empty string and multi-byte letters
// such as ü fail.
bool isPadLetter(const std::string& letter)
{
    return letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z';
}

} // namespace

std::vector<std::string> LevelRecord::letters() const
{
    std::vector<std::string> result;
    std::string::size_type start = 0;
    while (true) {
        auto comma = answerLetters.find(',', start);
        // Every comma ends a piece, so "" gives one empty piece, and "n,,e" gives n, an empty
        // piece and e. isPadLetter rejects both.
        result.push_back(answerLetters.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return result;
        start = comma + 1;
    }
}

std::optional<LevelRecord> LevelRecord::fromValue(const pf::Value& value, const std::string& audioHost, std::string* reason)
{
    auto fail = [reason](const char* why) -> std::optional<LevelRecord> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!value.isArray() || value.count() != 5)
        return fail("not an array of five strings");
    // Each element is checked to be a string before the fields are read by position.
    for (const auto& field : value.array())
        if (!field.isString())
            return fail("not an array of five strings");
    LevelRecord record { value[0].string(), value[1].string(), value[2].string(), value[3].string(), value[4].string() };
    if (record.character.empty())
        return fail("no character");
    auto letters = record.letters();
    if (letters.size() > kMaxLetters)
        return fail("more answer letters than the screen has slots");
    for (const auto& letter : letters)
        if (!isPadLetter(letter))
            return fail("an answer letter that is not a single letter a to z");
    // Until this line the fourth field holds the path. It becomes the full URL, or empty when
    // either the host or the path is empty.
    record.audioURL = audioHost.empty() || record.audioURL.empty() ? std::string() : "http://" + audioHost + record.audioURL;
    return record;
}

std::vector<LevelRecord> LevelRecord::tableFromJSON(std::string_view text, const std::string& audioHost)
{
    std::vector<LevelRecord> table;
    auto json = NSString_JsonParsing::JSONValue(text);
    if (!json || !json->isArray()) {
        pf::log("Level table: not a JSON array");
        return table;
    }
    table.reserve(json->count());
    for (size_t i = 0; i < json->count(); ++i) {
        std::string reason;
        if (auto record = fromValue((*json)[i], audioHost, &reason))
            table.push_back(std::move(*record));
        else
            pf::log("Level table: record %d left out: %@", int(i), reason);
    }
    return table;
}

std::vector<LevelRecord> LevelRecord::loadTable()
{
    auto bundle = pf::Bundle::mainBundle();
    auto path = bundle->pathForResource_ofType("levels", "json");
    if (!path) {
        pf::log("Level table: levels.json is missing");
        return {};
    }
    // A file that cannot be read gives empty text, which goes through the same JSON check.
    return tableFromJSON(pf::readFileText(*path).value_or(""), bundle->stringSetting("audioHost"));
}
