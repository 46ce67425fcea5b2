#pragma once

#include "tests/platform/web/WebViewTestSupport.h"

#include "platform/web/FakeWebEngine.h"

#include <string>
#include <utility>
#include <vector>

namespace pf::test {

// The table of bridge calls both engines are tested with: pages of a trusted origin ("{T}") and
// a foreign one ("{F}") call the "lumo" scheme by every route a page has, and each call must reach
// the delegate with the origin of the document that made it and the main frame's origin.
//
// The real engine plays the pages (HTML on two servers); the fake engine plays the calls the same
// pages make (`fake`), each from the document that makes it.
struct BridgeCase {
    struct Page {
        char server; // 'T' or 'F'
        std::string path;
        std::string body;
    };
    // A call as the fake engine scripts it: the document that makes it, the documents of the
    // frames above it (innermost first) and how.
    struct FakeCall {
        FakeCall(std::string url, std::string document, std::vector<std::string> above = {},
                 WebViewNavigationType type = WebViewNavigationType::Other, bool tapped = false, bool newWindow = false,
                 bool redirect = false, std::string referrerPolicy = "")
            : url(std::move(url)), document(std::move(document)), above(std::move(above)), type(type), tapped(tapped),
              newWindow(newWindow), redirect(redirect), referrerPolicy(std::move(referrerPolicy))
        {
        }
        std::string url;
        std::string document;
        std::vector<std::string> above;
        WebViewNavigationType type;
        bool tapped;
        bool newWindow;
        bool redirect;
        std::string referrerPolicy; // the document's own, "" for the default
        // How the document asks for the URL (a navigation, an image, a fetch) and with which
        // method ("POST" for a form posted); a navigation whose frame is removed as soon as it is
        // decided; a call the page makes after the tap, without a gesture.
        FakeWebEngine::Navigation::Kind kind = FakeWebEngine::Navigation::Kind::Navigation;
        std::string method = "GET";
        bool frameRemoved = false;
        bool afterTap = false;
    };
    // "<url> from <initiator> in <main frame> type <n> gesture <0|1>": T, F or - (unknown); f is a
    // foreign document without a trusted document above it, which over https sends no Referer
    // (a trusted document's referrer policy holds in the frames inside it too).
    struct Call {
        Call(std::string url, char initiator, char mainFrame, WebViewNavigationType type = WebViewNavigationType::Other, bool gesture = false)
            : url(std::move(url)), initiator(initiator), mainFrame(mainFrame), type(type), gesture(gesture)
        {
        }
        std::string url;
        char initiator;
        char mainFrame;
        WebViewNavigationType type;
        bool gesture;
    };
    const char* name;
    std::vector<Page> pages;
    std::vector<std::pair<std::string, std::string>> redirects; // on the trusted server
    std::string start;                                          // "" loads `html` without base URL (about:blank)
    std::string html;
    bool tap = false; // at (100, 100)
    std::vector<FakeCall> fake;
    std::vector<Call> calls;
};

// A block link filling the top left 300 x 300 points.
inline std::string linkTo(const std::string& url, const std::string& attributes = "")
{
    return "<html><body style=\"margin:0\"><a href=\"" + url + "\" " + attributes
        + " style=\"display:block;width:300px;height:300px\">call</a></body></html>";
}

inline std::string frameOf(const std::string& url)
{
    return "<html><body style=\"margin:0\"><iframe src=\"" + url + "\" style=\"border:0;width:300px;height:300px\"></iframe></body></html>";
}

inline std::string callingBy(const std::string& script) { return "<html><body><script>" + script + "</script></body></html>"; }

inline std::string locationTo(const std::string& url) { return callingBy("location.href = '" + url + "';"); }

// Script: eight frames navigating to the URL, each removed as soon as it is added (the engine
// decides each navigation; their requests never come).
inline std::string plantingFrames(const std::string& url)
{
    return "for (var n = 0; n < 8; n++) { var f = document.createElement('iframe'); f.src = '" + url
        + "'; document.body.appendChild(f); f.remove(); }";
}

// Script: an image and a fetch of the URL.
inline std::string subresourcesOf(const std::string& url)
{
    return "var i = new Image(); i.src = '" + url + "'; document.body.appendChild(i); fetch('" + url + "').catch(function () {});";
}

// A form sending "x=1" to the URL with the method, whose submit button fills the top left 300 x
// 300 points, followed by `after`; `submitAtOnce` submits it as the page loads.
inline std::string formTo(const std::string& url, const std::string& method, bool submitAtOnce, const std::string& attributes = "",
                          const std::string& after = "")
{
    return "<html><body style=\"margin:0\"><form method=\"" + method + "\" action=\"" + url + "\" " + attributes
        + " style=\"margin:0\"><input type=\"hidden\" name=\"x\" value=\"1\"><input type=\"submit\" value=\"call\" "
          "style=\"display:block;width:300px;height:300px\"></form>"
        + after + (submitAtOnce ? "<script>document.forms[0].submit();</script>" : "") + "</body></html>";
}

// Script: fetches and XMLHttpRequests of the URL with several methods, also with a navigation's
// Accept and Upgrade-Insecure-Requests fields and a form's body.
inline std::string scriptRequestsOf(const std::string& url)
{
    const std::string dressed = "{ 'Accept': 'text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8', "
                                "'Upgrade-Insecure-Requests': '1', 'Content-Type': 'application/x-www-form-urlencoded' }";
    std::string script;
    for (const char* method : { "GET", "POST", "PUT" })
        script += "fetch('" + url + "', { method: '" + method + "'" + (std::string(method) == "GET" ? "" : ", body: 'x=1'")
            + " }).catch(function () {}); ";
    script += "fetch('" + url + "', { method: 'POST', body: 'x=1', headers: " + dressed + " }).catch(function () {}); ";
    script += "fetch('" + url + "', { method: 'POST', mode: 'no-cors', body: 'x=1', headers: " + dressed + " }).catch(function () {}); ";
    for (const char* method : { "GET", "POST" })
        script += "var x = new XMLHttpRequest(); x.open('" + std::string(method) + "', '" + url + "'); x.send('x=1'); ";
    script += "var d = new XMLHttpRequest(); d.open('POST', '" + url + "'); var h = " + dressed
        + "; for (var k in h) d.setRequestHeader(k, h[k]); d.send('x=1'); ";
    return script;
}

// The fake engine's call of a form the document posts.
inline BridgeCase::FakeCall formPosted(std::string url, std::string document, std::vector<std::string> above = {}, bool tapped = false)
{
    BridgeCase::FakeCall call(std::move(url), std::move(document), std::move(above), WebViewNavigationType::FormSubmitted, tapped);
    call.method = "POST";
    return call;
}

// The fake engine's script requests of the same URL: plain ones and ones dressed as a navigation's.
inline std::vector<BridgeCase::FakeCall> fakeScriptRequests(const std::string& url, const std::string& document, bool afterTap)
{
    using Kind = FakeWebEngine::Navigation::Kind;
    std::vector<BridgeCase::FakeCall> calls;
    for (Kind kind : { Kind::Fetch, Kind::FetchAsNavigation })
        for (const char* method : { "GET", "POST", "PUT" }) {
            calls.emplace_back(url, document);
            calls.back().kind = kind;
            calls.back().method = method;
            calls.back().afterTap = afterTap;
        }
    return calls;
}

// The fake engine's calls of a document that plants frames, then asks for the same URL by an
// image and a fetch.
inline std::vector<BridgeCase::FakeCall> plantedThenSubresources(const std::string& url, const std::string& planter,
                                                                  const std::vector<std::string>& above, const std::string& asker,
                                                                  bool tapped)
{
    using Kind = FakeWebEngine::Navigation::Kind;
    std::vector<BridgeCase::FakeCall> calls;
    for (int n = 0; n < 8; ++n) {
        calls.emplace_back(url, planter, above, WebViewNavigationType::Other, tapped);
        calls.back().frameRemoved = true;
    }
    for (Kind kind : { Kind::Image, Kind::Fetch }) {
        calls.emplace_back(url, asker);
        calls.back().kind = kind;
        calls.back().afterTap = tapped;
    }
    return calls;
}

inline const std::vector<BridgeCase>& bridgeCases()
{
    using T = WebViewNavigationType;
    static const std::vector<BridgeCase> cases = {
        { "a trusted page calling by location", { { 'T', "/1", locationTo("lumo://t-location") } }, {}, "{T}/1", "", false,
          { { "lumo://t-location", "{T}/1" } }, { { "lumo://t-location", 'T', 'T' } } },
        { "a trusted page calling by frame", { { 'T', "/2", frameOf("lumo://t-frame") } }, {}, "{T}/2", "", false,
          { { "lumo://t-frame", "{T}/2" } }, { { "lumo://t-frame", 'T', 'T' } } },
        { "a trusted page calling by a tapped link", { { 'T', "/3", linkTo("lumo://t-tap") } }, {}, "{T}/3", "", true,
          { { "lumo://t-tap", "{T}/3", {}, T::LinkClicked, true } }, { { "lumo://t-tap", 'T', 'T', T::LinkClicked, true } } },
        { "a foreign page", { { 'F', "/4", locationTo("lumo://f-page") } }, {}, "{F}/4", "", false,
          { { "lumo://f-page", "{F}/4" } }, { { "lumo://f-page", 'f', 'F' } } },
        { "a foreign frame in a trusted page navigating itself",
          { { 'T', "/5", frameOf("{F}/5f") }, { 'F', "/5f", locationTo("lumo://f-frame") } }, {}, "{T}/5", "", false,
          { { "lumo://f-frame", "{F}/5f", { "{T}/5" } } }, { { "lumo://f-frame", 'F', 'T' } } },
        { "a frame nested in a foreign frame of a trusted page",
          { { 'T', "/6", frameOf("{F}/6f") }, { 'F', "/6f", frameOf("{F}/6g") }, { 'F', "/6g", locationTo("lumo://f-nested") } }, {},
          "{T}/6", "", false, { { "lumo://f-nested", "{F}/6g", { "{F}/6f", "{T}/6" } } }, { { "lumo://f-nested", 'F', 'T' } } },
        { "a foreign frame of a trusted page creating a frame",
          { { 'T', "/7", frameOf("{F}/7f") },
            { 'F', "/7f", callingBy("var f = document.createElement('iframe'); f.src = 'lumo://f-created'; document.body.appendChild(f);") } },
          {}, "{T}/7", "", false, { { "lumo://f-created", "{F}/7f", { "{T}/7" } } }, { { "lumo://f-created", 'F', 'T' } } },
        { "a foreign frame of a trusted page tapped", { { 'T', "/8", frameOf("{F}/8f") }, { 'F', "/8f", linkTo("lumo://f-tap") } }, {},
          "{T}/8", "", true, { { "lumo://f-tap", "{F}/8f", { "{T}/8" }, T::LinkClicked, true } }, { { "lumo://f-tap", 'F', 'T', T::LinkClicked, true } } },
        { "a trusted page framed in a foreign page",
          { { 'F', "/9", frameOf("{T}/9t") }, { 'T', "/9t", locationTo("lumo://t-framed") } }, {}, "{F}/9", "", false,
          { { "lumo://t-framed", "{T}/9t", { "{F}/9" } } }, { { "lumo://t-framed", 'T', 'F' } } },
        { "an about:blank document", {}, {}, "", callingBy("location.href = 'lumo://blank';"), false, { { "lumo://blank", "about:blank" } },
          { { "lumo://blank", '-', '-' } } },
        // What cannot be told: a trusted document inside a foreign frame of a trusted page.
        { "a trusted frame inside a foreign frame of a trusted page",
          { { 'T', "/11", frameOf("{F}/11f") }, { 'F', "/11f", frameOf("{T}/11t") }, { 'T', "/11t", locationTo("lumo://t-deep") } }, {},
          "{T}/11", "", false, { { "lumo://t-deep", "{T}/11t", { "{F}/11f", "{T}/11" } } }, { { "lumo://t-deep", 'T', 'T' } } },
        { "a foreign frame inside a trusted frame of a foreign page",
          { { 'F', "/15", frameOf("{T}/15t") }, { 'T', "/15t", frameOf("{F}/15f") }, { 'F', "/15f", locationTo("lumo://f-inner") } }, {},
          "{F}/15", "", false, { { "lumo://f-inner", "{F}/15f", { "{T}/15t", "{F}/15" } } }, { { "lumo://f-inner", 'F', 'F' } } },
        // The engine refuses a foreign frame's navigation of the page without a gesture: no call.
        { "a foreign frame of a trusted page navigating the page",
          { { 'T', "/18", frameOf("{F}/18f") }, { 'F', "/18f", callingBy("top.location.href = 'lumo://f-top';") } }, {}, "{T}/18", "", false,
          {}, {} },
        { "a trusted page asking for no referrer",
          { { 'T', "/16", "<html><head><meta name=\"referrer\" content=\"no-referrer\"></head><body><script>location.href = 'lumo://t-private';</script></body></html>" } },
          {}, "{T}/16", "", false, { { "lumo://t-private", "{T}/16", {}, T::Other, false, false, false, "no-referrer" } },
          { { "lumo://t-private", '-', 'T' } } },
        // Not calls: a sub-resource of the scheme, dropped calls.
        { "an image of the scheme", { { 'T', "/17", "<html><body><img src=\"lumo://image\"></body></html>" } }, {}, "{T}/17", "", false, {}, {} },
        { "a redirect to the scheme", { { 'T', "/12", frameOf("{T}/12r") } }, { { "/12r", "lumo://redirected" } }, "{T}/12", "", false,
          { { "lumo://redirected", "{T}/12", {}, T::Other, false, false, true } }, {} },
        { "a new-window call", { { 'T', "/13", linkTo("lumo://new-window", "target=\"_blank\"") } }, {}, "{T}/13", "", true,
          { { "lumo://new-window", "{T}/13", {}, T::LinkClicked, true, true } }, {} },
        { "a new window opened by script", { { 'T', "/14", callingBy("window.open('lumo://opened');") } }, {}, "{T}/14", "", false,
          { { "lumo://opened", "{T}/14", {}, T::Other, false, true } }, {} },
        // Navigations whose requests never came answer nothing later: neither an image nor a fetch
        // of their URL (no call), nor a later navigation to it, which is its own call.
        { "frames planted by a foreign frame, then the trusted page's image and fetch",
          { { 'T', "/19", "<html><body onload=\"" + subresourcesOf("lumo://planted") + "\"><iframe src=\"{F}/19f\"></iframe></body></html>" },
            { 'F', "/19f", callingBy(plantingFrames("lumo://planted")) } },
          {}, "{T}/19", "", false, plantedThenSubresources("lumo://planted", "{F}/19f", { "{T}/19" }, "{T}/19", false), {} },
        { "frames planted on a tap in a foreign frame, then the trusted page's image, fetch and script call",
          { { 'T', "/20",
              "<html><body style=\"margin:0\"><script>addEventListener('message', function () { setTimeout(function () { "
                  + subresourcesOf("lumo://banked") + " location.href = 'lumo://banked'; }, 1100); });</script>"
                  "<iframe src=\"{F}/20f\" style=\"border:0;width:300px;height:300px\"></iframe></body></html>" },
            { 'F', "/20f",
              "<html><body style=\"margin:0\"><a href=\"#\" onclick=\"" + plantingFrames("lumo://banked")
                  + " parent.postMessage('planted', '*'); return false;\" style=\"display:block;width:300px;height:300px\">tap</a></body></html>" } },
          {}, "{T}/20", "", true,
          [] {
              auto calls = plantedThenSubresources("lumo://banked", "{F}/20f", { "{T}/20" }, "{T}/20", true);
              calls.emplace_back("lumo://banked", "{T}/20");
              calls.back().afterTap = true;
              return calls;
          }(),
          { { "lumo://banked", 'T', 'T' } } },
        // Forms: a form's request answers its own submission, posted or sent with GET.
        { "a trusted page posting a form", { { 'T', "/21", formTo("lumo://t-post?a=1", "post", true) } }, {}, "{T}/21", "", false,
          { formPosted("lumo://t-post?a=1", "{T}/21") }, { { "lumo://t-post?a=1", 'T', 'T', T::FormSubmitted } } },
        { "a trusted page's form tapped", { { 'T', "/22", formTo("lumo://t-post-tap", "post", false) } }, {}, "{T}/22", "", true,
          { formPosted("lumo://t-post-tap", "{T}/22", {}, true) },
          { { "lumo://t-post-tap", 'T', 'T', T::FormSubmitted, true } } },
        { "a trusted page sending a form with GET", { { 'T', "/23", formTo("lumo://t-get", "get", true) } }, {}, "{T}/23", "", false,
          { { "lumo://t-get?x=1", "{T}/23", {}, T::FormSubmitted } }, { { "lumo://t-get?x=1", 'T', 'T', T::FormSubmitted } } },
        { "a trusted page posting a form into a frame",
          { { 'T', "/24", formTo("lumo://t-post-frame", "post", true, "target=\"out\"", "<iframe name=\"out\"></iframe>") } },
          {}, "{T}/24", "", false,
          { formPosted("lumo://t-post-frame", "{T}/24") },
          { { "lumo://t-post-frame", 'T', 'T', T::FormSubmitted } } },
        { "a foreign page posting a form", { { 'F', "/25", formTo("lumo://f-post", "post", true) } }, {}, "{F}/25", "", false,
          { formPosted("lumo://f-post", "{F}/25") },
          { { "lumo://f-post", 'f', 'F', T::FormSubmitted } } },
        { "a foreign frame of a trusted page posting a form",
          { { 'T', "/26", frameOf("{F}/26f") }, { 'F', "/26f", formTo("lumo://f-post-frame", "post", true) } }, {}, "{T}/26", "", false,
          { formPosted("lumo://f-post-frame", "{F}/26f", { "{T}/26" }) },
          { { "lumo://f-post-frame", 'F', 'T', T::FormSubmitted } } },
        // A script's fetch or XMLHttpRequest, of any method, is never a call, also dressed as a
        // navigation's or a form's request.
        { "a trusted page's fetches and XMLHttpRequests", { { 'T', "/27", callingBy(scriptRequestsOf("lumo://requested")) } }, {}, "{T}/27",
          "", false, fakeScriptRequests("lumo://requested", "{T}/27", false), {} },
        // Form submissions planted on a tap (their frames removed before their requests) answer
        // neither the page's script requests nor its own later form, which is its own call.
        { "forms planted on a tap in a foreign frame, then the trusted page's script requests and form",
          { { 'T', "/28",
              "<html><body style=\"margin:0\"><iframe src=\"{F}/28f\" style=\"border:0;width:300px;height:300px\"></iframe>"
              "<form method=\"post\" action=\"lumo://posted\"><input type=\"hidden\" name=\"x\" value=\"1\"></form>"
              "<script>addEventListener('message', function () { setTimeout(function () { "
                  + scriptRequestsOf("lumo://posted") + " document.forms[0].submit(); }, 1100); });</script></body></html>" },
            { 'F', "/28f",
              "<html><body style=\"margin:0\"><a href=\"#\" onclick=\"for (var n = 0; n < 8; n++) { var f = document.createElement('iframe'); "
              "f.name = 'p' + n; document.body.appendChild(f); var s = document.createElement('form'); s.method = 'post'; "
              "s.action = 'lumo://posted'; s.target = f.name; document.body.appendChild(s); s.submit(); setTimeout(f.remove.bind(f), 0); } "
              "parent.postMessage('planted', '*'); return false;\" style=\"display:block;width:300px;height:300px\">tap</a></body></html>" } },
          {}, "{T}/28", "", true,
          [] {
              std::vector<BridgeCase::FakeCall> calls;
              for (int n = 0; n < 8; ++n) {
                  calls.push_back(formPosted("lumo://posted", "{F}/28f", { "{T}/28" }, true));
                  calls.back().frameRemoved = true;
              }
              for (const auto& request : fakeScriptRequests("lumo://posted", "{T}/28", true))
                  calls.push_back(request);
              calls.push_back(formPosted("lumo://posted", "{T}/28"));
              calls.back().afterTap = true;
              return calls;
          }(),
          { { "lumo://posted", 'T', 'T', T::FormSubmitted } } },
    };
    return cases;
}

// The origins of one run and what the table's tokens stand for.
struct BridgeOrigins {
    std::string trusted;
    std::string foreign;
    bool https = false;

