#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/AlertViewDelegate.h"

#include <memory>
#include <string>

class LumoWall;
class LumoWallAppModel;

// The wall banner's alert for one app: its name as the title, its description as the message, and
// the buttons "取消" (0), "免费下载" (1) and "更多<unit>" (2). The alert is its own delegate: a second
// later, button 1 installs the app through the wall and button 2 shows the offer wall. The delayed
// step holds the wall weakly: a wall released meanwhile does nothing. Main thread.
class LMADWallAlertView : public pf::AlertView, public pf::AlertViewDelegate {
public:
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kInstallTitle = "免费下载";
    static constexpr const char* kMoreTitle = "更多";
    static constexpr int kInstallIndex = 1;
    static constexpr int kMoreIndex = 2;
    static constexpr double kActionDelay = 1.0;

    static std::shared_ptr<LMADWallAlertView> initWithWall_model_unit(std::shared_ptr<LumoWall> wall,
                                                                     std::shared_ptr<LumoWallAppModel> model,
                                                                     const std::string& unit);

    const std::shared_ptr<LumoWall>& wall() const { return wall_; }
    const std::shared_ptr<LumoWallAppModel>& model() const { return model_; }

    void alertView_clickedButtonAtIndex(pf::AlertView& alertView, int buttonIndex) override;

private:
    std::shared_ptr<LumoWall> wall_;
    std::shared_ptr<LumoWallAppModel> model_;
};
