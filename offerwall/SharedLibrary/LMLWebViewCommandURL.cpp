/*
 * Reads bridge URLs into their interactor, command, selector and query, and builds the script that
 * answers a command. parse splits the URL and derives the selector with selectorForCommand.
 * replyScript accepts a callback only through isCallbackName and wraps the result from
 * escapedResult in double quotes, so the page never gets raw script text from a result.
 */
#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Ascii.h"
#include "platform/foundation/URL.h"

#include <cstring>

std::optional<LMLWebViewCommandURL> LMLWebViewCommandURL::parse(std::string_view text)
{
    auto url = pf::URL::URLWithString(text);
    if (!url)
        return std::nullopt;
    LMLWebViewCommandURL command;
    command.interactor = url->host().value_or("");
    command.command = url->lastPathComponent();
    // A URL without a path gives "/" here. Clearing it leaves the command empty, so the selector
    // becomes "action:".
    if (command.command == "/")
        command.command.clear();
    command.selector = selectorForCommand(command.command);
    // A query that does not parse leaves the map empty rather than rejecting the whole URL.
    if (auto query = url->query())
        if (auto pairs = LMLNetworkToolkit::parseURLQuery(*query))
            command.query = std::move(*pairs);
    return command;
}

std::string LMLWebViewCommandURL::selectorForCommand(std::string_view command)
{
    std::string selector = "action";
    // Six characters for "action" plus one for the colon; "appv" gives "actionAppv:".
    selector.reserve(command.size() + 7);
    if (!command.empty()) {
        selector += pf::toASCIIUpper(command.front());
        selector.append(command.substr(1));
    }
    selector += ':';
    return selector;
}

bool LMLWebViewCommandURL::isCallbackName(std::string_view name)
{
    if (name.empty() || name.size() > kMaximumCallbackLength)
        return false;
    bool partStart = true;
    for (char c : name) {
        if (c == '.') {
            // A dot at a part's start rejects a leading dot and doubled dots (".a", "a..b"). The
            // final return rejects a trailing one ("a.").
            if (partStart)
                return false;
            partStart = true;
            continue;
        }
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        bool digit = c >= '0' && c <= '9';
        // Digits count only after a part's first character: "x1" passes, "a.1b" fails at the "1".
        if (!letter && !(digit && !partStart))
            return false;
        partStart = false;
    }
    return !partStart;
}

std::string LMLWebViewCommandURL::escapedResult(std::string_view result)
{
    static const char* kKept = ";/?:@&=+$,-_.!~*'()";
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(result.size());
    for (char ch : result) {
        auto c = static_cast<unsigned char>(ch);
        if (pf::isASCIIAlphanumeric(ch))
            out += ch;
        else if (c != 0 && c < 0x80 && std::strchr(kKept, ch))
            out += ch;
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> LMLWebViewCommandURL::replyScript(std::string_view callback, const std::optional<std::string>& result)
{
    if (!isCallbackName(callback))
        return std::nullopt;
    std::string script(callback);
    if (result)
        script += "(\"" + escapedResult(*result) + "\")";
    else
        script += "(null)";
    return script;
}
