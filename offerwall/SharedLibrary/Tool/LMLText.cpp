/*
 * Walks bytes one UTF-8 sequence at a time with ICU's U8_NEXT and hands each to a callback, which
 * can stop the walk by returning false. Validity checking and lossy conversion share that walk.
 */
#include "offerwall/SharedLibrary/Tool/LMLText.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace LMLText {

namespace {

// Calls `sequence(begin, length, valid)` for each character (or malformed sequence) of the bytes.
template <typename Sequence>
void forEachSequence(const std::uint8_t* p, const std::uint8_t* end, Sequence sequence)
{
    while (p < end) {
        int32_t i = 0;
        if (*p < 0x80) {
            i = 1;
            sequence(p, i, true);
        } else {
            // Allows at most four bytes, the longest UTF-8 sequence, and never reads past end, so
            // U8_NEXT stays inside the buffer; it sets ch negative for a malformed sequence.
            int32_t length = static_cast<int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
            UChar32 ch;
            U8_NEXT(p, i, length, ch);
            if (!sequence(p, i, ch >= 0))
                return;
        }
        p += i;
    }
}

} // namespace

bool isValidUTF8(const std::uint8_t* begin, const std::uint8_t* end)
{
    bool valid = true;
    // Stops at the first malformed sequence with valid left false; ASCII bytes never stop the
    // walk.
    forEachSequence(begin, end, [&](const std::uint8_t*, int32_t, bool ok) { return valid = ok; });
    return valid;
}

std::string lossyUTF8(const std::uint8_t* begin, const std::uint8_t* end)
{
    std::string text;
    text.reserve(end - begin);
    forEachSequence(begin, end, [&](const std::uint8_t* p, int32_t length, bool ok) {
        if (ok)
            text.append(reinterpret_cast<const char*>(p), length);
        else
            text += "\xEF\xBF\xBD";
        return true;
    });
    return text;
}

int hexDigitValue(int ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

} // namespace LMLText
