#include "platform/foundation/Strings.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace pf {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
} // namespace

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::int64_t integerValueOfString(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        std::uint64_t digit = std::uint64_t(text[i] - '0');
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    return negative ? std::int64_t(~magnitude + 1) : std::int64_t(magnitude);
}

double doubleValueOfString(std::string_view text)
{
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

bool boolValueOfString(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return false;
    char c = text.front();
    if (c == '+' || c == '-') {
        text.remove_prefix(1);
        if (text.empty())
            return false;
        c = text.front();
    }
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    return !text.empty() && text.front() >= '1' && text.front() <= '9';
}

} // namespace pf
