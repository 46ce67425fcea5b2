#pragma once

#include "platform/foundation/URL.h"

#include <string>

namespace pf {

// How the host opens a URL that this app hands to someone else: a web page in a browser, or a
// URL of a registered scheme in the app registered for it. The application decides whether a
// URL can be opened at all; the opener only carries it out.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // Whether http and https URLs can be shown (the desktop has a browser; tests record them).
    virtual bool opensWebPages() const = 0;
    // app: the identifier of the app registered for the scheme, empty for a web page.
    virtual bool openURL(const URL& url, const std::string& app) = 0;
};

} // namespace pf
