/*
 * Tests the banner SDK's helper utilities against fixed inputs and expected outputs. They cover
 * URL query building, percent-encoding and query parsing, HTTP date and cache-expiry rules, the
 * shared User-Agent, float printing and MD5, JSON reading and writing, log routing, and per-object
 * companion storage. Tests that depend on time switch `pf::Clock` to virtual time and restore real
 * time at the end, so results do not depend on the wall clock.
 */
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNumberUtilities.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using pf::Value;

// Dereferences without checking, so every literal passed here must be a URL that parses.
pf::URL url(const char* text) { return *pf::URL::URLWithString(text); }

// Builds a dictionary in list order, so a repeated key would keep its last value.
pf::Dictionary pairs(std::initializer_list<std::pair<const char*, Value>> items)
{
    pf::Dictionary d;
    for (auto& [k, v] : items)
        d.set(k, v);
    return d;
}

// New parameters go after any existing query, but an existing `adurl` parameter is moved behind
// them so the ad URL stays last. An empty string value is written as a bare key, and values are
// percent-encoded as UTF-8 bytes (é becomes %C3%A9).
TEST(BRXNetworkUtilities, AppendsQueryParametersKeepingTheAdURLPartLast)
{
    struct Case {
        const char* url;
        pf::Dictionary parameters;
        const char* expected;
    };
    const Case cases[] = {
        { "http://a.test/p", pairs({ { "a", 1 } }), "http://a.test/p?a=1" },
        { "http://a.test/p?x=1&adurl=http://b.test/?q=2", pairs({ { "a", 1 } }), "http://a.test/p?x=1&a=1&adurl=http://b.test/?q=2" },
        { "http://a.test/p?x=1", pairs({ { "e", "" }, { "f", "g" } }), "http://a.test/p?x=1&e&f=g" },
        { "http://a.test/p", pairs({ { "t", "a b&c=d/é" } }), "http://a.test/p?t=a%20b%26c%3Dd%2F%C3%A9" },
        { "http://a.test/p?", pairs({ { "a", "1" } }), "http://a.test/p??a=1" },
    };
    for (const Case& c : cases) {
        std::optional<pf::URL> out = BRXNetworkUtilities::appendQueryParameters_toURL(c.parameters, url(c.url));
        ASSERT_TRUE(out) << c.url;
        EXPECT_EQ(out->absoluteString(), c.expected);
    }
    // A missing URL gives no result rather than an empty one, while a missing value still appends
    // the key alone.
    EXPECT_FALSE(BRXNetworkUtilities::appendQueryParameters_toURL(pairs({ { "a", 1 } }), std::nullopt));
    EXPECT_EQ(BRXNetworkUtilities::appendQueryKey_value_toURL("k", std::nullopt, url("http://a.test/"))->absoluteString(), "http://a.test/?k");
}

TEST(BRXNetworkUtilities, EncodesEveryReservedCharacter)
{
    // Only letters, digits and `~-_.` pass through unchanged; every reserved character, including
    // space and `%`, is escaped.
    EXPECT_EQ(BRXNetworkUtilities::encodeURL("!*'();:@&=+$,/?%#[] ~-_.aZ9"),
        "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20~-_.aZ9");
    EXPECT_EQ(BRXNetworkUtilities::encodeURL("字"), "%E5%AD%97");
}

TEST(BRXNetworkUtilities, ReadsQueryStrings)
{
    struct Case {
        std::optional<std::string_view> query;
        bool lowercase;
        pf::Dictionary expected;
    };
    // `;` and `&` both split pairs, and empty pieces are skipped. A piece without `=` (the `c`) is
    // dropped, and lowercasing applies to keys only.
    const Case cases[] = {
        { "a=1;B=2&&c", false, pairs({ { "a", "1" }, { "B", "2" } }) },
        { "a=1;B=2&&c", true, pairs({ { "a", "1" }, { "b", "2" } }) },
        { "a=%E5%AD%97&a=2&x=%zz&y=1=2&=v", false, pairs({ { "a", "2" }, { "", "v" } }) },
        { "p=a+b%20c", false, pairs({ { "p", "a+b c" } }) },
        { std::nullopt, false, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(c.query, c.lowercase)).description(),
            Value(c.expected).description());
}

