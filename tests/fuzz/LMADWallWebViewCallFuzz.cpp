// A random "lumo://wall" call into the wall dialog's navigation policy (fake web engine, virtual
// clock, headless app): the first byte chooses who calls (the wall page's origin, another one, or
// nobody known) from which page, the rest is the URL (with "lumo://wall/" put in front when the
// second byte asks). Nothing may crash; a wall call never loads; a call that is not both from and
// in the wall page's origin does nothing at all; whatever opens is an http(s) link or a registered
// app's URL. "ping" calls are left out: they would reach the network.
#include "FuzzHome.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/web/FakeWebEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kWall = "http://127.0.0.1:8001/wall.html";

struct Setup {
    Setup()
    {
        useFuzzAppHome("fuzz_lmad_wall_web_view_call");
        pf::Clock::useVirtualTime();
        pf::setLogCapture([](const std::string&) { });
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        engine = pf::FakeWebEngine::install();
        view = LMADWallWebView::init();
        view->setInstallBlock([this](const std::shared_ptr<LumoWallAppModel>&, const std::string&) { ++installs; });
        view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(kWall)));
        host->advance(0.5);
        if (view->wallOrigin().toString() != "http://127.0.0.1:8001")
            std::abort();
    }
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<LMADWallWebView> view;
    int installs = 0;
};

pf::WebOrigin originOf(int choice)
{
    switch (choice % 3) {
    case 0: return pf::WebOrigin::ofURL(*pf::URL::URLWithString(kWall));
    case 1: return pf::WebOrigin::ofURL(*pf::URL::URLWithString("http://127.0.0.1:8002/"));
    default: return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    pf::WebNavigationInfo info;
    info.origin = originOf(data[0]);
    info.originSource = info.origin.isKnown() ? pf::WebNavigationInfo::OriginSource::Referer : pf::WebNavigationInfo::OriginSource::Unknown;
    info.mainFrameOrigin = originOf(data[0] / 3);
    info.type = static_cast<pf::WebViewNavigationType>(data[0] / 9 % 6);
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[1] & 1)
        text = "lumo://wall/" + text;
    auto url = pf::URL::URLWithString(text);
    if (!url || !LMADWallWebView::isWallCall(text))
        return 0;
    if (url->lastPathComponent() == "ping")
        return 0;

    bool admitted = info.origin.isKnown() && info.mainFrameOrigin.isKnown() && info.origin.port == 8001 && info.mainFrameOrigin.port == 8001;
    auto& opener = setup.host->urlOpener();
    opener.clear();
    size_t loads = setup.engine->loads().size();
    int installs = setup.installs;
    size_t scripts = setup.engine->evaluatedScripts().size();
    if (setup.view->webView_shouldStartLoadWithRequest_navigationInfo(*setup.view->webView(), pf::URLRequest(*url), info))
        std::abort(); // a wall call never loads in its dialog
    setup.host->runPending();
    if (!admitted && (setup.installs != installs || !opener.openings().empty() || setup.engine->loads().size() != loads
                      || setup.engine->evaluatedScripts().size() != scripts))
        std::abort(); // a foreign call did something
    for (const auto& opening : opener.openings()) {
        auto opened = pf::URL::URLWithString(opening.url);
        std::string scheme = opened ? opened->scheme() : std::string();
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        bool web = scheme == "http" || scheme == "https";
        if (!web && opening.app.empty())
            std::abort();
    }
    // The dialog's own page stays (a "freshopen" loads in a new dialog).
    if (setup.view->request()->url().absoluteString() != kWall)
        std::abort();
    return 0;
}
