#pragma once

#include <cstdint>

class HttpRequest;

// Receives a request's progress on the main thread; every operation is optional.
class HttpProgressDelegate {
public:
    virtual ~HttpProgressDelegate() = default;
    // The share done, 0 to 1.
    virtual void setProgress(float) { }
    virtual void request_didReceiveBytes(HttpRequest&, std::int64_t) { }
    virtual void request_didSendBytes(HttpRequest&, std::int64_t) { }
    virtual void request_incrementDownloadSizeBy(HttpRequest&, std::int64_t) { }
    virtual void request_incrementUploadSizeBy(HttpRequest&, std::int64_t) { }
};
