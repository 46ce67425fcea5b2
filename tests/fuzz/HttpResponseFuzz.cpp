// Feeds arbitrary bytes to the HTTP response parser, once whole and once split at points taken from
// the input's first bytes, and checks that both readings agree and stay within the limits.
#include "platform/net/HttpResponseParser.h"

#include <cstdlib>

using namespace pf;

namespace {

// Holds what one reading leaves behind, so that feeding the input whole and feeding it split can
// be compared field by field.
struct Reading {
    HttpResponseParser::State state;
    Data body;
    size_t consumed = 0;
    std::string statusLine;
    size_t fields = 0;
};

Reading readAll(const std::uint8_t* data, size_t size, const std::uint8_t* splits, size_t splitCount, bool head, bool close)
{
    HttpResponseParser::Limits limits;
    limits.maxLineLength = 512;
    limits.maxHeaderBlockBytes = 4096;
    limits.maxHeaderCount = 32;
    HttpResponseParser parser(limits);
    if (head)
        parser.setRequestMethod("HEAD");
    Reading r;
    size_t at = 0, i = 0;
    while (at < size) {
        // Piece sizes cycle through the split bytes, each from 1 to 64. For example, a split byte
        // of 70 gives 1 + 70 % 64 = 7. With no split bytes, the whole message is one piece.
        size_t piece = splitCount ? 1 + splits[i++ % splitCount] % 64 : size;
        piece = std::min(piece, size - at);
        size_t used = parser.feed(data + at, piece, r.body);
        r.consumed += used;
        at += piece;
        // The parser took fewer bytes than it was given, so the rest is not fed.
        if (used < piece)
            break;
    }
    // finish() stands for the connection closing after the bytes were fed.
    if (close)
        parser.finish();
    // A failed reading must carry a message, and the header count must stay within maxHeaderCount.
    if (parser.state() == HttpResponseParser::State::Failed && parser.errorMessage().empty())
        std::abort();
    if (parser.head().headers().size() > limits.maxHeaderCount)
        std::abort();
    r.state = parser.state();
    // The status line is compared only once the head is complete, and is left empty otherwise.
    r.statusLine = parser.isHeadComplete() ? parser.head().statusLine() : std::string();
    r.fields = parser.head().headers().size();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    std::uint8_t flags = data[0];
    // Bytes 0 and 1 are flags and a split count from 0 to 15, and that many split bytes follow.
    // Input too short to hold them is skipped.
    size_t splitCount = data[1] % 16;
    if (size < 2 + splitCount)
        return 0;
    const std::uint8_t* splits = data + 2;
    const std::uint8_t* message = data + 2 + splitCount;
    size_t length = size - 2 - splitCount;
    bool head = flags & 1, close = flags & 2;
    Reading whole = readAll(message, length, nullptr, 0, head, close);
    Reading split = readAll(message, length, splits, splitCount, head, close);
    if (whole.state != split.state || whole.body != split.body || whole.statusLine != split.statusLine
        || whole.fields != split.fields)
        std::abort();
    // The states are already equal here, so both readings failed or neither did. Consumed counts
    // are compared only when neither failed.
    if (whole.state != HttpResponseParser::State::Failed && whole.consumed != split.consumed)
        std::abort();
    return 0;
}
