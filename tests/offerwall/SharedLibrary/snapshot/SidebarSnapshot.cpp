// Side bars of styles 1 to 4 along the four edges, with the viewers' icons.

#include "LMLSnapshotScene.h"
#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "offerwall/SharedLibrary/LMLViewerIcons.h"
#include "platform/ui/Image.h"
#include "tests/support/SnapshotFile.h"

LML_SNAPSHOT(sidebar)
{
    auto window = tk::test::lml::plainWindow(pf::Color::rgba(0.55, 0.62, 0.7));
    // Each bar has a style, a frame along one screen edge and a caption frame just inside it.
    struct Bar {
        int style;
        pf::Rect frame;
        pf::Rect caption;
    };
    // Styles 1 and 2 are 40 by 180 against the left edge and the right edge (280 + 40 = 320);
    // styles 3 and 4 are 180 by 40 against the top and the bottom (440 + 40 = 480).
    const Bar bars[] = {
        { 1, { 0, 150, 40, 180 }, { 46, 232, 80, 16 } },
        { 2, { 280, 150, 40, 180 }, { 214, 232, 60, 16 } },
        { 3, { 70, 0, 180, 40 }, { 130, 46, 80, 16 } },
        { 4, { 70, 440, 180, 40 }, { 130, 418, 80, 16 } },
    };
    for (const Bar& b : bars) {
        auto bar = std::make_shared<LMLSidebar>(b.frame);
        bar->setStyle(b.style);
        std::vector<std::shared_ptr<LMLSidebarItem>> items;
        // A flexible space goes before each icon and one more after the loop, giving nine items:
        // five spaces and four icons, each icon with a space on both sides.
        for (auto icon : { LMLViewerIcon::ZoomIn, LMLViewerIcon::ZoomOut, LMLViewerIcon::Switch, LMLViewerIcon::Close }) {
            items.push_back(LMLSidebarItem::initWithSystemItem_target_action(LMLSidebarItem::kFlexibleSpace, {}));
            items.push_back(LMLSidebarItem::initWithImage_target_action(pf::Image::imageWithData(*LMLViewerIcons::pngData(icon), 2), {}));
        }
        items.push_back(LMLSidebarItem::initWithSystemItem_target_action(LMLSidebarItem::kFlexibleSpace, {}));
        bar->setItems(items);
        window->addSubview(bar);
        // Captions go on the window after their bar; style 1's caption begins at 46, clear of its
        // bar, which ends at 40.
        tk::test::lml::addCaption(*window, b.caption, "style " + std::to_string(b.style), pf::Color::white());
    }
    host.advance(0.1);
    return tk::test::writeSnapshotFile(host, folder, "lml-sidebar.png");
}
