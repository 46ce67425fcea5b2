/*
 * Builds a fixed JSON document of records from a 64-bit linear congruential generator with a set
 * starting state, so every call with the same byte count yields the same text. makeKitJsonDocument
 * appends records through appendRecord until the text reaches the requested size. appendRecord
 * mixes strings from appendString, numbers from appendNumber, booleans, an occasional null member
 * and nested arrays and objects.
 */
#include "KitJsonDocument.h"

#include <cstdint>
#include <string>

namespace {

class Random {
public:
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps bits 33 to 63 of the state, so next() is always below 2^31, and the int32 cast in
        // appendNumber never produces a negative integer.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // n must not be zero. The callers' bounds of 8 and 10 match the sizes of the two word tables
    // and must change with them.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_ = 20261212;
};

const char* const kWords[] = { "level", "coins", "hint", "banner", "wall", "points", "session", "event", "report", "offer" };
const char* const kChinese[] = { "路摩广告", "点亮应用价值", "拼音", "汉字", "猜字", "金币", "提示", "关卡" };

void appendString(std::string& out, Random& random)
{
    out += '"';
    int parts = 1 + random.below(4);
    for (int i = 0; i < parts; ++i) {
        switch (random.below(6)) {
        case 0: out += kChinese[random.below(8)]; break;
        case 1: out += "\\n"; break;
        case 2: out += "\\\"quoted\\\""; break;
        case 3: out += "\\u00e9t\\u00e9"; break;
        default: out += kWords[random.below(10)]; break;
        }
        out += ' ';
    }
    out += '"';
}

void appendNumber(std::string& out, Random& random)
{
    if (random.below(2))
        out += std::to_string(static_cast<std::int32_t>(random.next())); // an integer
    else
        out += std::to_string(random.below(100000)) + "." + std::to_string(random.below(1000)); // a decimal
}

void appendRecord(std::string& out, Random& random, int id)
{
    out += "{\"id\":" + std::to_string(id) + ",\"name\":";
    appendString(out, random);
    out += ",\"price\":";
    appendNumber(out, random);
    out += ",\"active\":";
    out += random.below(2) ? "true" : "false";
    if (random.below(4) == 0)
        out += ",\"note\":null";
    out += ",\"tags\":[";
    for (int i = 0, n = 1 + random.below(5); i < n; ++i) {
        if (i)
            out += ',';
        appendString(out, random);
    }
    out += "],\"scores\":[";
    for (int i = 0, n = 2 + random.below(8); i < n; ++i) {
        if (i)
            out += ',';
        appendNumber(out, random);
    }
    out += "],\"detail\":{\"level\":" + std::to_string(random.below(500)) + ",\"title\":";
    appendString(out, random);
    out += ",\"matrix\":[[1,2],[3," + std::to_string(random.below(10)) + "]]}}";
}

} // namespace

std::string makeKitJsonDocument(size_t bytes)
{
    Random random;
    std::string out = "{\"version\":3,\"records\":[";
    out.reserve(bytes + 1024);
    // Adds records while the text is shorter than bytes, so the result passes bytes by part of one
    // record plus the closing "]}".
    for (int id = 0; out.size() < bytes; ++id) {
        if (id)
            out += ",\n";
        appendRecord(out, random, id);
    }
    out += "]}";
    return out;
}
