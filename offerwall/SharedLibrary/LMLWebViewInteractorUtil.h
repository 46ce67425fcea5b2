#pragma once

#include "offerwall/SharedLibrary/LMLWebViewInteractor.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class URLConnection;
}

// The bridge's "util" interactor:
//   md5?data=&callback=  the lower-case hex MD5 of the data's UTF-8 bytes;
//   debug?...  an alert titled "debug" showing the query as JSON (in debug builds; otherwise a
//              log line);
//   ping?uri=  LMLNetworkToolkit::pingURL;
//   canopenuri?uri=&callback=  callback("1") when the application can open the URL, else "0";
//   request?uri=&callback=  a GET of an http(s) URL (redirects only to http(s) too), ignoring the
//              cache, 60 s time-out, loaded without blocking; callback("<body>") for a UTF-8 body,
//              callback(null) for anything else; the reply goes only to a page of the asking
//              origin still shown;
//   insertscript?host=&script=  keeps the script for the asking page's origin, when `host` is that
//              page's own host; the browser runs it after each later load of a page of that
//              origin (scheme, host and port).
class LMLWebViewInteractorUtil : public LMLWebViewInteractor {
public:
    static constexpr double kRequestTimeout = 60;

    LMLWebViewInteractorUtil();
    ~LMLWebViewInteractorUtil() override;

    // The script kept for pages of this origin.
    std::optional<std::string> scriptOfOrigin(const pf::WebOrigin& origin) const;

    // Whether debug asks show alerts: by default in debug builds only.
    static bool showsDebugAlerts();
    static void setShowsDebugAlerts(bool shows);

    // Requests still loading (tests).
    size_t pendingRequestCount() const { return requests_.size(); }

private:
    class RequestLoader;

    void actionRequest(const LMLWebViewCommand& command);
    void requestDidEnd(RequestLoader* loader);

    std::map<std::string, std::string> insertScripts_; // origin text -> script
    std::vector<std::pair<std::shared_ptr<RequestLoader>, std::shared_ptr<pf::URLConnection>>> requests_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
