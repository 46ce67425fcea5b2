/*
 * Tests the network, image, colour, date and field-description helpers, mostly with tables of
 * inputs and expected outputs. The ping test runs a local host that can hold requests back,
 * captures the log, and waits on the shared ping queue. This shows that pings go out one at a time
 * in call order and that non-web URLs are logged rather than fetched.
 */
#include "offerwall/SharedLibrary/Tool/LMLImageToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLObjcClassToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLOrderedOperationQueue.h"
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"
#include "tests/support/StaticImageHost.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Query = std::map<std::string, std::string>;

TEST(LMLNetworkToolkit, ParsesQueries)
{
    struct Case {
        const char* text;
        std::optional<Query> expected;
    };
    // Rules shown: values are percent-decoded but keys are not, the last duplicate wins, a value
    // splits at its first '=', a key without '=' gets an empty value, and a result with no keys is
    // nullopt. This covers "=1" and "a=1&a=%zz", where the undecodable value removes the only key.
    const Case cases[] = {
        { "a=1&b=%E4%B8%AD&c", Query { { "a", "1" }, { "b", "中" }, { "c", "" } } },
        { "a=", Query { { "a", "" } } },
        { "=1", std::nullopt },
        { "", std::nullopt },
        { "a=1&a=2", Query { { "a", "2" } } },          // a later key replaces
        { "a=1&a=%zz", std::nullopt },                  // a value that does not decode drops its key
        { "k%20=v%20", Query { { "k%20", "v " } } },    // keys are not decoded
        { "a&b&", Query { { "a", "" }, { "b", "" } } },
        { "a=1&", Query { { "a", "1" } } },
        { "&&", std::nullopt },
        { "x=a=b", Query { { "x", "a=b" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LMLNetworkToolkit::parseURLQuery(c.text), c.expected) << c.text;
}

TEST(LMLNetworkToolkit, StoreLinksAndIds)
{
    // The itms-apps and itms schemes count whatever follows them.
    EXPECT_TRUE(LMLNetworkToolkit::isAppStoreLink("itms-apps://anything"));
    EXPECT_TRUE(LMLNetworkToolkit::isAppStoreLink("itms://x"));
    // With no store host set (the default) no web link is a store link, not even an empty match.
    EXPECT_FALSE(LMLNetworkToolkit::isAppStoreLink("http://example.org/page"));
    EXPECT_FALSE(LMLNetworkToolkit::isAppStoreLink("/"));

    struct Case {
        const char* text;
        std::optional<long long> id;
    };
    // The digits after the first "/id" (any case) are read: "/id" with no digits gives 0, no "/id"
    // at all gives nullopt, and too many digits saturate. In "/idx/id7" the first "/id" is
    // followed by 'x', so the result is 0 and the later id7 is ignored.
    const Case cases[] = {
        { "https://store.example/app/name/id123456789?mt=8", 123456789 },
        { "https://store.example/app/ID42", 42 },
        { "https://store.example/app/id", 0 },
        { "https://store.example/app/name", std::nullopt },
        { "/id99999999999999999999999", LLONG_MAX }, // saturates
        { "/idx/id7", 0 },                             // the first "/id" counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(LMLNetworkToolkit::extractAppStoreID(c.text), c.id) << c.text;
}

TEST(LMLNetworkToolkit, EncodesSafely)
{
    // The space becomes %20 and the non-ASCII character its UTF-8 bytes escaped, while existing
    // escapes are kept and a malformed escape gives nullopt.
    EXPECT_EQ(LMLNetworkToolkit::encodeURLStringSavely("http://h/a b?x=中"), "http://h/a%20b?x=%E4%B8%AD");
    EXPECT_EQ(LMLNetworkToolkit::encodeURLStringSavely("http://h/a%20b"), "http://h/a%20b"); // not escaped twice
    EXPECT_EQ(LMLNetworkToolkit::encodeURLStringSavely("%zz"), std::nullopt);
}

TEST(LMLNetworkToolkit, PingsGoOutOneAfterAnotherInOrderAndOnlyOverTheWeb)
{
    tk::test::StaticImageHost host;
    std::vector<std::string> lines;
    pf::setLogCapture([&lines](const std::string& line) { lines.push_back(line); });
    // Of these two only the file URL writes a log line, as checked at the end; the empty one is
    // dropped without one.
    LMLNetworkToolkit::pingURL("");
    LMLNetworkToolkit::pingURL("file:///etc/passwd");
    host.hold("/p0"); // the first ping is slow: the others wait behind it
    for (int i = 0; i < 10; ++i)
        LMLNetworkToolkit::pingURL(host.url("/p" + std::to_string(i)));
    // While /p0 is held only one request arrives, which shows the queue sends one ping at a time.
    ASSERT_TRUE(host.waitForRequests(1));
    EXPECT_EQ(host.requests().size(), 1u);
    host.releaseAll();
    LMLNetworkToolkit::pingQueue()->waitUntilAllOperationsAreFinished();
    // Capture stops before the lines are read, so nothing is appended while they are checked.
    pf::setLogCapture({});
    const auto requests = host.requests();
    ASSERT_EQ(requests.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(requests[i].target, "/p" + std::to_string(i));
    ASSERT_EQ(lines.size(), 1u); // the file URL, logged and never read
    EXPECT_NE(lines[0].find("ping error"), std::string::npos);
}

TEST(LMLImageToolkit, SniffsTheFirstByte)
{
    // Only the leading byte or bytes decide the type, so one byte is enough here; empty data and
    // nullptr give nullopt.
    const std::pair<pf::Data, std::optional<std::string>> cases[] = {
        { { 0x89, 'P' }, "image/png" }, { { 0xFF, 0xD8 }, "image/jpeg" }, { { 0x47 }, "image/gif" },
        { { 0x49 }, "image/tiff" },     { { 0x4D }, "image/tiff" },       { { 0x00 }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& [data, type] : cases)
        EXPECT_EQ(LMLImageToolkit::MIMETypeForImageData(&data), type);
    EXPECT_EQ(LMLImageToolkit::MIMETypeForImageData(nullptr), std::nullopt);
    // With nullptr the call only has to return.
    LMLImageToolkit::decompressImage(nullptr);
}

TEST(LMLUtilToolkit, ColourTexts)
{
    struct Case {
        const char* text;
        std::optional<pf::Color> color;
    };
    const Case cases[] = {
        { "#80FF0000", pf::Color::rgba(1, 0, 0, 128 / 255.0) },
        { "ff00ff00", pf::Color::rgba(0, 1, 0, 1) },
        { "xx#ff0000ff", pf::Color::rgba(0, 0, 1, 1) }, // the last 8 characters count
        { "#ff00", std::nullopt },
        { "#ff00zz00", std::nullopt }, // not hex: nothing, never a made-up colour
        { "gggggggg", std::nullopt },
    };
    for (const Case& c : cases) {
        std::optional<pf::Color> color = LMLUtilToolkit::colorFromARGBString(c.text);
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text;
        if (color) {
            EXPECT_DOUBLE_EQ(color->r, c.color->r);
            EXPECT_DOUBLE_EQ(color->a, c.color->a);
            EXPECT_DOUBLE_EQ(color->b, c.color->b);
        }
    }
    // Green 0.5 × 255 = 127.5 is written as 7f, after alpha ff and red ff.
    EXPECT_EQ(LMLUtilToolkit::ARGBStringFromColor(pf::Color::rgba(1, 0.5, 0, 1)), "#ffff7f00");
    EXPECT_EQ(LMLUtilToolkit::ARGBStringFromColor(*LMLUtilToolkit::colorFromARGBString("#12345678")), "#12345678");
    EXPECT_EQ(LMLUtilToolkit::integerFromHexChar('F'), 15);
    EXPECT_EQ(LMLUtilToolkit::integerFromHexChar('7'), 7);
    EXPECT_EQ(LMLUtilToolkit::integerFromHexChar('g'), -1);
}

TEST(LMLUtilToolkit, DateTexts)
{
    // 3723 seconds is 1 hour 2 minutes 3 seconds past the base, so secondsForDate gives 3.
    EXPECT_EQ(LMLUtilToolkit::fixStringForGMTFromDate(1767225600.0 + 3723), "Thu, 01 Jan 2026 01:02:03 GMT");
    EXPECT_EQ(LMLUtilToolkit::secondsForDate(1767225600.0 + 3723), 3);
    EXPECT_EQ(LMLUtilToolkit::fixStringForDate(1767225600.0).size(), 19u);
}

TEST(LMLObjcClassToolkit, DescribesListedFields)
{
    // Each field is written as a newline, a tab, the name, a tab and ": value", with a final
    // newline; an empty list gives just that newline.
    EXPECT_EQ(LMLObjcClassToolkit::iVarDescriptionOfFields({ { "adId", pf::Value(7) }, { "title", pf::Value("abc") } }),
              "\n\tadId\t: 7\n\ttitle\t: abc\n");
    EXPECT_EQ(LMLObjcClassToolkit::iVarDescriptionOfFields({}), "\n");
}

} // namespace
