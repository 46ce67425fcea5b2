/*
 * Reads and writes property lists through PlistNode: reading checks and parses the bytes, then
 * converts the node tree to a value; writing builds a node tree, then serializes it.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/PlistNode.h"

namespace pf {

Value PropertyList::propertyListWithData(const Data& bytes, Error* error, PropertyListFormat* format)
{
    PlistNode node = PlistNode::parse(bytes, error, format);
    if (!node)
        return Value();
    return PlistNode::toValue(node.get(), error);
}

std::optional<Data> PropertyList::dataWithPropertyList(const Value& value, PropertyListFormat format, Error* error)
{
    PlistNode node = PlistNode::fromValue(value, error);
    if (!node)
        return std::nullopt;
    return node.serialize(format, error);
}

std::optional<std::string> PropertyList::problemWithScalar(const Value& value)
{
    Error error;
    // The built node is dropped at once; only whether fromScalar succeeds matters, and its error
    // gives the message.
    if (PlistNode::fromScalar(value, &error))
        return std::nullopt;
    return error.localizedDescription();
}

} // namespace pf
