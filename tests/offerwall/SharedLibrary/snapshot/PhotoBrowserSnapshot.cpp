// The photo browser over five pictures, the second one shown: the side bar on the left and the
// strip of thumbnails at the bottom, the current one bordered.

#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLPhoto.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Window.h"
#include "tests/support/SnapshotFile.h"

#include <memory>
#include <vector>

namespace {

// A small landscape: sky, sun and a hill, in the colours of the picture's number.
pf::Data landscape(int number)
{
    const double width = 400, height = 300;
    pf::ImageContext picture(pf::Size { width, height }, true, 1);
    auto& gc = picture.context();
    double hue = number / 5.0;
    gc.setFillColor(pf::Color::rgba(0.35 + 0.3 * hue, 0.6, 0.95 - 0.4 * hue));
    gc.fillRect(pf::Rect(0, 0, width, height));
    gc.setFillColor(pf::Color::rgba(1.0, 0.85, 0.3));
    gc.addEllipseInRect(pf::Rect(260 - 30 * number, 40, 70, 70));
    gc.fillPath();
    gc.setFillColor(pf::Color::rgba(0.2 + 0.1 * number, 0.55, 0.25));
    gc.addEllipseInRect(pf::Rect(-120 + 20 * number, 170, 520, 300));
    gc.fillPath();
    return picture.image()->PNGRepresentation();
}

} // namespace

LML_SNAPSHOT(PhotoBrowser)
{
    auto window = std::make_shared<pf::Window>();
    window->makeKeyAndVisible();
    std::vector<std::shared_ptr<LMLPhoto>> photos;
    for (int i = 0; i < 5; ++i)
        photos.push_back(LMLPhoto::photoWithImageData(landscape(i)));
    auto browser = LMLPhotoBrowserView::initWithPhotos(photos);
    browser->setTargetURL("http://127.0.0.1/ad");
    browser->setInitialPageIndex(1);
    browser->showWithAnimation(0);
    host.advance(0.6); // the controls come and slide in
    return tk::test::writeSnapshotFile(host, folder, "lml-photo-browser.png");
}