TEST(BRXNetworkUtilities, FindsParametersFragmentsAndTickets)
{
    // Returns the first match's raw, still-encoded value, cut at the next `=`, so the later `b=2`
    // is never reached.
    EXPECT_EQ(BRXNetworkUtilities::parameterValueForKey_fromURL("b", url("http://a.test/?a=1&b=x%20y=z&b=2")), "x%20y");
    // A bare key with no `=` does not count as a match, so the search goes on to `c=3`.
    EXPECT_EQ(BRXNetworkUtilities::parameterValueForKey_fromURL("c", url("http://a.test/?c&c=3")), "3");
    EXPECT_FALSE(BRXNetworkUtilities::parameterValueForKey_fromURL("a", url("http://a.test/")));
    // Only the text from the last `#` is removed, so an earlier `#` stays.
    EXPECT_EQ(BRXNetworkUtilities::urlStringWithoutHashFragment("http://a/#x#y"), "http://a/#x");
    EXPECT_EQ(BRXNetworkUtilities::urlStringWithoutHashFragment("http://a/"), "http://a/");
    // The ticket is the path between its first and last segments; `/a/b` has nothing in between,
    // so it yields none.
    EXPECT_EQ(BRXNetworkUtilities::getImpressionTicketFromUrlPath("/x/a/b/c"), "a/b");
    EXPECT_FALSE(BRXNetworkUtilities::getImpressionTicketFromUrlPath("/a/b"));
    EXPECT_TRUE(BRXNetworkUtilities::isMediationURL(url("http://a.test/mediate?x=1")));
    // The same path without a query string is not a mediation URL.
    EXPECT_FALSE(BRXNetworkUtilities::isMediationURL(url("http://a.test/mediate")));
}

TEST(BRXNetworkUtilities, ListsTheURLsOfAHeader)
{
    // Splits on any run of spaces or tabs and silently skips tokens that do not parse as URLs
    // (`%zz`).
    auto urls = BRXNetworkUtilities::createArrayOfURLsfromHeader("http://a.test/1  http://b.test/2 \t%zz http://c.test/3");
    ASSERT_TRUE(urls);
    std::vector<std::string> texts;
    for (auto& u : *urls)
        texts.push_back(u.absoluteString());
    EXPECT_EQ(texts, (std::vector<std::string> { "http://a.test/1", "http://b.test/2", "http://c.test/3" }));
    // A header with no URLs gives no array at all, not an empty one.
    EXPECT_FALSE(BRXNetworkUtilities::createArrayOfURLsfromHeader("   "));
}

