// From a tap on a button to the next rendered frame on the headless host: the touch goes through
// hit testing to the button, its action changes a label, and the screen is drawn again. The screen
// is the game's kind: a background image, a 27-key pad of image buttons with titles and a few
// labels. Target: under 4 ms.
#include "platform/foundation/Bundle.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_TapToNextFrame(benchmark::State& state)
{
    pf::HeadlessHost host;
    std::string folder = pf::Bundle::mainBundle()->resourcePath();
    auto window = std::make_shared<pf::Window>();
    auto background = std::make_shared<pf::ImageView>(pf::Image::imageNamed("play-bg.png", folder));
    background->setFrame(window->bounds());
    window->addSubview(background);
    auto counter = std::make_shared<pf::Label>(pf::Rect(70, 100, 180, 180));
    counter->setFont(pf::Font::systemFontOfSize(145));
    counter->setTextAlignment(pf::TextAlignment::Center);
    window->addSubview(counter);
    int taps = 0;
    for (int k = 0; k < 27; ++k) {
        auto key = pf::Button::buttonWithType(pf::ButtonType::Custom);
        key->setFrame(pf::Rect(3 + 35 * (k % 9), 355 + 35 * (k / 9), 33, 33));
        key->setTag(10000 + k);
        key->setBackgroundImage_forState(pf::Image::imageNamed(k == 0 ? "key3.png" : "key1.png", folder), pf::ControlStateNormal);
        key->setTitleColor_forState(pf::Color::black(), pf::ControlStateNormal);
        key->setTitle_forState(k == 0 ? "" : std::string(1, char('a' + k - 1)), pf::ControlStateNormal);
        key->titleLabel()->setFont(pf::Font("Helvetica-Light", 26));
        key->addAction([&](pf::Control&) { counter->setText(std::to_string(++taps % 10)); }, pf::ControlEventTouchUpInside);
        window->addSubview(key);
    }
    window->makeKeyAndVisible();
    host.renderFrame();
    int k = 1;
    for (auto _ : state) {
        auto key = window->viewWithTag(10000 + k);
        k = k % 26 + 1;
        pf::Rect frame = key->frame();
        host.tapAtPoint({ frame.midX(), frame.midY() });
        host.renderFrame();
    }
    state.counters["taps"] = taps;
}
BENCHMARK(BM_TapToNextFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
