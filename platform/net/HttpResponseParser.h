#pragma once

#include "platform/foundation/Data.h"
#include "platform/net/HttpMessage.h"

#include <cstdint>
#include <string>

namespace pf {

// Reads an HTTP/1.x response incrementally: the head may arrive split over any number of reads, the
// body is framed by Content-Length, by chunked transfer coding (with trailers) or by the end of the
// connection. Hard limits bound what a hostile server can make it hold: only the current line is
// buffered, and body bytes are handed out as they arrive.
class HttpResponseParser {
public:
    struct Limits {
        size_t maxLineLength = 16 * 1024;        // one status, header, chunk-size or trailer line
        size_t maxHeaderBlockBytes = 256 * 1024; // all the head's lines together (trailers too)
        size_t maxHeaderCount = 200;             // header fields in the head (trailers too)
        size_t maxChunkSizeDigits = 16;          // hexadecimal digits of a chunk size
        size_t maxInterimResponses = 16;         // 1xx heads skipped before the final one
    };
    enum class State { Head, Body, Complete, Failed };
    enum class BodyFraming { None, ContentLength, Chunked, UntilClose };

    HttpResponseParser() : HttpResponseParser(Limits()) { }
    explicit HttpResponseParser(Limits limits);

    // A response to HEAD has no body whatever its headers say.
    void setRequestMethod(const std::string& method) { headRequest_ = method == "HEAD"; }

    // Takes bytes as they arrive, appending body bytes (de-chunked) to `body`. Returns how many
    // bytes it consumed: fewer than given only when the response ended (or failed) before them.
    size_t feed(const std::uint8_t* bytes, size_t length, Data& body);
    // The peer closed the connection: completes a body read until close; fails anything unfinished.
    void finish();

    State state() const { return state_; }
    bool isHeadComplete() const { return head_.isHeaderComplete(); }
    // The final (non-1xx) head; complete once isHeadComplete().
    const HttpMessage& head() const { return head_; }
    const HttpHeaders& trailers() const { return trailers_; }
    BodyFraming framing() const { return framing_; }
    // The length the head announced, when framed by Content-Length.
    std::uint64_t contentLength() const { return contentLength_; }
    std::uint64_t bodyBytesRead() const { return bodyBytesRead_; }
    // Why parsing failed (empty while it has not).
    const std::string& errorMessage() const { return error_; }
    // Whether the connection may carry another request once this response is complete.
    bool connectionReusable() const;

private:
    size_t feedHead(const std::uint8_t* bytes, size_t length);
    size_t feedChunked(const std::uint8_t* bytes, size_t length, Data& body);
    // Collects one line (without CR LF) into line_; returns bytes used and sets `done` at its end.
    size_t takeLine(const std::uint8_t* bytes, size_t length, bool& done);
    void handleHeadLine();
    void handleStatusLine();
    void handleHeaderLine();
    void headFinished();
    void handleChunkSizeLine();
    void handleTrailerLine();
    void fail(std::string message);

    enum class ChunkState { Size, Data, DataEnd, Trailers };

    Limits limits_;
    State state_ = State::Head;
    bool headRequest_ = false;
    bool sawStatusLine_ = false;
    size_t interimCount_ = 0;
    std::string line_;
    size_t headBytes_ = 0;
    size_t fieldCount_ = 0;
    HttpMessage head_;
    HttpHeaders trailers_;
    BodyFraming framing_ = BodyFraming::None;
    bool invalidLength_ = false;
    std::uint64_t contentLength_ = 0;
    std::uint64_t remaining_ = 0;
    std::uint64_t bodyBytesRead_ = 0;
    ChunkState chunkState_ = ChunkState::Size;
    std::string error_;
};

} // namespace pf
