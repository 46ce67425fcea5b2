#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

using pf::URL;

namespace {
URL parsed(std::string_view text)
{
    auto url = URL::URLWithString(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(*URL::URLWithString(""));
}
} // namespace

TEST(URL, SplitsEveryComponent)
{
    URL url = parsed("https://J%C3%BCrgen:p%40ss@Example.com:8443/a%20b/%E6%B1%89.png?x=1&y=%20#frag/ment");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.user(), "Jürgen");
    EXPECT_EQ(url.password(), "p@ss");
    EXPECT_EQ(url.host(), "Example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/a b/汉.png");
    EXPECT_EQ(url.percentEncodedPath(), "/a%20b/%E6%B1%89.png");
    EXPECT_EQ(url.query(), "x=1&y=%20") << "the query stays raw";
    EXPECT_EQ(url.fragment(), "frag/ment");
    EXPECT_EQ(url.lastPathComponent(), "汉.png");
    EXPECT_EQ(url.pathExtension(), "png");
    EXPECT_EQ(url.absoluteString(), "https://J%C3%BCrgen:p%40ss@Example.com:8443/a%20b/%E6%B1%89.png?x=1&y=%20#frag/ment");
}

TEST(URL, AbsentPartsDifferFromEmptyOnes)
{
    URL plain = parsed("http://host");
    EXPECT_EQ(plain.path(), "");
    EXPECT_EQ(plain.query(), std::nullopt);
    EXPECT_EQ(plain.fragment(), std::nullopt);
    EXPECT_EQ(plain.port(), std::nullopt);
    EXPECT_EQ(plain.user(), std::nullopt);

    URL empties = parsed("http://@host:/?#");
    EXPECT_EQ(empties.user(), "");
    EXPECT_EQ(empties.password(), std::nullopt);
    EXPECT_EQ(empties.port(), std::nullopt);
    EXPECT_EQ(empties.path(), "/");
    EXPECT_EQ(empties.query(), "");
    EXPECT_EQ(empties.fragment(), "");
    EXPECT_EQ(empties.absoluteString(), "http://@host:/?#");

    URL relative = parsed("dir/file.txt?q");
    EXPECT_FALSE(relative.hasScheme());
    EXPECT_EQ(relative.host(), std::nullopt);
    EXPECT_EQ(relative.path(), "dir/file.txt");
}

TEST(URL, HostsIncludeIPv6LiteralsAndIPv4)
{
    struct Case {
        const char* text;
        const char* host;
        std::optional<int> port;
    } cases[] = {
        { "http://[::1]:8080/", "::1", 8080 },
        { "http://[2001:db8::7]/c=GB?objectClass?one", "2001:db8::7", std::nullopt },
        { "http://[fe80::1%25eth0]/", "fe80::1%eth0", std::nullopt },
        { "http://[v7.fe:x]/", "v7.fe:x", std::nullopt },
        { "http://192.0.2.16:80/", "192.0.2.16", 80 },
        { "ldap://[2001:db8::7]", "2001:db8::7", std::nullopt },
        { "http://host:65535", "host", 65535 },
        { "http://host:0080", "host", 80 },
    };
    for (const auto& c : cases) {
        URL url = parsed(c.text);
        EXPECT_EQ(url.host(), c.host) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(url.absoluteString(), c.text);
    }
}

TEST(URL, InvalidTextIsRejected)
{
    const char* invalid[] = {
        "http://exa mple.com/",      // space in the host
        "http://example.com/a b",    // space in the path
        " http://example.com/",      // leading space
        "http://example.com/汉",     // raw non-ASCII
        "http://example.com/<x>",    // characters outside the URL set
        "http://example.com/{}",
        "http://example.com/a|b",
        "http://example.com/\"",
        "http://example.com/a\\b",
        "http://example.com/%",      // malformed escapes
        "http://example.com/%4",
        "http://example.com/%zz",
        "http://example.com:65536/", // bad ports
        "http://example.com:80a/",
        "http://example.com:-1/",
        "http://example.com:99999999999999999999/",
        "http://[::1/",              // unclosed or invalid literals
        "http://[::g]/",
        "http://[::1]x/",
        "http://::1/",
        "http://a@b@c/",             // two "@"
        "http://a/b#c#d",            // two "#"
        "1http://a/",                // scheme not starting with a letter
        "a_b://c/",                  // bad scheme character
        ":foo",                      // colon in the first segment of a relative path
        "ht tp://a/",
        "http://a/\n",
        "http://a/b[1]",             // brackets outside the host
    };
    for (const char* text : invalid)
        EXPECT_FALSE(URL::URLWithString(text).has_value()) << text;
}

