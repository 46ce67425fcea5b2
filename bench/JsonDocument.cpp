/*
 * Builds the benchmark JSON text by hand, appending to a single string without using a JSON
 * library. Generator owns a Mersenne Twister seeded once, and each record() call draws its values
 * from it in a fixed order, so the text depends only on the seed and targetSize. benchJsonDocument
 * writes a header, calls record() with rising ids until the text nears targetSize, and then closes
 * the array with the number of records written.
 */
#include "bench/JsonDocument.h"

#include <cstdint>
#include <random>

namespace {

const char* const kChinese[] = { "中文", "汉字", "拼音", "游戏", "金币", "提示", "商店", "关卡", "生僻字", "读音", "你好，世界", "龘靐齉爩" };
const char* const kWords[] = { "alpha", "beta", "gamma", "level", "coin", "hint", "shop", "player", "score", "banner", "offer", "wall" };
// Strings that need escaping when written, and unescaping when read.
const char* const kEscaped[] = { "line\\nbreak", "tab\\there", "quote \\\"q\\\"", "back\\\\slash", "slash\\/ok", "\\u00e9t\\u00e9", "\\ud83d\\ude00 smile", "ctl\\u0001x" };

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) { }

    void record(std::string& out, unsigned id)
    {
        out += "{\"id\":";
        out += std::to_string(id);
        out += ",\"name\":\"";
        out += pick(kChinese);
        out += ' ';
        out += pick(kWords);
        out += "\",\"note\":\"";
        out += pick(kEscaped);
        out += ' ';
        out += pick(kChinese);
        out += "\",\"score\":";
        decimal(out);
        out += ",\"balance\":";
        // The balance runs from -1000000 to 999999.
        out += std::to_string(std::int64_t(random_() % 2000000) - 1000000);
        out += ",\"big\":";
        // One 32-bit draw times 4294967291 plus a second draw stays below 2^64, at most
        // (2^32-1)(2^32-4), so it never wraps, but it often exceeds the int64 range.
        out += std::to_string(std::uint64_t(random_()) * 4294967291ull + random_());
        out += ",\"active\":";
        out += random_() % 2 ? "true" : "false";
        out += ",\"missing\":null,\"tags\":[";
        unsigned tags = random_() % 6;
        for (unsigned i = 0; i < tags; ++i) {
            if (i)
                out += ',';
            out += '"';
            out += i % 2 ? pick(kChinese) : pick(kWords);
            out += '"';
        }
        out += "],\"history\":[";
        // Each record gets one to eight entries, each of a type picked at random, so these arrays
        // mix integers, decimals, booleans and objects.
        unsigned entries = 1 + random_() % 8;
        for (unsigned i = 0; i < entries; ++i) {
            if (i)
                out += ',';
            switch (random_() % 4) {
            case 0: out += std::to_string(random_() % 100000); break;
            case 1: decimal(out); break;
            case 2: out += random_() % 2 ? "true" : "false"; break;
            default: out += "{\"level\":" + std::to_string(random_() % 300) + ",\"coins\":" + std::to_string(random_() % 5000) + "}"; break;
            }
        }
        out += "],\"profile\":{\"city\":\"";
        out += pick(kChinese);
        out += "\",\"ratio\":";
        decimal(out);
        out += ",\"levels\":[";
        for (unsigned i = 0; i < 4; ++i) {
            if (i)
                out += ',';
            out += std::to_string(random_() % 1000);
        }
        out += "],\"settings\":{\"sound\":true,\"wifiOnly\":false,\"label\":\"";
        out += pick(kWords);
        out += "\"}}}";
    }

private:
    template <size_t N> const char* pick(const char* const (&list)[N]) { return list[random_() % N]; }

    void decimal(std::string& out)
    {
        if (random_() % 2)
            out += '-';
        out += std::to_string(random_() % 100000);
        out += '.';
        // Pads the fraction to three digits, e.g. a draw of 7 becomes "1007" and then "007".
        out += std::to_string(random_() % 1000 + 1000).substr(1);
        // One draw in eight adds an exponent from -10 to 9, giving numbers such as -123.045e-3.
        if (random_() % 8 == 0)
            out += "e" + std::to_string(int(random_() % 20) - 10);
    }

    std::mt19937 random_;
};

} // namespace

std::string benchJsonDocument(size_t targetSize, unsigned seed)
{
    Generator generator(seed);
    std::string out;
    out.reserve(targetSize + 1024);
    out += "{\"version\":3,\"source\":\"bench \\u6587\\u6863\",\"records\":[";
    unsigned id = 0;
    // Stops once the text is within 4 bytes of targetSize. The last record may pass that size, and
    // the extra 1024 reserved bytes leave room for it. If targetSize is too small for even one
    // record, the array stays empty and count is 0.
    while (out.size() + 4 < targetSize) {
        if (id)
            out += ',';
        generator.record(out, id++);
    }
    out += "],\"count\":" + std::to_string(id) + "}";
    return out;
}
