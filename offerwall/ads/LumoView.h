#pragma once

#include "offerwall/ads/LumoDelegate.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

class LMADBanner;
class LMADBannerRequestHandler;

// The offer-wall kit's banner view that the application places: sized by its content size
// identifier (1 320 x 50, 2 200 x 200, 3 300 x 250, 4 468 x 60, 5 728 x 90, else 0 x 0), holding one
// LMADBanner (tag 91929) that shows the ads of the process-wide request handler of that size and
// carries every property. Draws nothing itself but a shadow while it shows an ad. Main thread.
class LumoView : public pf::View {
public:
    static constexpr int kBannerTag = 91929;

    static std::shared_ptr<LumoView> initWithContentSizeIdentifier_delegate(int identifier, std::weak_ptr<LumoDelegate> delegate);
    static std::shared_ptr<LumoView> adViewWithContentSizeIdentifier_delegate(int identifier, std::weak_ptr<LumoDelegate> delegate)
    {
        return initWithContentSizeIdentifier_delegate(identifier, std::move(delegate));
    }
    // Identifier 0, no delegate (the frame given is not used).
    static std::shared_ptr<LumoView> init() { return initWithContentSizeIdentifier_delegate(0, {}); }
    static std::shared_ptr<LumoView> initWithFrame(const pf::Rect&) { return init(); }
    LumoView();

    // Shows an ad the handler already holds (telling the delegate once), or asks the handler for one.
    void start();
    // Sent with later ad requests; an empty word is ignored.
    void addKeyword(const std::string& keyword);

    // ---- Forwarded to the banner
    int contentSizeIdentifier() const;
    std::shared_ptr<LumoDelegate> delegate() const;
    void setDelegate(std::weak_ptr<LumoDelegate> delegate);
    bool isIndicateBorder() const;
    void setIndicateBorder(bool on);
    bool isIndicateTranslucency() const;
    void setIndicateTranslucency(bool on);
    bool isIndicateRounded() const;
    void setIndicateRounded(bool on);
    std::optional<pf::Color> indicateBackgroundColor() const;
    void setIndicateBackgroundColor(const std::optional<pf::Color>& color);
    std::optional<pf::Color> textColor() const;
    void setTextColor(const std::optional<pf::Color>& color);
    std::optional<pf::Color> subTextColor() const;
    void setSubTextColor(const std::optional<pf::Color>& color);

    // The banner inside (none after _removeAllSubviews).
    std::shared_ptr<LMADBanner> banner() const;
    // Style 1 (a curled shadow under the bar) for identifiers 1, 4 and 5; 2 for the rest.
    int shadowStyle() const;
    void _showShadow();
    void _hideShadow();
    void _removeAllSubviews();
};
