// The page control: default dots, tinted dots, the row aligned left and right, and deferred display.

#include "LMLSnapshotScene.h"
#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLPageControl.h"
#include "tests/support/SnapshotFile.h"

LML_SNAPSHOT(pageControl)
{
    auto window = tk::test::lml::plainWindow(pf::Color::rgba(0.93, 0.93, 0.93));
    // Each row is one caption and one control: the page count, the zero-based current page, the
    // alignment value passed straight to the control, and two switches for the background and the
    // tint.
    struct Row {
        const char* caption;
        int pages, current;
        unsigned alignment;
        bool dark, tinted;
    };
    // The caption "5 pages, the third shown" with current page 2 confirms that pages count from
    // zero.
    const Row rows[] = {
        { "5 pages, the third shown", 5, 2, 2, true, false },
        { "tinted, 8 pages", 8, 0, 2, false, true },
        { "aligned left", 4, 1, 1, true, false },
        { "aligned right", 4, 3, 3, true, false },
    };
    // Each row takes 80 points: the caption at y, 16 high, and the control at y + 18, 36 high,
    // ending at y + 54, so the rows start at 30, 110, 190 and 270.
    double y = 30;
    for (const Row& row : rows) {
        tk::test::lml::addCaption(*window, { 20, y, 280, 16 }, row.caption);
        auto control = std::make_shared<LMLPageControl>(pf::Rect(20, y + 18, 280, 36));
        control->setBackgroundColor(row.dark ? pf::Color::rgba(0.15, 0.15, 0.2) : pf::Color::white());
        control->setNumberOfPages(row.pages);
        control->setCurrentPage(row.current);
        control->setAlignment(row.alignment);
        // Only the tinted row changes the dot size, spacing and colours; the others keep the
        // control's defaults.
        if (row.tinted) {
            control->setIndicatorDiameter(10);
            control->setIndicatorMargin(12);
            control->setPageIndicatorTintColor(pf::Color::rgba(0.8, 0.8, 0.8));
            control->setCurrentPageIndicatorTintColor(pf::Color::rgba(0.9, 0.3, 0.1));
        }
        window->addSubview(control);
        y += 80;
    }
    host.advance(0.1);
    return tk::test::writeSnapshotFile(host, folder, "lml-page-control.png");
}
