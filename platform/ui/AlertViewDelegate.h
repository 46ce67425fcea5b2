#pragma once

namespace pf {

class AlertView;

// What an alert view tells its delegate; every operation is optional.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void willPresentAlertView(AlertView& /*alertView*/) { }
    virtual void didPresentAlertView(AlertView& /*alertView*/) { }
    // A button was tapped (before the alert goes away).
    virtual void alertView_clickedButtonAtIndex(AlertView& /*alertView*/, int /*buttonIndex*/) { }
    virtual void alertView_willDismissWithButtonIndex(AlertView& /*alertView*/, int /*buttonIndex*/) { }
    // The alert has left the screen.
    virtual void alertView_didDismissWithButtonIndex(AlertView& /*alertView*/, int /*buttonIndex*/) { }
};

} // namespace pf
