#pragma once

#include "platform/web/WebView.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebViewDelegate.h"

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebKitEngine.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace pf::test {

// The shared web process's memory limit in tests, in megabytes: a page that tests the limit costs
// the machine little (eight test programs run at once), and the tests' other pages stay below it
// (the most, a wall page that eats memory, keeps 256 MB and churns 64 MB more).
inline constexpr unsigned kTestWebMemoryLimit = 512;

// Keeps the real engine's files (caches, settings, sockets, the pages' cookies and storage) in a
// folder of the test's, GTK away from the accessibility bus, and the web process's memory under the
// tests' limit.
inline void prepareWebEngineForTests(const std::filesystem::path& home)
{
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    for (const char* name : { "XDG_CACHE_HOME", "XDG_CONFIG_HOME" })
        setenv(name, home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    WebKitEngine::setDataFolder((home / "website").string());
    WebKitEngine::setMemoryLimit(kTestWebMemoryLimit);
}

// A delegate that writes what it hears into a log, one line per call, and answers should-start
// from a rule.
class RecordingWebDelegate : public WebViewDelegate {
public:
    bool webView_shouldStartLoadWithRequest_navigationInfo(WebView& webView, const URLRequest& request,
                                                           const WebNavigationInfo& info) override
    {
        std::string url = request.url().absoluteString();
        log.push_back("should " + url + " type " + std::to_string(int(info.type)));
        infos.push_back(info);
        requests.push_back(request);
        if (duringShouldStart)
            duringShouldStart(webView, request);
        return allow ? allow(request) : true;
    }
    void webViewDidStartLoad(WebView& webView) override
    {
        log.push_back("start");
        startsByUser.push_back(webView.loadStartedByUser());
    }
    void webViewDidFinishLoad(WebView& webView) override
    {
        log.push_back("finish");
        if (duringFinish)
            duringFinish(webView);
    }
    void webView_didFailLoadWithError(WebView&, const Error& error) override
    {
        log.push_back("fail " + std::to_string(error.code));
        errors.push_back(error);
    }

    std::vector<std::string> log;
    std::vector<WebNavigationInfo> infos;
    std::vector<URLRequest> requests;
    std::vector<Error> errors;
    std::vector<bool> startsByUser; // each start's loadStartedByUser
    std::function<bool(const URLRequest&)> allow;
    std::function<void(WebView&, const URLRequest&)> duringShouldStart;
    std::function<void(WebView&)> duringFinish;
};

// Claims the requests for one file name and answers them with a script; records every request it
// was shown ("<file> <- <Referer>") and whether all came off the main thread.
class ScriptInterceptor : public WebRequestInterceptor {
public:
    ScriptInterceptor(std::string fileName, std::string script) : fileName_(std::move(fileName)), script_(std::move(script)) { }
    bool canInterceptRequest(const WebInterceptedRequest& request) override
    {
        std::lock_guard lock(mutex);
        seen.push_back(request.url.absoluteString() + " <- " + request.headers.value("Referer").value_or("-"));
        offMainThread = offMainThread && std::this_thread::get_id() != mainThread_;
        return request.url.lastPathComponent() == fileName_;
    }
    WebInterceptedResponse interceptRequest(const WebInterceptedRequest&) override
    {
        WebInterceptedResponse response;
        response.mimeType = "text/javascript";
        response.body = Data(script_.begin(), script_.end());
        return response;
    }
    std::mutex mutex;
    std::vector<std::string> seen;
    bool offMainThread = true;

private:
    std::string fileName_;
    std::string script_;
    std::thread::id mainThread_ = std::this_thread::get_id();
};

// The page's answer to a script, as WebView::stringByEvaluatingJavaScriptFromString gives it, but
// waited for as long as the page takes (at most `capSeconds` of real time) without the view's
// bound: the main run loop runs meanwhile, in its default mode, without moving virtual time. ""
// when none came (the script threw, the process ended or did not answer in time).
inline std::string pageAnswer(WebView& view, const std::string& script, double capSeconds = 30)
{
    auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
    view.evaluateJavaScript(script, [answer](std::optional<std::string> result) { *answer = std::move(result); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
    while (!*answer && std::chrono::steady_clock::now() < deadline) {
        RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
        if (!*answer)
            ::poll(nullptr, 0, 1);
    }
    return answer->value_or(std::nullopt).value_or(std::string());
}

} // namespace pf::test
