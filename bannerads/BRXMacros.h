#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Told every developer message before it goes to the console (tests and host apps watch with it).
class BRXLogChecker {
public:
    virtual ~BRXLogChecker() = default;
    virtual void message(const std::string& text) = 0;
};

// JSON and log conveniences of the banner-ad kit.
class BRXMacros {
public:
    // JSON text of the container; none for an absent one, "" when the writer fails.
    static std::optional<std::string> jsonifyDictionary(const std::optional<pf::Value>& dictionary);
    static std::optional<std::string> jsonifyArray(const std::optional<pf::Value>& array);
    // The parsed container; none for absent text, a parse error or the other container kind.
    static std::optional<pf::Value> readJsonIntoDictionary(const std::optional<std::string_view>& text);
    static std::optional<pf::Value> readJsonIntoArray(const std::optional<std::string_view>& text);

    // Every message for the app's developer: to the log checker, then "<Banrix> text" on the console.
    static void pubLog(std::string_view text);
    // Not retained.
    static void setLogChecker(std::weak_ptr<BRXLogChecker> checker);
};
