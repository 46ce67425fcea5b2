/*
 * Checks the layout and behaviour of navigation bars, action sheets, alert views and progress
 * views inside the phone fixture's window, 320 points wide and 480 tall. Frames are compared
 * against fixed point values, taps go through the headless host at screen points derived from
 * view-local ones, and fills are judged by reading pixels from the host's snapshot at twice the
 * point scale.
 */
#include "HostTestSupport.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ProgressView.h"

using namespace pf;

namespace {

// Bars and sheets on the 480-point phone, which their expected frames are worked out for.
using BarsAndSheetsTest = test::PhoneWindowTest;

// Records clicks and dismissals with their button index, in the order the sheet reports them.
struct SheetLog : ActionSheetDelegate {
    std::vector<std::string> log;
    void actionSheet_clickedButtonAtIndex(ActionSheet&, int index) override { log.push_back("clicked " + std::to_string(index)); }
    void actionSheet_didDismissWithButtonIndex(ActionSheet&, int index) override { log.push_back("dismissed " + std::to_string(index)); }
};

} // namespace

TEST_F(BarsAndSheetsTest, ANavigationBarIsTallerWithAPrompt)
{
    // The bar starts at the standard 44 points, and sizeToFit keeps that height while there is no
    // prompt.
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    window->addSubview(bar);
    auto item = std::make_shared<NavigationItem>("example.com");
    std::vector<std::string> taps;
    item->setLeftBarButtonItem(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Cancel,
                                                                          [&](BarButtonItem&) { taps.push_back("cancel"); }));
    item->setRightBarButtonItem(BarButtonItem::initWithTitle_style("Login", BarButtonItemStyle::Done,
                                                                   [&](BarButtonItem&) { taps.push_back("login"); }));
    bar->pushNavigationItem_animated(item, false);
    bar->sizeToFit();
    EXPECT_EQ(bar->frame().height(), 44);
    item->setPrompt("Login to this secure server.");
    bar->sizeToFit();
    // Frames and labels are read only after pending layout has run.
    host->runPending();
    // The prompt adds 30 points above the usual 44, giving 74.
    EXPECT_EQ(bar->frame().height(), 74);
    EXPECT_EQ(bar->promptLabel()->text(), "Login to this secure server.");
    EXPECT_EQ(bar->titleLabel()->text(), "example.com");
    EXPECT_EQ(bar->titleLabel()->frame().y(), 30) << "the title keeps the bottom 44 points";
    auto right = item->rightBarButtonItem()->view();
    EXPECT_EQ(right->frame().maxX(), 320 - NavigationBar::kSideMargin);
    // The right button is centred in the bottom 44 points: 30 + 22 = 52.
    EXPECT_EQ(right->frame().midY(), 30 + 22);
    // Converts a point 5 points inside each button into screen coordinates, so the taps land on
    // the left and then the right button.
    host->tapAtPoint(HeadlessHost::screenPoint(*item->leftBarButtonItem()->view(), { 5, 5 }));
    host->tapAtPoint(HeadlessHost::screenPoint(*right, { 5, 5 }));
    EXPECT_EQ(taps, (std::vector<std::string> { "cancel", "login" }));
    // An empty prompt counts as none, and the bar shrinks back to 44.
    item->setPrompt("");
    bar->sizeToFit();
    EXPECT_EQ(bar->frame().height(), 44);
}

TEST_F(BarsAndSheetsTest, AnActionSheetsCancelButtonIsItsLastIndex)
{
    auto log = std::make_shared<SheetLog>();
    // With no destructive button, the other buttons take indexes 0 and 1 and cancel comes last at
    // 2.
    auto sheet = ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "", log, "取消", std::nullopt, { "拷贝链接", "Safari打开此网页" });
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 0);
    auto withDestructive = ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "Title", log, "Cancel", "Delete", { "Keep" });
    EXPECT_EQ(withDestructive->destructiveButtonIndex(), 0);
    EXPECT_EQ(withDestructive->buttonTitleAtIndex(1), "Keep");
    EXPECT_EQ(withDestructive->cancelButtonIndex(), 2);
    // The alert view counts the other way.
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("t", "m", {}, "OK", { "Copy" });
    EXPECT_EQ(alert->cancelButtonIndex(), 0);

    sheet->showInView(window.get());
    // Advancing one second lets the sheet finish appearing before frames are read or a tap is
    // sent.
    host->advance(1);
    auto cancel = sheet->buttonAtIndex(2);
    EXPECT_GT(cancel->frame().y(), sheet->buttonAtIndex(1)->frame().y()) << "the cancel button at the bottom";
    // The sheet rests on the window's bottom edge at 480.
    EXPECT_EQ(sheet->frame().maxY(), 480);
    host->tapAtPoint(HeadlessHost::screenPoint(*sheet->buttonAtIndex(0), { 10, 10 }));
    host->advance(1);
    EXPECT_EQ(log->log, (std::vector<std::string> { "clicked 0", "dismissed 0" }));
    EXPECT_FALSE(sheet->isVisible());
    // Once dismissed, the sheet leaves no extra window behind.
    EXPECT_EQ(host->application().windows().size(), 1u);
}

