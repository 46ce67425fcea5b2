// The progress view's styles: the platform's two, the flat glowing bar and the round gauge.

#include "LMLSnapshotScene.h"
#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLProgressView.h"
#include "tests/support/SnapshotFile.h"

LML_SNAPSHOT(progress)
{
    auto window = tk::test::lml::plainWindow(pf::Color::white());
    double y = 30;
    // Styles 0 to 2 each get a caption and two bars, at 35 % and at 80 %.
    for (int style : { 0, 1, 2 }) {
        tk::test::lml::addCaption(*window, { 20, y, 280, 16 }, "style " + std::to_string(style) + ", 35 % and 80 %");
        for (double progress : { 0.35, 0.8 }) {
            auto bar = LMLProgressView::initWithProgressViewStyle(style);
            // Style 2 bars are 16 points high, the others 9.
            bar->setFrame({ 20, y + 22, 280, style == 2 ? 16.0 : 9.0 });
            bar->setProgress(progress);
            window->addSubview(bar);
            y += 28;
        }
        // Each style block takes 28 + 28 + 30 = 86 points, so after three blocks y is 288 and the
        // gauges sit at 312.
        y += 30;
    }
    tk::test::lml::addCaption(*window, { 20, y, 280, 16 }, "style 3: 0 %, 42 %, 99.9 %, 100 %");
    double x = 30;
    // 0.999 and 1.0 show a nearly full gauge beside a full one.
    for (double progress : { 0.0, 0.42, 0.999, 1.0 }) {
        // Gauges use a different constructor from the bars; four 56-point gauges 70 apart start at
        // 30, 100, 170 and 240, the last ending at 296.
        auto gauge = LMLProgressView::initWithProgressStype(3);
        gauge->setFrame({ x, y + 24, 56, 56 });
        gauge->setProgress(progress);
        window->addSubview(gauge);
        x += 70;
    }
    host.advance(0.1);
    return tk::test::writeSnapshotFile(host, folder, "lml-progress.png");
}
