#pragma once

#include "tests/support/ScreenHeight.h"

#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pf::test {

// A fresh app and device home for each test, and a headless host.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::filesystem::path(::testing::TempDir()) / ("pf-host-" + std::to_string(::getpid()) + "-"
                                                              + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ / "app");
        std::filesystem::create_directories(home_ / "device");
        setAppHomeDirectoryOverride((home_ / "app").string());
        setDeviceHomeDirectoryOverride((home_ / "device").string());
        host = std::make_unique<HeadlessHost>();
    }
    void TearDown() override
    {
        host.reset();
        setAppHomeDirectoryOverride("");
        setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }

    std::unique_ptr<HeadlessHost> host;

private:
    std::filesystem::path home_;
};

// The same on the 480-point phone (which the tests' frames and counts are worked out for), the app
// launched and a key window shown.
class PhoneWindowTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }

    tk::test::ScreenHeight phone { 480 };
    std::shared_ptr<Window> window;
};

// A launched app whose key window shows a root controller's view.
class RootWindowTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// A controller that writes its appearance callbacks into a shared log.
class LoggingController : public ViewController {
public:
    LoggingController(std::string name, std::shared_ptr<std::vector<std::string>> log) : name_(std::move(name)), log_(std::move(log)) { }
    void viewDidLoad() override { add("viewDidLoad"); }
    void viewWillAppear(bool animated) override { add("viewWillAppear", animated); }
    void viewDidAppear(bool animated) override { add("viewDidAppear", animated); }
    void viewWillDisappear(bool animated) override { add("viewWillDisappear", animated); }
    void viewDidDisappear(bool animated) override { add("viewDidDisappear", animated); }

private:
    void add(const std::string& what, bool animated = false)
    {
        log_->push_back(name_ + "." + what + (what == "viewDidLoad" ? "" : animated ? "(YES)" : "(NO)"));
    }
    std::string name_;
    std::shared_ptr<std::vector<std::string>> log_;
};

} // namespace pf::test
