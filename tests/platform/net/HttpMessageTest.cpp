/*
 * Checks serializedHead, which turns an HttpMessage into the request line and header block, and
 * HttpHeaders, an ordered list of fields whose lookups ignore ASCII case.
 */
#include "platform/net/HttpMessage.h"

#include <gtest/gtest.h>

using namespace pf;

// serializedHead returns an empty string when it refuses the message. The test relies on that for
// the refused cases.
TEST(HttpMessage, RequestHeadSerialisation)
{
    struct Case {
        const char* name;
        HttpMessage message;
        long long bodyLength;
        bool absolute;
        std::string head;
    };
    // Takes the message by value and appends the fields, leaving the original untouched.
    auto with = [](HttpMessage m, std::vector<std::pair<std::string, std::string>> fields) {
        for (auto& [n, v] : fields)
            m.headers().add(n, v);
        return m;
    };
    // The fragment and userinfo are dropped and the host is lowercased, while percent escapes
    // stay. The default port is omitted and an IPv6 host keeps its brackets. POST gets
    // Content-Length even for 0, before the caller's fields, but a caller's Host (in any case) or
    // Content-Length replaces the generated one. CR/LF in a value, ':' in a name, a space in the
    // method or a URL without a host all refuse.
    const std::vector<Case> cases = {
        { "get", HttpMessage::request("GET", "http://Example.COM/a%20b?x=1&y=2#frag"), 0, false,
          "GET /a%20b?x=1&y=2 HTTP/1.1\r\nHost: example.com\r\n\r\n" },
        { "port and 1.0", HttpMessage::request("GET", "https://h.example:8443", kHTTPVersion1_0), 0, false,
          "GET / HTTP/1.0\r\nHost: h.example:8443\r\n\r\n" },
        { "default port dropped", HttpMessage::request("HEAD", "https://h.example:443/x"), 0, false,
          "HEAD /x HTTP/1.1\r\nHost: h.example\r\n\r\n" },
        { "ipv6", HttpMessage::request("GET", "http://[::1]:8080/"), 0, false, "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n" },
        { "post with body", with(HttpMessage::request("POST", "http://h/p"), { { "Content-Type", "text/plain" } }), 5, false,
          "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\n" },
        { "empty post says so", HttpMessage::request("POST", "http://h/p"), 0, false, "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n" },
        { "caller's length and host kept", with(HttpMessage::request("PUT", "http://h/p"), { { "host", "other" }, { "Content-Length", "9" } }), 9, false,
          "PUT /p HTTP/1.1\r\nhost: other\r\nContent-Length: 9\r\n\r\n" },
        { "absolute form without user", HttpMessage::request("GET", "http://user:pw@h:81/p?q"), 0, true,
          "GET http://h:81/p?q HTTP/1.1\r\nHost: h:81\r\n\r\n" },
        { "header splitting refused", with(HttpMessage::request("GET", "http://h/"), { { "X", "a\r\nEvil: 1" } }), 0, false, "" },
        { "bad header name refused", with(HttpMessage::request("GET", "http://h/"), { { "X:Y", "a" } }), 0, false, "" },
        { "bad method refused", HttpMessage::request("GET X", "http://h/"), 0, false, "" },
        { "no host refused", HttpMessage::request("GET", "mailto:a@b"), 0, false, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message.serializedHead(c.bodyLength, c.absolute), c.head) << c.name;
}

TEST(HttpMessage, HeaderFieldsKeepOrderAndIgnoreCase)
{
    HttpHeaders headers;
    headers.add("Accept", "a");
    headers.add("X-Two", "1");
    headers.add("x-two", "2");
    // set replaces every field whose name matches in any case.
    headers.set("ACCEPT", "b");
    EXPECT_EQ(headers.value("accept"), "b");
    EXPECT_EQ(headers.values("X-TWO"), (std::vector<std::string> { "1", "2" }));
    // Both "X-Two" entries collapse into one. It keeps the first entry's spelling and position, so
    // size drops to 2.
    headers.set("x-Two", "3");
    EXPECT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.fields()[1], (HttpHeaders::Field { "X-Two", "3" }));
    headers.remove("accept");
    EXPECT_FALSE(headers.contains("Accept"));
    // dictionary keys use the stored spelling, not the spelling of the last call.
    EXPECT_EQ(headers.dictionary()["X-Two"].string(), "3");
    // ASCII case only, whatever the process locale's case rules (a Turkish 'I' is no capital 'i').
    headers.add("If-None-Match", "\"v1\"");
    // Case folding is ASCII-only, so it does not depend on the process locale.
    EXPECT_EQ(headers.value("if-none-match"), "\"v1\"");
    EXPECT_EQ(headers.value("IF-NONE-MATCH"), "\"v1\"");
}
