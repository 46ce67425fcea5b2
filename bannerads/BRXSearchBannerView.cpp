/*
 * Sets up a search banner: it gives the banner a clear background and builds a search engine on
 * this view, then registers that engine as the view's companion under the view's own address.
 */
#include "bannerads/BRXSearchBannerView.h"

#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXSearchObjectPrivate.h"
#include "platform/ui/Color.h"

void BRXSearchBannerView::commonInitializer()
{
    setBackgroundColor(pf::Color::clear());
    auto self = std::static_pointer_cast<BRXBannerView>(shared_from_this());
    BRXPrivateUtilities::setPrivateObject_forKey(std::static_pointer_cast<BRXObjectPrivate>(BRXSearchObjectPrivate::initWithView(self)), this);
}
