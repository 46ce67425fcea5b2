// The map viewer in map mode: the offline grid, the pin with its callout, and the side bar up.

#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLMapView.h"
#include "tests/support/SnapshotFile.h"

LML_SNAPSHOT(mapViewer)
{
    auto window = tk::test::makeGameBackdrop();
    host.runPending();
    auto viewer = LMLMapView::initWithCoordinate_title_subtitle({ 39.9087, 116.3975 }, "天安门广场", "北京市东城区");
    viewer->showWithAnimation(0);
    // The pin drops and its callout opens; the bar slides in after half a second.
    host.advance(LMLMapView::kControlsShowDelay + LMLMapView::kSidebarSlideDuration + 0.5);
    bool written = tk::test::writeSnapshotFile(host, folder, "lml-map-viewer.png");
    viewer->hide(false);
    return written;
}
