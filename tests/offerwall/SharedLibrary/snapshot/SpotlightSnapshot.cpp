// Spotlight labels mid-sweep: the lit part of the text repainted in the second colour.

#include "LMLSnapshotScene.h"
#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLSearchlightLabel.h"
#include "tests/support/SnapshotFile.h"

LML_SNAPSHOT(spotlight)
{
    auto window = tk::test::lml::plainWindow(pf::Color::rgba(0.12, 0.12, 0.16));
    // Each line gives the text, its font size, its resting colour and the colour the moving spot
    // paints it.
    struct Line {
        const char* text;
        double size;
        pf::Color colour, spot;
    };
    const Line lines[] = {
        { "滑动解锁，领取金币", 22, pf::Color::rgba(0.45, 0.45, 0.45), pf::Color::white() },
        { "Slide to unlock", 24, pf::Color::rgba(0.4, 0.4, 0.5), pf::Color::rgba(1, 0.85, 0.3) },
        { "下载应用，免费得提示", 18, pf::Color::rgba(0.3, 0.45, 0.3), pf::Color::rgba(0.6, 1, 0.6) },
    };
    std::vector<std::shared_ptr<LMLSearchlightLabel>> labels;
    // Lines are 80 points apart, at 120, 200 and 280.
    double y = 120;
    for (const Line& line : lines) {
        auto label = std::make_shared<LMLSearchlightLabel>(pf::Rect(20, y, 280, 40));
        label->setText(line.text);
        label->setFont(pf::Font::systemFontOfSize(line.size));
        label->setTextColor(line.colour);
        label->setSpotlightColor(line.spot);
        label->setTextAlignment(1);
        label->setBackgroundColor(pf::Color::clear());
        window->addSubview(label);
        label->startAnimating();
        // The labels are kept so their animations can be stopped after the picture is written.
        labels.push_back(label);
        y += 80;
    }
    // Half a sweep: the spot over the middle of each text.
    host.advance(LMLSearchlightLabel::kTickInterval * 25);
    bool written = tk::test::writeSnapshotFile(host, folder, "lml-spotlight.png");
    // Each label's animation stops before returning, whether or not the picture was written.
    for (const auto& label : labels)
        label->stopAnimating();
    return written;
}
