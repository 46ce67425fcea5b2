/*
 * Reads fields of parsed JSON replies by kind; each accessor gives nothing, or a default, when the
 * value is of another kind. readEnvelope turns the code "c" into an int through replyCode. It
 * hands any non-empty "ping" string to the recorder that setPingRecorder set, or to
 * LMLNetworkToolkit::pingURL when there is none. The recorder sits in a static slot behind
 * recorderMutex.
 */
#include "offerwall/ads/LMReplyValues.h"

#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace LMReplyValues {

namespace {
std::mutex recorderMutex;
std::function<void(const std::string&)>& recorderSlot()
{
    static std::function<void(const std::string&)> recorder;
    return recorder;
}
} // namespace

void setPingRecorder(std::function<void(const std::string& url)> recorder)
{
    std::lock_guard lock(recorderMutex);
    recorderSlot() = std::move(recorder);
}

std::optional<pf::Value> dictionaryFromData(const pf::Data& data, bool exactNumbers)
{
    pf::Error error;
    std::optional<pf::Value> dictionary = exactNumbers ? LMLJSONToolkit::dictionaryWithExactNumbersFromJSONData_error(&data, &error)
                                                       : LMLJSONToolkit::dictionaryWithJSONData_error(&data, &error);
    if (!dictionary)
        pf::log("<ERROR>: %@", error.localizedDescription());
    return dictionary;
}

std::optional<std::string> string(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    if (!value.isString())
        return std::nullopt;
    return value.string();
}

std::string trim(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    size_t begin = text.find_first_not_of(space);
    // A text that is empty, or made only of these characters, trims to the empty string.
    if (begin == std::string_view::npos)
        return "";
    size_t end = text.find_last_not_of(space);
    // end is the last kept index, so the length is end - begin + 1. For "  ab ", begin is 2 and
    // end is 3, giving "ab".
    return std::string(text.substr(begin, end - begin + 1));
}

std::optional<std::string> trimmedString(const pf::Value& object, std::string_view key)
{
    std::optional<std::string> value = string(object, key);
    if (value)
        *value = trim(*value);
    return value;
}

std::optional<std::int64_t> integer(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    if (!value.isNumber())
        return std::nullopt;
    return value.int64Value();
}

std::optional<std::string> scalarText(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    // isNumber also accepts booleans, so isBool is checked to keep true and false out.
    if (!value.isString() && (!value.isNumber() || value.isBool()))
        return std::nullopt;
    return value.stringValue();
}

namespace {
std::int64_t wholePart(double number)
{
    // NaN has no whole part and gives 0. Values past either 64-bit end saturate, and the rest
    // truncate toward zero (-2.7 gives -2).
    if (std::isnan(number))
        return 0;
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}
} // namespace

std::optional<std::int64_t> integerOrNumericText(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    // Integers are taken as they are; other numbers go through wholePart, so 7.9 gives 7.
    if (value.isNumber())
        return value.isInteger() ? value.int64Value() : wholePart(value.doubleValue());
    if (!value.isString())
        return std::nullopt;
    std::string text = trim(value.string());
    if (text.empty())
        return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared because strtoll sets errno only on overflow; a stale ERANGE would otherwise saturate
    // a good value.
    errno = 0;
    long long whole = std::strtoll(begin, &end, 10);
    // Only text that strtoll reads to its end is taken here. "7.0" stops at the dot and falls
    // through to the decimal reading, which gives 7.
    if (end != begin && *end == 0)
        return errno == ERANGE ? (whole < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max()) : whole;
    size_t used = 0;
    double number = pf::readDouble(text, &used);
    // The whole text must read as one finite number, so "5x" or "inf" gives nothing.
    if (used == 0 || used != text.size() || std::isinf(number) || std::isnan(number))
        return std::nullopt;
    return wholePart(number);
}

std::optional<double> number(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    if (!value.isNumber())
        return std::nullopt;
    return value.doubleValue();
}

const pf::Value& dictionary(const pf::Value& object, std::string_view key)
{
    // A missing or non-dictionary value yields this static empty value, so the returned reference
    // stays valid.
    static const pf::Value none;
    const pf::Value& value = object[key];
    return value.isDictionary() ? value : none;
}

std::optional<int> replyCode(const pf::Value& reply)
{
    const pf::Value& value = reply["c"];
    if (!value.isNumber())
        return std::nullopt;
    constexpr long long kLowest = std::numeric_limits<int>::min(), kHighest = std::numeric_limits<int>::max();
    int code = kUnknownCode;
    // Each stored kind is range-checked in its own type before narrowing. 4294967296 exceeds
    // INT_MAX and stays kUnknownCode, 3.0 becomes 3, and 0.5 fails the whole-number test.
    if (value.type() == pf::Value::Type::UInt) {
        if (value.uint64Value() <= std::uint64_t(kHighest))
            code = int(value.uint64Value());
    } else if (value.type() == pf::Value::Type::Int) {
        if (value.int64Value() >= kLowest && value.int64Value() <= kHighest)
            code = int(value.int64Value());
    } else {
        const double number = value.doubleValue();
        if (number == std::floor(number) && number >= double(kLowest) && number <= double(kHighest))
            code = int(number);
    }
    return code;
}

std::optional<int> readEnvelope(const pf::Value& reply)
{
    std::optional<int> code = replyCode(reply);
    if (!code)
        return std::nullopt;
    if (std::optional<std::string> ping = string(reply, "ping"); ping && !ping->empty())
    {
        // The recorder is copied out under the lock and called after the lock is released. A
        // recorder can therefore call setPingRecorder without deadlocking on recorderMutex.
        std::function<void(const std::string&)> recorder;
        {
            std::lock_guard lock(recorderMutex);
            recorder = recorderSlot();
        }
        if (recorder)
            recorder(*ping);
        else
            LMLNetworkToolkit::pingURL(*ping);
    }
    return code;
}

} // namespace LMReplyValues
