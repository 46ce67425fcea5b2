#pragma once

#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "platform/web/WebView.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace pf::test {

// A web view on the real engine, its delegate recording, and a page server of its own.
class WebKitEngineTest : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setDelegate(delegate);
    }

    void TearDown() override
    {
        view.reset();
        WebKitTest::TearDown();
    }

    // Pages take their web process's start-up, on a loaded machine too.
    static bool runUntil(const std::function<bool()>& condition) { return pf::test::runMainLoopUntil(condition, 30); }

    bool loadAndFinish(const std::string& url)
    {
        size_t before = countOf("finish");
        view->loadRequest(URLRequest(*URL::URLWithString(url)));
        return runUntil([&] { return countOf("finish") > before || !delegate->errors.empty(); }) && delegate->errors.empty();
    }

    size_t countOf(const std::string& line) const { return size_t(std::count(delegate->log.begin(), delegate->log.end(), line)); }

    tk::test::WebPageServer server;
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<WebView> view;
};

} // namespace pf::test
