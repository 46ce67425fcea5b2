#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class HttpRequest;

// What a request tells its owner, on the main thread. Every operation is optional (empty by
// default). A request reaches the first six through its settable selectors: started, headers,
// finished and failed go to these operations unless the caller routes them elsewhere; the bytes
// and the about-to-redirect reports change what the request does (the bytes are not kept; the
// redirect waits for redirectToURL), so they reach a delegate only through a selector the caller
// sets, e.g. setDidReceiveDataSelector(pf::Selector<HttpRequest&, const pf::Data&>(me, &Me::request_didReceiveData)).
class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;
    virtual void requestStarted(HttpRequest&) { }
    virtual void request_didReceiveResponseHeaders(HttpRequest&, const pf::Value& /*headers*/) { }
    virtual void request_willRedirectToURL(HttpRequest&, const pf::URL&) { }
    virtual void requestFinished(HttpRequest&) { }
    virtual void requestFailed(HttpRequest&) { }
    virtual void requestRedirected(HttpRequest&) { }
    virtual void request_didReceiveData(HttpRequest&, const pf::Data&) { }
    virtual void authenticationNeededForRequest(HttpRequest&) { }
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) { }
    // True when the two operations above are implemented: a request needing credentials then asks
    // and waits for retryUsingSuppliedCredentials or cancelAuthentication.
    virtual bool answersAuthenticationNeeded() const { return false; }
    virtual bool answersProxyAuthenticationNeeded() const { return false; }
};
