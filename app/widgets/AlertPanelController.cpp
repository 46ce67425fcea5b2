/*
 * Hands the alert itself to the platform as this controller's view and builds its card once the
 * view loads. Before a rotation, it calls resetTransition and then invaliadateLayout on the alert.
 */
#include "app/widgets/AlertPanelController.h"

#include "app/widgets/AlertPanel.h"

AlertPanelController::AlertPanelController(std::shared_ptr<AlertPanel> alertView) : alertView_(std::move(alertView)) { }

void AlertPanelController::loadView() { setView(alertView_); }

void AlertPanelController::viewDidLoad() { alertView_->setup(); }

void AlertPanelController::willRotateToInterfaceOrientation_duration(pf::InterfaceOrientation, double)
{
    alertView_->resetTransition();
    alertView_->invaliadateLayout();
}
