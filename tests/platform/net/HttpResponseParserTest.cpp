/*
 * Checks the incremental HTTP/1.x response parser. Each test hands bytes to feed, which returns
 * how many bytes it took and appends decoded body bytes to a Data out-parameter. A test may then
 * signal end of input with finish, and it inspects state, framing, connection reuse, the parsed
 * head or the error message. The same text fed in different piece sizes must give the same result,
 * so no split point can change the outcome. Limits bound how much a hostile response can make the
 * parser take before it fails.
 */
#include "platform/net/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <random>

using namespace pf;

namespace {

// One parser's run: body gathers every decoded body piece in order, and consumed sums the counts
// feed reported as taken, so a test can check that exactly the response's bytes were used.
struct Parsed {
    HttpResponseParser parser;
    std::string body;
    size_t consumed = 0;
};

// Feeds the text in pieces of the given sizes (cycling), then the end of input when asked.
void feedInPieces(Parsed& p, const std::string& text, const std::vector<size_t>& pieces, bool close)
{
    // at is the offset into text; i picks the next piece size, wrapping around the list.
    size_t at = 0, i = 0;
    while (at < text.size()) {
        // Sizes cycle and the last piece is cut to what is left: with { 2, 7, 1 } on 11 bytes the
        // feeds are 2, 7, 1, then 1 (a 2 cut to the one byte remaining).
        size_t n = std::min(pieces[i++ % pieces.size()], text.size() - at);
        Data body;
        // A fresh Data for each feed, so body receives only the bytes decoded from this piece.
        size_t used = p.parser.feed(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n, body);
        p.body += stringFromData(body);
        p.consumed += used;
        at += n;
        // The parser took less than it was offered, so it wants no more of this text; feeding
        // stops, and consumed shows where it stopped.
        if (used < n)
            break;
    }
    // finish marks the end of input, which is the only way a body framed until close can complete.
    if (close)
        p.parser.finish();
}

} // namespace