TEST_F(BarsAndSheetsTest, AnAlertSubclassExtendsTheLayoutAndThePanelEnclosesIt)
{
    // Puts a content view of its own in place of the "..." message, as the kit's alert does.
    struct ContentAlert : AlertView {
        std::shared_ptr<View> content = std::make_shared<View>(Rect(0, 0, 200, 120));
        // After the base layout, the "..." label is swapped for the 120-point content at the same
        // origin. d is the label's height minus 120, so it is negative when the label is shorter;
        // a 20-point label gives d = -100. Every non-label view other than the content is then
        // moved down by 100, while labels such as the title stay put.
        void layoutSubviews() override
        {
            AlertView::layoutSubviews();
            double d = 0;
            // Iterates over a copy, because the loop adds and removes subviews.
            for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews())) {
                auto label = std::dynamic_pointer_cast<Label>(sub);
                if (!label || label->text() != "...")
                    continue;
                addSubview(content);
                content->setFrame({ label->frame().origin, content->frame().size });
                d = label->frame().height() - content->frame().height();
                label->removeFromSuperview();
            }
            for (const auto& sub : subviews())
                if (!std::dynamic_pointer_cast<Label>(sub) && sub != content)
                    sub->setFrame(sub->frame().offsetBy(0, -d));
        }
    };
    auto plain = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Title", "...", {}, "OK", {});
    plain->show();
    host->advance(1);
    // The height and button position of an ordinary alert with the same title and message are the
    // baseline for the subclass.
    double plainHeight = plain->frame().height();
    double plainButton = plain->buttonAtIndex(0)->frame().y();
    plain->dismissWithClickedButtonIndex_animated(0, false);

    auto alert = std::make_shared<ContentAlert>();
    alert->setTitle("Title");
    alert->setMessage("...");
    alert->setCancelButtonIndex(alert->addButtonWithTitle("OK"));
    alert->show();
    host->advance(1);
    double grown = alert->frame().height() - plainHeight;
    EXPECT_GT(grown, 80) << "120 points of content in place of one line";
    EXPECT_EQ(alert->buttonAtIndex(0)->frame().y(), plainButton + grown) << "the button moved down as much";
    EXPECT_EQ(alert->content->superview().get(), alert.get());
    // Still centred vertically in the 480-point window after growing.
    EXPECT_NEAR(alert->frame().midY(), 240, 0.5) << "still centred";
    host->tapAtPoint(HeadlessHost::screenPoint(*alert->buttonAtIndex(0), { 10, 10 }));
    host->advance(1);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(BarsAndSheetsTest, AProgressViewClampsAndFills)
{
    auto progress = std::make_shared<ProgressView>(ProgressViewStyle::Bar);
    EXPECT_EQ(progress->frame().height(), ProgressView::kBarHeight);
    // Values are clamped into 0 to 1: -1 becomes 0 and 2 becomes 1.
    for (auto [given, kept] : std::vector<std::pair<double, double>> { { -1, 0 }, { 0.25, 0.25 }, { 2, 1 } }) {
        progress->setProgress(given);
        EXPECT_EQ(progress->progress(), kept);
    }
    // 300 points wide from x 10, so a progress of 0.5 fills x 10 to 160.
    progress->setFrame({ 10, 100, 300, 11 });
    progress->setProgress(0);
    window->addSubview(progress);
    // The value reads 0.5 at once, even while the fill animates.
    progress->setProgress_animated(0.5, true);
    host->runPending();
    EXPECT_EQ(progress->progress(), 0.5);
    // The point (60, 105) is read at pixel (120, 210) of the two-times snapshot; it is already
    // covered at the start.
    EXPECT_LT(host->snapshot()->pixelAt(2 * 60, 2 * 105).b, 0.9) << "covered as the animation starts";
    host->advance(ProgressView::kAnimationDuration + 0.05);
    auto shot = host->snapshot();
    // After the animation, x 60 lies in the filled half and x 250 in the unfilled track.
    Color left = shot->pixelAt(2 * 60, 2 * 105), right = shot->pixelAt(2 * 250, 2 * 105);
    EXPECT_GT(left.b, left.r + 0.3) << "the blue fill";
    EXPECT_NEAR(right.r, right.b, 0.05) << "the grey track";
}
