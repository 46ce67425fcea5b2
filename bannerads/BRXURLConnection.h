#pragma once

#include "bannerads/BRXCachedURLResponse.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

// Where the kit's connections come from; tests and hosts may put in their own.
class BRXMConnectionFactory {
public:
    virtual ~BRXMConnectionFactory() = default;
    // A connection started at once on the current run loop; it keeps itself alive while it runs, so
    // the caller need not hold it.
    virtual std::shared_ptr<pf::URLConnection> connectionWithRequest_delegate(const pf::URLRequest& request,
                                                                              std::shared_ptr<pf::URLConnectionDelegate> delegate) = 0;
    // A connection the caller holds, started at once only when asked.
    virtual std::shared_ptr<pf::URLConnection> newConnectionWithRequest_delegate_startImmediately(
        const pf::URLRequest& request, std::shared_ptr<pf::URLConnectionDelegate> delegate, bool startImmediately) = 0;
};

class BRXMNSURLConnectionFactory : public BRXMConnectionFactory {
public:
    static std::shared_ptr<BRXMConnectionFactory> sharedFactory();
    static void setSharedFactory(std::shared_ptr<BRXMConnectionFactory> factory);
    std::shared_ptr<pf::URLConnection> connectionWithRequest_delegate(const pf::URLRequest& request,
                                                                      std::shared_ptr<pf::URLConnectionDelegate> delegate) override;
    std::shared_ptr<pf::URLConnection> newConnectionWithRequest_delegate_startImmediately(
        const pf::URLRequest& request, std::shared_ptr<pf::URLConnectionDelegate> delegate, bool startImmediately) override;
};

class BRXURLConnection;

class BRXURLConnectionDelegate {
public:
    virtual ~BRXURLConnectionDelegate() = default;
    // An error refuses the redirect.
    virtual std::optional<pf::Error> shouldRedirectToURL(BRXURLConnection&, const pf::URL&) { return std::nullopt; }
    virtual void loadDidReceiveRedirectResponse(BRXURLConnection&, const pf::URLResponse&) { }
    virtual bool loadShouldUseCachedResponse(BRXURLConnection&, const pf::URLResponse&) { return false; }
    virtual void loadDidReceiveCachedResponse(BRXURLConnection&, const pf::URLResponse&) { }
    virtual void loadDidFinish_baseURL(BRXURLConnection&, const std::string& body, const pf::URL& baseURL) = 0;
    // The status is -1 without an HTTP response.
    virtual void loadDidFail_httpStatusCode(BRXURLConnection&, const std::optional<pf::Error>& error, int httpStatusCode) = 0;
};

// One load at a time, with a class-wide in-memory response cache of 25 entries keyed by the ad
// slot ("slotname") or the URL. A final answer of 400 or more is a failure: status 400 reports the
// kit's error 0 (invalid request), any higher status error 3 (server error). A reply whose body
// (announced or received) grows past the settings' "bannerMaxAdReplyBytes" is dropped with a log
// line and fails as a network failure (no HTTP status), so no server can fill the memory.
class BRXURLConnection : public std::enable_shared_from_this<BRXURLConnection> {
public:
    static constexpr size_t kCacheLimit = 25;

    BRXURLConnection();
    ~BRXURLConnection();

    void startWithURL_forDelegate(const pf::URL& url, std::weak_ptr<BRXURLConnectionDelegate> delegate);
    void startWithURL_withData_andType_forDelegate(const pf::URL& url, const std::optional<pf::Data>& data,
                                                   const std::optional<std::string>& type, std::weak_ptr<BRXURLConnectionDelegate> delegate);
    void stop();
    static pf::URLRequest requestForURL_withData_andType(const pf::URL& url, const std::optional<pf::Data>& data, const std::optional<std::string>& type);
    std::optional<BRXCachedURLResponse> cachedResponseForURL(const pf::URL& url);
    bool tryToStoreResponseAndData();
    static std::string cacheKeyForURL(const pf::URL& url);
    static void clearCache();
    static size_t cacheCount();
    static std::string defaultCachePath();

    bool allowCache() const { return allowCache_; }
    void setAllowCache(bool allow) { allowCache_ = allow; }
    bool isInProgress() const { return inProgress_; }
    const std::optional<pf::URL>& sourceURL() const { return sourceURL_; }
    const std::optional<pf::URL>& destinationURL() const { return destinationURL_; }
    const std::optional<pf::URLResponse>& response() const { return response_; }

private:
    class Loader;
    friend class Loader;
    void deliverCached(const BRXCachedURLResponse& entry);
    void redirect(const pf::URL& target, const pf::URLResponse& redirectResponse, bool& refused);
    void received(const pf::URLResponse& response);
    void receivedPart(const pf::Data& data);
    void refuseLargeReply();
    void finished();
    void failed(const std::optional<pf::Error>& error);

    std::shared_ptr<pf::URLConnection> connection_;
    std::shared_ptr<Loader> loader_;
    std::optional<pf::URLResponse> response_;
    pf::Data receivedData_;
    std::optional<pf::URL> sourceURL_;
    std::optional<pf::URL> destinationURL_;
    bool allowCache_ = false;
    bool inProgress_ = false;
    std::size_t replyLimit_ = 0; // the settings' limit when the load started
    std::weak_ptr<BRXURLConnectionDelegate> delegate_;
};
