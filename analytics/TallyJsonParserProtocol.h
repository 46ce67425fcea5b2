#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string_view>

// What a reader of the analytics kit's JSON offers. (Named with "Protocol" because the class that
// implements it, TallyJsonParser, has the same name.)
class TallyJsonParserProtocol {
public:
    virtual ~TallyJsonParserProtocol() = default;
    // A dictionary or an array read from the text; nullopt when the text is nil or not such JSON.
    virtual std::optional<pf::Value> objectWithString(std::optional<std::string_view> text) = 0;
};
