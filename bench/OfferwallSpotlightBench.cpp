// The spotlight label's sweep against a plain label, in the same run: a 200 x 20 label with the same
// text and font, drawn at scale 2 into a reused surface.
//   SpotlightTick: one step of the sweep (virtual time moves 1/32 s, the run loop fires the
//                  label's timer) and the redraw it asks for: the text, the spot's mask and the
//                  lit text through it.
//   LabelRedraw:   a pf::Label asked to display again and redrawn.
// The verdict line gives the label's time over the tick's: the tick is within 3x of a plain
// redraw when it reads 0.33x or more.

#include "PeerRatio.h"

#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

namespace {

const char* const kText = "滑动解锁，领取 100 金币";
const pf::Rect kFrame(0, 0, 200, 20);

// Draws the view as the screen would, at scale 2, into a surface kept for the whole run.
class Canvas {
public:
    Canvas() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 40)) { }
    ~Canvas() { cairo_surface_destroy(surface_); }
    void draw(pf::View& view)
    {
        cairo_t* cr = cairo_create(surface_);
        cairo_scale(cr, 2, 2);
        pf::Renderer::renderViewInto(view, cr, 2);
        cairo_destroy(cr);
    }

private:
    cairo_surface_t* surface_;
};

void BM_SpotlightTick(benchmark::State& state)
{
    pf::Clock::useVirtualTime();
    auto label = std::make_shared<LMLSearchlightLabel>(kFrame);
    label->setText(kText);
    label->setFont(pf::Font::boldSystemFontOfSize(16));
    label->startAnimating();
    Canvas canvas;
    canvas.draw(*label);
    const float before = label->spotlightPoint();
    pf::Clock::advance(LMLSearchlightLabel::kTickInterval);
    pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
    if (label->spotlightPoint() == before)
        state.SkipWithError("the sweep's timer did not fire");
    for (auto _ : state) {
        pf::Clock::advance(LMLSearchlightLabel::kTickInterval);
        pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
        canvas.draw(*label);
    }
    label->stopAnimating();
    pf::Clock::useRealTime();
}
BENCHMARK(BM_SpotlightTick)->Unit(benchmark::kMicrosecond);

void BM_LabelRedraw(benchmark::State& state)
{
    auto label = std::make_shared<pf::Label>(kFrame);
    label->setText(kText);
    label->setFont(pf::Font::boldSystemFontOfSize(16));
    label->setBackgroundColor(pf::Color::clear());
    Canvas canvas;
    canvas.draw(*label);
    for (auto _ : state) {
        label->setNeedsDisplay();
        canvas.draw(*label);
    }
}
BENCHMARK(BM_LabelRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWithPeerRatios(argc, argv, { { "spotlight tick", "BM_SpotlightTick", { { "label redraw", "BM_LabelRedraw" } } } });
}
