// The small views: a focus view's clear spot over a game screen, and framed pictures in styles 1
// and 2, with and without a shadow.

#include "LMLSnapshotScene.h"
#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLFocusView.h"
#include "offerwall/SharedLibrary/LMLImageStyleView.h"
#include "platform/ui/ImageContext.h"
#include "tests/support/SnapshotFile.h"

namespace {

// A square picture: a warm gradient of bands with a round mark.
std::shared_ptr<pf::Image> samplePicture()
{
    pf::ImageContext context({ 80, 80 }, true, 2);
    auto& g = context.context();
    // Eight 10-point bands fill the 80-point height; from top to bottom green rises from 0.55 to
    // 0.90 and blue from 0.20 to 0.62.
    for (int i = 0; i < 8; ++i) {
        g.setFillColor(pf::Color::rgba(0.95, 0.55 + i * 0.05, 0.2 + i * 0.06));
        g.fillRect({ 0, i * 10.0, 80, 10 });
    }
    g.setFillColor(pf::Color::rgba(0.2, 0.35, 0.7));
    // The mark spans 25 to 55 each way, centred at 40 in the 80-point square.
    g.fillEllipseInRect({ 25, 25, 30, 30 });
    return context.image();
}

} // namespace

LML_SNAPSHOT(smallViews)
{
    auto window = tk::test::makeGameBackdrop();
    // The focus view covers only the top 300 points; with centre (160, 210) and radius 90 the spot
    // spans x 70 to 250 and y 120 to 300, touching the view's bottom edge.
    auto focus = std::make_shared<LMLFocusView>(pf::Rect(0, 0, 320, 300));
    focus->setFocusPoint({ 160, 210 });
    focus->setFocusRadius(90);
    focus->setFocusOpacity(0.5);
    window->addSubview(focus);

    // The shelf fills the rest of the 480-point screen, from 300 down, under the framed pictures.
    auto shelf = std::make_shared<pf::View>(pf::Rect(0, 300, 320, 180));
    shelf->setBackgroundColor(pf::Color::rgba(0.93, 0.93, 0.93));
    window->addSubview(shelf);
    struct Framed {
        const char* caption;
        int style;
        bool shadow;
    };
    const Framed framed[] = { { "style 1", 1, false }, { "style 2", 2, false }, { "1, shadow", 1, true },
                              { "2, shadow", 2, true } };
    // One image is made and shared by all four framed views.
    auto picture = samplePicture();
    double x = 12;
    // Views start at x 12 and step 76: 12, 88, 164 and 240, the last ending at 304; each caption
    // sits 4 points left of its view and is 76 wide.
    for (const Framed& f : framed) {
        auto view = std::make_shared<LMLImageStyleView>(pf::Rect(x, 30, 64, 64));
        view->setImage(picture);
        view->setStype(f.style);
        // Shadowed views also get a 3 by 3 offset, so the shadow falls down and to the right.
        if (f.shadow) {
            view->setShowShadow(true);
            view->setShadowOffset({ 3, 3 });
        }
        shelf->addSubview(view);
        tk::test::lml::addCaption(*shelf, { x - 4, 104, 76, 30 }, f.caption);
        x += 76;
    }
    host.advance(0.1);
    return tk::test::writeSnapshotFile(host, folder, "lml-small-views.png");
}