    std::string expand(std::string text) const
    {
        for (const auto& [token, value] : { std::pair<std::string, std::string> { "{T}", trusted }, { "{F}", foreign } })
            for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
                text.replace(at, token.size(), value);
        return text;
    }

    std::string originOf(char token) const
    {
        if (token == 'T')
            return trusted;
        if (token == 'F' || (token == 'f' && !https))
            return foreign;
        return "-";
    }

    std::vector<std::string> expected(const BridgeCase& c) const
    {
        std::vector<std::string> lines;
        for (const auto& call : c.calls)
            lines.push_back(call.url + " from " + originOf(call.initiator) + " in " + originOf(call.mainFrame) + " type "
                            + std::to_string(int(call.type)) + " gesture " + (call.gesture ? "1" : "0"));
        return lines;
    }
};

struct BridgeCall {
    URLRequest request;
    WebNavigationInfo info;
};

// The delegate's should-start calls for "lumo" URLs.
inline std::vector<BridgeCall> bridgeCalls(const RecordingWebDelegate& delegate)
{
    std::vector<BridgeCall> calls;
    for (size_t i = 0; i < delegate.requests.size(); ++i)
        if (delegate.requests[i].url().scheme() == "lumo")
            calls.push_back({ delegate.requests[i], delegate.infos[i] });
    return calls;
}

inline std::vector<std::string> describe(const std::vector<BridgeCall>& calls)
{
    std::vector<std::string> lines;
    auto text = [](const WebOrigin& origin) { return origin.isKnown() ? origin.toString() : std::string("-"); };
    for (const auto& call : calls)
        lines.push_back(call.request.url().absoluteString() + " from " + text(call.info.origin) + " in " + text(call.info.mainFrameOrigin)
                        + " type " + std::to_string(int(call.info.type)) + " gesture " + (call.info.userGesture ? "1" : "0"));
    return lines;
}

inline std::string describeAll(const std::vector<BridgeCall>& calls)
{
    std::string all;
    for (const auto& line : describe(calls))
        all += line + "; ";
    return all;
}

} // namespace pf::test
