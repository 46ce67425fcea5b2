#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Reading the kit's JSON replies. A value of a kind other than the one a field expects counts as
// absent: a string field takes only strings, a number field only numbers (booleans included), so
// a server's odd reply leaves the field at its default instead of turning into some text or 0.
namespace LMReplyValues {

// The JSON object in the data, or nothing with "<ERROR>: %@" and the parse error logged. With
// exactNumbers, a number no double holds exactly is read as the exact decimal it writes.
std::optional<pf::Value> dictionaryFromData(const pf::Data& data, bool exactNumbers = false);

std::optional<std::string> string(const pf::Value& object, std::string_view key);
// The string with white space and line ends taken off both ends.
std::optional<std::string> trimmedString(const pf::Value& object, std::string_view key);
std::optional<std::int64_t> integer(const pf::Value& object, std::string_view key);
// The text of a string or a number: a string as it is, a number as its text (9001 and 9001.0 ->
// "9001", an exact decimal in all its digits); nothing for a boolean, null, a container or a
// missing key.
std::optional<std::string> scalarText(const pf::Value& object, std::string_view key);
// A number's whole-number value, or a string that holds a number ("5", " -3", "7.0"; its whole
// part); nothing for any other value or text. Values beyond 64 bits saturate.
std::optional<std::int64_t> integerOrNumericText(const pf::Value& object, std::string_view key);
std::optional<double> number(const pf::Value& object, std::string_view key);
const pf::Value& dictionary(const pf::Value& object, std::string_view key);
std::string trim(std::string_view text);

// A model of the reply data: parsed, then made by the model's initWithDictionary.
template <class Model>
std::shared_ptr<Model> modelFromData(const pf::Data& data)
{
    std::optional<pf::Value> dictionary = dictionaryFromData(data);
    return dictionary ? Model::initWithDictionary(*dictionary) : nullptr;
}

// Made and filled by read(), which gives false for a reply that yields no model.
template <class Model>
std::shared_ptr<Model> modelFromDictionary(const pf::Value& dictionary)
{
    auto model = std::make_shared<Model>();
    return model->read(dictionary) ? model : nullptr;
}

// The envelope every reply carries: its code "c" (nothing without one) and, once the reply makes
// a model, a ping of its "ping" URL. The code is taken whole: a number that is not a whole number
// within the 32-bit range (0.5, 4294967296) is kUnknownCode, never mistaken for success (0).
inline constexpr int kUnknownCode = 2147483647;
std::optional<int> readEnvelope(const pf::Value& reply);
// The code "c" alone, taken whole as readEnvelope takes it (no ping); nothing without one.
std::optional<int> replyCode(const pf::Value& reply);

// Where "ping" URLs go: LMLNetworkToolkit::pingURL unless a recorder is set (fuzzing, which must
// reach no host); an empty function restores the default.
void setPingRecorder(std::function<void(const std::string& url)> recorder);

} // namespace LMReplyValues
