/*
 * Writes JSON into a byte buffer through one recursive walk, append, which most entry points use.
 * Scalars go out as shared literals or as the value's own string form, strings and keys go through
 * appendString's escaping, and arrays and dictionaries recurse with a depth count. Failures are
 * std::runtime_error thrown mid-walk, so the partly written buffer goes away with the exception.
 */
#include "offerwall/SharedLibrary/Tool/LMLJSONDataSerializer.h"

#include "offerwall/SharedLibrary/Tool/LMLText.h"

#include <stdexcept>

namespace {

// The three literals, made once and shared by every serializer.
const pf::Data& literal(std::string_view text)
{
    static const pf::Data null = pf::dataFromString("null");
    static const pf::Data falseText = pf::dataFromString("false");
    static const pf::Data trueText = pf::dataFromString("true");
    // Built once on first call; any text other than "null" and "false" yields "true".
    return text == "null" ? null : text == "false" ? falseText : trueText;
}

void appendText(pf::Data& out, std::string_view text)
{
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

std::shared_ptr<LMLJSONDataSerializer> LMLJSONDataSerializer::serializer()
{
    return std::make_shared<LMLJSONDataSerializer>();
}

pf::Data LMLJSONDataSerializer::serializeObject(const pf::Value& object)
{
    pf::Data out;
    append(object, out, 0);
    return out;
}

pf::Data LMLJSONDataSerializer::serializeNull(const pf::Value&)
{
    return literal("null");
}

pf::Data LMLJSONDataSerializer::serializeNumber(const pf::Value& number)
{
    pf::Data out;
    append(number, out, 0);
    return out;
}

pf::Data LMLJSONDataSerializer::serializeString(std::string_view string)
{
    pf::Data out;
    appendString(string, out);
    return out;
}

pf::Data LMLJSONDataSerializer::serializeArray(const pf::Array& array)
{
    return serializeObject(pf::Value(array));
}

pf::Data LMLJSONDataSerializer::serializeDictionary(const pf::Dictionary& dictionary)
{
    return serializeObject(pf::Value(dictionary));
}

void LMLJSONDataSerializer::append(const pf::Value& object, pf::Data& out, int depth)
{
    switch (object.type()) {
    case pf::Value::Type::Null: {
        const pf::Data& null = literal("null");
        out.insert(out.end(), null.begin(), null.end());
        return;
    }
    case pf::Value::Type::Bool: {
        const pf::Data& text = literal(object.boolValue() ? "true" : "false");
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    case pf::Value::Type::Int:
    case pf::Value::Type::UInt:
    case pf::Value::Type::Double:
    case pf::Value::Type::Decimal:
        // Numbers use the value's own string form unchanged, so that formatting decides the JSON
        // text.
        appendText(out, object.stringValue());
        return;
    case pf::Value::Type::String:
        appendString(object.string(), out);
        return;
    case pf::Value::Type::Array:
    case pf::Value::Type::Dictionary:
        // Depth counts the containers already entered, with the top level at 0, so kMaxNesting
        // containers inside one another are accepted and one more throws.
        if (depth >= kMaxNesting)
            throw std::runtime_error("Could not serialize object nested more than " + std::to_string(kMaxNesting) + " levels deep");
        if (object.isArray()) {
            out.push_back('[');
            bool first = true;
            for (const pf::Value& element : object.array()) {
                if (!first)
                    out.push_back(',');
                first = false;
                append(element, out, depth + 1);
            }
            out.push_back(']');
        } else {
            out.push_back('{');
            bool first = true;
            // Keys go out in the dictionary's iteration order, each escaped like a string value.
            for (const auto& [key, value] : object.dictionary()) {
                if (!first)
                    out.push_back(',');
                first = false;
                appendString(key, out);
                out.push_back(':');
                append(value, out, depth + 1);
            }
            out.push_back('}');
        }
        return;
    case pf::Value::Type::Data:
        // Data is written as a string only when its bytes are valid UTF-8; otherwise the error
        // carries the value's description.
        if (!LMLText::isValidUTF8(object.data().data(), object.data().data() + object.data().size()))
            throw std::runtime_error("Could not serialize object '" + object.description() + "'");
        appendString(std::string_view(reinterpret_cast<const char*>(object.data().data()), object.data().size()), out);
        return;
    case pf::Value::Type::Date:
        // Date leaves the switch and reaches the throw below.
        break;
    }
    throw std::runtime_error("Cannot serialize data of type 'Date'");
}

void LMLJSONDataSerializer::appendString(std::string_view string, pf::Data& out)
{
    out.push_back('"');
    // Escaping works byte by byte: the listed characters are escaped, '/' among them, and every
    // other byte, multibyte UTF-8 included, is copied as it is.
    for (char ch : string) {
        switch (ch) {
        case '\\': appendText(out, "\\\\"); break;
        case '"': appendText(out, "\\\""); break;
        case '/': appendText(out, "\\/"); break;
        case '\b': appendText(out, "\\b"); break;
        case '\f': appendText(out, "\\f"); break;
        case '\n': appendText(out, "\\n"); break;
        case '\r': appendText(out, "\\r"); break;
        case '\t': appendText(out, "\\t"); break;
        default: out.push_back(static_cast<std::uint8_t>(ch));
        }
    }
    out.push_back('"');
}
