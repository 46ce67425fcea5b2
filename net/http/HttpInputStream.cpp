/*
 * Wraps a file or memory stream for request bodies and counts every read against the bandwidth
 * budget shared by all requests, cutting reads and pausing the owning request when throttled.
 */
#include "net/http/HttpInputStream.h"

#include "net/http/HttpRequest.h"

#include <mutex>

namespace {

std::mutex& readLock()
{
    // Never destroyed, so reads during static destruction at exit still find a live mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

} // namespace

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithFileAtPath_request(const std::string& path, std::weak_ptr<HttpRequest> request)
{
    return std::make_shared<HttpInputStream>(pf::InputStream::inputStreamWithFileAtPath(path), std::move(request));
}

std::shared_ptr<HttpInputStream> HttpInputStream::inputStreamWithData_request(const pf::Data& data, std::weak_ptr<HttpRequest> request)
{
    return std::make_shared<HttpInputStream>(pf::InputStream::inputStreamWithData(data), std::move(request));
}

HttpInputStream::HttpInputStream(std::shared_ptr<pf::InputStream> stream, std::weak_ptr<HttpRequest> request)
    : stream_(std::move(stream))
    , request_(std::move(request))
{
}

long HttpInputStream::read(std::uint8_t* buffer, size_t maxLength)
{
    size_t length = maxLength;
    {
        std::lock_guard lock(readLock());
        if (HttpRequest::isBandwidthThrottled()) {
            size_t allowed = HttpRequest::maxUploadReadLength();
            // With maxLength 32768 and allowed 1000, the read takes 1000 bytes; allowed 0 still
            // reads 1; allowed above maxLength leaves the read uncut and the request unpaused.
            if (allowed <= maxLength) {
                length = std::max<size_t>(allowed, 1);
                if (auto request = request_.lock())
                    request->performThrottling();
            }
        }
        HttpRequest::incrementBandwidthUsedInLastSecond(std::uint32_t(length));
    }
    return stream_->read(buffer, length);
}
