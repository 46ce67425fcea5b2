/*
 * Shows one app of the offer wall as a 320 x 50 view made of tagged subviews, and opens the
 * install alert on a tap. `fillContents` reads the icon address on the main thread and fetches the
 * image on a global queue. It then returns to the main thread to fill the icon and labels and
 * report the result. A process-wide counter tracks fetches under way, and the subviews are found
 * again by their tags.
 */
#include "offerwall/ads/LMADWallBanner.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/ads/LMADWallAlertView.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <atomic>

namespace {

// The counter rises on the main thread before each fetch and falls on the main thread when it
// returns, even when the banner is gone.
std::atomic<int> fills { 0 };

std::shared_ptr<pf::Label> makeLabel(const pf::Rect& frame, int tag, const pf::Font& font)
{
    auto label = std::make_shared<pf::Label>(frame);
    label->setTag(tag);
    label->setBackgroundColor(pf::Color::clear());
    label->setFont(font);
    return label;
}

} // namespace

LMADWallBanner::LMADWallBanner() : LMLUIView(pf::Rect(0, 0, kWidth, kHeight))
{
    // The icon sits at the left. The name and points labels share the top row, with the points
    // label right-aligned and overlapping the name label's end. The ad text takes the second row.
    auto icon = std::make_shared<pf::ImageView>(pf::Rect(5, 3, 44, 44));
    icon->setTag(kIconTag);
    addSubview(icon);
    addSubview(makeLabel(pf::Rect(54, 3, 150, 18), kNameTag, pf::Font::boldSystemFontOfSize(16)));
    auto points = makeLabel(pf::Rect(195, 3, 120, 18), kPointsTag, pf::Font::systemFontOfSize(12));
    points->setTextColor(pf::Color::orange());
    points->setShadowColor(pf::Color::white(0, 0.5));
    points->setShadowOffset({ 0, 0.5 });
    points->setTextAlignment(pf::TextAlignment::Right);
    addSubview(points);
    addSubview(makeLabel(pf::Rect(54, 29, 260, 18), kAdTextTag, pf::Font::systemFontOfSize(14)));
}

std::shared_ptr<LMADWallBanner> LMADWallBanner::init()
{
    auto banner = std::make_shared<LMADWallBanner>();
    auto tap = std::make_shared<pf::TapGestureRecognizer>();
    // The recognizer targets this banner, so `_bannerTapped` receives each state change and acts
    // only on `Ended`.
    tap->addTarget_action(banner, &LMADWallBanner::_bannerTapped);
    banner->addGestureRecognizer(tap);
    return banner;
}

int LMADWallBanner::fillsUnderWay() { return fills.load(); }

std::shared_ptr<pf::Image> LMADWallBanner::fetchIcon(const std::string& url)
{
    auto address = pf::URL::URLWithString(url);
    // An address that does not parse yields no image, and the caller reports that no image came.
    if (!address)
        return nullptr;
    auto data = LMLCache::sharedAdCache()->getDataFromURL(*address, true);
    return data ? pf::Image::imageWithData(*data) : nullptr;
}

bool LMADWallBanner::fillContents(std::function<void(bool filled)> finished)
{
    if (!model_)
        return false;
    // Only the address goes to the global queue, and only the image comes back: the view is
    // touched, kept and released on the main thread alone.
    std::weak_ptr<LMADWallBanner> weak = std::static_pointer_cast<LMADWallBanner>(shared_from_this());
    ++fills;
    // The URL string is copied into the job, so the worker never reads the model or the view.
    pf::DispatchQueue::global()->async([weak, url = model_->smallIconURL(), finished = std::move(finished)]() mutable {
        std::shared_ptr<pf::Image> icon = fetchIcon(url);
        pf::RunLoop::main().perform([weak, icon = std::move(icon), finished = std::move(finished)] {
            --fills;
            auto banner = weak.lock();
            if (!banner)
                return;
            // When no image came the view is left untouched, and `finished` hears `false`.
            if (icon)
                banner->fillWithIcon(icon);
            if (finished)
                finished(icon != nullptr);
        });
    });
    return true;
}

void LMADWallBanner::fillWithIcon(std::shared_ptr<pf::Image> icon)
{
    if (auto view = iconView())
        view->setImage(std::move(icon));
    // Without a model only the icon is set.
    if (!model_)
        return;
    if (auto label = nameLabel())
        label->setText(model_->name());
    // The points label is written only when rewarded. A banner that is not rewarded keeps it
    // empty.
    if (auto label = pointsLabel(); label && rewarded_)
        label->setText("安装可获得" + std::to_string(model_->points()) + unit_);
    if (auto label = adTextLabel())
        label->setText(model_->adText());
}

void LMADWallBanner::_bannerTapped(pf::GestureRecognizer& recognizer)
{
    if (recognizer.state() == pf::GestureRecognizerState::Ended)
        _comfirmBtnPressed();
}

void LMADWallBanner::_comfirmBtnPressed()
{
    if (!wall_ || !model_)
        return;
    // A banner that is not rewarded passes an empty unit, so the alert's more button has no unit
    // after its title.
    LMADWallAlertView::initWithWall_model_unit(wall_, model_, rewarded_ ? unit_ : "")->show();
}

std::shared_ptr<pf::ImageView> LMADWallBanner::iconView() const { return child<pf::ImageView>(kIconTag); }
std::shared_ptr<pf::Label> LMADWallBanner::nameLabel() const { return child<pf::Label>(kNameTag); }
std::shared_ptr<pf::Label> LMADWallBanner::pointsLabel() const { return child<pf::Label>(kPointsTag); }
std::shared_ptr<pf::Label> LMADWallBanner::adTextLabel() const { return child<pf::Label>(kAdTextTag); }
