// A window with a red square, a label and a button: what the desktop-host test looks for on the
// screenshot it asks for.
#include "platform/host/DesktopHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

class SmokeDelegate : public pf::ApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(pf::Application&, const pf::Value&) override
    {
        window_ = std::make_shared<pf::Window>();
        auto controller = std::make_shared<pf::ViewController>();
        const auto& root = controller->view();
        root->setBackgroundColor(pf::Color::white());
        auto square = std::make_shared<pf::View>(pf::Rect(20, 40, 100, 100));
        square->setBackgroundColor(pf::Color::red());
        root->addSubview(square);
        auto label = std::make_shared<pf::Label>(pf::Rect(20, 160, 280, 40));
        label->setText("墨韵乐园");
        root->addSubview(label);
        auto button = pf::Button::buttonWithType(pf::ButtonType::RoundedRect);
        button->setFrame(pf::Rect(20, 220, 280, 44));
        button->setTitle_forState("Play", pf::ControlStateNormal);
        root->addSubview(button);
        window_->setRootViewController(controller);
        window_->makeKeyAndVisible();
        return true;
    }

private:
    std::shared_ptr<pf::Window> window_;
};

} // namespace

int main(int argc, char** argv)
{
    pf::DesktopHost host;
    return pf::ApplicationMain(argc, argv, std::make_shared<SmokeDelegate>(), host);
}
