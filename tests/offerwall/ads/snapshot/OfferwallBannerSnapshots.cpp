// Writes docs/images/offerwall-banner.png (a text bar with its tab, a picture bar and a 300 x 250
// pane, as the banner content draws them) and docs/images/offerwall-confirm-click.png (the
// click-confirm overlay of real banner views tapped once, their ads from the local fake offer-wall
// server: a bar lighting its right end, a bar with a button, a pane lighting its corner) into the
// folder given as the only argument (tools/make-offerwall-banner-snapshots.sh runs it).

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "tests/offerwall/ads/snapshot/SnapshotTiles.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"
#include "tests/support/StoreTestHome.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

using tk::test::tilePNG;

// The app the fake offer-wall server knows the drawing program by.
constexpr const char* kAppID = "b47e20d9c3a8165f";
constexpr const char* kAppSecret = "0e9c5a7b1d34f28e";

// A wide picture ad: a sky gradient with a slogan.
std::shared_ptr<const pf::Data> posterPNG(pf::Size size, const std::string& slogan)
{
    pf::ImageContext image(size, true, 2);
    pf::GraphicsContext& c = image.context();
    c.clipToRect(pf::Rect(0, 0, size.width, size.height));
    c.drawLinearGradient(pf::Gradient({ pf::Color::rgba(0.98, 0.55, 0.2), pf::Color::rgba(0.85, 0.2, 0.35) }), { 0, 0 },
                         { size.width, size.height });
    pf::TextStyle style;
    style.font = pf::Font::boldSystemFontOfSize(size.height * 0.42);
    style.alignment = pf::TextAlignment::Center;
    pf::Size text = pf::TextLayout::sizeOfText(slogan, style, size.width);
    c.drawText(slogan, pf::Rect(0, (size.height - text.height) / 2, size.width, text.height), style, pf::Color::white());
    return std::make_shared<const pf::Data>(image.image()->PNGRepresentation());
}

const pf::Color kBackdrop = pf::Color::rgba(0.93, 0.93, 0.9);

std::shared_ptr<pf::Window> backdrop()
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(kBackdrop);
    window->makeKeyAndVisible();
    return window;
}

std::shared_ptr<LMADBannerInternal> textBanner(const pf::Rect& frame, const std::string& title, const std::string& subTitle)
{
    auto banner = std::make_shared<LMADBannerInternal>(frame);
    banner->setShadowStyle(2);
    banner->setInnerColor(pf::Color::rgba(64 / 255.0, 118 / 255.0, 170 / 255.0));
    banner->setIconImageData(tilePNG(60, pf::Color::rgba(0.9, 0.3, 0.2), "猜"));
    banner->setMarkImageData(tilePNG(50, pf::Color::rgba(0.2, 0.65, 0.3), "下"));
    banner->setTitle(title);
    banner->setSubTitle(subTitle);
    return banner;
}

bool drawBanners(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    auto window = backdrop();
    window->addSubview(textBanner(pf::Rect(0, 20, 320, 50), "疯狂猜成语", "每天十关，答对有奖"));
    auto picture = std::make_shared<LMADBannerInternal>(pf::Rect(0, 90, 320, 50));
    picture->setOuterCornerRadius(4);
    picture->setLogoPosition(2);
    picture->setContentImageData(posterPNG({ 320, 50 }, "限时免费 立即下载"));
    window->addSubview(picture);
    auto pane = textBanner(pf::Rect(10, 170, 300, 250), "拼音大师", "汉字拼音闯关，全家一起玩");
    pane->setInnerColor(pf::Color::rgba(0.85, 0.45, 0.15));
    pane->setLogoPosition(2);
    pane->setLogoStyle(1);
    pane->setLogoGap(12);
    pane->setOuterCornerRadius(8);
    window->addSubview(pane);
    return tk::test::writeSnapshotFile(host, folder, "offerwall-banner.png");
}

// One banner view of the confirm picture: its size, its place on the screen and the ad the fake
// offer-wall server sends it.
struct ConfirmShot {
    int identifier;        // the banner size (1: 320 x 50, 3: 300 x 250)
    pf::Point origin;      // on the screen
    unsigned confirmClick; // the ad's "ic": 1 a button, 2 a lit corner
    int openType;          // what the ad opens (the overlay's title names it)
    const char* title;
    const char* subtitle;
    const char* iconColour; // "rrggbb"
};

