#include "offerwall/SharedLibrary/Tool/LMLDataScanner.h"

#include "offerwall/SharedLibrary/Tool/LMLText.h"

#include "platform/foundation/Strings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

LMLDataScanner::CharacterSet LMLDataScanner::characterSetWithCharactersInString(std::string_view characters)
{
    CharacterSet set;
    for (char ch : characters)
        set.set(static_cast<unsigned char>(ch));
    return set;
}

const LMLDataScanner::CharacterSet& LMLDataScanner::linebreaksCharacterSet()
{
    static const CharacterSet set = characterSetWithCharactersInString("\n\f\r\x85");
    return set;
}

LMLDataScanner::LMLDataScanner()
    : doubleCharacters_(characterSetWithCharactersInString("0123456789eE-."))
{
}

std::shared_ptr<LMLDataScanner> LMLDataScanner::scannerWithData(std::shared_ptr<const pf::Data> data)
{
    auto scanner = std::make_shared<LMLDataScanner>();
    scanner->setData(std::move(data));
    return scanner;
}

void LMLDataScanner::setData(std::shared_ptr<const pf::Data> data)
{
    if (data == data_)
        return;
    data_ = std::move(data);
    start_ = data_ ? data_->data() : nullptr;
    length_ = data_ ? static_cast<std::uint32_t>(data_->size()) : 0;
    end_ = start_ + length_;
    current_ = start_;
}

void LMLDataScanner::setScanLocation(std::uint32_t location)
{
    current_ = start_ + std::min(location, length_);
}


bool LMLDataScanner::scanUTF8String_intoString(const char* string, std::string* intoString)
{
    size_t n = std::strlen(string);
    if (static_cast<size_t>(end_ - current_) < n || std::memcmp(current_, string, n) != 0)
        return false;
    current_ += n;
    if (intoString)
        *intoString = string;
    return true;
}

bool LMLDataScanner::scanString_intoString(std::string_view string, std::string* intoString)
{
    if (static_cast<size_t>(end_ - current_) < string.size() || std::memcmp(current_, string.data(), string.size()) != 0)
        return false;
    current_ += string.size();
    if (intoString)
        *intoString = string;
    return true;
}

bool LMLDataScanner::scanCharactersFromSet_intoString(const CharacterSet& set, std::string* intoString)
{
    const std::uint8_t* run = current_;
    while (current_ < end_ && set.test(*current_))
        ++current_;
    if (current_ == run)
        return false;
    if (intoString)
        *intoString = LMLText::lossyUTF8(run, current_);
    return true;
}

bool LMLDataScanner::scanUpToCharactersFromSet_intoString(const CharacterSet& set, std::string* intoString)
{
    const std::uint8_t* run = current_;
    while (current_ < end_ && !set.test(*current_))
        ++current_;
    if (current_ == run)
        return false;
    if (intoString)
        *intoString = LMLText::lossyUTF8(run, current_);
    return true;
}

bool LMLDataScanner::scanUpToString_intoString(std::string_view string, std::string* intoString)
{
    const std::uint8_t* found = std::search(current_, end_, string.begin(), string.end());
    if (found == end_ && !string.empty())
        return false;
    if (intoString)
        *intoString = LMLText::lossyUTF8(current_, found);
    current_ = found;
    return true;
}

namespace {

// Reads a plain number ("-12", "3.25") of at most 15 digits from `at` into `value`, and answers
// where it stops; nullptr when what begins there is no such number (the stop may still be within a
// longer number's text). Such a number's digits and its power of ten are exact doubles, so one
// division gives the correctly rounded value, as from_chars would.
const std::uint8_t* plainNumberValue(const std::uint8_t* at, const std::uint8_t* end, double& value)
{
    static constexpr double kPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
    const bool negative = at < end && *at == '-';
    if (negative)
        ++at;
    std::uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    for (; at < end && *at >= '0' && *at <= '9' && digits <= 15; ++at, ++digits)
        mantissa = mantissa * 10 + std::uint64_t(*at - '0');
    if (digits == 0)
        return nullptr;
    if (at < end && *at == '.') {
        for (++at; at < end && *at >= '0' && *at <= '9' && digits + fractionDigits <= 15; ++at, ++fractionDigits)
            mantissa = mantissa * 10 + std::uint64_t(*at - '0');
        if (fractionDigits == 0)
            return nullptr;
    }
    if (digits + fractionDigits > 15)
        return nullptr;
    value = static_cast<double>(mantissa) / kPowers[fractionDigits];
    if (negative)
        value = -value;
    return at;
}

} // namespace

bool LMLDataScanner::scanNumber(pf::Value* intoNumber)
{
    const std::uint8_t* run = current_;
    // Most numbers are plain and read in one pass, where the run of number bytes ends with them.
    double value;
    const std::uint8_t* plainEnd = plainNumberValue(run, end_, value);
    if (plainEnd && (plainEnd == end_ || !doubleCharacters_.test(*plainEnd))) {
        current_ = plainEnd;
        if (intoNumber)
            *intoNumber = pf::Value(value);
        return true;
    }
    while (current_ < end_ && doubleCharacters_.test(*current_))
        ++current_;
    if (current_ == run)
        return false;
    if (intoNumber) {
        // The run holds only digits, signs, points and exponent letters: where from_chars reads it,
        // it reads what strtod would, correctly rounded, without copying the run first. Runs it
        // declines (no leading digits, overflow, underflow) go to strtod for its exact answer.
        const char* first = reinterpret_cast<const char*>(run);
        if (std::from_chars(first, reinterpret_cast<const char*>(current_), value).ec != std::errc())
            value = pf::doubleValueOfString(std::string_view(first, current_ - run));
        *intoNumber = pf::Value(value);
    }
    return true;
}


std::string LMLDataScanner::remainingString() const
{
    return LMLText::lossyUTF8(current_, end_);
}

bool LMLDataScanner::scanCStyleComment(std::string* intoString)
{
    if (!scanUTF8String_intoString("/*", nullptr))
        return false;
    std::string body;
    if (!scanUpToString_intoString("*/", &body))
        throw std::runtime_error("Started to scan a C style comment but it wasn't terminated.");
    if (body.find("/*") != std::string::npos)
        throw std::runtime_error("C style comments should not be nested.");
    current_ += 2; // the "*/" found above
    if (intoString)
        *intoString = std::move(body);
    return true;
}

bool LMLDataScanner::scanCPlusPlusStyleComment(std::string* intoString)
{
    if (!scanUTF8String_intoString("//", nullptr))
        return false;
    std::string text;
    scanUpToCharactersFromSet_intoString(linebreaksCharacterSet(), &text);
    scanCharactersFromSet_intoString(linebreaksCharacterSet(), nullptr);
    if (intoString)
        *intoString = std::move(text);
    return true;
}
