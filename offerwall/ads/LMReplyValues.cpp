#include "offerwall/ads/LMReplyValues.h"

#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Log.h"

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

std::optional<pf::Value> dictionaryFromData(const pf::Data& data)
{
    pf::Error error;
    std::optional<pf::Value> dictionary = LMLJSONToolkit::dictionaryWithJSONData_error(&data, &error);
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
    if (begin == std::string_view::npos)
        return "";
    size_t end = text.find_last_not_of(space);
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

std::optional<double> number(const pf::Value& object, std::string_view key)
{
    const pf::Value& value = object[key];
    if (!value.isNumber())
        return std::nullopt;
    return value.doubleValue();
}

const pf::Value& dictionary(const pf::Value& object, std::string_view key)
{
    static const pf::Value none;
    const pf::Value& value = object[key];
    return value.isDictionary() ? value : none;
}

std::optional<int> readEnvelope(const pf::Value& reply)
{
    std::optional<std::int64_t> code = integer(reply, "c");
    if (!code)
        return std::nullopt;
    if (std::optional<std::string> ping = string(reply, "ping"); ping && !ping->empty())
    {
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
    return int(*code);
}

} // namespace LMReplyValues
