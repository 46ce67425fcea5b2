#pragma once

#include "platform/foundation/Data.h"
#include "platform/net/InputStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class HttpRequest;

// The body stream of a request: reads from a file or from memory while keeping uploads inside the
// bandwidth budget shared by every request (each read is counted; under throttling a read is cut
// to what the budget allows, and the request is asked to pause its connection). It stands in for
// the input stream it wraps, so the read stream sends the request body through it.
class HttpInputStream : public pf::InputStream {
public:
    static std::shared_ptr<HttpInputStream> inputStreamWithFileAtPath_request(const std::string& path, std::weak_ptr<HttpRequest> request);
    static std::shared_ptr<HttpInputStream> inputStreamWithData_request(const pf::Data& data, std::weak_ptr<HttpRequest> request);

    HttpInputStream(std::shared_ptr<pf::InputStream> stream, std::weak_ptr<HttpRequest> request);

    // Up to `maxLength` bytes (fewer under throttling, at least one): the count, 0 at the end, -1
    // on an error.
    long read(std::uint8_t* buffer, size_t maxLength) override;
    // The rest is the wrapped stream's own.
    bool open() override { return stream_->open(); }
    void close() override { stream_->close(); }
    bool hasBytesAvailable() const override { return stream_->hasBytesAvailable(); }
    pf::InputStream::Status streamStatus() const override { return stream_->streamStatus(); }
    const std::optional<pf::Error>& streamError() const override { return stream_->streamError(); }
    std::optional<std::uint64_t> length() const override { return stream_->length(); }
    // The wrapped stream.
    const std::shared_ptr<pf::InputStream>& stream() const { return stream_; }
    std::shared_ptr<HttpRequest> request() const { return request_.lock(); }

private:
    std::shared_ptr<pf::InputStream> stream_;
    std::weak_ptr<HttpRequest> request_;
};
