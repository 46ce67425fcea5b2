// A dialog half way through its zoom-in show, over a game screen.

#include "LMLSnapshots.h"

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/ui/Label.h"
#include "tests/support/SnapshotFile.h"

namespace {

// A dimmed full-screen dialog with a white panel and a line of text.
class PanelDialog : public LMLDialogView {
public:
    using LMLDialogView::LMLDialogView;
    // The base setup runs first; the dim background and the panel are then added on top of what it
    // built.
    void _setup() override
    {
        LMLDialogView::_setup();
        setBackgroundColor(pf::Color::rgba(0, 0, 0, 0.5));
        // At 30 in from the left and 260 wide, the panel is centred on the 320-point screen (30 +
        // 260 + 30).
        auto panel = std::make_shared<pf::View>(pf::Rect(30, 130, 260, 180));
        panel->setBackgroundColor(pf::Color::white());
        panel->layer()->setCornerRadius(10);
        // The label is centred in the 260 by 180 panel: 10 + 240 + 10 across and 70 + 40 + 70
        // down.
        auto text = std::make_shared<pf::Label>(pf::Rect(10, 70, 240, 40));
        text->setText("精品应用推荐");
        text->setFont(pf::Font::boldSystemFontOfSize(22));
        text->setTextAlignment(pf::TextAlignment::Center);
        text->setBackgroundColor(pf::Color::clear());
        panel->addSubview(text);
        addSubview(panel);
    }
};

} // namespace

LML_SNAPSHOT(dialogZoom)
{
    auto window = tk::test::makeGameBackdrop();
    host.runPending();
    // The dialog is framed to the application's bounds, so the dim background covers the whole
    // game screen.
    auto dialog = LMLDialogView::initWithFrame<PanelDialog>(lml_application_frame_bounds());
    dialog->showWithAnimation(1);
    // Half the show duration catches the zoom midway.
    host.advance(LMLDialogView::kShowDuration / 2);
    bool written = tk::test::writeSnapshotFile(host, folder, "lml-dialog-zoom.png");
    // The dialog is hidden after writing whatever the result, so the group leaves nothing on
    // screen.
    dialog->hide(false);
    return written;
}
