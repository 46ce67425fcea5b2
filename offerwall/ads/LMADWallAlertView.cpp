/*
 * Builds an alert for one app and acts on its buttons. The factory fills the title and message
 * from the model and adds the three buttons in index order, then stores the wall and model. On a
 * click, the install and more buttons schedule a delayed call on the wall. The wall is held
 * weakly, so a wall released before the delay does nothing.
 */
#include "offerwall/ads/LMADWallAlertView.h"

#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"

std::shared_ptr<LMADWallAlertView> LMADWallAlertView::initWithWall_model_unit(std::shared_ptr<LumoWall> wall,
                                                                             std::shared_ptr<LumoWallAppModel> model,
                                                                             const std::string& unit)
{
    auto alert = std::make_shared<LMADWallAlertView>();
    if (model) {
        alert->setTitle(model->name());
        alert->setMessage(model->desc());
    }
    // The cancel button is the one added first, and its returned index becomes the cancel index.
    alert->setCancelButtonIndex(alert->addButtonWithTitle(kCancelTitle));
    alert->addButtonWithTitle(kInstallTitle);
    alert->addButtonWithTitle(std::string(kMoreTitle) + unit);
    // The delegate is held weakly, so the alert pointing at itself forms no ownership cycle.
    alert->setDelegate(std::weak_ptr<pf::AlertViewDelegate>(alert));
    alert->wall_ = std::move(wall);
    alert->model_ = std::move(model);
    return alert;
}

void LMADWallAlertView::alertView_clickedButtonAtIndex(pf::AlertView&, int buttonIndex)
{
    if (!wall_)
        return;
    std::weak_ptr<LumoWall> weak = wall_;
    // Install needs a model as well; without one this button does nothing.
    if (buttonIndex == kInstallIndex && model_) {
        pf::logMessage("详细");
        // The model is captured by `shared_ptr`, so it outlives the alert until the delayed call
        // runs.
        auto app = model_;
        // The delayed call is registered with the wall's pointer and a name as its target.
        pf::DelayedPerform::performAfterDelay(wall_.get(), "userInstallOffersApp", kActionDelay, [weak, app] {
            if (auto wall = weak.lock())
                wall->userInstallOffersApp(*app);
        });
    } else if (buttonIndex == kMoreIndex) {
        pf::logMessage("更多");
        pf::DelayedPerform::performAfterDelay(wall_.get(), "showOffers", kActionDelay, [weak] {
            if (auto wall = weak.lock())
                wall->showOffers();
        });
    }
}
