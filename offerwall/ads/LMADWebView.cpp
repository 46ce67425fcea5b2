/*
 * Creates the ad browser dialog and registers its three bridge interactors by name: "util", "info"
 * carrying the ad extension, and "storage".
 */
#include "offerwall/ads/LMADWebView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorStorage.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/ads/LMADWebViewInfoExtension.h"

std::shared_ptr<LMADWebView> LMADWebView::init() { return initWithFrame(lml_application_frame_bounds()); }

std::shared_ptr<LMADWebView> LMADWebView::initWithFrame(const pf::Rect& frame) { return LMLDialogView::initWithFrame<LMADWebView>(frame); }

void LMADWebView::_createLMLWebViewInteractors()
{
    auto& table = interactors();
    // The table is filled only once. One that already has entries is left as it is.
    if (!table.empty())
        return;
    auto info = std::make_shared<LMLWebViewInteractorInfo>();
    info->setExtension(std::make_shared<LMADWebViewInfoExtension>());
    table["util"] = std::make_shared<LMLWebViewInteractorUtil>();
    table["info"] = info;
    table["storage"] = std::make_shared<LMLWebViewInteractorStorage>();
}
