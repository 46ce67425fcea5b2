/*
 * Turns the bytes of one HTTP/1.x response into a head, body bytes and trailers through a small
 * state machine. feed() loops while the state is Head or Body: head bytes go to feedHead, which
 * collects lines with takeLine and routes each finished line to the status, header or end-of-head
 * handler. headFinished then picks the body framing, and feed either copies body bytes itself or
 * passes them to feedChunked. The first failure moves the state to Failed, which stops feed's
 * loop. finish() is for a closed connection, and connectionReusable() judges a response once it is
 * complete.
 */
#include "platform/net/HttpResponseParser.h"

#include "platform/foundation/Strings.h"

#include <algorithm>
#include <cstring>

namespace pf {

namespace {

// The unsigned char lambda parameter makes bytes of 128 and above fail the c < 127 test, along
// with controls, space, DEL and the separator characters. An empty name is never a token.
bool isToken(std::string_view text)
{
    static const char* separators = "()<>@,;:\\\"/[]?={} \t";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return c > 32 && c < 127 && !std::strchr(separators, c);
    });
}

// Splits a comma-separated header value into trimmed, lower-cased elements.
std::vector<std::string> listElements(std::string_view value)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The loop runs while start <= size, so a trailing comma yields one more empty part, which is
    // skipped. For example " Close , ,keep-alive" gives ["close", "keep-alive"].
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string_view part = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        part = trimmed(part);
        if (!part.empty())
            out.push_back(lowercaseASCII(part));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// A decimal length of at most 19 digits, nothing else.
bool parseDecimal(std::string_view text, std::uint64_t& out)
{
    // At most 19 digits keeps the value below 10^19, which fits in 64 bits, so the loop below
    // cannot overflow.
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), isASCIIDigit))
        return false;
    out = 0;
    for (char c : text)
        out = out * 10 + std::uint64_t(c - '0');
    return true;
}

} // namespace

HttpResponseParser::HttpResponseParser(Limits limits)
    : limits_(limits)
{
}

// Only the first failure is kept, and later calls return early. Clearing line_ drops the partial
// line so it takes no more memory.
void HttpResponseParser::fail(std::string message)
{
    if (state_ == State::Failed)
        return;
    state_ = State::Failed;
    error_ = std::move(message);
    line_.clear();
}

size_t HttpResponseParser::takeLine(const std::uint8_t* bytes, size_t length, bool& done)
{
    const void* nl = std::memchr(bytes, '\n', length);
    size_t upto = nl ? size_t(static_cast<const std::uint8_t*>(nl) - bytes) : length;
    // The check runs before appending, with one byte of slack for a CR that is stripped below.
    // With a limit of 16384, a 16384-byte line plus its CR passes here and then the exact check
    // after stripping. Without a newline the line keeps growing across calls until this check
    // fails. On failure the whole input counts as consumed.
    if (line_.size() + upto > limits_.maxLineLength + 1) {
        fail("A line of the response is longer than " + std::to_string(limits_.maxLineLength) + " bytes");
        return length;
    }
    line_.append(reinterpret_cast<const char*>(bytes), upto);
    // A bare LF also ends a line. Only a single CR right before it is removed.
    done = nl != nullptr;
    if (done && !line_.empty() && line_.back() == '\r')
        line_.pop_back();
    if (done && line_.size() > limits_.maxLineLength) {
        fail("A line of the response is longer than " + std::to_string(limits_.maxLineLength) + " bytes");
        return length;
    }
    // The + 1 also consumes the newline, so the next call starts on the next line.
    return nl ? upto + 1 : upto;
}

