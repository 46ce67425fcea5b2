#pragma once

#include "analytics/TallyJsonBase.h"
#include "analytics/TallyJsonWriterProtocol.h"

#include "platform/foundation/Value.h"

#include <atomic>
#include <optional>
#include <string>

// The analytics kit's JSON writer. Dictionaries keep their order unless sortKeys is set; in
// human-readable mode every element goes on its own line, indented two spaces a level, with " : "
// between key and value. Strings escape only the double quote, the backslash and control characters.
class TallyJsonWriter : public TallyJsonBase, public TallyJsonWriterProtocol {
public:
    // Any value.
    std::optional<std::string> stringWithFragment(const pf::Value& value);
    // A dictionary or an array; another value fails with code 4.
    std::optional<std::string> stringWithObject(const pf::Value& value) override;

    bool humanReadable() const override { return humanReadable_; }
    void setHumanReadable(bool humanReadable) override { humanReadable_ = humanReadable; }
    bool sortKeys() const override { return sortKeys_; }
    void setSortKeys(bool sortKeys) override { sortKeys_ = sortKeys; }

    bool appendValue_into(const pf::Value& value, std::string& json);
    bool appendArray_into(const pf::Array& array, std::string& json);
    bool appendDictionary_into(const pf::Dictionary& dictionary, std::string& json);
    bool appendString_into(const std::string& string, std::string& json);
    // A line break and two spaces for each level of the current nesting.
    std::string indent() const;

private:
    std::atomic<bool> humanReadable_ { false };
    std::atomic<bool> sortKeys_ { false };
};
