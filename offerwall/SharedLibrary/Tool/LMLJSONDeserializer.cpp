/*
 * Turns JSON bytes into a pf::Value, using a fresh LMLJSONScanner for each call. scannerFor is the
 * single gate: it rejects missing or empty data with error -1 of this class's domain before any
 * scanner exists, and it passes the exact-numbers setting on to the scanner. The three readers
 * differ only in which scanner method they call: any value, or the first dictionary or array after
 * skipped leading text. A scanner failure leaves its error in the out-parameter and gives nullopt.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONDeserializer.h"

#include "offerwall/SharedLibrary/Tool/LMLJSONScanner.h"

std::unique_ptr<LMLJSONScanner> LMLJSONDeserializer::scannerFor(const pf::Data* data, pf::Error* error) const
{
    if (!data || data->empty()) {
        if (error)
            *error = pf::Error { LMLJSONDeserializer::kErrorDomain, -1, pf::Value() };
        return nullptr;
    }
    auto scanner = std::make_unique<LMLJSONScanner>();
    // The scanner lives only for this call, so it reads the caller's bytes in place (a non-owning
    // pointer) instead of copying the whole document first.
    scanner->setData(std::shared_ptr<const pf::Data>(std::shared_ptr<void>(), data));
    scanner->setKeepsExactNumbers(keepsExactNumbers_);
    return scanner;
}

std::shared_ptr<LMLJSONDeserializer> LMLJSONDeserializer::deserializer()
{
    return std::make_shared<LMLJSONDeserializer>();
}

std::optional<pf::Value> LMLJSONDeserializer::deserialize_error(const pf::Data* data, pf::Error* error)
{
    std::unique_ptr<LMLJSONScanner> scanner = scannerFor(data, error);
    std::optional<pf::Value> value;
    // A failed scan and a JSON null both give nullopt here, so only the error out-parameter tells
    // them apart.
    if (scanner && scanner->scanJSONObject_error(&value, error))
        return value;
    return std::nullopt;
}

std::optional<pf::Value> LMLJSONDeserializer::deserializeAsDictionary_error(const pf::Data* data, pf::Error* error)
{
    std::unique_ptr<LMLJSONScanner> scanner = scannerFor(data, error);
    pf::Value value;
    if (scanner && scanner->scanJSONDictionary_error(&value, error))
        return value;
    return std::nullopt;
}

std::optional<pf::Value> LMLJSONDeserializer::deserializeAsArray_error(const pf::Data* data, pf::Error* error)
{
    std::unique_ptr<LMLJSONScanner> scanner = scannerFor(data, error);
    pf::Value value;
    if (scanner && scanner->scanJSONArray_error(&value, error))
        return value;
    return std::nullopt;
}
