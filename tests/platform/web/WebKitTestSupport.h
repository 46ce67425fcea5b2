#pragma once

#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace pf::test {

// A suite on the real engine: starts Xvfb when no display is set, keeps the engine's files inside
// the test's folder, and makes WebKitGTK the engine of new web views in each test.
class WebKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = std::filesystem::path(::testing::TempDir()) / ("pf-webkit-" + std::to_string(::getpid()));
        prepareWebEngineForTests(home_);
        display_ = new tk::test::VirtualDisplay;
    }

    static void TearDownTestSuite()
    {
        delete display_;
        display_ = nullptr;
        std::filesystem::remove_all(home_);
    }

    void SetUp() override
    {
        ASSERT_TRUE(display_->failure().empty()) << display_->failure();
        WebView::setEngine(WebKitEngine::shared());
    }

    void TearDown() override { WebView::setEngine(nullptr); }

    static inline tk::test::VirtualDisplay* display_ = nullptr;
    static inline std::filesystem::path home_;
};

} // namespace pf::test
