/*
 * Routes each write to the owned writer and each read to the owned parser, with allowScalar
 * choosing the fragment or the object entry point. After a failure, the failing component's error
 * trace is copied into this object's trace, and the error pointer, when given, receives that
 * trace's last entry. A success leaves this object's trace as it was. The depth limit goes to the
 * base and to both components in one call.
 */
#include "analytics/TallyJSON.h"

TallyJSON::TallyJSON()
    : jsonWriter_(std::make_unique<TallyJsonWriter>())
    , jsonParser_(std::make_unique<TallyJsonParser>())
{
    // Sets the default limit on the base, the writer and the parser together.
    setMaxDepth(kDefaultMaxDepth);
}

void TallyJSON::setMaxDepth(std::uint32_t maxDepth)
{
    TallyJsonBase::setMaxDepth(maxDepth);
    jsonWriter_->setMaxDepth(maxDepth);
    jsonParser_->setMaxDepth(maxDepth);
}

void TallyJSON::takeErrorsOf(const TallyJsonBase& component, pf::Error* error)
{
    // errorTrace() returns a copy taken under the component's lock. Its last entry is the
    // outermost error, because each added error wraps the one before it.
    std::optional<std::vector<pf::Error>> trace = component.errorTrace();
    if (error && trace && !trace->empty())
        *error = trace->back();
    setErrorTrace(std::move(trace));
}

std::optional<std::string> TallyJSON::stringWithObject(const pf::Value& value)
{
    return stringWithObject_allowScalar_error(value, false, nullptr);
}

std::optional<std::string> TallyJSON::stringWithObject_allowScalar_error(const pf::Value& value, bool allowScalar, pf::Error* error)
{
    // A fragment may be any value. The object form fails with code 4 for anything that is not a
    // dictionary or an array.
    std::optional<std::string> json = allowScalar ? jsonWriter_->stringWithFragment(value) : jsonWriter_->stringWithObject(value);
    if (!json)
        takeErrorsOf(*jsonWriter_, error);
    return json;
}

std::optional<std::string> TallyJSON::stringWithFragment_error(const pf::Value& value, pf::Error* error)
{
    return stringWithObject_allowScalar_error(value, true, error);
}

std::optional<std::string> TallyJSON::stringWithObject_error(const pf::Value& value, pf::Error* error)
{
    return stringWithObject_allowScalar_error(value, false, error);
}

std::optional<pf::Value> TallyJSON::objectWithString(std::optional<std::string_view> text)
{
    return objectWithString_allowScalar_error(text, false, nullptr);
}

std::optional<pf::Value> TallyJSON::objectWithString_allowScalar_error(std::optional<std::string_view> text, bool allowScalar, pf::Error* error)
{
    std::optional<pf::Value> value = allowScalar ? jsonParser_->fragmentWithString(text) : jsonParser_->objectWithString(text);
    if (!value)
        takeErrorsOf(*jsonParser_, error);
    return value;
}

std::optional<pf::Value> TallyJSON::fragmentWithString_error(std::optional<std::string_view> text, pf::Error* error)
{
    return objectWithString_allowScalar_error(text, true, error);
}

std::optional<pf::Value> TallyJSON::objectWithString_error(std::optional<std::string_view> text, pf::Error* error)
{
    return objectWithString_allowScalar_error(text, false, error);
}
