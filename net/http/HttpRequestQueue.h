#pragma once

#include "net/http/HttpProgressDelegate.h"
#include "net/http/HttpRequestDelegate.h"

// The object a request reports to besides its delegate (normally a network queue): the request
// reports, and the byte counts of the progress route. A request retains its queue.
class HttpRequestQueue : public HttpRequestDelegate, public HttpProgressDelegate {
public:
    // True when request_willRedirectToURL decides redirects: the request then waits for
    // redirectToURL instead of following the redirect at once.
    virtual bool answersWillRedirect() const { return false; }
};
