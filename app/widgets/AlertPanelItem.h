#pragma once

#include <functional>
#include <string>

class AlertPanel;

// The kinds of button an alert offers; any other value looks like the default one.
enum AlertPanelButtonType : int {
    AlertPanelButtonTypeDefault = 0,
    AlertPanelButtonTypeDestructive = 1,
    AlertPanelButtonTypeGreen = 2,
    AlertPanelButtonTypeCancel = 3,
};

// One button of an alert: its title, its kind and the block run when it is tapped.
struct AlertPanelItem {
    using Action = std::function<void(AlertPanel& alertView)>;

    std::string title;
    int type = AlertPanelButtonTypeDefault;
    Action action;
};
