#pragma once

#include "app/widgets/AlertPanel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace widgets::test {

// A headless host on virtual time with an app window on the 480-point phone (the dialogs' expected
// frames are worked out for it), and a clean alert queue after each case.
class WidgetTest : public ::testing::Test {
protected:
    tk::test::ScreenHeight phone { 480 };

    void SetUp() override
    {
        host = std::make_unique<pf::HeadlessHost>();
        appWindow = std::make_shared<pf::Window>();
        appWindow->setBackgroundColor(pf::Color::rgba(0.2, 0.5, 0.8));
        appWindow->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts still on screen hold their windows (and the windows them): take them down.
        for (auto& alert : AlertPanel::sharedQueue())
            alert->teardown();
        if (auto current = AlertPanel::currentAlertView())
            current->teardown();
        AlertPanel::sharedQueue().clear();
        AlertPanel::setCurrentAlertView(nullptr);
        AlertPanel::setAnimating(false);
        AlertPanel::hideBackgroundAnimated(false);
        appWindow.reset();
        host.reset();
    }

    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::Window> appWindow;
};

// Records the alert notifications as "<name without the AlertPanel prefix>:<alert's title>".
class NotificationLog {
public:
    NotificationLog()
    {
        for (const char* name : { AlertPanelWillShowNotification, AlertPanelDidShowNotification,
                                  AlertPanelWillDismissNotification, AlertPanelDidDismissNotification }) {
            tokens_.push_back(pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                name, nullptr, nullptr, [this](const pf::Notification& n) {
                    auto alert = static_cast<const AlertPanel*>(n.object);
                    entries.push_back(n.name.substr(std::string("AlertPanel").size()) + ":" + alert->title().value_or(""));
                }));
        }
    }
    ~NotificationLog()
    {
        for (auto token : tokens_)
            pf::NotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<std::string> entries;

private:
    std::vector<pf::NotificationCenter::ObserverToken> tokens_;
};

} // namespace widgets::test
