/*
 * Serves the bridge's "util" commands through handlers the constructor registers, one per
 * selector; each reads the command's query and, where a callback is named, answers through
 * _actionRequestInfo_result or replyOrNull. A fetch runs without blocking: actionRequest pairs a
 * RequestLoader with its connection in requests_, the loader gathers the body and reports in end,
 * and requestDidEnd drops the pair. The alive_ flag is shared with every loader so that a loader
 * outliving the interactor returns without touching it. Scripts from insertscript are kept under
 * the normalized origin text, the key scriptOfOrigin looks up.
 */
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"

#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

#include <algorithm>

namespace {

#ifdef NDEBUG
// Process-wide and shared by every instance, so setShowsDebugAlerts changes it for all of them.
bool gShowsDebugAlerts = false;
#else
bool gShowsDebugAlerts = true;
#endif

bool isWebURL(const pf::URL& url)
{
    const std::string scheme = url.scheme();
    return pf::equalsIgnoringASCIICase(scheme, "http") || pf::equalsIgnoringASCIICase(scheme, "https");
}

} // namespace

// One util/request load: collects the body, refuses redirects that leave http(s), and hands the
// outcome back to the interactor once.
class LMLWebViewInteractorUtil::RequestLoader : public pf::URLConnectionDelegate {
public:
    RequestLoader(LMLWebViewInteractorUtil& owner, std::shared_ptr<bool> ownerAlive, LMLWebViewCommand command)
        : owner_(owner), ownerAlive_(std::move(ownerAlive)), command_(std::move(command))
    {
    }

    std::optional<pf::URLRequest> connection_willSendRequest_redirectResponse(pf::URLConnection&, const pf::URLRequest& request,
                                                                              const pf::URLResponse&) override
    {
        // Each hop of a redirect chain passes here, so a chain from http to https to another
        // scheme stops at that last hop. refused_ then makes the finish report a failure, and the
        // page gets null, not the redirect response's body.
        if (isWebURL(request.url()))
            return request;
        refused_ = true;
        pf::logMessage("<ERROR>: util/request: a redirect to " + request.url().absoluteString() + " is not followed");
        return std::nullopt;
    }
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override
    {
        // Bytes arriving after a refused redirect belong to the redirect response, not the page
        // asked for.
        if (!refused_)
            body_.insert(body_.end(), data.begin(), data.end());
    }
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&) override
    {
        return std::nullopt;
    }
    void connectionDidFinishLoading(pf::URLConnection&) override { end(!refused_); }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error&) override { end(false); }

private:
    void end(bool succeeded)
    {
        // Cleared by the destructor; owner_ may then be gone, so neither a reply nor requestDidEnd
        // is attempted.
        if (!*ownerAlive_)
            return;
        std::optional<std::string> result;
        std::string_view text(reinterpret_cast<const char*>(body_.data()), body_.size());
        // A failed or refused load, or a body that is not valid UTF-8 (a lone 0xFF byte, say),
        // leaves result empty, and the callback gets null. A successful empty body is valid and
        // gives an empty string.
        if (succeeded && pf::isValidUTF8(text))
            result = std::string(text);
        if (askingOriginShows(command_))
            replyOrNull(command_, result);
        else
            pf::logMessage("<ERROR>: util/request: the page that asked is gone; the answer is dropped");
        owner_.requestDidEnd(this);
    }

    LMLWebViewInteractorUtil& owner_;
    std::shared_ptr<bool> ownerAlive_;
    LMLWebViewCommand command_;
    pf::Data body_;
    bool refused_ = false;
};

bool LMLWebViewInteractorUtil::showsDebugAlerts() { return gShowsDebugAlerts; }

void LMLWebViewInteractorUtil::setShowsDebugAlerts(bool shows) { gShowsDebugAlerts = shows; }

