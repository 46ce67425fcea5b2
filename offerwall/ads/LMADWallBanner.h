#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "offerwall/ads/LumoWallAppModel.h"

#include <functional>
#include <memory>
#include <string>

namespace pf {
class GestureRecognizer;
class Image;
class ImageView;
class Label;
}
class LumoWall;

// One app of the wall banner, 320 x 50: its small icon (tag 100), name (101), the points it earns
// (102, only when rewarded: "安装可获得<points><unit>") and its advertising text (103). The icon is
// fetched through the kit's cache off the main thread; the view is filled on it. A tap asks, in an
// alert, whether to install the app or to open the whole offer wall. Main thread.
class LMADWallBanner : public LMLUIView {
public:
    static constexpr int kIconTag = 100;
    static constexpr int kNameTag = 101;
    static constexpr int kPointsTag = 102;
    static constexpr int kAdTextTag = 103;
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 50;

    static std::shared_ptr<LMADWallBanner> init();
    LMADWallBanner();

    const std::shared_ptr<LumoWall>& wall() const { return wall_; }
    void setWall(std::shared_ptr<LumoWall> wall) { wall_ = std::move(wall); }
    const std::shared_ptr<LumoWallAppModel>& model() const { return model_; }
    void setModel(std::shared_ptr<LumoWallAppModel> model) { model_ = std::move(model); }
    bool isRewarded() const { return rewarded_; }
    void setRewarded(bool rewarded) { rewarded_ = rewarded; }
    const std::string& unit() const { return unit_; }
    void setUnit(std::string unit) { unit_ = std::move(unit); }

    // NO without a model. Otherwise fetches the app's small icon on a global queue and, back on
    // the main thread, fills the view with it and tells `finished` YES, or tells it NO when no
    // image came. The job holds the banner weakly: a banner released meanwhile is told nothing.
    bool fillContents(std::function<void(bool filled)> finished);
    // Off the main thread: the image at the address, through the kit's cache (null without one).
    static std::shared_ptr<pf::Image> fetchIcon(const std::string& url);
    // Main thread: the icon and the labels from the model.
    void fillWithIcon(std::shared_ptr<pf::Image> icon);
    // Icon fetches under way in the process (tests wait for none).
    static int fillsUnderWay();

    // A finished tap: _comfirmBtnPressed. That shows the alert when the banner has a wall and a
    // model, with the unit when rewarded, else "".
    void _bannerTapped(pf::GestureRecognizer& recognizer);
    void _comfirmBtnPressed();

    // The subviews by tag.
    std::shared_ptr<pf::ImageView> iconView() const;
    std::shared_ptr<pf::Label> nameLabel() const;
    std::shared_ptr<pf::Label> pointsLabel() const;
    std::shared_ptr<pf::Label> adTextLabel() const;

private:
    template <class T>
    std::shared_ptr<T> child(int tag) const
    {
        for (const auto& view : subviews())
            if (view->tag() == tag)
                return std::dynamic_pointer_cast<T>(view);
        return nullptr;
    }

    std::shared_ptr<LumoWall> wall_;
    std::shared_ptr<LumoWallAppModel> model_;
    bool rewarded_ = false;
    std::string unit_;
};
