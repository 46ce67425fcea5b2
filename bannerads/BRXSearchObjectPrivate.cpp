/*
 * Builds the engine of a search banner, sized to the view's bounds before it is attached, and the
 * https URL of its ad script on the kit's second script host.
 */
#include "bannerads/BRXSearchObjectPrivate.h"

#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXSettings.h"

std::shared_ptr<BRXSearchObjectPrivate> BRXSearchObjectPrivate::initWithView(const std::shared_ptr<BRXBannerView>& view)
{
    auto engine = std::make_shared<BRXSearchObjectPrivate>();
    engine->setUpWithFrame(view->bounds());
    engine->attachToView(view);
    return engine;
}

std::string BRXSearchObjectPrivate::searchScriptURL()
{
    std::string host = BRXSettings::secondScriptHost();
    return host.empty() ? std::string() : "https://" + host + kSearchScriptPath;
}
