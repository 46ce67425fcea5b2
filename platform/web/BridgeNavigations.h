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
//    one: an image, a script, a style sheet, a fetch or an XMLHttpRequest of a bridge URL, of any
//    method, answers none and stays unreported (madeFor).
//  - A form posted to a bridge URL is a call as a link is: its POST answers only a navigation of
//    the form-submitted type; a form sent with GET makes the same request as a link.
//  - Of several navigations waiting with the request's URL (of the form-submitted type, for a
//    POST), the latest answers: a navigation's own request comes after its decision, so an older
//    one is one whose request never came (its frame was removed as soon as the navigation was
//    decided), and it never lends its type or gesture to a later navigation of the same URL.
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

    // What the engine made a request for, told by its method and header fields as WebKitGTK
    // writes them for a custom scheme (it sends no Sec-Fetch-* fields there):
    //  - a navigation's request asks for a document ("Accept: text/html,...") with
    //    "Upgrade-Insecure-Requests: 1"; images, scripts and style sheets ask for other types and
    //    carry no Upgrade-Insecure-Requests, and a fetch or XMLHttpRequest asks for "*/*" unless
    //    its script sets the fields;
    //  - a navigation's GET carries no Origin, while every fetch or XMLHttpRequest that may set
    //    Upgrade-Insecure-Requests (mode "cors") carries Origin (a bridge URL is never of the
    //    calling document's origin), and one of mode "no-cors" cannot set that field;
    //  - a form's POST carries Origin, and so does a script's POST: but a script's own fields
    //    are written before the ones the engine adds, Origin among them, while the engine writes
    //    a form's Origin before its Accept and Upgrade-Insecure-Requests. So a fetch dressed in a
    //    form's fields (which mode "cors" allows, with no preflight to a custom scheme) is still
    //    told apart, and cannot answer a form submission a frame planted (decided, then removed
    //    before its request) and take its gesture.
    // The real engine's bridge tests hold the engine to this: a change of its fields or their
    // order shows there as a form's call missing or a script's request taken for one.
    enum class Made { Other, Navigation, PostedForm };
    static Made madeFor(const URLRequest& request);

private:
    void forgetExpired();

    Now now_;
    std::deque<Navigation> waiting_;
};

} // namespace pf