TEST(URL, ResolvesTheRFC3986Examples)
{
    const URL base = parsed("http://a/b/c/d;p?q");
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        // Normal examples
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g#s", "http://a/b/c/g#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "g;x", "http://a/b/c/g;x" },
        { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { "", "http://a/b/c/d;p?q" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        // Abnormal examples
        { "../../../g", "http://a/g" },
        { "../../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { ".g", "http://a/b/c/.g" },
        { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" },
        { "./../g", "http://a/b/g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "g?y/./x", "http://a/b/c/g?y/./x" },
        { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" },
        { "g#s/../x", "http://a/b/c/g#s/../x" },
        { "http:g", "http:g" }, // a strict parser keeps the scheme
    };
    for (const auto& c : cases) {
        auto resolved = URL::URLWithString_relativeToURL(c.reference, base);
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.expected) << c.reference;
    }
    EXPECT_FALSE(URL::URLWithString_relativeToURL("g h", base).has_value());
}

TEST(URL, ResolvesAgainstABaseWithoutPathAndKeepsItsAuthority)
{
    URL base = parsed("https://user@example.com:8443");
    EXPECT_EQ(URL::URLWithString_relativeToURL("a/b?c", base)->absoluteString(), "https://user@example.com:8443/a/b?c");
    URL redirected = *URL::URLWithString_relativeToURL("/login", parsed("http://h/x/y"));
    EXPECT_EQ(redirected.host(), "h");
    EXPECT_EQ(redirected.path(), "/login");
}

TEST(URL, StandardizesAndEditsPaths)
{
    EXPECT_EQ(parsed("http://a/b/../c/./d/").standardizedURL().absoluteString(), "http://a/c/d/");
    EXPECT_EQ(parsed("/Documents/../iTunesMetadata.plist").standardizedURL().path(), "/iTunesMetadata.plist");
    EXPECT_EQ(pf::removeDotSegments("/a/b/c/./../../g"), "/a/g");
    EXPECT_EQ(pf::removeDotSegments("mid/content=5/../6"), "mid/6");

    URL dir = parsed("http://a/b/?q=1#f");
    EXPECT_EQ(dir.URLByAppendingPathComponent("汉 字.mp3").absoluteString(), "http://a/b/%E6%B1%89%20%E5%AD%97.mp3?q=1#f");
    EXPECT_EQ(parsed("http://a").URLByAppendingPathComponent("x").absoluteString(), "http://a/x");
    EXPECT_EQ(parsed("http://a/b").URLByAppendingPathComponent("c", true).absoluteString(), "http://a/b/c/");
    EXPECT_EQ(parsed("http://a/b").URLByAppendingPathComponent("50%?#").absoluteString(), "http://a/b/50%25%3F%23");
    // Results whose text would read differently are kept unambiguous.
    EXPECT_EQ(parsed("").URLByAppendingPathComponent("x:y").absoluteString(), "./x:y") << "not a scheme";
    EXPECT_EQ(parsed("x:/").URLByAppendingPathComponent("/y").absoluteString(), "x:/.//y") << "not an authority";
    EXPECT_EQ(parsed("x:/.//y").standardizedURL().absoluteString(), "x:/.//y");
    EXPECT_EQ(URL::URLWithString_relativeToURL("/.//g", parsed("x:/b"))->absoluteString(), "x:/.//g");
    EXPECT_EQ(URL::URLWithString_relativeToURL("./g:h", parsed("file"))->absoluteString(), "./g:h");

    EXPECT_EQ(parsed("http://a/b/c").URLByDeletingLastPathComponent().absoluteString(), "http://a/b/");
    EXPECT_EQ(parsed("http://a/b/c/").URLByDeletingLastPathComponent().absoluteString(), "http://a/b/");

    struct Case {
        const char* url;
        const char* last;
        const char* extension;
    } cases[] = {
        { "http://a/b/c.tar.gz", "c.tar.gz", "gz" },
        { "http://a/b/", "b", "" },
        { "http://a/", "/", "" },
        { "http://a", "", "" },
        { "http://a/.hidden", ".hidden", "" },
        { "http://a/dot.", "dot.", "" },
        { "http://a/pic@2x.png?v=1.5", "pic@2x.png", "png" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.url).lastPathComponent(), c.last) << c.url;
        EXPECT_EQ(parsed(c.url).pathExtension(), c.extension) << c.url;
    }
}

TEST(URL, FileURLsEscapeThePath)
{
    URL file = URL::fileURLWithPath("/tmp/a b/汉#1.txt");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b/%E6%B1%89%231.txt");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.path(), "/tmp/a b/汉#1.txt");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/d", true).absoluteString(), "file:///tmp/d/");
    EXPECT_TRUE(URL::fileURLWithPath("relative").path().starts_with("/"));
    EXPECT_EQ(*URL::URLWithString(file.absoluteString()), file);
}

TEST(URL, PercentEscapingRoundTripsChineseText)
{
    const std::string text = "墨韵乐园 a+b=c&d/e?f#g%h~i'j";
    std::string platform = pf::addingPercentEscapes(text);
    EXPECT_EQ(platform, "%E5%A2%A8%E9%9F%B5%E4%B9%90%E5%9B%AD%20a+b=c&d/e?f#g%25h~i'j");
    std::string strict = pf::addingPercentEscapes(text, pf::PercentEscaping::UnreservedOnly);
    EXPECT_EQ(strict, "%E5%A2%A8%E9%9F%B5%E4%B9%90%E5%9B%AD%20a%2Bb%3Dc%26d%2Fe%3Ff%23g%25h~i%27j");
    EXPECT_EQ(pf::removingPercentEscapes(platform), text);
    EXPECT_EQ(pf::removingPercentEscapes(strict), text);
    EXPECT_EQ(pf::addingPercentEscapes("a:b/c", pf::PercentEscaping::URLCharacters, ":/"), "a%3Ab%2Fc");
    EXPECT_EQ(pf::addingPercentEscapes(std::string("\x01[]^`{|}\"<>\\\x7f", 13)),
              "%01%5B%5D%5E%60%7B%7C%7D%22%3C%3E%5C%7F");

    EXPECT_EQ(pf::removingPercentEscapes("%e6%b1%89"), "汉") << "lower-case hex digits";
    EXPECT_EQ(pf::removingPercentEscapes("100%"), std::nullopt);
    EXPECT_EQ(pf::removingPercentEscapes("%G1"), std::nullopt);
    EXPECT_EQ(pf::removingPercentEscapes("%FF"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(pf::removingPercentEscapes("a+b"), "a+b");
}

TEST(URL, QueryStringsKeepOrderAndEscapeValues)
{
    pf::QueryItems items { { "u", "0a1b" }, { "ac", "buyCoinComplete-300" }, { "text", "大侠 & 朋友=?" }, { "empty", "" } };
    std::string query = pf::queryStringFromItems(items);
    EXPECT_EQ(query, "u=0a1b&ac=buyCoinComplete-300&text=%E5%A4%A7%E4%BE%A0%20%26%20%E6%9C%8B%E5%8F%8B%3D%3F&empty=");
    EXPECT_EQ(pf::queryItemsFromString(query), items);
    EXPECT_EQ(pf::queryItemsFromString("a=1=2&&flag&b=%zz&c=x+y"),
              (pf::QueryItems { { "a", "1=2" }, { "flag", "" }, { "b", "%zz" }, { "c", "x+y" } }));
    auto url = URL::URLWithString("http://host/app/qmrd/a.php?" + query);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(pf::queryItemsFromString(*url->query()), items);
}
