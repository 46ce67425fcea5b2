#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// What a writer of the analytics kit's JSON offers. (Named with "Protocol" because the class that
// implements it, TallyJsonWriter, has the same name.)
class TallyJsonWriterProtocol {
public:
    virtual ~TallyJsonWriterProtocol() = default;
    // The JSON text of a dictionary or array; nullopt for any other value or an unwritable tree.
    virtual std::optional<std::string> stringWithObject(const pf::Value& value) = 0;
    virtual bool humanReadable() const = 0;
    virtual void setHumanReadable(bool humanReadable) = 0;
    virtual bool sortKeys() const = 0;
    virtual void setSortKeys(bool sortKeys) = 0;
};
