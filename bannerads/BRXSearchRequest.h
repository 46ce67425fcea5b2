#pragma once

#include "bannerads/BRXRequest.h"
#include "platform/ui/Color.h"

#include <memory>
#include <optional>
#include <string>

// A search ad's request: the query and how the search banner is to look, sent to the ad server as
// the request's extra parameters.
class BRXSearchRequest {
public:
    enum BorderType { None = 0, Dashed = 1, Dotted = 2, Solid = 3 };

    // A new request whose additional parameters are the search dictionary.
    std::shared_ptr<BRXRequest> request() const;
    pf::Dictionary searchDictionary() const;

    // The background becomes the colour; the gradient goes.
    void setBackgroundSolid(const pf::Color& color);
    // Only with both colours: the background colour goes and the two make the gradient.
    void setBackgroundGradientFrom_toColor(const std::optional<pf::Color>& from, const std::optional<pf::Color>& to);
    // "#rrggbb", each component times 255, truncated.
    static std::optional<std::string> hexStringFromColor(const std::optional<pf::Color>& color);
    static std::string getBorderTypeString(int borderType);

    std::optional<std::string> query;
    std::optional<pf::Color> headerColor, descriptionTextColor, anchorTextColor, borderColor;
    std::optional<std::string> fontFamily;
    int headerTextSize = 0;
    int borderType = None;
    int borderThickness = 0;
    std::optional<std::string> customChannels;
    const std::optional<pf::Color>& backgroundColor() const { return backgroundColor_; }
    const std::optional<pf::Color>& gradientFrom() const { return gradientFrom_; }
    const std::optional<pf::Color>& gradientTo() const { return gradientTo_; }

private:
    std::optional<pf::Color> backgroundColor_, gradientFrom_, gradientTo_;
};