size_t HttpResponseParser::feed(const std::uint8_t* bytes, size_t length, Data& body)
{
    size_t used = 0;
    // Once the state is Complete or Failed, the bytes not yet used stay unconsumed, and the
    // returned count tells the caller where the response ended.
    while (used < length && (state_ == State::Head || state_ == State::Body)) {
        if (state_ == State::Head) {
            used += feedHead(bytes + used, length - used);
            continue;
        }
        switch (framing_) {
        case BodyFraming::ContentLength: {
            // Takes at most what is still owed. For example, with 10 bytes remaining and 25
            // offered, 10 are appended, the state becomes Complete and feed returns used short by
            // 15.
            size_t n = size_t(std::min<std::uint64_t>(remaining_, length - used));
            body.insert(body.end(), bytes + used, bytes + used + n);
            used += n;
            remaining_ -= n;
            bodyBytesRead_ += n;
            if (remaining_ == 0)
                state_ = State::Complete;
            break;
        }
        // This framing takes every byte offered and never completes here; only finish() completes
        // it.
        case BodyFraming::UntilClose:
            body.insert(body.end(), bytes + used, bytes + length);
            bodyBytesRead_ += length - used;
            used = length;
            break;
        case BodyFraming::Chunked:
            used += feedChunked(bytes + used, length - used, body);
            break;
        case BodyFraming::None:
            state_ = State::Complete;
            break;
        }
    }
    return used;
}

void HttpResponseParser::finish()
{
    if (state_ == State::Body && framing_ == BodyFraming::UntilClose) {
        state_ = State::Complete;
        return;
    }
    // A partial line in line_, or a status line already seen, tells a head cut short apart from a
    // connection that sent nothing.
    if (state_ == State::Head)
        fail(sawStatusLine_ || !line_.empty() ? "The connection closed in the middle of the response head"
                                              : "The connection closed before any response");
    else if (state_ == State::Body)
        fail("The connection closed before the end of the response body");
}

size_t HttpResponseParser::feedHead(const std::uint8_t* bytes, size_t length)
{
    bool done = false;
    size_t used = takeLine(bytes, length, done);
    // headBytes_ counts newlines too and is never reset, so interim heads, the final head and
    // later the trailers all share one maxHeaderBlockBytes budget.
    headBytes_ += used;
    if (state_ == State::Failed)
        return used;
    if (headBytes_ > limits_.maxHeaderBlockBytes) {
        fail("The response head is larger than " + std::to_string(limits_.maxHeaderBlockBytes) + " bytes");
        return used;
    }
    if (done) {
        handleHeadLine();
        line_.clear();
    }
    return used;
}

void HttpResponseParser::handleHeadLine()
{
    if (!sawStatusLine_) {
        handleStatusLine();
        return;
    }
    if (line_.empty()) {
        headFinished();
        return;
    }
    handleHeaderLine();
}

void HttpResponseParser::handleStatusLine()
{
    // "HTTP/1.1 200 OK": version, three-digit code, optional reason.
    std::string_view line = line_;
    // headBytes_ <= 2 means the blank line was the first thing received (LF or CR LF). A second
    // blank line goes on and fails the status-line check.
    if (line.empty() && headBytes_ <= 2)
        return; // tolerate a stray blank line before the status line
    // The fixed offsets expect "HTTP/d.d" in bytes 0 to 7, a space at 8, the code at 9 to 11, and
    // a space at 12 if anything follows. For example, "HTTP/1.1 404 Not Found" gives code 404 and
    // reason "Not Found".
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || line[8] != ' ' || !isASCIIDigit(line[5])
        || line[6] != '.' || !isASCIIDigit(line[7])) {
        fail("The response does not begin with an HTTP status line");
        return;
    }
    std::string_view code = line.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), isASCIIDigit) || (line.size() > 12 && line[12] != ' ')) {
        fail("The response status code is not three digits");
        return;
    }
    std::string version(line.substr(0, 8));
    // Only the two version constants are accepted, even when the line has the right shape.
    if (version != kHTTPVersion1_0 && version != kHTTPVersion1_1) {
        fail("The response uses an unsupported HTTP version " + version);
        return;
    }
    std::string reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
    // std::stoi cannot throw here because the code was checked to be three ASCII digits.
    head_ = HttpMessage::response(std::stoi(std::string(code)), reason, version);
    sawStatusLine_ = true;
}

