/*
 * Implements WebPage where the engine cannot run. Each load logs the reason and reports a
 * NoDisplay failure, queued on the main run loop rather than called back from inside the load
 * call. Every other request is ignored or answered empty. A shared alive flag, cleared by the
 * destructor, keeps queued blocks from reaching the client once the page is gone.
 */
#pragma once

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/WebPage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// A page of an engine that cannot run here (no display): every load fails at once with NoDisplay,
// told from the main run loop, and the reason is logged.
class UnavailableWebPage : public WebPage {
public:
    UnavailableWebPage(WebPageClient& client, std::string reason) : client_(client), reason_(std::move(reason)) { }
    // Queued blocks hold their own reference to the flag, so it outlives the page and they can see
    // that it is gone.
    ~UnavailableWebPage() override { *alive_ = false; }
    void loadRequest(const URLRequest& request) override { fail(request.url().absoluteString()); }
    void loadData(const Data&, const std::string&, const std::string&, const std::optional<URL>& baseURL) override
    {
        // HTML without a base URL fails with an empty URL.
        fail(baseURL ? baseURL->absoluteString() : std::string());
    }
    void reload() override { }
    void stopLoading() override { }
    void goBack() override { }
    void goForward() override { }
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    bool isLoading() const override { return false; }
    std::optional<URLRequest> request() const override { return std::nullopt; }
    std::string title() const override { return std::string(); }
    std::string evaluateScript(const std::string&) override { return std::string(); }
    void evaluateScriptWithoutWaiting(const std::string&) override { }
    void evaluateScriptThen(const std::string&, std::function<void(std::optional<std::string>)> completion) override
    {
        // The completion always gets no result, and only while the page still exists.
        RunLoop::main().perform([alive = alive_, completion = std::move(completion)] {
            if (*alive)
                completion(std::nullopt);
        });
    }
    void setSize(Size) override { }
    void setBridge(const std::vector<std::string>&, const std::vector<WebOrigin>&) override { }

private:
    void fail(const std::string& url)
    {
        // Logged on every failed load, not once.
        log("web view: %@", reason_);
        auto alive = alive_;
        Error error = webViewError(WebViewErrorCode::NoDisplay, reason_, url);
        // The queued block uses this only after its copy of the flag shows that the page is still
        // alive.
        RunLoop::main().perform([this, alive, error] {
            if (*alive)
                client_.pageDidFail(error);
        });
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    WebPageClient& client_;
    std::string reason_;
};

} // namespace pf
