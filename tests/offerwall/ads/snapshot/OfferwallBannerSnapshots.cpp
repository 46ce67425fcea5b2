// Writes docs/images/offerwall-banner.png (a text bar with its tab, a picture bar and a 300 x 250
// pane, as the banner content draws them) and docs/images/offerwall-confirm-click.png (the
// click-confirm overlay: warping bar, button and warping pane) into the folder given as the only
// argument (tools/make-offerwall-banner-snapshots.sh runs it).

#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "tests/offerwall/ads/snapshot/SnapshotTiles.h"
#include "tests/support/SnapshotFile.h"

#include <memory>
#include <string>

namespace {

using tk::test::tilePNG;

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

std::shared_ptr<pf::Window> backdrop()
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(pf::Color::rgba(0.93, 0.93, 0.9));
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

std::shared_ptr<LMADBannerConfirmClickView> confirmOver(const std::shared_ptr<pf::View>& banner, int style, const pf::Rect& markFrame)
{
    auto overlay = std::make_shared<LMADBannerConfirmClickView>(banner->bounds());
    overlay->setStyle(style);
    overlay->setWarpingGap(style == 4 ? 90 : 20);
    overlay->setMarkFrame(markFrame);
    overlay->setMarkImageData(tilePNG(50, pf::Color::rgba(0.2, 0.65, 0.3), "下"));
    overlay->setTitle(style == 4 ? "再点一次打开" : "再次点击确认");
    overlay->setSpotlightColor(pf::Color::white());
    banner->addSubview(overlay);
    overlay->showMarkView(false, nullptr);
    return overlay;
}

bool drawConfirmClick(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    auto window = backdrop();
    auto warpingBar = textBanner(pf::Rect(0, 20, 320, 50), "疯狂猜成语", "每天十关，答对有奖");
    window->addSubview(warpingBar);
    confirmOver(warpingBar, 2, pf::Rect(278, 8, 34, 34));
    auto buttonBar = textBanner(pf::Rect(0, 90, 320, 50), "疯狂猜成语", "每天十关，答对有奖");
    window->addSubview(buttonBar);
    confirmOver(buttonBar, 0, pf::Rect(150, 6, 160, 38));
    auto pane = textBanner(pf::Rect(10, 170, 300, 250), "拼音大师", "汉字拼音闯关，全家一起玩");
    pane->setInnerColor(pf::Color::rgba(0.85, 0.45, 0.15));
    window->addSubview(pane);
    confirmOver(pane, 4, pf::Rect(240, 190, 50, 50));
    host.advance(0.5); // the spotlight part way across
    return tk::test::writeSnapshotFile(host, folder, "offerwall-confirm-click.png");
}

} // namespace

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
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