TEST(BRXNetworkUtilities, ParsesTheThreeHttpDateForms)
{
    pf::Clock::useVirtualTime(1.8e9); // 2027
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", 784111777 },
        { "Sun, 6 Nov 1994 08:49:37 +0100", 784111777 - 3600 },
        { "Sun, 06 Nov 1994 08:49:37 PST", 784111777 + 8 * 3600 },
        { "Sun Nov  6 08:49:37 1994", 784111777 },
        { "Sunday, 06-Nov-94 08:49:37 GMT", 784111777 },
        { "Monday, 06-Nov-45 08:49:37 GMT", 2393570977 }, // two-digit years fall within -80..+20 of now
        { "Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt },
        { "Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt },
        { "Sun, 06 Nov 1994 08:49:37 XYZ", std::nullopt },
        { "Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt },
        { "", std::nullopt },
        { "1994-11-06T08:49:37Z", std::nullopt },
    };
    for (const Case& c : cases) {
        std::optional<pf::Date> date = BRXNetworkUtilities::dateFromHttpDateString(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_EQ(date->timeIntervalSince1970(), *c.seconds) << c.text;
        }
    }
    pf::Clock::useRealTime();
}

TEST(BRXNetworkUtilities, WorksOutExpiryFromHeaders)
{
    const double now = 1.8e9;
    pf::Clock::useVirtualTime(now);
    const char* date = "Fri, 15 Jan 2027 08:00:00 GMT"; // the clock's present moment
    // Dates in headers are measured against this parsed instant, while a missing Date falls back
    // to `now`.
    double base = BRXNetworkUtilities::dateFromHttpDateString(date)->timeIntervalSince1970();
    struct Case {
        Value headers;
        std::optional<double> expiry;
    };
    const Case cases[] = {
        { Value::makeDictionary({ { "Cache-Control", "max-age=60" }, { "Date", date } }), base + 60 },
        { Value::makeDictionary({ { "cache-control", "public, max-age=60" } }), now + 60 },
        { Value::makeDictionary({ { "Cache-Control", "max-age=0" }, { "Expires", "Fri, 15 Jan 2027 09:00:00 GMT" } }), std::nullopt },
        { Value::makeDictionary({ { "Cache-Control", "max-age=x" }, { "Date", date }, { "Expires", "Fri, 15 Jan 2027 09:00:00 GMT" } }), now + 3600 },
        { Value::makeDictionary({ { "Pragma", "no-cache" }, { "Cache-Control", "max-age=60" } }), std::nullopt },
        { Value::makeDictionary({ { "Cache-Control", "no-store, max-age=60" } }), std::nullopt },
        { Value::makeDictionary({ { "Date", date }, { "Expires", date } }), std::nullopt },
        { Value::makeDictionary({ { "Date", date }, { "Expires", "Fri, 15 Jan 2027 07:00:00 GMT" } }), std::nullopt },
        { Value::makeDictionary({ { "Expires", "never" } }), std::nullopt },
        { Value::makeDictionary({ { "Date", "garbage" }, { "Cache-Control", "max-age=60" } }), std::nullopt },
        { Value::makeDictionary({ { "Cache-Control", "max-age=99999999999999999999999" } }), now + 9.223372036854775807e18 },
        { Value::makeDictionary({}), std::nullopt },
    };
    for (const Case& c : cases) {
        std::optional<pf::Date> expiry = BRXNetworkUtilities::expirationDateFromHeaders(c.headers);
        ASSERT_EQ(expiry.has_value(), c.expiry.has_value()) << c.headers.description();
        if (expiry) {
            EXPECT_DOUBLE_EQ(expiry->timeIntervalSince1970(), *c.expiry) << c.headers.description();
        }
    }
    pf::Clock::useRealTime();
}

TEST(BRXNetworkUtilities, KeepsTheFirstUserAgentUntilAnotherIsSet)
{
    BRXNetworkUtilities::setUserAgentString("UA/1");
    // An empty string is ignored and does not clear the stored value.
    BRXNetworkUtilities::setUserAgentString("");
    EXPECT_EQ(BRXNetworkUtilities::userAgentString(), "UA/1");
    BRXNetworkUtilities::setUserAgentString("UA/2");
    EXPECT_EQ(BRXNetworkUtilities::userAgentString(), "UA/2");
}

// Worker threads (the MRAID script fetch, cached files) read the User-Agent while the main thread
// sets it: every read gives a whole value that was set, never a torn or lost one.
TEST(BRXNetworkUtilities, UserAgentReadsOnOtherThreadsSeeWholeValuesWhileItIsSet)
{
    // Long enough that a copy in the middle of an unguarded assignment would show.
    const std::string first = "First/1.0 " + std::string(200, 'a');
    // The lengths differ, so a read that mixed parts of both strings would match neither.
    const std::string second = "Second/2.0 " + std::string(300, 'b');
    BRXNetworkUtilities::setUserAgentString(first);
    std::atomic<bool> stop = false;
    std::atomic<int> wrong = 0;
    std::atomic<long> reads = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                std::optional<std::string> agent = BRXNetworkUtilities::userAgentString();
                if (!agent || (*agent != first && *agent != second))
                    ++wrong;
                ++reads;
            }
        });
    // Performs at least 20000 sets, and keeps going until the readers have done 1000 reads between
    // them, so the two sides really overlap.
    for (int i = 0; i < 20000 || reads < 1000; ++i)
        BRXNetworkUtilities::setUserAgentString(i % 2 ? first : second);
    // Readers check `stop` only between reads, so each finishes its current read before the joins
    // below return.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST(BRXNumberUtilities, PrintsFloatsWithoutTrailingZeros)
{
    // Whole values print with no decimal point at all, not as "320.0".
    const std::pair<float, const char*> cases[] = { { 0.0f, "0" }, { 320.0f, "320" }, { 1.5f, "1.5" }, { -2.25f, "-2.25" }, { 100.0f, "100" } };
    for (auto [value, text] : cases)
        EXPECT_EQ(BRXNumberUtilities::stringWithFloat(value), text);
    // Returns lowercase hex of the MD5 digest.
    EXPECT_EQ(BRXNumberUtilities::md5OfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(BRXMacros, ReadsAndWritesOnlyTheAskedContainer)
{
    EXPECT_EQ(BRXMacros::jsonifyDictionary(Value::makeDictionary({ { "a", 1 } })), "{\"a\":1}");
    EXPECT_EQ(BRXMacros::jsonifyArray(Value::makeArray({ 1, "x" })), "[1,\"x\"]");
    EXPECT_FALSE(BRXMacros::jsonifyDictionary(std::nullopt));
    EXPECT_TRUE(BRXMacros::readJsonIntoDictionary("{\"a\":[1]}"));
    // Reading succeeds only when the top-level JSON matches the container asked for, so an array
    // is refused as a dictionary and the reverse. Malformed JSON and missing input also fail.
    EXPECT_FALSE(BRXMacros::readJsonIntoDictionary("[1]"));
    EXPECT_FALSE(BRXMacros::readJsonIntoArray("{\"a\":1}"));
    EXPECT_FALSE(BRXMacros::readJsonIntoArray("[1,"));
    EXPECT_FALSE(BRXMacros::readJsonIntoArray(std::nullopt));
}

TEST(BRXMacros, LogsToTheCheckerAndTheConsole)
{
    struct Checker : BRXLogChecker {
        std::vector<std::string> seen;
        void message(const std::string& text) override { seen.push_back(text); }
    };
    auto checker = std::make_shared<Checker>();
    std::vector<std::string> lines;
    // Captures every console line so the test can count them.
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    BRXMacros::setLogChecker(checker);
    BRXMacros::pubLog("hello");
    checker.reset();
    BRXMacros::pubLog("again"); // a checker that is gone is not called
    pf::setLogCapture({});
    // Both messages reach the console even after the checker is gone.
    ASSERT_EQ(lines.size(), 2u);
    // Console lines carry the `<Banrix>` prefix ahead of the text.
    EXPECT_NE(lines[0].find("<Banrix> hello"), std::string::npos);
}

TEST(BRXPrivateUtilities, TiesCompanionsToObjects)
{
    int a = 0, b = 0;
    // The companion is keyed by the object's address, so `&b` has none even though `b` has the
    // same value.
    BRXPrivateUtilities::setPrivateObject_forKey(std::make_shared<int>(7), &a);
    EXPECT_EQ(*BRXPrivateUtilities::privateObjectOfType<int>(&a), 7);
    EXPECT_FALSE(BRXPrivateUtilities::privateObjectForKey(&b));
    // Removal hands back the stored pointer, and the key is empty afterwards.
    auto removed = BRXPrivateUtilities::removePrivateObjectForKey(&a);
    EXPECT_EQ(*std::static_pointer_cast<int>(removed), 7);
    EXPECT_FALSE(BRXPrivateUtilities::privateObjectForKey(&a));
}

} // namespace
