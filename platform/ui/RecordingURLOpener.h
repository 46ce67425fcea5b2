#pragma once

#include "platform/ui/URLOpener.h"

#include <string>
#include <vector>

namespace pf {

// Opens nothing: remembers each URL and the app it was meant for, and says it succeeded. The
// headless host uses it, so tests see what the app tried to open.
class RecordingURLOpener : public URLOpener {
public:
    struct Opening {
        std::string url;
        std::string app; // empty for a web page
    };
    bool opensWebPages() const override { return true; }
    bool openURL(const URL& url, const std::string& app) override;
    const std::vector<Opening>& openings() const { return openings_; }
    void clear() { openings_.clear(); }

private:
    std::vector<Opening> openings_;
};

} // namespace pf
