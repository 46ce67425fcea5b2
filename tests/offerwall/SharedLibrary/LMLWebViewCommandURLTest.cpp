/*
 * Checks two static helpers of LMLWebViewCommandURL: parse, which splits a bridge URL into
 * interactor, command, derived selector and decoded query, and replyScript, which builds the
 * JavaScript call that answers a page. Each parse case runs under SCOPED_TRACE, so a failure names
 * its URL.
 */
#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"

#include <gtest/gtest.h>

namespace {

TEST(LMLWebViewCommandURL, ReadsInteractorCommandSelectorAndQuery)
{
    struct Case {
        const char* url;
        const char* interactor;
        const char* command;
        const char* selector;
        std::map<std::string, std::string> query;
    };
    // Only the last path segment is the command ("util/a/b/md5" gives md5). A key without "=" maps
    // to "", and empty pairs and empty keys are dropped. The selector is "action" plus the command
    // with its first letter upper-cased plus ":", so "1up" stays "action1up:" and no command gives
    // "action:".
    const Case cases[] = {
        { "lumo://info/protocol?callback=cb", "info", "protocol", "actionProtocol:", { { "callback", "cb" } } },
        { "lumo://info/isRetina", "info", "isRetina", "actionIsRetina:", {} },
        { "lumo://util/a/b/md5?data=%E4%B8%AD&flag", "util", "md5", "actionMd5:", { { "data", "中" }, { "flag", "" } } },
        { "lumo://storage/get?", "storage", "get", "actionGet:", {} },
        { "lumo://storage/get?=x&&", "storage", "get", "actionGet:", {} },
        { "lumo://info", "info", "", "action:", {} },
        { "lumo://info/", "info", "", "action:", {} },
        { "lumo://browser/1up", "browser", "1up", "action1up:", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto parsed = LMLWebViewCommandURL::parse(c.url);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->interactor, c.interactor);
        EXPECT_EQ(parsed->command, c.command);
        EXPECT_EQ(parsed->selector, c.selector);
        EXPECT_EQ(parsed->query, c.query);
    }
    // A space in the host makes parse return nothing.
    EXPECT_FALSE(LMLWebViewCommandURL::parse("lumo://in fo/x"));
}

TEST(LMLWebViewCommandURL, AReplyScriptIsTheCallbackWithTheEscapedResultOrNull)
{
    // The result is percent-encoded byte by byte as UTF-8, including space, quote, backslash,
    // newline and '%' itself, then quoted.
    EXPECT_EQ(LMLWebViewCommandURL::replyScript("cb", std::string("a \"b\"\\\n中%")), "cb(\"a%20%22b%22%5C%0A%E4%B8%AD%25\")");
    EXPECT_EQ(LMLWebViewCommandURL::replyScript("lumo.cb", std::nullopt), "lumo.cb(null)");
    EXPECT_EQ(LMLWebViewCommandURL::replyScript("cb", std::string()), "cb(\"\")");
    // A callback name holding parentheses yields no script at all.
    EXPECT_EQ(LMLWebViewCommandURL::replyScript("cb)(", std::string("x")), std::nullopt);
}

} // namespace
