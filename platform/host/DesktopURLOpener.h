#pragma once

#include "platform/ui/URLOpener.h"

namespace pf {

// Opens web pages in the desktop's browser (xdg-open) and leaves URLs for other apps of this
// device in their inbox: a line appended to <device home>/url-inbox/<app identifier>.
class DesktopURLOpener : public URLOpener {
public:
    bool opensWebPages() const override { return true; }
    bool openURL(const URL& url, const std::string& app) override;
};

} // namespace pf