LMLWebViewInteractorUtil::LMLWebViewInteractorUtil()
{
    addAction("actionMd5:", [](const LMLWebViewCommand& command) {
        const std::string& data = command.value("data");
        if (!data.empty() && !command.value("callback").empty())
            _actionRequestInfo_result(command, LMLDataToolkit::md5HexDigest(data));
    });
    addAction("actionDebug:", [](const LMLWebViewCommand& command) {
        pf::Dictionary query;
        for (const auto& [key, value] : command.query)
            query.set(key, pf::Value(value));
        std::string text = LMLJSONToolkit::serializeDictionary(query).value_or("");
        if (!gShowsDebugAlerts) {
            pf::logMessage("util/debug: " + text);
            return;
        }
        pf::AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("debug", text, {}, std::string("OK"), {})->show();
    });
    addAction("actionPing:", [](const LMLWebViewCommand& command) { LMLNetworkToolkit::pingURL(command.value("uri")); });
    addAction("actionCanopenuri:", [](const LMLWebViewCommand& command) {
        const std::string& uri = command.value("uri");
        if (uri.empty() || command.value("callback").empty())
            return;
        auto url = pf::URL::URLWithString(uri);
        _actionRequestInfo_result(command, std::string(url && pf::Application::sharedApplication().canOpenURL(*url) ? "1" : "0"));
    });
    addAction("actionRequest:", [this](const LMLWebViewCommand& command) { actionRequest(command); });
    addAction("actionInsertscript:", [this](const LMLWebViewCommand& command) {
        const std::string& host = command.value("host");
        const std::string& script = command.value("script");
        if (host.empty() || script.empty())
            return;
        pf::WebOrigin origin = LMLWebViewOrigins::normalized(command.origin);
        if (pf::lowercaseASCII(host) != origin.host) {
            pf::logMessage("<ERROR>: util/insertscript: a page of " + origin.toString() + " may not set a script for the host " + host);
            return;
        }
        // A later script for the same origin replaces the earlier one.
        insertScripts_[origin.toString()] = script;
    });
}

LMLWebViewInteractorUtil::~LMLWebViewInteractorUtil()
{
    *alive_ = false;
    for (auto& request : requests_)
        request.second->cancel();
}

std::optional<std::string> LMLWebViewInteractorUtil::scriptOfOrigin(const pf::WebOrigin& origin) const
{
    if (!origin.isKnown())
        return std::nullopt;
    auto it = insertScripts_.find(LMLWebViewOrigins::normalized(origin).toString());
    if (it == insertScripts_.end())
        return std::nullopt;
    return it->second;
}

void LMLWebViewInteractorUtil::actionRequest(const LMLWebViewCommand& command)
{
    const std::string& uri = command.value("uri");
    // Without a uri or a callback nothing is answered; a uri that does not parse, or that is not
    // http(s), is answered with null.
    if (uri.empty() || command.value("callback").empty())
        return;
    auto url = pf::URL::URLWithString(uri);
    if (!url || !isWebURL(*url)) {
        pf::logMessage("<ERROR>: util/request: only http and https URLs are fetched, not " + uri);
        replyOrNull(command, std::nullopt);
        return;
    }
    auto loader = std::make_shared<RequestLoader>(*this, alive_, command);
    pf::URLRequest request(*url, pf::URLRequest::ReloadIgnoringLocalCacheData, kRequestTimeout);
    // Created unstarted so that the pair is in requests_ before start. A callback arriving during
    // start then finds its entry for requestDidEnd to erase.
    auto connection = pf::URLConnection::initWithRequest_delegate_startImmediately(request, loader, false);
    requests_.emplace_back(loader, connection);
    connection->start();
}

void LMLWebViewInteractorUtil::requestDidEnd(RequestLoader* loader)
{
    auto it = std::find_if(requests_.begin(), requests_.end(), [loader](const auto& request) { return request.first.get() == loader; });
    if (it != requests_.end())
        requests_.erase(it);
}
