#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// A "lumo://<interactor>/<command>?<query>" URL, as the in-app browser's script bridge reads it,
// and the script a command answers the page with.
//
// The interactor is the URL's host, the command its last path component, and the query the pairs
// LMLNetworkToolkit::parseURLQuery reads (values percent-decoded, keys as written); no pairs give
// an empty query. The selector is "action" + the command with its first character upper-cased +
// ":" ("isretina" and "Isretina" both give "actionIsretina:", an empty command "action:").
struct LMLWebViewCommandURL {
    std::string interactor;
    std::string command;
    std::string selector;
    std::map<std::string, std::string> query;

    // Nothing when the text does not parse as a URL.
    static std::optional<LMLWebViewCommandURL> parse(std::string_view url);
    static std::string selectorForCommand(std::string_view command);

    // A callback a reply may name: a path of identifiers ("cb", "lumo.reply", "$_.x1"): ASCII
    // letters, digits, "_" and "$", no part beginning with a digit, parts joined by single dots;
    // at most kMaximumCallbackLength characters.
    static constexpr size_t kMaximumCallbackLength = 128;
    static bool isCallbackName(std::string_view name);
    // The result percent-escaped from UTF-8 as RFC 2396 does: everything but letters, digits and
    // the reserved and mark characters (";/?:@&=+$,-_.!~*'()") becomes "%XX" (upper-case hex), so
    // no quote, backslash, "%" or line break is left raw.
    static std::string escapedResult(std::string_view result);
    // `callback("<escaped result>")`, or `callback(null)` without a result; nothing when the
    // callback is not a name isCallbackName accepts.
    static std::optional<std::string> replyScript(std::string_view callback, const std::optional<std::string>& result);
};
