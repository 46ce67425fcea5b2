/*
 * Builds the banner view: a white strip sized by the wall banner's width and height constants,
 * holding at most one wall component as a subview. That subview is found again by its tag and is
 * told it will be destroyed before the banner goes.
 */
#include "offerwall/ads/LumoWallBanner.h"

#include "offerwall/ads/LMADWallBanner.h"
#include "offerwall/ads/LMADWallComponent.h"
#include "offerwall/ads/LumoWall.h"

LumoWallBanner::LumoWallBanner() : pf::View(pf::Rect(0, 0, LMADWallBanner::kWidth, LMADWallBanner::kHeight)) { }

std::shared_ptr<LumoWallBanner> LumoWallBanner::initRewarded_unit(bool rewarded, const std::optional<std::string>& unit)
{
    auto banner = std::make_shared<LumoWallBanner>();
    // When no component can be made, the banner is still returned, empty and white.
    if (auto component = LMADWallComponent::initWithWall_isRewarded_unit(LumoWall::init(), rewarded, unit)) {
        component->setTag(kComponentTag);
        banner->addSubview(component);
    }
    banner->setBackgroundColor(pf::Color::white());
    return banner;
}

LumoWallBanner::~LumoWallBanner()
{
    if (auto view = component())
        view->willDestroy();
}

std::shared_ptr<LMADWallComponent> LumoWallBanner::component() const
{
    // A subview must match both the tag and the type, so a subview with tag 100 of another class
    // is passed over.
    for (const auto& view : subviews())
        if (view->tag() == kComponentTag)
            if (auto component = std::dynamic_pointer_cast<LMADWallComponent>(view))
                return component;
    return nullptr;
}
