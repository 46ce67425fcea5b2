#pragma once

#include "platform/net/URLRequest.h"
#include "platform/web/WebViewDelegate.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace pf {

// The navigations to a view's bridge URLs that the engine's policy let go on, each waiting for the
// engine's own request for its URL, which names who made the call. Both engines keep their calls
// here, so a call is reported by the same rules on each.
//
//  - A request answers at most one navigation, and only a request a navigation makes can answer
//    one: an image, a script, a style sheet, a fetch or an XMLHttpRequest of a bridge URL answers
//    none and stays unreported (isNavigationRequest).
//  - Of several navigations waiting with the request's URL, the latest answers: a navigation's own
//    request comes after its decision, so an older one is one whose request never came (its frame
//    was removed as soon as the navigation was decided), and it never lends its type or gesture to
//    a later navigation of the same URL.
//  - A navigation waits kLife seconds at most and no longer than the main frame's next commit
//    (its document, and the frames in it, are gone); beyond kLimit the oldest goes. Seconds are
//    the engine's: the real engine works in real time whatever pf::Clock says, the fake one on
//    pf::Clock.
class BridgeNavigations {
public:
    // Seconds on a clock that never goes back.
    using Now = std::function<double()>;
    explicit BridgeNavigations(Now now);

    struct Navigation {
        std::string uri;
        WebViewNavigationType type = WebViewNavigationType::Other;
        bool userGesture = false;
        double admittedAt = 0; // on the clock given
    };

    static constexpr size_t kLimit = 64;
    // Far more than a request takes to follow its decision (milliseconds; seconds at worst on a
    // machine loaded far beyond its cores). A call never borrows an older navigation's gesture
    // (the latest waiting one answers), so the life is a bound on what waits, not the guard.
    static constexpr double kLife = 10;

    // The policy let a navigation to this bridge URL go on to its request.
    void admit(std::string uri, WebViewNavigationType type, bool userGesture);
    // The engine's request for a bridge URL (the URL as the engine wrote it, and its method and
    // header fields): the navigation it answers, which no longer waits; none for a request that
    // no waiting navigation made.
    std::optional<Navigation> answer(const std::string& uri, const URLRequest& request);
    // The main frame committed a new document.
    void mainFrameCommitted() { waiting_.clear(); }
    size_t waitingCount() const { return waiting_.size(); }

    // Whether the engine made this request for a document navigation: a GET asking for a document
    // with "Upgrade-Insecure-Requests: 1" and no Origin field (a form posted to a bridge URL
    // carries Origin and is no call). Images, scripts and style
    // sheets ask for other types and carry no Upgrade-Insecure-Requests; a script cannot add that
    // field to a fetch of mode "no-cors", and a fetch or XMLHttpRequest that can always carries
    // Origin (a bridge URL is never of the calling document's origin).
    static bool isNavigationRequest(const URLRequest& request);

private:
    void forgetExpired();

    Now now_;
    std::deque<Navigation> waiting_;
};

} // namespace pf
