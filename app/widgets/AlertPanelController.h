#pragma once

#include "platform/ui/ViewController.h"

class AlertPanel;

// The root controller of an alert's own window: its view is the alert itself, which builds its
// card when the view is loaded and lays it out again after a rotation.
class AlertPanelController : public pf::ViewController {
public:
    explicit AlertPanelController(std::shared_ptr<AlertPanel> alertView);

    const std::shared_ptr<AlertPanel>& alertView() const { return alertView_; }

    void loadView() override;
    void viewDidLoad() override;
    void willRotateToInterfaceOrientation_duration(pf::InterfaceOrientation orientation, double duration) override;

private:
    std::shared_ptr<AlertPanel> alertView_;
};
