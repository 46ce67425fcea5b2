// Arbitrary text as a navigation of the banner-ad kit's hidden script page (on the fake web engine
// and the virtual clock): the page's delegate decides, the message is posted, and the script
// controller acts on it (answers, refusals, the script's constants). The first byte says how the
// engine reports the navigation (frame and origin known or not, the page's origin or another).
// Nothing leaves the process: the script is put in the kit's cache, no host is asked.
#include "bannerads/BRXCachedFile.h"
#include "bannerads/BRXJavaScriptController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/FakeWebEngine.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Waits for an answer the script never sends (no parameters), so an id is always registered.
struct Waiter : BRXJavaScriptControllerDelegate {
    std::optional<pf::Dictionary> requestParameters() override { return std::nullopt; }
    void setRequestId(const std::string&) override { }
    void loadAdURL(const pf::Notification& n) override
    {
        if (!n.userInfo.isDictionary())
            std::abort(); // answers always carry their query
    }
    void invalidJavaScriptRequest() override { }
    void failedJavaScriptFile() override { }
};

std::shared_ptr<pf::FakeWebEngine> engine;

void runFor(double seconds)
{
    double until = pf::Clock::now() + seconds;
    while (pf::Clock::now() < until) {
        pf::Clock::advance(0.05);
        pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }
}

// Gives the controller waiting objects ("1", "2", ...) and a loaded hidden page.
void startWaiting()
{
    const std::string script = "https://script.test/ad-script-v40.js";
    auto file = BRXCachedFile::initWithDelegate_URL({}, *pf::URL::URLWithString(script));
    std::filesystem::create_directories(std::filesystem::path(file->filePath()).parent_path());
    std::ofstream(file->filePath()) << "function BRXS_buildAdURL(p) {}";
    auto controller = BRXJavaScriptController::sharedInstance();
    for (int i = 0; i < 4; ++i)
        controller->executeJavaScriptFileFromURL_withDelegate(script, std::make_shared<Waiter>());
    runFor(0.5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const bool once = [] {
        // In the folder it runs in (the fuzz build's work folder).
        std::filesystem::path home = std::filesystem::current_path() / ("fuzz-brxscript-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        pf::setAppHomeDirectoryOverride(home.string());
        pf::setDeviceHomeDirectoryOverride((home / "device").string());
        std::ofstream(home / "settings.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                                  "<key>bannerScriptHost</key><string>script.test</string>"
                                                  "<key>bannerAdRequestHost</key><string>ads.test</string></dict></plist>\n";
        pf::setLogCapture([](const std::string&) { });
        pf::Clock::useVirtualTime();
        engine = pf::FakeWebEngine::install();
        startWaiting();
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    pf::FakeWebEngine::Navigation navigation;
    navigation.url = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    navigation.frameUnknown = data[0] & 1;
    navigation.mainFrame = data[0] & 2;
    navigation.originURL = data[0] & 4 ? "" : data[0] & 8 ? "http://ads.test/" : "http://elsewhere.test/";
    engine->setScriptNavigation("speak();", navigation);
    auto controller = BRXJavaScriptController::sharedInstance();
    controller->runCommandOnWebView("speak();");
    runFor(0.2);
    if (controller->delegateCount() == 0) {
        // Every waiter was answered or refused: wait again.
        startWaiting();
    }
    return 0;
}