// The shot's banner view, placed in the window, given its ad by the fake server and tapped once
// away from its click corner: the real banner then asks for a confirming tap (the overlay part way
// into its show, its title's spotlight moving). Returns the screen as the host draws it then and
// the banner's frame, or no screen (why on standard error).
std::pair<std::shared_ptr<pf::Image>, pf::Rect> tappedBanner(pf::HeadlessHost& host, pf::Window& window,
                                                             const tk::test::FakeOfferwallServer& server, const ConfirmShot& shot)
{
    auto view = LumoView::initWithContentSizeIdentifier_delegate(shot.identifier, {});
    const pf::Rect frame { shot.origin, view->frame().size };
    auto fail = [&frame](const char* why) {
        std::fprintf(stderr, "confirm picture: %s\n", why);
        return std::make_pair(std::shared_ptr<pf::Image>(), frame);
    };
    view->setFrame(frame);
    window.addSubview(view);
    host.runPending();
    tk::test::FakeBannerAd ad = server.adOpening(shot.openType, server.landingURL());
    ad.title = shot.title;
    ad.subtitle = shot.subtitle;
    ad.icon = server.imageURL(std::string("icon-") + shot.iconColour, 72, 72, shot.iconColour);
    ad.confirmClick = shot.confirmClick;
    ad.appStoreID = shot.openType == 21 ? 123 : 0;
    server.scriptAd(ad);
    auto banner = view->banner();
    auto handler = banner->request();
    handler->sendAdRequest(false);
    if (!tk::test::runMainLoopWithWatchdog([&] { return !handler->isRequestingForAd() && banner->pendingContentJobs() == 0; }, 20))
        return fail("no ad came");
    host.runPending();
    host.advance(LMADBanner::kTransitionDuration + 0.1);
    if (!banner->internal())
        return fail("the ad's content was not made");
    if (!tk::test::runMainLoopWithWatchdog([&] { return !handler->isRequestingForDisplay(); }, 20) || !banner->canBeClicked())
        return fail("the ad's display was not reported");
    host.tapAtPoint(pf::HeadlessHost::screenPoint(*banner, { 20, 20 }));
    host.advance(0.5);
    if (!banner->isShowingConfirmClick())
        return fail("the tap brought up no confirm overlay");
    host.renderFrame();
    auto screen = host.snapshot();
    view->removeFromSuperview();
    host.runPending();
    return { screen, frame };
}

// The click-confirm overlay as real banner views show it over text ads of the fake offer-wall
// server: a bar lighting its right end (a landing page), a bar with a button (a store app), a
// 300 x 250 pane lighting its corner (a store app). Bars of one size share one request handler and
// so one ad: each banner is drawn on its own, and the picture put together from the three screens.
bool drawConfirmClick(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    tk::test::FakeOfferwallServer server;
    if (!server.start() || !server.writeKitSettings(pf::appHomeDirectory())) {
        std::fprintf(stderr, "confirm picture: no fake offer-wall server\n");
        return false;
    }
    // The kit's device-wide records go into the scratch home too.
    pf::setDeviceHomeDirectoryOverride(pf::appHomeDirectory() + "/device");
    server.addApp(kAppID, kAppSecret);
    LMDevConfiguration::sharedInstance().setAppID(kAppID);
    LMDevConfiguration::sharedInstance().setAppSecret(kAppSecret);
    auto reachability = std::make_shared<pf::InjectedReachabilityBackend>();
    reachability->setFlags(pf::ReachabilityFlag::Reachable);
    pf::NetworkReachability::setBackend(reachability);
    LMLDeviceInfo::sharedInstance(); // watches the reachability from now on
    host.runPending();
    const ConfirmShot shots[] = {
        { 1, { 0, 20 }, 2, 11, "疯狂猜成语", "每天十关，答对有奖", "d9482f" },
        { 1, { 0, 90 }, 1, 21, "疯狂猜成语", "每天十关，答对有奖", "d9482f" },
        { 3, { 10, 170 }, 2, 21, "拼音大师", "汉字拼音闯关，全家一起玩", "e0861c" },
    };
    const pf::Rect screen = pf::Screen::mainScreen().bounds();
    pf::ImageContext picture(screen.size, true, pf::Screen::mainScreen().scale());
    pf::GraphicsContext& c = picture.context();
    c.setFillColor(kBackdrop);
    c.fillRect(screen);
    bool ok = true;
    {
        auto window = backdrop();
        for (const auto& shot : shots) {
            auto [drawn, frame] = tappedBanner(host, *window, server, shot);
            if (!drawn) {
                ok = false;
                break;
            }
            // The banner's band of its screen, its shadow included.
            c.saveGState();
            c.clipToRect({ 0, frame.minY() - 10, screen.width(), frame.height() + 20 });
            c.drawImage(*drawn, screen);
            c.restoreGState();
        }
    }
    // Jobs of the banners read the kit's cache: they end before the home goes.
    tk::test::runMainLoopWithWatchdog([] { return LMADBanner::pendingJobsInProcess() == 0; });
    host.runPending();
    LMADGlobalBannerManager::resetSharedInstance();
    LMStateManager::resetSharedInstance();
    LMDevConfiguration::resetSharedInstance();
    LMLDeviceInfo::resetSharedInstance();
    LMLCache::resetSharedInstance();
    pf::NetworkReachability::setBackend(nullptr);
    pf::setDeviceHomeDirectoryOverride("");
    if (!ok)
        return false;
    std::string path = (folder / "offerwall-confirm-click.png").string();
    pf::Error error;
    if (!picture.image()->writePNG(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    ::setenv("TK_SOURCE_DIR", TK_SNAPSHOT_SOURCE_DIR, 0); // the fake offer-wall server's script
    int failed = 0;
    for (auto draw : { &drawBanners, &drawConfirmClick }) {
        tk::test::ScratchAppHome home("offerwall-banner-snapshots");
        if (home.path().empty())
            return 1;
        pf::HeadlessHost host;
        host.launch(std::make_shared<pf::ApplicationDelegate>());
        failed += !draw(host, *folder);
    }
    return failed == 0 ? 0 : 1;
}
