#pragma once

#include "net/http/HttpCacheDelegate.h"
#include "net/http/HttpConnectionInfo.h"
#include "net/http/HttpDataDecompressor.h"
#include "net/http/HttpProgressDelegate.h"
#include "net/http/HttpRequestDelegate.h"
#include "net/http/HttpRequestQueue.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpCookie.h"
#include "platform/net/HttpMessage.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/StringEncodings.h"

#include <atomic>
#include "platform/net/TlsIdentity.h"
#include "platform/security/Credential.h"
#include "platform/security/HttpAuthentication.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpInputStream;

inline constexpr const char* HttpRequestErrorDomain = "HttpRequestErrorDomain";

// Error codes of HttpRequestErrorDomain.
enum HttpRequestErrorType : long {
    ConnectionFailureErrorType = 1,
    RequestTimedOutErrorType = 2,
    AuthenticationErrorType = 3,
    RequestCancelledErrorType = 4,
    UnableToCreateRequestErrorType = 5,
    InternalErrorWhileBuildingRequestType = 6,
    InternalErrorWhileApplyingCredentialsType = 7,
    FileManagementError = 8,
    TooMuchRedirectionErrorType = 9,
    UnhandledExceptionError = 10,
    CompressionError = 11,
};

// Keys of a credentials dictionary.
inline constexpr const char* HttpAuthenticationUsernameKey = "kCFHTTPAuthenticationUsername";
inline constexpr const char* HttpAuthenticationPasswordKey = "kCFHTTPAuthenticationPassword";
inline constexpr const char* HttpAuthenticationAccountDomainKey = "kCFHTTPAuthenticationAccountDomain";

// The run-loop mode of synchronous requests.
inline const std::string& HttpRequestRunLoopMode = *new std::string("HttpRequestRunLoopMode");

// One HTTP or HTTPS exchange. Asynchronous requests run on one process-wide network thread (at most
// four at once, through the class operation queue); everything they tell their owner (delegate,
// queue, blocks, progress) is delivered on the main thread, in the order delegate, queue, block.
// A synchronous request runs on the calling thread.
class HttpRequest : public pf::Operation {
public:
    using Block = std::function<void()>;
    using HeadersBlock = std::function<void(const pf::Value& headers)>;
    using ProgressBlock = std::function<void(std::uint64_t size, std::uint64_t total)>;
    using SizeBlock = std::function<void(std::int64_t size)>;
    using DataBlock = std::function<void(const pf::Data& data)>;

    // ---- Creation
    // Use initWithURL / requestWithURL: a request hands itself to other threads.
    explicit HttpRequest(std::optional<pf::URL> url);
    ~HttpRequest() override;
    static std::shared_ptr<HttpRequest> initWithURL(std::optional<pf::URL> url);
    static std::shared_ptr<HttpRequest> requestWithURL(std::optional<pf::URL> url);
    static std::shared_ptr<HttpRequest> requestWithURL_usingCache(std::optional<pf::URL> url, std::shared_ptr<HttpCacheDelegate> cache);
    static std::shared_ptr<HttpRequest> requestWithURL_usingCache_andCachePolicy(std::optional<pf::URL> url, std::shared_ptr<HttpCacheDelegate> cache, int policy);
    // A fresh request of this request's own class with the same settings (not the queue, blocks,
    // cache or other selectors); a subclass's copy carries its own fields too.
    std::shared_ptr<HttpRequest> copy() const;
    // A HEAD probe on behalf of this request, of this request's own class, with the settings that
    // reach the server (headers, cookies, credentials, proxy, connection).
    std::shared_ptr<HttpRequest> HEADRequest();

    // ---- Target and identity
    std::optional<pf::URL> url() const;
    void setURL(std::optional<pf::URL> url);
    std::optional<pf::URL> originalURL() const { return originalURL_; }
    std::optional<pf::URL> redirectURL() const { return redirectURL_; }
    const std::string& requestMethod() const { return requestMethod_; }
    void setRequestMethod(std::string method) { requestMethod_ = std::move(method); }
    std::uint32_t requestID() const { return requestID_; }
    const pf::Value& userInfo() const { return userInfo_; }
    void setUserInfo(pf::Value info) { userInfo_ = std::move(info); }

