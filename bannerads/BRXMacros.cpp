/*
 * JSON and logging helpers: the four JSON calls share one writer path and one reader path through
 * BRX_JSON, and pubLog hands each message to an optional weakly held checker before logging it to
 * the console.
 */
#include "bannerads/BRXMacros.h"

#include "bannerads/BRX_JSON.h"
#include "platform/foundation/Log.h"

namespace {

std::weak_ptr<BRXLogChecker>& logChecker()
{
    // Held weakly, so a checker its owner has released is simply skipped by pubLog.
    static std::weak_ptr<BRXLogChecker> checker;
    return checker;
}

std::optional<std::string> jsonify(const std::optional<pf::Value>& container)
{
    if (!container)
        return std::nullopt;
    BRX_JSON json;
    // Writer errors are not collected; a failed write yields "" rather than none.
    return json.stringWithObject_error(*container, nullptr).value_or("");
}

std::optional<pf::Value> readJson(const std::optional<std::string_view>& text, bool dictionary)
{
    if (!text)
        return std::nullopt;
    BRX_JSON json;
    std::optional<pf::Value> value = json.objectWithString_error(*text, nullptr);
    // A parse that succeeds with the wrong kind, such as an array given to readJsonIntoDictionary,
    // is treated like a parse failure.
    if (!value || (dictionary ? !value->isDictionary() : !value->isArray()))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> BRXMacros::jsonifyDictionary(const std::optional<pf::Value>& dictionary) { return jsonify(dictionary); }
std::optional<std::string> BRXMacros::jsonifyArray(const std::optional<pf::Value>& array) { return jsonify(array); }
std::optional<pf::Value> BRXMacros::readJsonIntoDictionary(const std::optional<std::string_view>& text) { return readJson(text, true); }
std::optional<pf::Value> BRXMacros::readJsonIntoArray(const std::optional<std::string_view>& text) { return readJson(text, false); }

void BRXMacros::pubLog(std::string_view text)
{
    if (auto checker = logChecker().lock())
        checker->message(std::string(text));
    pf::log("<Banrix> %@", std::string(text));
}

void BRXMacros::setLogChecker(std::weak_ptr<BRXLogChecker> checker) { logChecker() = std::move(checker); }