void HttpResponseParser::handleHeaderLine()
{
    // line_ is non-empty here because handleHeadLine already sent an empty line to headFinished.
    // The field list is rebuilt with the last value extended. A continuation adds no field to
    // fieldCount_.
    if (line_[0] == ' ' || line_[0] == '\t') {
        // An obsolete folded continuation: joined to the previous field with a space.
        if (head_.headers().empty()) {
            fail("The response head begins with a folded line");
            return;
        }
        auto fields = head_.headers().fields();
        std::string name = fields.back().first;
        std::string value = fields.back().second + " " + std::string(trimmed(line_));
        HttpHeaders rebuilt;
        for (size_t i = 0; i + 1 < fields.size(); ++i)
            rebuilt.add(fields[i].first, fields[i].second);
        rebuilt.add(name, value);
        head_.headers() = rebuilt;
        return;
    }
    size_t colon = line_.find(':');
    if (colon == std::string::npos || !isToken(std::string_view(line_).substr(0, colon))) {
        fail("The response has a malformed header line");
        return;
    }
    // fieldCount_ starts again at zero for each interim head, and trailers go on counting from the
    // final head's total.
    if (++fieldCount_ > limits_.maxHeaderCount) {
        fail("The response has more than " + std::to_string(limits_.maxHeaderCount) + " header fields");
        return;
    }
    head_.headers().add(line_.substr(0, colon), trimmed(std::string_view(line_).substr(colon + 1)));
}

void HttpResponseParser::headFinished()
{
    int status = head_.statusCode();
    // 101 is excluded because it is final and completes without a body below. Other 1xx heads are
    // thrown away and parsing restarts at a status line, though headBytes_ keeps its count.
    if (status >= 100 && status < 200 && status != 101) {
        // An interim response (100 Continue, 103 Early Hints): the final head follows.
        if (++interimCount_ > limits_.maxInterimResponses) {
            fail("The response sent too many interim heads");
            return;
        }
        sawStatusLine_ = false;
        fieldCount_ = 0;
        head_ = HttpMessage();
        return;
    }
    head_.setHeaderComplete(true);
    state_ = State::Body;
    // These responses complete with no body whatever their headers say. Any bytes after the head
    // are left unconsumed by feed.
    if (headRequest_ || status == 101 || status == 204 || status == 304) {
        framing_ = BodyFraming::None;
        state_ = State::Complete;
        return;
    }
    // Transfer-Encoding takes precedence over Content-Length. The body is chunked only when
    // chunked is the last coding: "gzip, Chunked" is chunked, while "chunked, gzip" is read until
    // the connection closes.
    if (auto te = head_.headers().value("Transfer-Encoding")) {
        std::vector<std::string> codings;
        for (const std::string& v : head_.headers().values("Transfer-Encoding"))
            for (std::string& c : listElements(v))
                codings.push_back(c);
        framing_ = !codings.empty() && codings.back() == "chunked" ? BodyFraming::Chunked : BodyFraming::UntilClose;
        return;
    }
    std::vector<std::string> lengths;
    for (const std::string& v : head_.headers().values("Content-Length"))
        for (std::string& element : listElements(v))
            lengths.push_back(element);
    if (lengths.empty()) {
        framing_ = BodyFraming::UntilClose;
        return;
    }
    // Repeated lengths must match as text, so "5, 5" is accepted as 5, while "5, 6" or "05" next
    // to "5" fails.
    if (std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end()) {
        fail("The response has conflicting Content-Length fields");
        return;
    }
    // A length such as "-1", "1e3" or 20 digits fails parseDecimal.
    if (!parseDecimal(lengths.front(), contentLength_)) {
        // A length that is not plain decimal cannot frame the body: read it until the connection
        // closes, and never reuse that connection.
        invalidLength_ = true;
        framing_ = BodyFraming::UntilClose;
        return;
    }
    framing_ = BodyFraming::ContentLength;
    remaining_ = contentLength_;
    // A length of zero completes immediately, so feed consumes no body bytes.
    if (remaining_ == 0)
        state_ = State::Complete;
}