    // ---- Delegation
    std::shared_ptr<HttpRequestDelegate> delegate() const;
    void setDelegate(std::weak_ptr<HttpRequestDelegate> delegate);
    std::shared_ptr<HttpRequestQueue> queue() const;
    void setQueue(std::shared_ptr<HttpRequestQueue> queue);
    std::shared_ptr<HttpProgressDelegate> uploadProgressDelegate() const;
    void setUploadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate);
    std::shared_ptr<HttpProgressDelegate> downloadProgressDelegate() const;
    void setDownloadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate);

    // Selectors: which operation receives each report. Unset, started, headers, finished and failed
    // go to the delegate's operations of those names; will-redirect and data go nowhere.
    void setDidStartSelector(pf::Selector<HttpRequest&> s) { didStartSelector_ = std::move(s); }
    void setDidReceiveResponseHeadersSelector(pf::Selector<HttpRequest&, const pf::Value&> s) { didReceiveResponseHeadersSelector_ = std::move(s); }
    void setWillRedirectSelector(pf::Selector<HttpRequest&, const pf::URL&> s) { willRedirectSelector_ = std::move(s); }
    void setDidFinishSelector(pf::Selector<HttpRequest&> s) { didFinishSelector_ = std::move(s); }
    void setDidFailSelector(pf::Selector<HttpRequest&> s) { didFailSelector_ = std::move(s); }
    void setDidReceiveDataSelector(pf::Selector<HttpRequest&, const pf::Data&> s) { didReceiveDataSelector_ = std::move(s); }

    // Blocks, run on the main thread after the delegate and the queue. setCompletionBlock hides the
    // operation's own completion block: this one runs on the main thread when the request finished.
    void setStartedBlock(Block b)
    {
        startedBlock_ = std::move(b);
        startedBlockWasSet_ = true;
    }
    void setHeadersReceivedBlock(HeadersBlock b)
    {
        headersReceivedBlock_ = std::move(b);
        headersBlockWasSet_ = true;
    }
    void setCompletionBlock(Block b) { completionBlock_ = std::move(b); }
    void setFailedBlock(Block b) { failureBlock_ = std::move(b); }
    void setBytesReceivedBlock(ProgressBlock b) { bytesReceivedBlock_ = std::move(b); }
    void setBytesSentBlock(ProgressBlock b) { bytesSentBlock_ = std::move(b); }
    void setDownloadSizeIncrementedBlock(SizeBlock b) { downloadSizeIncrementedBlock_ = std::move(b); }
    void setUploadSizeIncrementedBlock(SizeBlock b) { uploadSizeIncrementedBlock_ = std::move(b); }
    void setDataReceivedBlock(DataBlock b) { dataReceivedBlock_ = std::move(b); }
    void setAuthenticationNeededBlock(Block b) { authenticationNeededBlock_ = std::move(b); }
    void setProxyAuthenticationNeededBlock(Block b) { proxyAuthenticationNeededBlock_ = std::move(b); }
    void setRequestRedirectedBlock(Block b) { requestRedirectedBlock_ = std::move(b); }

    // ---- Body (in memory, or streamed from a file)
    const pf::Data& postBody() const { return postBody_; }
    void setPostBody(pf::Data body) { postBody_ = std::move(body); }
    const pf::Data& compressedPostBody() const { return compressedPostBody_; }
    std::uint64_t postLength() const { return postLength_; }
    bool shouldStreamPostDataFromDisk() const { return shouldStreamPostDataFromDisk_; }
    void setShouldStreamPostDataFromDisk(bool v) { shouldStreamPostDataFromDisk_ = v; }
    const std::string& postBodyFilePath() const { return postBodyFilePath_; }
    void setPostBodyFilePath(std::string path) { postBodyFilePath_ = std::move(path); }
    const std::string& compressedPostBodyFilePath() const { return compressedPostBodyFilePath_; }
    void setCompressedPostBodyFilePath(std::string path) { compressedPostBodyFilePath_ = std::move(path); }
    bool shouldCompressRequestBody() const { return shouldCompressRequestBody_; }
    void setShouldCompressRequestBody(bool v) { shouldCompressRequestBody_ = v; }
    void setupPostBody();
    void appendPostData(const pf::Data& data);
    void appendPostDataFromFile(const std::string& path);
    // Builds the body from what was set; subclasses that make their own bodies (forms) override it.
    virtual void buildPostBody();

    // ---- Headers and cookies
    const pf::Value& requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(pf::Value headers) { requestHeaders_ = std::move(headers); }
    void addRequestHeader_value(const std::string& name, const std::string& value);
    const std::vector<pf::HttpCookie>& requestCookies() const { return requestCookies_; }
    void setRequestCookies(std::vector<pf::HttpCookie> cookies) { requestCookies_ = std::move(cookies); }
    bool useCookiePersistence() const { return useCookiePersistence_; }
    void setUseCookiePersistence(bool v) { useCookiePersistence_ = v; }
    void buildRequestHeaders();
    void applyCookieHeader();

    // ---- Response
    pf::Value responseHeaders() const;
    std::vector<pf::HttpCookie> responseCookies() const;
    int responseStatusCode() const { return responseStatusCode_; }
    std::string responseStatusMessage() const;
    const pf::Data& rawResponseData() const { return rawResponseData_; }
    pf::StringEncoding defaultResponseEncoding() const { return defaultResponseEncoding_; }
    void setDefaultResponseEncoding(pf::StringEncoding e) { defaultResponseEncoding_ = e; }
    pf::StringEncoding responseEncoding() const { return responseEncoding_; }
    // The body: inflated when the response is gzip (nothing when it cannot be inflated).
    std::optional<pf::Data> responseData() const;
    // The body as text in the response's charset (nothing when the bytes are not valid in it).
    std::optional<std::string> responseString() const;
    bool isResponseCompressed() const;
    void parseStringEncodingFromHeaders();
    std::uint64_t contentLength() const { return contentLength_; }
    std::uint64_t partialDownloadSize() const { return partialDownloadSize_; }
    std::uint64_t totalBytesRead() const { return totalBytesRead_; }
    std::uint64_t totalBytesSent() const { return totalBytesSent_; }
    std::uint64_t lastBytesRead() const { return lastBytesRead_; }
    std::uint64_t lastBytesSent() const { return lastBytesSent_; }
    std::uint64_t uploadBufferSize() const { return uploadBufferSize_; }
    bool allowCompressedResponse() const { return allowCompressedResponse_; }
    void setAllowCompressedResponse(bool v) { allowCompressedResponse_ = v; }
    bool shouldWaitToInflateCompressedResponses() const { return shouldWaitToInflateCompressedResponses_; }
    void setShouldWaitToInflateCompressedResponses(bool v) { shouldWaitToInflateCompressedResponses_ = v; }

    // ---- Download to a file
    const std::string& downloadDestinationPath() const { return downloadDestinationPath_; }
    void setDownloadDestinationPath(std::string path) { downloadDestinationPath_ = std::move(path); }
    const std::string& temporaryFileDownloadPath() const { return temporaryFileDownloadPath_; }
    void setTemporaryFileDownloadPath(std::string path) { temporaryFileDownloadPath_ = std::move(path); }
    const std::string& temporaryUncompressedDataDownloadPath() const { return temporaryUncompressedDataDownloadPath_; }
    bool allowResumeForFileDownloads() const { return allowResumeForFileDownloads_; }
    void setAllowResumeForFileDownloads(bool v) { allowResumeForFileDownloads_ = v; }
    void updatePartialDownloadSize();
    bool removeTemporaryDownloadFile();
    bool removeTemporaryUncompressedDownloadFile();
    bool removeTemporaryUploadFile();
    bool removeTemporaryCompressedUploadFile();
    // True when no file is at the path or it was removed; else false with a code-8 error.
    static bool removeFileAtPath_error(const std::string& path, pf::Error* error);

    // ---- State
    bool complete() const { return complete_; }
    bool inProgress() const { return inProgress_; }
    bool didUseCachedResponse() const { return didUseCachedResponse_; }
    int redirectCount() const { return redirectCount_; }
    int retryCount() const { return retryCount_; }
    int authenticationNeeded() const { return authenticationNeeded_; }
    std::optional<pf::Error> error() const;
    bool shouldContinueWhenAppEntersBackground() const { return shouldContinueWhenAppEntersBackground_; }
    void setShouldContinueWhenAppEntersBackground(bool v) { shouldContinueWhenAppEntersBackground_ = v; }

    // ---- Time and connection
    double timeOutSeconds() const { return timeOutSeconds_; }
    void setTimeOutSeconds(double s) { timeOutSeconds_ = s; }
    int numberOfTimesToRetryOnTimeout() const { return numberOfTimesToRetryOnTimeout_; }
    void setNumberOfTimesToRetryOnTimeout(int n) { numberOfTimesToRetryOnTimeout_ = n; }
    const std::string& runLoopMode() const { return runLoopMode_; }
    void setRunLoopMode(std::string mode) { runLoopMode_ = std::move(mode); }
    bool shouldAttemptPersistentConnection() const { return shouldAttemptPersistentConnection_; }
    void setShouldAttemptPersistentConnection(bool v) { shouldAttemptPersistentConnection_ = v; }
    double persistentConnectionTimeoutSeconds() const { return persistentConnectionTimeoutSeconds_; }
    void setPersistentConnectionTimeoutSeconds(double s) { persistentConnectionTimeoutSeconds_ = s; }
    bool connectionCanBeReused() const { return connectionCanBeReused_; }
    // The pool entry's id; 0 before the request took a connection.
    std::int64_t connectionID() const;
    bool useHTTPVersionOne() const { return useHTTPVersionOne_; }
    void setUseHTTPVersionOne(bool v) { useHTTPVersionOne_ = v; }
    bool validatesSecureCertificate() const { return validatesSecureCertificate_; }
    void setValidatesSecureCertificate(bool v) { validatesSecureCertificate_ = v; }
    std::shared_ptr<pf::TlsIdentity> clientCertificateIdentity() const { return clientCertificateIdentity_; }
    void setClientCertificateIdentity(std::shared_ptr<pf::TlsIdentity> identity) { clientCertificateIdentity_ = std::move(identity); }
    const std::vector<std::shared_ptr<pf::TlsIdentity>>& clientCertificates() const { return clientCertificates_; }
    void setClientCertificates(std::vector<std::shared_ptr<pf::TlsIdentity>> certificates) { clientCertificates_ = std::move(certificates); }
    bool shouldRedirect() const { return shouldRedirect_; }
    void setShouldRedirect(bool v) { shouldRedirect_ = v; }
    bool shouldUseRFC2616RedirectBehaviour() const { return shouldUseRFC2616RedirectBehaviour_; }
    void setShouldUseRFC2616RedirectBehaviour(bool v) { shouldUseRFC2616RedirectBehaviour_ = v; }
    const std::string& proxyHost() const { return proxyHost_; }
    void setProxyHost(std::string host) { proxyHost_ = std::move(host); }
    int proxyPort() const { return proxyPort_; }
    void setProxyPort(int port) { proxyPort_ = port; }
    const std::string& proxyType() const { return proxyType_; }
    void setProxyType(std::string type) { proxyType_ = std::move(type); }
    const std::optional<pf::URL>& PACurl() const { return PACurl_; }
    void setPACurl(std::optional<pf::URL> url) { PACurl_ = std::move(url); }

    // ---- Authentication
    // A credentials dictionary (user, password and, for NTLM, the account domain under the keys
    // above). Shared: the session stores remove "that very" dictionary, not an equal one.
    using Credentials = std::shared_ptr<const pf::Value>;
    // An entry of a session credentials store. Server entries use url and the realm; proxy entries
    // host and port. authentication is null for an entry stored after a plain Basic success.
    struct SessionCredentials {
        std::shared_ptr<pf::HttpAuthentication> authentication;
        Credentials credentials;
        std::optional<pf::URL> url;
        std::string authenticationScheme;
        std::optional<std::string> authenticationRealm;
        std::string host;
        int port = 0;
    };

    const std::string& username() const { return username_; }
    void setUsername(std::string v) { username_ = std::move(v); }
    const std::string& password() const { return password_; }
    void setPassword(std::string v) { password_ = std::move(v); }
    const std::string& domain() const { return domain_; }
    void setDomain(std::string v) { domain_ = std::move(v); }
    const std::string& proxyUsername() const { return proxyUsername_; }
    void setProxyUsername(std::string v) { proxyUsername_ = std::move(v); }
    const std::string& proxyPassword() const { return proxyPassword_; }
    void setProxyPassword(std::string v) { proxyPassword_ = std::move(v); }
    const std::string& proxyDomain() const { return proxyDomain_; }
    void setProxyDomain(std::string v) { proxyDomain_ = std::move(v); }
    bool useSessionPersistence() const { return useSessionPersistence_; }
    void setUseSessionPersistence(bool v) { useSessionPersistence_ = v; }
    bool useKeychainPersistence() const { return useKeychainPersistence_; }
    void setUseKeychainPersistence(bool v) { useKeychainPersistence_ = v; }
    bool shouldPresentCredentialsBeforeChallenge() const { return shouldPresentCredentialsBeforeChallenge_; }
    void setShouldPresentCredentialsBeforeChallenge(bool v) { shouldPresentCredentialsBeforeChallenge_ = v; }
    bool shouldPresentAuthenticationDialog() const { return shouldPresentAuthenticationDialog_; }
    void setShouldPresentAuthenticationDialog(bool v) { shouldPresentAuthenticationDialog_ = v; }
    bool shouldPresentProxyAuthenticationDialog() const { return shouldPresentProxyAuthenticationDialog_; }
    void setShouldPresentProxyAuthenticationDialog(bool v) { shouldPresentProxyAuthenticationDialog_ = v; }
    std::shared_ptr<pf::HttpAuthentication> requestAuthentication() const { return requestAuthentication_; }
    std::shared_ptr<pf::HttpAuthentication> proxyAuthentication() const { return proxyAuthentication_; }
    Credentials requestCredentials() const { return requestCredentials_; }
    Credentials proxyCredentials() const { return proxyCredentials_; }
    const std::string& authenticationScheme() const { return authenticationScheme_; }
    const std::string& proxyAuthenticationScheme() const { return proxyAuthenticationScheme_; }
    const std::optional<std::string>& authenticationRealm() const { return authenticationRealm_; }
    const std::optional<std::string>& proxyAuthenticationRealm() const { return proxyAuthenticationRealm_; }
    int authenticationRetryCount() const { return authenticationRetryCount_; }
    int proxyAuthenticationRetryCount() const { return proxyAuthenticationRetryCount_; }

    void applyAuthorizationHeader();
    void addBasicAuthenticationHeaderWithUsername_andPassword(const std::string& user, const std::string& password);
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    bool applyCredentials(Credentials credentials);
    bool applyProxyCredentials(Credentials credentials);
    Credentials findCredentials();
    Credentials findProxyCredentials();
    std::optional<SessionCredentials> findSessionAuthenticationCredentials();
    std::optional<SessionCredentials> findSessionProxyAuthenticationCredentials();
    void saveCredentialsToKeychain(const Credentials& credentials);
    void saveProxyCredentialsToKeychain(const Credentials& credentials);
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    void askDelegateForCredentials();
    void askDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();
    // What the delegate (or the login sheet) calls once it has set username and password (or the
    // proxy twins), or to give up; from any thread.
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    void failAuthentication();

    // The class-wide session stores (copies).
    static std::vector<SessionCredentials> sessionCredentialsStore();
    static std::vector<SessionCredentials> sessionProxyCredentialsStore();
    // Requests waiting for another request's answer to the same credentials question (tests and
    // diagnostics).
    static int requestsWaitingForCredentials();
    static void storeAuthenticationCredentialsInSessionStore(SessionCredentials entry);
    static void storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry);
    static void removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials);
    // Permanent credentials: the default credential of a protection space.
    static void saveCredentials_forHost_port_protocol_realm(const pf::Credential& credential, const std::string& host,
        int port, const std::string& protocol, const std::string& realm);
    static void saveCredentials_forProxy_port_realm(const pf::Credential& credential, const std::string& host, int port,
        const std::string& realm);
    static std::optional<pf::Credential> savedCredentialsForHost_port_protocol_realm(const std::string& host, int port,
        const std::string& protocol, const std::string& realm);
    static std::optional<pf::Credential> savedCredentialsForProxy_port_protocol_realm(const std::string& host, int port,
        const std::string& protocol, const std::string& realm);
    static void removeCredentialsForHost_port_protocol_realm(const std::string& host, int port,
        const std::string& protocol, const std::string& realm);
    static void removeCredentialsForProxy_port_realm(const std::string& host, int port, const std::string& realm);

    // ---- Progress
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool v) { showAccurateProgress_ = v; }
    bool shouldResetDownloadProgress() const { return shouldResetDownloadProgress_; }
    void setShouldResetDownloadProgress(bool v) { shouldResetDownloadProgress_ = v; }
    bool shouldResetUploadProgress() const { return shouldResetUploadProgress_; }
    void setShouldResetUploadProgress(bool v) { shouldResetUploadProgress_ = v; }
    std::shared_ptr<HttpRequest> mainRequest() const { return mainRequest_.lock(); }
    void updateProgressIndicators();
    void updateDownloadProgress();
    void updateUploadProgress();
    void incrementDownloadSizeBy(std::int64_t length);
    void incrementUploadSizeBy(std::int64_t length);
    void removeUploadProgressSoFar();
    void removeDownloadProgressSoFar();

    // ---- Cache
    std::shared_ptr<HttpCacheDelegate> downloadCache() const { return downloadCache_; }
    void setDownloadCache(std::shared_ptr<HttpCacheDelegate> cache) { downloadCache_ = std::move(cache); }
    int cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(int policy) { cachePolicy_ = policy; }
    int cacheStoragePolicy() const { return cacheStoragePolicy_; }
    void setCacheStoragePolicy(int policy) { cacheStoragePolicy_ = policy; }
    double secondsToCache() const { return secondsToCache_; }
    void setSecondsToCache(double s) { secondsToCache_ = s; }
    static void setDefaultCache(std::shared_ptr<HttpCacheDelegate> cache);
    static std::shared_ptr<HttpCacheDelegate> defaultCache();

    // ---- Running
    void startAsynchronous();
    void startSynchronous();
    void start() override;
    void main() override;
    bool isConcurrent() const override { return true; }
    bool isExecuting() const override;
    bool isFinished() const override;
    bool isCancelled() const override;
    // Cancels where the request runs (the network thread, or a synchronous request's caller): one
    // failure with code 4, then nothing more.
    void cancel() override;
    void clearDelegatesAndCancel();
    // Follows a pending redirect (after the about-to-redirect report); from any thread.
    void redirectToURL(const pf::URL& url);

    // ---- Class facilities
    static pf::OperationQueue& sharedQueue();
    // The process-wide network thread's run loop (made on first use).
    static pf::RunLoop& threadForRequest(HttpRequest* request);
    static bool isMultitaskingSupported();
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);
    static void expirePersistentConnections();
    // Copies of the pool entries (tests and diagnostics).
    static std::vector<HttpConnectionInfo> connectionPool();

    static std::vector<pf::HttpCookie> sessionCookies();
    static void setSessionCookies(std::vector<pf::HttpCookie> cookies);
    static void addSessionCookie(const pf::HttpCookie& cookie);
    static void clearSession();
    static std::optional<std::string> defaultUserAgentString();
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // nullopt when the script failed to run; an empty list for an unreadable script.
    static std::optional<std::vector<pf::ProxyDescription>> proxiesForURL_fromPAC(const pf::URL& url, const pf::URL& pacURL);

    // Bandwidth throttling (bytes per second, shared by every request).
    static bool isBandwidthThrottled();
    static std::uint32_t maxBandwidthPerSecond();
    static void setMaxBandwidthPerSecond(std::uint32_t bytes);
    static void incrementBandwidthUsedInLastSecond(std::uint32_t bytes);
    static void recordBandwidthUsage();
    static void measureBandwidthUsage();
    static std::uint32_t averageBandwidthUsedPerSecond();
    static std::uint32_t maxUploadReadLength();
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(std::uint32_t limit);
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    // The internet connection is reachable over the mobile network.
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    void performThrottling();

    // The network activity indicator: shown while any request's stream is scheduled, hidden 0.5 s
    // after the last one ends.
    static bool isNetworkInUse();
    static bool isNetworkActivityIndicatorVisible();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();

    static std::string base64forData(const pf::Data& data);
    static std::optional<pf::Date> dateFromRFC1123String(const std::string& text);
    static void parseMimeType_andResponseEncoding_fromContentType(std::string* mimeType, pf::StringEncoding* encoding,
                                                                  const std::optional<std::string>& contentType);

    // Shared errors of the domain.
    static pf::Error makeError(long code, std::string description);

