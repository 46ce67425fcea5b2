// Redrawing the game screen: a 320 x 568 tree at scale 2 with a background image, a 120-point
// Chinese character, 27 image-backed keys with letters, 5 answer slots and a few labels.
//   Frame: what each frame of an animation costs (drawn content cached, one key growing).
//   Cold:  every view redraws its content each frame (text layouts stay cached).
//   ColdText: the same with the text layout cache emptied each frame (every string shaped again).
#include "platform/foundation/Clock.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

using namespace pf;

namespace {

// Centres its text vertically by moving the text rectangle down by half the spare height: a
// 30-point-high label whose text measures 20 points high draws it from 5 points below its top. It
// measures the text on every draw, so each redraw asks TextLayout twice.
class Label : public View {
public:
    Label(const Rect& frame, std::string text, Font font) : View(frame), text_(std::move(text)), font_(std::move(font)) { }
    void drawRect(GraphicsContext& g, const Rect&) override
    {
        double h = TextLayout::sizeWithFont(text_, font_).height;
        Rect b = bounds();
        g.drawText(text_, { b.x(), b.y() + (b.height() - h) / 2, b.width(), h },
                   TextStyle { font_, LineBreakMode::TruncateTail, TextAlignment::Center, 1 }, Color::black());
    }

private:
    std::string text_;
    Font font_;
};

// The rounded rectangle is inset 1 point on each side, so a 33-point key is filled 31 x 31 with
// 6-point corners.
std::shared_ptr<Image> keyImage(Size size, const Color& face)
{
    ImageContext ic(size, false, 2);
    GraphicsContext& g = ic.context();
    g.beginPath();
    g.addRoundedRect({ { 1, 1 }, { size.width - 2, size.height - 2 } }, 6);
    g.setFillColor(face);
    g.fillPath();
    return ic.image();
}

std::shared_ptr<Image> backgroundImage()
{
    // The gradient runs from the top edge (y 0) to the bottom edge (y 568), and both extend flags
    // paint past its ends, so no part of the image is left unfilled.
    ImageContext ic({ 320, 568 }, true, 2);
    Gradient gradient({ Color::rgba(0.95, 0.9, 0.8), Color::rgba(0.8, 0.7, 0.5) });
    ic.context().drawLinearGradient(gradient, { 0, 0 }, { 0, 568 }, Gradient::DrawsBeforeStartLocation | Gradient::DrawsAfterEndLocation);
    return ic.image();
}

// `all` holds every view, the root included, so the Cold benchmarks can mark each one for redraw
// without walking the tree.
struct Screen {
    std::shared_ptr<View> root;
    std::vector<std::shared_ptr<View>> all;

    Screen()
    {
        // With a null parent the root only goes into `all`.
        root = add(nullptr, std::make_shared<View>(Rect { 0, 0, 320, 568 }));
        root->layer()->setContents(backgroundImage());
        auto fontBg = add(root, std::make_shared<View>(Rect { 70, 100, 180, 180 }));
        fontBg->layer()->setContents(keyImage({ 180, 180 }, Color::white(1, 0.8)));
        // Same frame as the white square before it; it is added later, so it draws on top of the
        // square.
        add(root, std::make_shared<Label>(Rect { 70, 100, 180, 180 }, "讷", Font::systemFontOfSize(120)));
        add(root, std::make_shared<Label>(Rect { 10, 20, 100, 30 }, "第 1 关", Font::boldSystemFontOfSize(18)));
        add(root, std::make_shared<Label>(Rect { 210, 20, 100, 30 }, "1230", Font::boldSystemFontOfSize(18)));
        add(root, std::make_shared<Label>(Rect { 60, 60, 200, 30 }, "猜猜这个字怎么读", Font::systemFontOfSize(16)));
        auto key1 = keyImage({ 33, 33 }, Color::rgba(0.98, 0.95, 0.85));
        auto key3 = keyImage({ 33, 33 }, Color::rgba(0.9, 0.5, 0.4));
        auto slot = keyImage({ 40, 40 }, Color::white(0.9));
        for (int i = 0; i < 5; ++i) {
            // Slot i sits at x = 55 + 42i, so the five 40-point slots span 55 to 263 with 2 points
            // between them.
            auto s = add(root, std::make_shared<Label>(Rect { 160.0 + 42 * i - 21 * 5, 290, 40, 40 }, std::string(1, char('a' + i)),
                                                       Font::systemFontOfSize(28)));
            s->layer()->setContents(slot);
        }
        // Nine keys per row: key 13 is row 1, column 4, at (143, 390). Key 0 has no letter and the
        // other face colour.
        for (int k = 0; k < 27; ++k) {
            int row = k / 9, col = k % 9;
            std::string title = k == 0 ? "" : std::string(1, char('a' + k - 1));
            auto key = add(root, std::make_shared<Label>(Rect { 3.0 + 35 * col, 355.0 + 35 * row, 33, 33 }, title,
                                                         Font("Helvetica-Light", 26)));
            // BM_UiRenderFrame finds key 5 by the tag 10005.
            key->setTag(10000 + k);
            key->layer()->setContents(k == 0 ? key3 : key1);
        }
    }

    std::shared_ptr<View> add(const std::shared_ptr<View>& parent, std::shared_ptr<View> v)
    {
        if (parent)
            parent->addSubview(v);
        all.push_back(v);
        return v;
    }
};

void BM_UiRenderFrame(benchmark::State& state)
{
    // With virtual time, each Clock::advance moves animations by exactly one 60th of a second.
    // Real time is restored at the end.
    Clock::useVirtualTime();
    Screen screen;
    // 640 x 1136 is the 320 x 568 screen at scale 2; cairo_scale maps points to those pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
    auto key = screen.root->viewWithTag(10005);
    for (auto _ : state) {
        // A new animation starts only after the last one has ended, and it flips between 1.5 times
        // and normal size (a above 1 means grown). At 1/60 second per iteration, a 0.2-second
        // animation spans about 12 frames.
        if (!key->layer()->hasAnimations())
            View::animateWithDuration(0.2, [&] { key->setTransform(key->transform().a > 1 ? AffineTransform() : AffineTransform::makeScale(1.5, 1.5)); });
        Clock::advance(1.0 / 60);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        Renderer::renderViewInto(*screen.root, cr, 2);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
    Clock::useRealTime();
}
BENCHMARK(BM_UiRenderFrame)->Unit(benchmark::kMillisecond);

void renderCold(benchmark::State& state, bool shapeAgain)
{
    Screen screen;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
    for (auto _ : state) {
        // Emptying the cache before marking the views means every label shapes its string again in
        // this frame's draw.
        if (shapeAgain)
            TextLayout::clearCache();
        // Every view is marked, so none reuses its drawn content.
        for (auto& v : screen.all)
            v->setNeedsDisplay();
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        Renderer::renderViewInto(*screen.root, cr, 2);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
}

void BM_UiRenderCold(benchmark::State& state)
{
    renderCold(state, false);
}
BENCHMARK(BM_UiRenderCold)->Unit(benchmark::kMillisecond);

void BM_UiRenderColdText(benchmark::State& state)
{
    renderCold(state, true);
}
BENCHMARK(BM_UiRenderColdText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
