#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One level of the game: a rare character and its reading.
//
// The table ships as resources/levels.json, an array of records, each an array of five strings:
// the character, the answer letters in lowercase joined by "," (ü typed as "u"), the reading with
// its tone mark in square brackets ("[nè]"), the pronunciation's path on the audio host
// ("/handian/ne4.mp3") and the pronunciation key ("ne4").
struct LevelRecord {
    // The answer slots a level may have: the game screen lays out and clears at most this many.
    static constexpr size_t kMaxLetters = 5;

    std::string character;
    std::string answerLetters;
    std::string tonedPinyin;
    // The full URL of the pronunciation, empty when no audio host is configured.
    std::string audioURL;
    std::string audioKey;

    // The answer letters in order ("n,u,e" gives n, u, e).
    std::vector<std::string> letters() const;

    // A record from its JSON form, with the audio host put in front of the path ("http://" + host
    // + path; an empty host gives an empty URL). No record, and *reason says why, when the value
    // is not an array of five strings, or the answer is not 1 to 5 single letters a to z (such a
    // level could not be typed on the letter pad).
    static std::optional<LevelRecord> fromValue(const pf::Value& value, const std::string& audioHost, std::string* reason);

    // The table from the JSON text. Records that are not well formed are left out, each with a log
    // line naming its position; a text that is not a JSON array gives an empty table (logged).
    static std::vector<LevelRecord> tableFromJSON(std::string_view text, const std::string& audioHost);

    // The game's table: "levels.json" of the main bundle with its "audioHost" setting.
    static std::vector<LevelRecord> loadTable();
};
