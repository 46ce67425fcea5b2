// An alert whose message is a view of the caller's: a framed picture in place of the text.

#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLAlertView.h"
#include "offerwall/SharedLibrary/LMLImageStyleView.h"
#include "platform/ui/ImageContext.h"
#include "tests/support/SnapshotFile.h"

// The macro defines this function and registers it under the name alertContent; its result says
// whether the picture was written.
LML_SNAPSHOT(alertContent)
{
    auto window = tk::test::makeGameBackdrop();
    host.runPending();
    // A small landscape: sky, sun and a hill.
    pf::ImageContext context({ 240, 100 }, true, 2);
    auto& g = context.context();
    g.setFillColor(pf::Color::rgba(0.55, 0.75, 0.95));
    g.fillRect({ 0, 0, 240, 100 });
    g.setFillColor(pf::Color::rgba(1, 0.85, 0.2));
    g.fillEllipseInRect({ 170, 15, 36, 36 });
    g.setFillColor(pf::Color::rgba(0.3, 0.6, 0.25));
    // The ellipse spans x −40 to 280 and y 60 to 180, so inside the 240 by 100 drawing only its
    // upper arc shows, as a hill across the whole width.
    g.fillEllipseInRect({ -40, 60, 320, 120 });
    // The view is 10 points wider and taller than the 240 by 100 drawing.
    auto picture = std::make_shared<LMLImageStyleView>(pf::Rect(0, 0, 250, 110));
    picture->setImage(context.image());
    picture->setStype(1);

    auto alert = std::make_shared<LMLAlertView>();
    alert->setTitle("今日推荐");
    alert->setMessage(LMLAlertView::kContentPlaceholder);
    alert->setContentView(picture);
    // The cancel button's index is whatever the add call returns for it.
    alert->setCancelButtonIndex(alert->addButtonWithTitle("取消"));
    alert->addButtonWithTitle("去看看");
    alert->show();
    host.advance(0.5);
    // The result is held until the alert is dismissed, so the dismissal and the last advance run
    // even when writing failed.
    bool written = tk::test::writeSnapshotFile(host, folder, "lml-alert-content.png");
    alert->dismissWithClickedButtonIndex_animated(0, false);
    host.advance(0.5);
    return written;
}
