/*
 * Rotates the wall's apps through a 320 x 50 slot, one banner per timer tick. The factory
 * registers itself as the wall's delegate and requests offers. When the app list arrives, it
 * starts a repeating timer and fires it at once. Each tick builds a banner for the next app and
 * keeps it in `filling_` while its icon loads. Once filled, the banner fades in over the shown one
 * and becomes the slot's only subview.
 */
#include "offerwall/ads/LMADWallComponent.h"

#include "offerwall/ads/LMADWallBanner.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/Timer.h"

#include <algorithm>

LMADWallComponent::LMADWallComponent() : LMLUIView(pf::Rect(0, 0, LMADWallBanner::kWidth, LMADWallBanner::kHeight)) { }

std::shared_ptr<LMADWallComponent> LMADWallComponent::initWithWall_isRewarded_unit(std::shared_ptr<LumoWall> wall, bool rewarded,
                                                                                  const std::optional<std::string>& unit)
{
    // A null wall gives a null component.
    if (!wall)
        return nullptr;
    auto component = std::make_shared<LMADWallComponent>();
    component->wall_ = std::move(wall);
    component->rewarded_ = rewarded;
    // A missing unit takes `kDefaultUnit`.
    component->unit_ = unit.value_or(kDefaultUnit);
    component->wall_->setDelegate(std::weak_ptr<LumoWallDelegate>(component));
    component->wall_->requestOffers(rewarded);
    component->wall_->requestOffersAppData_pageCount(rewarded, kPageCount);
    return component;
}

LMADWallComponent::~LMADWallComponent()
{
    // The timer is invalidated and the wall's delegate is cleared, so neither reaches a destroyed
    // component.
    setTimer(nullptr);
    if (wall_)
        wall_->setDelegate({});
}

std::shared_ptr<LMADWallComponent> LMADWallComponent::self() { return std::static_pointer_cast<LMADWallComponent>(shared_from_this()); }

void LMADWallComponent::setTimer(std::shared_ptr<pf::Timer> timer)
{
    // Setting the same timer again does not invalidate it.
    if (timer_ && timer_ != timer)
        timer_->invalidate();
    timer_ = std::move(timer);
}

void LMADWallComponent::willDestroy() { setTimer(nullptr); }

void LMADWallComponent::didReceiveOffersAppData_offersApp(LumoWall&, const std::vector<std::shared_ptr<LumoWallAppModel>>& apps)
{
    // An empty list keeps the current apps and timer.
    if (apps.empty())
        return;
    apps_ = apps;
    currentIndex_ = 0;
    std::weak_ptr<LMADWallComponent> weak = self();
    auto timer = pf::Timer::scheduledTimerWithTimeInterval(kTickInterval, true, [weak](pf::Timer&) {
        if (auto component = weak.lock())
            component->_tick();
    });
    setTimer(timer);
    // Firing at once shows the first app without waiting a full interval.
    timer->fire();
}

void LMADWallComponent::didFailToReceiveOffersAppData_error(LumoWall&, const pf::Error&) { }

void LMADWallComponent::_tick()
{
    if (apps_.empty())
        return;
    // The index wraps: with 3 apps, index 3 becomes 0.
    currentIndex_ %= int(apps_.size());
    std::shared_ptr<LumoWallAppModel> app = apps_[size_t(currentIndex_)];
    ++currentIndex_;
    auto banner = LMADWallBanner::init();
    banner->setWall(wall_);
    banner->setModel(app);
    banner->setRewarded(rewarded_);
    banner->setUnit(unit_);
    banner->setTag(kBannerTag);
    std::weak_ptr<LMADWallComponent> weak = self();
    std::weak_ptr<LMADWallBanner> weakBanner = banner;
    // `fillContents` holds the banner only weakly, so `filling_` keeps it alive until its fetch
    // returns. A banner whose fill did not start (no model) is not kept.
    bool started = banner->fillContents([weak, weakBanner](bool filled) {
        auto component = weak.lock();
        auto banner = weakBanner.lock();
        if (!component || !banner)
            return;
        auto& filling = component->filling_;
        filling.erase(std::remove(filling.begin(), filling.end(), banner), filling.end());
        if (filled)
            component->_slideTo(banner);
    });
    if (started)
        filling_.push_back(banner);
}

void LMADWallComponent::_slideTo(const std::shared_ptr<LMADWallBanner>& banner)
{
    // The shown banner is found by tag before the new one is added, so `old` is never the new
    // banner.
    std::shared_ptr<pf::View> old = viewWithTag(kBannerTag);
    banner->setAlpha(0);
    addSubview(banner);
    std::weak_ptr<LMADWallComponent> weak = self();
    pf::View::animateWithDuration(kTransitionDuration, [banner, old] {
        banner->setAlpha(1);
        if (old)
            old->setAlpha(0);
    }, [weak, banner](bool) {
        auto component = weak.lock();
        if (!component)
            return;
        // After the fade only the new banner remains, which removes the old one and any other
        // subviews.
        component->removeAllSubviews();
        component->addSubview(banner);
    });
}

std::shared_ptr<LMADWallBanner> LMADWallComponent::shownBanner() const
{
    // The first subview with the banner tag is returned, or null if its type is not
    // `LMADWallBanner`.
    for (const auto& view : subviews())
        if (view->tag() == kBannerTag)
            return std::dynamic_pointer_cast<LMADWallBanner>(view);
    return nullptr;
}
