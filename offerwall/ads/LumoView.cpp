/*
 * Builds and drives the banner view. Creation sizes the view, finds or registers the process-wide
 * request handler for its size, and adds one tagged LMADBanner that holds the delegate. Every
 * later operation finds that banner again by tag through banner() and forwards to it, falling back
 * to false, 0, null or nothing once it is gone. start() either shows an ad the handler already
 * holds or asks the handler to fetch one, and the layer shadow is switched on only when an ad is
 * shown.
 */
#include "offerwall/ads/LumoView.h"

#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "platform/ui/GraphicsContext.h"

LumoView::LumoView() : pf::View(pf::Rect()) { }

std::shared_ptr<LumoView> LumoView::initWithContentSizeIdentifier_delegate(int identifier, std::weak_ptr<LumoDelegate> delegate)
{
    auto view = std::make_shared<LumoView>();
    pf::Rect frame = view->frame();
    // Only the size comes from the identifier; the origin stays at zero, as the default frame gave
    // it.
    frame.size = lml_banner_content_size(identifier);
    view->setFrame(frame);
    const std::string key = LMADBannerRequestHandler::contentSizeIdentifierString(identifier);
    // Handlers are shared per size key, so every view of one size sees the same ads; a handler is
    // made and registered only for the first view of that size.
    auto& manager = LMADGlobalBannerManager::sharedGlobalRequestManager();
    auto handler = manager.requestForContentSizeIdentifier(key);
    if (!handler) {
        handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(key);
        manager.addRequest(handler);
    }
    auto banner = LMADBanner::initWithAdRequest(handler);
    // The tag is how banner() finds this subview later; without it every forwarder would act as if
    // no banner existed.
    banner->setTag(kBannerTag);
    banner->setDelegate(std::move(delegate));
    view->addSubview(banner);
    // No ad is shown yet, so the view starts without a shadow; _showShadow runs only from start()
    // once an ad is set.
    view->_hideShadow();
    return view;
}

// Both the tag and the LMADBanner type must match; the first subview that passes wins, and null
// comes back after _removeAllSubviews.
std::shared_ptr<LMADBanner> LumoView::banner() const
{
    for (const auto& view : subviews())
        if (view->tag() == kBannerTag)
            if (auto banner = std::dynamic_pointer_cast<LMADBanner>(view))
                return banner;
    return nullptr;
}

void LumoView::start()
{
    auto ad = banner();
    auto handler = ad ? ad->request() : nullptr;
    if (!handler)
        return;
    // A handler that does not fetch by itself is asked for an ad here, and nothing is shown on
    // this call.
    if (!handler->isAutoAdRequest()) {
        handler->sendAdRequest(true);
        return;
    }
    auto present = handler->adData();
    // Only an ad the handler already holds and that carries code 0 is shown; missing data or a
    // non-zero code leaves the view as it is.
    if (!present || present->code() != 0)
        return;
    ad->setAdData(present);
    ad->postDidReceiveAdNotification();
    _showShadow();
}

void LumoView::addKeyword(const std::string& keyword)
{
    auto ad = banner();
    // All three conditions must hold; an empty word, a missing banner or a banner without a
    // handler drops the call silently.
    if (!keyword.empty() && ad && ad->request())
        ad->request()->addKeyword(keyword);
}

int LumoView::contentSizeIdentifier() const
{
    auto ad = banner();
    return ad ? ad->contentSizeIdentifier() : 0;
}

std::shared_ptr<LumoDelegate> LumoView::delegate() const
{
    auto ad = banner();
    return ad ? ad->delegate() : nullptr;
}

void LumoView::setDelegate(std::weak_ptr<LumoDelegate> delegate)
{
    if (auto ad = banner())
        ad->setDelegate(std::move(delegate));
}

// Expands to a getter that returns the fallback when no banner exists and a setter that does
// nothing in that case.
#define LUMO_FORWARD(Type, getter, setter, fallback)                                                                                  \
    Type LumoView::getter() const                                                                                                   \
    {                                                                                                                                 \
        auto ad = banner();                                                                                                           \
        return ad ? Type(ad->getter()) : fallback;                                                                                    \
    }                                                                                                                                 \
    void LumoView::setter(const Type& value)                                                                                          \
    {                                                                                                                                 \
        if (auto ad = banner())                                                                                                       \
            ad->setter(value);                                                                                                        \
    }

// False when there is no banner, so a view whose subviews were removed reports every indicator as
// off.
bool LumoView::isIndicateBorder() const { return banner() && banner()->isIndicateBorder(); }
void LumoView::setIndicateBorder(bool on)
{
    if (auto ad = banner())
        ad->setIndicateBorder(on);
}
bool LumoView::isIndicateTranslucency() const { return banner() && banner()->isIndicateTranslucency(); }
void LumoView::setIndicateTranslucency(bool on)
{
    if (auto ad = banner())
        ad->setIndicateTranslucency(on);
}
bool LumoView::isIndicateRounded() const { return banner() && banner()->isIndicateRounded(); }
void LumoView::setIndicateRounded(bool on)
{
    if (auto ad = banner())
        ad->setIndicateRounded(on);
}
LUMO_FORWARD(std::optional<pf::Color>, indicateBackgroundColor, setIndicateBackgroundColor, std::nullopt)
LUMO_FORWARD(std::optional<pf::Color>, textColor, setTextColor, std::nullopt)
LUMO_FORWARD(std::optional<pf::Color>, subTextColor, setSubTextColor, std::nullopt)
#undef LUMO_FORWARD

// ---- The shadow

int LumoView::shadowStyle() const { return LMADBanner::isBarSize(contentSizeIdentifier()) ? 1 : 2; }

// The shadow settings are fixed when this runs; a later size change does not reshape them.
void LumoView::_showShadow()
{
    auto& l = *layer();
    l.setShadowColor(pf::Color::black());
    if (shadowStyle() == 1) {
        const pf::Rect b = bounds();
        // b is captured by value, so the path keeps the bounds from this call. For a 320 x 50 bar
        // at the origin it runs from y 47.5 down to 48, curves through (160, 57.5) and ends at
        // (320, 48), a thin sliver whose blur looks like a curl under the bar.
        l.setShadowPath([b](pf::GraphicsContext& context) {
            context.moveToPoint(b.minX(), 0.95 * b.maxY());
            context.addLineToPoint(b.minX(), 0.96 * b.maxY());
            context.addQuadCurveToPoint(b.midX(), b.maxY() + 0.15 * b.height(), b.maxX(), 0.96 * b.maxY());
            context.addLineToPoint(b.minX(), 0.95 * b.maxY());
            context.closePath();
        });
        l.setShadowOffset({ 0, 0 });
        l.setShadowOpacity(0.22);
        l.setShadowRadius(1.2);
    } else {
        // With no path, the shadow follows the layer's own shape, shifted right and down.
        l.setShadowPath(nullptr);
        l.setShadowOffset({ 1.5, 2.2 });
        l.setShadowOpacity(0.4);
        l.setShadowRadius(1.5);
    }
}

// Opacity 0 and a clear colour together keep the shadow invisible whatever the other values are.
void LumoView::_hideShadow()
{
    auto& l = *layer();
    l.setShadowPath(nullptr);
    l.setShadowOffset({ 0, 0 });
    l.setShadowOpacity(0);
    l.setShadowRadius(3.0);
    l.setShadowColor(pf::Color::clear());
}

void LumoView::_removeAllSubviews()
{
    // The list is copied into views first, because each removeFromSuperview changes the live
    // subview list while the loop runs.
    for (auto views = subviews(); const auto& view : views)
        view->removeFromSuperview();
}