protected:
    // A fresh request of this request's own class (copy() and HEADRequest() start from it); each
    // subclass answers with its own kind.
    virtual std::shared_ptr<HttpRequest> newRequestOfSameClass(std::optional<pf::URL> url) const;
    // Gives `copy`, a fresh request of this request's class, every setting a copy carries (see
    // copy()). Subclasses call it and then add their own fields.
    virtual void copySettingsTo(HttpRequest& copy) const;
    // Ends the request with the error: the connection is not reused (except after codes 3 and 9),
    // and the failure is reported once (later calls only release the connection). A request that
    // fails before it is started keeps its error and reports it when it is started, so that the
    // delegate and queue it gets in the meantime hear it; it then does not run. Cancellation is
    // reported at once, as a cancelled request may never be started.
    void failWithError(std::optional<pf::Error> error);

private:
    std::shared_ptr<HttpRequest> self();
    bool isHEADProbe() const { return !mainRequest_.expired(); }
    void markAsFinished();
    // Counts asynchronous requests into or out of the ones in flight and the ones whose end the
    // main thread has not reported yet. While any is in flight, the network thread spins briefly
    // before it sleeps (the next step, an answer or the caller's next request, is usually a few
    // microseconds away); while exactly one awaits its end report, the main thread does too, as
    // that report is what the caller's next step waits for (with more, the network thread has
    // other work while the main thread wakes).
    static void changeRequestsInFlight(int inFlight, int awaitingEndReport);
    void reportPendingFailure();
    void requestFinished();
    void reportFailure();
    void reportFinished();
    void reportEnd(const pf::Selector<HttpRequest&>& selector, void (HttpRequestDelegate::*operation)(HttpRequest&),
                   const Block& block);
    void releaseBlocksOnMainThread();
    void cancelOnRequestThread();
    // Where this request's steps run, and the modes in which a step handed to it runs.
    pf::RunLoop& requestLoop();
    // Hands a step to where this request's steps run (the network thread, or a synchronous
    // request's caller) from any thread, without waiting.
    void performOnRequestLoop(std::function<void()> step);
    std::vector<std::string> requestLoopModes() const;
    static void requestLeftNetwork();
    static void hideNetworkActivityIndicatorAfter(double delay);

    void startRequest();
    void handleNetworkEvent(pf::HttpReadStream::Event event);
    void handleBytesAvailable();
    void handleStreamComplete();
    void handleStreamError();
    void readResponseHeaders();
    bool retryUsingNewConnection();
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut();
    void performRedirect();
    void useDataFromCache();
    void cancelLoad();
    void destroyReadStream();
    void scheduleReadStream();
    void unscheduleReadStream();
    void announceWaitingBytes();
    void setStatusTimer(std::shared_ptr<pf::Timer> timer);
    // One side of authentication (the server's or the proxy's) as references to its fields, so the
    // server and proxy operations share one body.
    struct AuthenticationSide;
    AuthenticationSide authenticationSide(bool proxy);
    void resumeAfterChallenge(bool proxy);
    bool applySideCredentials(bool proxy, Credentials credentials);
    bool applySessionCredentials(bool proxy);
    Credentials findSideCredentials(bool proxy);
    bool willAskDelegate(bool proxy);
    bool showDialog(bool wanted);
    void askDelegate(bool proxy);
    // One request at a time asks for a protection space's credentials; the others wait in line.
    struct AskingTurn;
    bool askOrWaitInLine(bool proxy);
    std::string askingLineName(bool proxy) const;
    void leaveAskingLine();
    void lookAgainForCredentials();
    static void endAskingTurn(const std::string& line, std::uint64_t turn);
    std::string authorizationTarget() const;

    bool writeDownloadChunk(const std::uint8_t* bytes, size_t length, const std::optional<pf::Data>& inflated);
    std::optional<pf::Error> finishDownloadFiles();
    std::FILE* openDownloadFile(const std::string& path);
    void prepareDownloadFilesForRetry();
    void closeDownloadFiles();
    bool removeTemporaryFile(std::string& path);

    // Runs on the main thread: inline when already there, else queued without waiting.
    static void performOnMainThread(std::function<void()> block);
    // The same for the started and headers reports: when nothing is there to hear one as it is
    // raised (no delegate, no queue, no block ever set), it is queued without waking the main
    // thread. It still runs there, reading the fields then, before any later report.
    void performReportOnMainThread(std::function<void()> block, bool blockWasSet);
    // The progress route: calls `call` on the target in the field when it is alive, on the main thread.
    void reportProgressTo(bool queue, std::weak_ptr<HttpProgressDelegate> HttpRequest::*field,
                          std::function<void(HttpProgressDelegate&, HttpRequest&)> call);
    void updateProgressIndicator(std::weak_ptr<HttpProgressDelegate> HttpRequest::*field, std::uint64_t progress, std::uint64_t total);
    void performBlockOnMainThread(std::function<void()> block);
    bool answersDidReceiveData() const;
    bool answersWillRedirect() const;

    // Settings and results (see the accessors).
    std::optional<pf::URL> url_;
    std::optional<pf::URL> originalURL_;
    std::optional<pf::URL> redirectURL_;
    std::string requestMethod_ = "GET";
    std::uint32_t requestID_ = 0;
    pf::Value userInfo_;

    std::weak_ptr<HttpRequestDelegate> delegate_;
    std::shared_ptr<HttpRequestQueue> queue_;
    std::weak_ptr<HttpProgressDelegate> uploadProgressDelegate_;
    std::weak_ptr<HttpProgressDelegate> downloadProgressDelegate_;
    pf::Selector<HttpRequest&> didStartSelector_;
    pf::Selector<HttpRequest&, const pf::Value&> didReceiveResponseHeadersSelector_;
    pf::Selector<HttpRequest&, const pf::URL&> willRedirectSelector_;
    pf::Selector<HttpRequest&> didFinishSelector_;
    pf::Selector<HttpRequest&> didFailSelector_;
    pf::Selector<HttpRequest&, const pf::Data&> didReceiveDataSelector_;

    Block startedBlock_;
    HeadersBlock headersReceivedBlock_;
    // Whether the block was ever set (read on the network thread, which never reads the block).
    std::atomic<bool> startedBlockWasSet_ { false };
    std::atomic<bool> headersBlockWasSet_ { false };
    Block completionBlock_;
    Block failureBlock_;
    ProgressBlock bytesReceivedBlock_;
    ProgressBlock bytesSentBlock_;
    SizeBlock downloadSizeIncrementedBlock_;
    SizeBlock uploadSizeIncrementedBlock_;
    DataBlock dataReceivedBlock_;
    Block authenticationNeededBlock_;
    Block proxyAuthenticationNeededBlock_;
    Block requestRedirectedBlock_;

    pf::Data postBody_;
    pf::Data compressedPostBody_;
    std::uint64_t postLength_ = 0;
    bool haveBuiltPostBody_ = false;
    bool shouldStreamPostDataFromDisk_ = false;
    std::string postBodyFilePath_;
    std::string compressedPostBodyFilePath_;
    bool didCreateTemporaryPostDataFile_ = false;
    std::FILE* postBodyWriteStream_ = nullptr;
    std::shared_ptr<HttpInputStream> postBodyReadStream_;
    bool shouldCompressRequestBody_ = false;

    pf::Value requestHeaders_; // null until the first header
    bool haveBuiltRequestHeaders_ = false;
    std::vector<pf::HttpCookie> requestCookies_;
    bool useCookiePersistence_ = true;
    std::optional<pf::HttpMessage> responseHeader_; // the response head (headers, status line)
    std::vector<pf::HttpCookie> responseCookies_;

    int responseStatusCode_ = 0;
    pf::Data rawResponseData_;
    pf::StringEncoding defaultResponseEncoding_ = pf::Encoding::ISOLatin1;
    pf::StringEncoding responseEncoding_ = pf::Encoding::ISOLatin1;
    std::uint64_t contentLength_ = 0;
    std::uint64_t partialDownloadSize_ = 0;
    std::uint64_t totalBytesRead_ = 0;
    std::uint64_t totalBytesSent_ = 0;
    std::uint64_t lastBytesRead_ = 0;
    // The download size this request's own responses added to its progress targets.
    std::int64_t downloadSizeCounted_ = 0;
    std::uint64_t lastBytesSent_ = 0;
    std::uint64_t uploadBufferSize_ = 0;
    bool allowCompressedResponse_ = true;
    bool shouldWaitToInflateCompressedResponses_ = true;
    std::shared_ptr<HttpDataDecompressor> dataDecompressor_;

    std::string downloadDestinationPath_;
    std::string temporaryFileDownloadPath_;
    std::string temporaryUncompressedDataDownloadPath_;
    std::FILE* fileDownloadOutputStream_ = nullptr;
    std::FILE* inflatedFileDownloadOutputStream_ = nullptr;
    bool allowResumeForFileDownloads_ = false;

    bool complete_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool inProgress_ = false;
    bool downloadComplete_ = false;
    bool needsRedirect_ = false;
    bool didUseCachedResponse_ = false;
    bool updatedProgress_ = false;
    int redirectCount_ = 0;
    int retryCount_ = 0;
    int authenticationNeeded_ = 0;
    std::optional<pf::Error> error_;
    bool failureReportPending_ = false; // failed before it was started: reported when started
    mutable pf::RecursiveLock cancelledLock_;
    // Guards the delegate, queue and progress-delegate fields (and the synchronous caller's loop,
    // which other threads read to hand a step to the request). Setters take it inside
    // cancelledLock_ (so those fields never change while a step runs); readers take only this one,
    // so a report on the main thread never waits for the network thread to finish its step.
    mutable std::mutex delegatesLock_;
    bool shouldContinueWhenAppEntersBackground_ = false;

    double timeOutSeconds_ = 10.0;
    std::optional<pf::Date> lastActivityTime_;
    std::shared_ptr<pf::Timer> statusTimer_;
    int numberOfTimesToRetryOnTimeout_ = 0;
    std::optional<pf::HttpMessage> request_;
    std::shared_ptr<pf::HttpReadStream> readStream_;
    pf::RunLoop* readStreamLoop_ = nullptr;
    bool readStreamIsScheduled_ = false;
    std::string runLoopMode_;
    std::shared_ptr<HttpConnectionInfo> connectionInfo_;
    bool shouldAttemptPersistentConnection_ = true;
    double persistentConnectionTimeoutSeconds_ = 60.0;
    bool connectionCanBeReused_ = false;
    bool useHTTPVersionOne_ = false;
    bool validatesSecureCertificate_ = true;
    std::shared_ptr<pf::TlsIdentity> clientCertificateIdentity_;
    std::vector<std::shared_ptr<pf::TlsIdentity>> clientCertificates_;
    bool shouldRedirect_ = true;
    bool shouldUseRFC2616RedirectBehaviour_ = false;
    std::string proxyHost_;
    int proxyPort_ = 0;
    std::string proxyType_;
    std::optional<pf::URL> PACurl_;

    std::string username_;
    std::string password_;
    std::string domain_;
    std::string proxyUsername_;
    std::string proxyPassword_;
    std::string proxyDomain_;
    bool useSessionPersistence_ = true;
    bool useKeychainPersistence_ = false;
    bool shouldPresentAuthenticationDialog_ = false;
    bool shouldPresentProxyAuthenticationDialog_ = true;
    std::shared_ptr<pf::HttpAuthentication> requestAuthentication_;
    std::shared_ptr<pf::HttpAuthentication> proxyAuthentication_;
    Credentials requestCredentials_;
    Credentials proxyCredentials_;
    std::string authenticationScheme_;
    std::string proxyAuthenticationScheme_;
    std::optional<std::string> authenticationRealm_;
    std::optional<std::string> proxyAuthenticationRealm_;
    int authenticationRetryCount_ = 0;
    int proxyAuthenticationRetryCount_ = 0;
    bool shouldPresentCredentialsBeforeChallenge_ = true;
    // Held while this request asks for credentials: dropping it (answer, failure, destruction)
    // wakes the requests waiting for the same credentials.
    std::shared_ptr<AskingTurn> askingTurn_;
    // The loop of the thread a synchronous request runs on (its caller's); empty for asynchronous
    // requests, which run on the network thread.
    std::shared_ptr<pf::RunLoop> synchronousLoop_;
    // Waiting in line for another request's answer.
    bool waitingInLine_ = false;
    // Counted among the requests in flight (from an asynchronous start until the main thread has
    // run the reports queued when it finished; guarded by cancelledLock_), and among those whose end
    // report the main thread has not begun (taken by whichever comes first: that report, or the
    // end of the flight for a request that reports no end).
    bool inFlight_ = false;
    std::atomic<bool> awaitingEndReport_ { false };

    bool showAccurateProgress_ = true;
    bool shouldResetDownloadProgress_ = true;
    bool shouldResetUploadProgress_ = true;
    std::weak_ptr<HttpRequest> mainRequest_;

    std::shared_ptr<HttpCacheDelegate> downloadCache_;
    int cachePolicy_ = 0;
    int cacheStoragePolicy_ = 0;
    double secondsToCache_ = 0;
};
