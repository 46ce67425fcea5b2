// The offer-wall banner's drawing at 2 pixels a point:
//  - ContentDraw: a text ad (icon, title, subtitle, mark on the framed panel with its tab and gloss,
//    no layer shadow, as the banner view sets it up) drawn from scratch: every view of the banner
//    redraws its content (text layouts and the panel's inner-shadow bitmap stay cached);
//  - CubeFrame: one frame of the cube transition between two such banners half way through the
//    turn (drawn content cached, as in an animation);
//  - ConfirmOverlayDraw: the click-confirm overlay (warping bar, button) drawn from scratch.

#include "offerwall/SharedLibrary/Tool/LMLQuartzToolkit.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Renderer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::shared_ptr<const pf::Data> tilePNG(double side, const pf::Color& colour)
{
    pf::ImageContext image({ side, side }, false, 2);
    image.context().addRoundedRect(pf::Rect(0, 0, side, side), side * 0.18);
    image.context().setFillColor(colour);
    image.context().fillPath();
    return std::make_shared<const pf::Data>(image.image()->PNGRepresentation());
}

std::shared_ptr<LMADBannerInternal> textAd(const pf::Rect& frame)
{
    auto banner = std::make_shared<LMADBannerInternal>(frame);
    banner->setIconImageData(tilePNG(60, pf::Color::rgba(0.9, 0.3, 0.2)));
    banner->setMarkImageData(tilePNG(50, pf::Color::rgba(0.2, 0.65, 0.3)));
    banner->setTitle("疯狂猜成语");
    banner->setSubTitle("每天十关，答对有奖");
    banner->layoutIfNeeded();
    return banner;
}

void markForDisplay(pf::View& view)
{
    view.setNeedsDisplay();
    for (const auto& sub : view.subviews())
        markForDisplay(*sub);
}

void BM_ContentDraw(benchmark::State& state)
{
    pf::Rect frame = state.range(0) == 1 ? pf::Rect(0, 0, 320, 50) : pf::Rect(0, 0, 300, 250);
    auto banner = textAd(frame);
    pf::Renderer::renderView(*banner, 2);
    for (auto _ : state) {
        markForDisplay(*banner);
        benchmark::DoNotOptimize(pf::Renderer::renderView(*banner, 2));
    }
    state.SetLabel(state.range(0) == 1 ? "320x50" : "300x250");
}
BENCHMARK(BM_ContentDraw)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CubeFrame(benchmark::State& state)
{
    pf::Clock::useVirtualTime();
    auto super = std::make_shared<pf::View>(pf::Rect(0, 0, 320, 50));
    auto from = textAd(pf::Rect(0, 0, 320, 50)), to = textAd(pf::Rect(0, 0, 320, 50));
    to->setTitle("拼音大师");
    to->layoutIfNeeded();
    super->addSubview(from);
    super->addSubview(to);
    pf::Renderer::renderView(*super, 2);
    LMLQuartzToolkit::cubeTransitionSuperView(super, from, to, 0.7, 0, nullptr);
    pf::Animator::shared().tick();
    pf::Clock::advance(0.35);
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::Renderer::renderView(*super, 2));
    pf::Clock::advance(1);
    pf::Animator::shared().tick();
    pf::Clock::useRealTime();
}
BENCHMARK(BM_CubeFrame)->Unit(benchmark::kMillisecond);

void BM_ConfirmOverlayDraw(benchmark::State& state)
{
    auto overlay = std::make_shared<LMADBannerConfirmClickView>(pf::Rect(0, 0, 320, 50));
    overlay->setStyle(int(state.range(0)));
    overlay->setWarpingGap(20);
    overlay->setMarkFrame(state.range(0) == 0 ? pf::Rect(150, 6, 160, 38) : pf::Rect(278, 8, 34, 34));
    overlay->setMarkImageData(tilePNG(50, pf::Color::rgba(0.2, 0.65, 0.3)));
    overlay->setTitle("再次点击确认");
    overlay->showMarkView(false, nullptr);
    overlay->layoutIfNeeded();
    pf::Renderer::renderView(*overlay, 2);
    for (auto _ : state) {
        markForDisplay(*overlay);
        benchmark::DoNotOptimize(pf::Renderer::renderView(*overlay, 2));
    }
    state.SetLabel(state.range(0) == 0 ? "button" : "warping");
}
BENCHMARK(BM_ConfirmOverlayDraw)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
