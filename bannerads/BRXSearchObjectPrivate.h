#pragma once

#include "bannerads/BRXObjectPrivate.h"

// The engine of a search banner: the same as any banner's, with the search script.
class BRXSearchObjectPrivate : public BRXObjectPrivate {
public:
    static constexpr const char* kSearchScriptPath = "/search/ad-script-v40.js";
    static std::shared_ptr<BRXSearchObjectPrivate> initWithView(const std::shared_ptr<BRXBannerView>& view);
    // https on the kit's second script host; "" without that host.
    static std::string searchScriptURL();
    std::string jsBuildAdURL() const override { return searchScriptURL(); }
};
