#pragma once

#include "KitFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenHeight.h"

#include <memory>
#include <string>
#include <vector>

namespace tk::test {

// Points and sizes for expectations (the geometry structs are aggregates).
inline pf::Point pointAt(double x, double y) { return { x, y }; }
inline pf::Size sizeOf(double width, double height) { return { width, height }; }

// A kit fixture with a launched headless app and one full-screen window made key and visible, on
// the 480-point phone the views' expected frames were worked out for; the device reports its turns
// while a test runs.
class ViewsFixture : public KitFixture {
protected:
    ScreenHeight phone { 480 };

    void SetUp() override
    {
        KitFixture::SetUp();
        host = std::make_unique<pf::HeadlessHost>();
        app = &host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        pf::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
        host->runPending();
    }
    // A shown alert keeps itself and its window alive until dismissed: the alerts a test left up
    // are dismissed, so that no window of one test shows in the next.
    void TearDown() override
    {
        for (const auto& shown : app ? app->windows() : std::vector<std::shared_ptr<pf::Window>> {})
            for (auto views = shown->subviews(); const auto& view : views) // a dismissal takes its view out
                if (auto alert = std::dynamic_pointer_cast<pf::AlertView>(view); alert && alert->isVisible())
                    alert->dismissWithClickedButtonIndex_animated(alert->cancelButtonIndex(), false);
        if (host)
            host->runPending();
        pf::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
        window.reset();
        host.reset();
        KitFixture::TearDown();
    }

    // The status bar turns first, then the device: the views that follow the status bar read the
    // new orientation when the device tells its turn.
    void turnTo(pf::InterfaceOrientation orientation)
    {
        app->setStatusBarOrientation_animated(orientation, false);
        host->rotate(static_cast<pf::DeviceOrientation>(orientation));
    }

    std::unique_ptr<pf::HeadlessHost> host;
    pf::Application* app = nullptr;
    std::shared_ptr<pf::Window> window;
};

// The names of the notifications of a list, with their objects and user info, as they arrive.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            tokens_.push_back(pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                name, nullptr, nullptr, [this](const pf::Notification& n) { received.push_back(n); }));
    }
    ~NotificationRecorder()
    {
        for (auto token : tokens_)
            pf::NotificationCenter::defaultCenter().removeObserver(token);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& n : received)
            out.push_back(n.name);
        return out;
    }
    std::vector<pf::Notification> received;

private:
    std::vector<pf::NotificationCenter::ObserverToken> tokens_;
};

} // namespace tk::test