// Every case must reach Complete with the same body, framing, reuse answer and byte count whether
// fed whole, byte by byte or in uneven pieces.
TEST(HttpResponseParser, FramingsAndSplitsGiveTheSameMessage)
{
    // close says whether end of input follows the text, and reusable is the expected
    // connectionReusable answer.
    struct Case {
        const char* name;
        std::string text;
        bool close;
        std::string body;
        HttpResponseParser::BodyFraming framing;
        bool reusable;
    };
    // Worked rules: the 204 ignores its Content-Length and has framing None; the 100 interim head
    // is skipped and the 200 after it is reported; a Content-Length written in hex is not taken as
    // a length, so the body runs until close and the connection cannot be reused; HTTP/1.0 is
    // reusable only with Keep-Alive.
    const std::vector<Case> cases = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nhello", false, "hello", HttpResponseParser::BodyFraming::ContentLength, true },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n", false, "hello world", HttpResponseParser::BodyFraming::Chunked, true },
        { "close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", true, "until the end", HttpResponseParser::BodyFraming::UntilClose, false },
        { "http10", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false, "ok", HttpResponseParser::BodyFraming::ContentLength, false },
        { "http10 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false, "ok", HttpResponseParser::BodyFraming::ContentLength, true },
        { "connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false, "ok", HttpResponseParser::BodyFraming::ContentLength, false },
        { "no content", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, "", HttpResponseParser::BodyFraming::None, true },
        { "interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false, "x", HttpResponseParser::BodyFraming::ContentLength, true },
        { "lf only", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", false, "abc", HttpResponseParser::BodyFraming::ContentLength, true },
        { "hex length reads until close", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n0123456789abcdef", true, "0123456789abcdef", HttpResponseParser::BodyFraming::UntilClose, false },
    };
    for (const Case& c : cases) {
        // One piece larger than any text, single bytes, and an uneven cycle that splits CRLF pairs
        // and chunk sizes.
        for (std::vector<size_t> pieces : std::vector<std::vector<size_t>> { { 100000 }, { 1 }, { 2, 7, 1 } }) {
            // The trace names only the first size, so the { 2, 7, 1 } run shows as 2.
            SCOPED_TRACE(std::string(c.name) + " pieces " + std::to_string(pieces[0]));
            Parsed p;
            feedInPieces(p, c.text, pieces, c.close);
            ASSERT_EQ(p.parser.state(), HttpResponseParser::State::Complete) << p.parser.errorMessage();
            EXPECT_EQ(p.body, c.body);
            EXPECT_EQ(p.parser.framing(), c.framing);
            EXPECT_EQ(p.parser.connectionReusable(), c.reusable);
            EXPECT_TRUE(p.parser.isHeadComplete());
            // Even with an interim head, all bytes of both heads and the body count as consumed.
            EXPECT_EQ(p.consumed, c.text.size());
        }
    }
}

TEST(HttpResponseParser, HeadFieldsKeepOrderAndCaseInsensitiveLookup)
{
    Parsed p;
    // Three-byte pieces cut field names, values and line ends apart.
    feedInPieces(p, "HTTP/1.1 404 Not Found Here\r\nSet-Cookie: a=1\r\ncontent-length: 0\r\nSet-Cookie: b=2\r\nX-Folded: one\r\n two\r\n\r\n", { 3 }, false);
    ASSERT_EQ(p.parser.state(), HttpResponseParser::State::Complete);
    const HttpMessage& head = p.parser.head();
    EXPECT_EQ(head.statusCode(), 404);
    EXPECT_EQ(head.reasonPhrase(), "Not Found Here");
    EXPECT_EQ(head.statusLine(), "HTTP/1.1 404 Not Found Here");
    EXPECT_EQ(head.headerField("Content-Length"), "0");
    // values keeps both Set-Cookie fields in arrival order, the folded line joins its continuation
    // with one space, dictionary joins repeated fields with ", ", and fields keeps the name as it
    // was sent, lower case, at position 1.
    EXPECT_EQ(head.headers().values("set-cookie"), (std::vector<std::string> { "a=1", "b=2" }));
    EXPECT_EQ(head.headerField("x-folded"), "one two");
    EXPECT_EQ(head.headers().dictionary()["Set-Cookie"].string(), "a=1, b=2");
    EXPECT_EQ(head.headers().fields()[1].first, "content-length");
}

TEST(HttpResponseParser, ResponseToHeadHasNoBodyAndLeavesLaterBytes)
{
    Parsed p;
    // The method is given before any bytes, since whether a body follows depends on it.
    p.parser.setRequestMethod("HEAD");
    feedInPieces(p, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nHTTP/1.1", { 1000 }, false);
    EXPECT_EQ(p.parser.state(), HttpResponseParser::State::Complete);
    // A response to HEAD has no body whatever Content-Length says, so parsing stops at the blank
    // line: 17 + 21 + 2 = 40 bytes, leaving the trailing bytes for the next response.
    EXPECT_EQ(p.consumed, 40u);
}

TEST(HttpResponseParser, MalformedAndTruncatedResponsesFailClearly)
{
    struct Case {
        const char* name;
        std::string text;
        bool close;
        const char* message;
    };
    // Each message is a substring of the error text. The first seven fail on content alone; the
    // last four fail only when finish reports the end of input partway through.
    const std::vector<Case> cases = {
        { "not http", "SSH-2.0-OpenSSH\r\n", false, "does not begin with an HTTP status line" },
        { "bad code", "HTTP/1.1 2x0 OK\r\n", false, "three digits" },
        { "version", "HTTP/2.0 200 OK\r\n", false, "unsupported HTTP version" },
        { "bad header", "HTTP/1.1 200 OK\r\nno colon here\r\n", false, "malformed header line" },
        { "conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", false, "conflicting Content-Length" },
        { "bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, "malformed chunk size" },
        { "chunk overrun", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", false, "longer than its size" },
        { "closed in head", "HTTP/1.1 200 OK\r\nContent-", true, "middle of the response head" },
        { "closed before anything", "", true, "before any response" },
        { "closed in body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, "before the end of the response body" },
        { "closed in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, "before the end of the response body" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p;
        // With no text only finish is called, so the failure is the end of input before any byte.
        if (!c.text.empty())
            feedInPieces(p, c.text, { 4 }, c.close);
        else
            p.parser.finish();
        EXPECT_EQ(p.parser.state(), HttpResponseParser::State::Failed);
        EXPECT_NE(p.parser.errorMessage().find(c.message), std::string::npos) << p.parser.errorMessage();
    }
}

TEST(HttpResponseParser, HostileHeadsHitTheLimitsWithoutHoldingThem)
{
    // Small limits make each endless input fail after a few kilobytes.
    HttpResponseParser::Limits limits;
    limits.maxLineLength = 1000;
    limits.maxHeaderBlockBytes = 10000;
    limits.maxHeaderCount = 50;
    struct Case {
        const char* name;
        std::function<std::string(size_t)> next; // the i-th piece of an endless response
        const char* message;
    };
    // "endless long headers" sends 905-byte lines, each under the 1000-byte line limit, so only
    // the 10000-byte block limit trips, after about 11 fields, well under the 50-field count;
    // "endless trailers" counts trailers together with header fields against the same 50.
    const std::vector<Case> cases = {
        { "endless line", [](size_t i) { return i == 0 ? std::string("HTTP/1.1 200 OK\r\nX: ") : std::string(100, 'a'); }, "longer than 1000 bytes" },
        { "endless headers", [](size_t i) { return i == 0 ? std::string("HTTP/1.1 200 OK\r\n") : "X-" + std::to_string(i) + ": v\r\n"; }, "more than 50 header fields" },
        { "endless long headers", [](size_t i) { return i == 0 ? std::string("HTTP/1.1 200 OK\r\n") : (i % 2 ? "X: " + std::string(900, 'b') : std::string("\r\n")); }, "larger than 10000 bytes" },
        { "endless interim heads", [](size_t) { return std::string("HTTP/1.1 100 Continue\r\n\r\n"); }, "too many interim heads" },
        { "endless chunk size", [](size_t i) { return i == 0 ? std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") : std::string("f"); }, "more than 16 digits" },
        { "endless trailers", [](size_t i) { return i == 0 ? std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n") : "T: " + std::to_string(i) + "\r\n"; }, "more than 50 header and trailer fields" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponseParser parser(limits);
        size_t fed = 0;
        // Feeding stops at failure or after 100000 pieces; a parser that never fails then trips
        // the ASSERT below.
        for (size_t i = 0; i < 100000 && parser.state() != HttpResponseParser::State::Failed; ++i) {
            std::string piece = c.next(i);
            Data body;
            parser.feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), body);
            fed += piece.size();
        }
        ASSERT_EQ(parser.state(), HttpResponseParser::State::Failed) << "fed " << fed;
        EXPECT_NE(parser.errorMessage().find(c.message), std::string::npos) << parser.errorMessage();
        // Failing within 200000 fed bytes, far short of what 100000 pieces add, shows each limit
        // trips while the input is still small.
        EXPECT_LT(fed, 200000u);
    }
}

TEST(HttpResponseParser, HugeChunkIsStreamedNotBuffered)
{
    // A 10 GB chunk: the parser hands out what arrives and never asks for the rest in advance.
    HttpResponseParser parser;
    std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n280000000\r\n";
    Data body;
    parser.feed(reinterpret_cast<const std::uint8_t*>(head.data()), head.size(), body);
    std::string piece(65536, 'z');
    for (int i = 0; i < 16; ++i) {
        body.clear();
        // Every piece is taken whole and decoded at once: 16 × 65536 bytes, 1 MiB, flow through
        // without waiting for the rest of the chunk.
        ASSERT_EQ(parser.feed(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(), body), piece.size());
        EXPECT_EQ(body.size(), piece.size());
    }
    // After 1 MiB of the chunk the parser is still reading body.
    EXPECT_EQ(parser.state(), HttpResponseParser::State::Body);
    parser.finish();
    // End of input partway through the chunk is a failure, not a short body.
    EXPECT_EQ(parser.state(), HttpResponseParser::State::Failed);
}

TEST(HttpResponseParser, RandomSplitsMatchWholeParse)
{
    // chunked comes last in Transfer-Encoding, so it frames the body; the asserted body is the raw
    // chunk data, "10" in hex being the 16-byte second chunk.
    const std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nA: b\r\n\r\n3\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
    // A fixed seed makes the 200 random splits the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> pieces;
        for (int i = 0; i < 8; ++i)
            pieces.push_back(1 + random() % 9);
        Parsed p;
        feedInPieces(p, text, pieces, false);
        ASSERT_EQ(p.parser.state(), HttpResponseParser::State::Complete);
        ASSERT_EQ(p.body, "abc0123456789abcdef");
    }
}
