/*
 * Static entry points that make a fresh deserializer or serializer for each call and run it inside
 * guarded, so no std::exception reaches the caller. Reader entry points pass the error
 * out-parameter straight through, while a thrown failure is only logged.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"

#include "offerwall/SharedLibrary/Tool/LMLJSONDeserializer.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONSerializer.h"
#include "platform/foundation/Log.h"

#include <exception>

namespace {

// Runs `work`; a failure it throws is logged and turns into nullopt.
template <typename Work>
auto guarded(Work work) -> decltype(work())
{
    // Only std::exception is caught. work's return type must accept std::nullopt, which is why
    // every lambda here returns an optional.
    try {
        return work();
    } catch (const std::exception& failure) {
        pf::log("<ERROR>: %@", failure.what());
        return std::nullopt;
    }
}

} // namespace

std::optional<pf::Value> LMLJSONToolkit::objectWithJSONData_error(const pf::Data* data, pf::Error* error)
{
    return guarded([&] { return LMLJSONDeserializer::deserializer()->deserialize_error(data, error); });
}

std::optional<pf::Value> LMLJSONToolkit::arrayWithJSONData_error(const pf::Data* data, pf::Error* error)
{
    return guarded([&] { return LMLJSONDeserializer::deserializer()->deserializeAsArray_error(data, error); });
}

std::optional<pf::Value> LMLJSONToolkit::dictionaryWithJSONData_error(const pf::Data* data, pf::Error* error)
{
    return guarded([&] { return LMLJSONDeserializer::deserializer()->deserializeAsDictionary_error(data, error); });
}

std::optional<pf::Value> LMLJSONToolkit::dictionaryWithExactNumbersFromJSONData_error(const pf::Data* data, pf::Error* error)
{
    return guarded([&] {
        // A new deserializer for each call keeps the exact-numbers setting from reaching the other
        // readers.
        auto deserializer = LMLJSONDeserializer::deserializer();
        deserializer->setKeepsExactNumbers(true);
        return deserializer->deserializeAsDictionary_error(data, error);
    });
}

std::optional<std::string> LMLJSONToolkit::serializeObject(const pf::Value& object)
{
    // The explicit optional gives the lambda an optional return type, so the nullopt that guarded
    // returns on failure has a matching type.
    return guarded([&] { return std::optional<std::string>(LMLJSONSerializer::serializer()->serializeObject(object)); });
}

std::optional<std::string> LMLJSONToolkit::serializeArray(const pf::Array& array)
{
    return guarded([&] { return std::optional<std::string>(LMLJSONSerializer::serializer()->serializeArray(array)); });
}

std::optional<std::string> LMLJSONToolkit::serializeDictionary(const pf::Dictionary& dictionary)
{
    return guarded([&] { return std::optional<std::string>(LMLJSONSerializer::serializer()->serializeDictionary(dictionary)); });
}