size_t HttpResponseParser::feedChunked(const std::uint8_t* bytes, size_t length, Data& body)
{
    // Chunk data is copied without line buffering. When the chunk is used up, the CR LF after it
    // is awaited in DataEnd.
    if (chunkState_ == ChunkState::Data) {
        size_t n = size_t(std::min<std::uint64_t>(remaining_, length));
        body.insert(body.end(), bytes, bytes + n);
        remaining_ -= n;
        bodyBytesRead_ += n;
        if (remaining_ == 0)
            chunkState_ = ChunkState::DataEnd;
        return n;
    }
    bool done = false;
    size_t used = takeLine(bytes, length, done);
    if (state_ == State::Failed)
        return used;
    // The range is safe because line_ is longer than maxChunkSizeDigits here. This fails early
    // instead of waiting for the line limit when the size alone is already too long.
    if (!done) {
        // A size line that is still all digits past the limit can only be hostile.
        if (chunkState_ == ChunkState::Size && line_.size() > limits_.maxChunkSizeDigits
            && std::all_of(line_.begin(), line_.begin() + std::ptrdiff_t(limits_.maxChunkSizeDigits + 1), isASCIIHexDigit))
            fail("A chunk size of the response has more than " + std::to_string(limits_.maxChunkSizeDigits) + " digits");
        return used;
    }
    switch (chunkState_) {
    case ChunkState::Size:
        handleChunkSizeLine();
        break;
    case ChunkState::DataEnd:
        if (!line_.empty())
            fail("A chunk of the response is longer than its size");
        chunkState_ = ChunkState::Size;
        break;
    case ChunkState::Trailers:
        handleTrailerLine();
        break;
    case ChunkState::Data:
        break;
    }
    // line_ is cleared after every complete line. The Data branch returned earlier and never
    // reaches this.
    line_.clear();
    return used;
}

void HttpResponseParser::handleChunkSizeLine()
{
    std::string_view line = line_;
    size_t digits = 0;
    // For example, "1a;ext=v" gives 2 digits, the rest starts with ';' and is accepted, and the
    // size is 26.
    while (digits < line.size() && isASCIIHexDigit(line[digits]))
        ++digits;
    if (digits == 0) {
        fail("The response has a malformed chunk size");
        return;
    }
    if (digits > limits_.maxChunkSizeDigits) {
        fail("A chunk size of the response has more than " + std::to_string(limits_.maxChunkSizeDigits) + " digits");
        return;
    }
    std::string_view rest = trimmed(line.substr(digits));
    if (!rest.empty() && rest[0] != ';') {
        fail("The response has a malformed chunk size");
        return;
    }
    std::uint64_t size = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = toASCIILower(line[i]);
        // toASCIILower lets 'A' to 'F' share the 'a' branch. At most 16 hex digits is 64 bits, so
        // the size cannot overflow.
        size = size * 16 + std::uint64_t(isASCIIDigit(c) ? c - '0' : c - 'a' + 10);
    }
    // A zero-size chunk ends the data, and trailer lines follow until an empty one.
    if (size == 0) {
        chunkState_ = ChunkState::Trailers;
        return;
    }
    remaining_ = size;
    chunkState_ = ChunkState::Data;
}

void HttpResponseParser::handleTrailerLine()
{
    // The + 2 counts the line ending, whether it was CR LF or a bare LF.
    headBytes_ += line_.size() + 2;
    if (headBytes_ > limits_.maxHeaderBlockBytes) {
        fail("The response head and trailers are larger than " + std::to_string(limits_.maxHeaderBlockBytes) + " bytes");
        return;
    }
    if (line_.empty()) {
        state_ = State::Complete;
        return;
    }
    size_t colon = line_.find(':');
    if (colon == std::string::npos || !isToken(std::string_view(line_).substr(0, colon))) {
        fail("The response has a malformed trailer line");
        return;
    }
    if (++fieldCount_ > limits_.maxHeaderCount) {
        fail("The response has more than " + std::to_string(limits_.maxHeaderCount) + " header and trailer fields");
        return;
    }
    trailers_.add(line_.substr(0, colon), trimmed(std::string_view(line_).substr(colon + 1)));
}

bool HttpResponseParser::connectionReusable() const
{
    // A body read until close, or one with an unparsable length, means the connection's end was
    // part of the response. For example, an HTTP/1.0 response needs an explicit keep-alive, and an
    // HTTP/1.1 response with "Connection: close" is never reused.
    if (state_ != State::Complete || framing_ == BodyFraming::UntilClose || invalidLength_)
        return false;
    std::vector<std::string> connection;
    for (const std::string& v : head_.headers().values("Connection"))
        for (std::string& e : listElements(v))
            connection.push_back(e);
    auto has = [&](const char* token) { return std::find(connection.begin(), connection.end(), token) != connection.end(); };
    if (has("close"))
        return false;
    return head_.version() == kHTTPVersion1_1 || has("keep-alive");
}

} // namespace pf
