/*
 * Tests the internal banner view. It covers how the banner picks bar or panel layout from its
 * size, where it puts the icon, mark, title and subtitle, and how it sizes their fonts. It also
 * covers how a content picture or web page replaces the text layout and how chrome settings pass
 * to the background and gloss subviews. Helpers build banners in the fixture's window and fill
 * them with one-colour PNGs, so layout has real images. Tests compare frames with numbers derived
 * from the banner's size, measure text with TextLayout for label widths, and drive the fake web
 * engine and the host's run loop for loading and threading.
 */
#include "BannerDrawing.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADBannerInternalBackground.h"
#include "offerwall/ads/LMADBannerInternalTranslucency.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/offerwall/SharedLibrary/ViewsFixture.h"

#include <cmath>
#include <thread>

namespace {

// Encodes an 8×8 image filled with one colour as PNG data, used for the icon, mark and content
// pictures.
std::shared_ptr<const pf::Data> picturePNG(pf::Color colour)
{
    pf::ImageContext context({ 8, 8 }, true, 1);
    context.context().setFillColor(colour);
    context.context().fillRect(pf::Rect(0, 0, 8, 8));
    return std::make_shared<const pf::Data>(context.image()->PNGRepresentation());
}

class LMADBannerInternalTest : public tk::test::ViewsFixture {
protected:
    std::shared_ptr<LMADBannerInternal> banner(double width, double height)
    {
        // The banner is added to the fixture's window so layout and main-thread work run as in a
        // view tree.
        auto view = std::make_shared<LMADBannerInternal>(pf::Rect(0, 0, width, height));
        window->addSubview(view);
        return view;
    }
    // A text ad with icon and mark, laid out.
    std::shared_ptr<LMADBannerInternal> textAd(double width, double height, const std::string& title, const std::string& subTitle)
    {
        // Sets both pictures and both texts before the layout pass, so one pass places everything.
        auto view = banner(width, height);
        view->setIconImageData(picturePNG(pf::Color::red()));
        view->setMarkImageData(picturePNG(pf::Color::green()));
        view->setTitle(title);
        view->setSubTitle(subTitle);
        view->layoutIfNeeded();
        return view;
    }
};

TEST_F(LMADBannerInternalTest, DefaultSizesOfBarAndPanel)
{
    auto bar = banner(320, 50);
    // A 320×50 banner is a bar. The icon is 0.75 of the height, 37.5, inset by (50 − 37.5) / 2 =
    // 6.25, and the mark is half the height, 25.
    EXPECT_TRUE(bar->_isBarStyle());
    EXPECT_EQ(bar->frameForIcon(), pf::Rect(6.25, 6.25, 37.5, 37.5));
    EXPECT_EQ(bar->markSize(), tk::test::sizeOf(25, 25));
    // A 300×250 banner is a panel, with a fixed 60 icon at 16, a 50 mark and the font ranges
    // below.
    auto panel = banner(300, 250);
    EXPECT_FALSE(panel->_isBarStyle());
    EXPECT_EQ(panel->frameForIcon(), pf::Rect(16, 16, 60, 60));
    EXPECT_EQ(panel->markSize(), tk::test::sizeOf(50, 50));
    EXPECT_EQ(panel->titleMinFontSize(), 18);
    EXPECT_EQ(panel->titleMaxFontSize(), 22);
    EXPECT_EQ(panel->subtitleMinFontSize(), 11);
    EXPECT_EQ(panel->subtitleMaxFontSize(), 14);
    // A negative maximum font size is ignored, and 22 stays.
    panel->setTitleMaxFontSize(-1);
    EXPECT_EQ(panel->titleMaxFontSize(), 22);

    // Bottom to top: background, gloss, title, subtitle, icon, mark.
    const auto& order = panel->subviews();
    // Before layout there are six subviews, with the gloss just above the background. After layout
    // the gloss is topmost, as OneLineInABar checks.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], panel->backgroundView());
    EXPECT_EQ(order[1], panel->translucencyView());
    EXPECT_EQ(order[2], panel->titleLabel());
    EXPECT_EQ(order[5], panel->markImageView());
}

// Where the mark goes: bottom right, kept above a bottom tab.
TEST_F(LMADBannerInternalTest, MarkFrames)
{
    auto bar = banner(320, 50);
    auto panel = banner(300, 250);
    bar->setLogoPosition(0);
    panel->setLogoPosition(0);
    // Without a tab, the bar's mark is 10 from the right (320 − 25 − 10 = 285) and centred at
    // 12.5. The panel's mark is 12 from the right (238) and 17.5 from the bottom (182.5).
    EXPECT_EQ(bar->frameForMark(), pf::Rect(285, 12.5, 25, 25));
    EXPECT_EQ(panel->frameForMark(), pf::Rect(238, 182.5, 50, 50));

    // A top corner tab: the mark sits 8 from the right, centred in the room below the tab.
    bar->setLogoPosition(1);
    double lh = bar->logoHeight();
    // d is half the height left after the 5 of border, the tab and the 25 mark. The mark's bottom
    // sits d above the 2.5 border, and the mark moves in to 8 from the right (287).
    double d = (50 - 5 - lh - 25) / 2;
    ASSERT_LT(d, 8);
    EXPECT_EQ(bar->frameForMark(), pf::Rect(287, 50 - 25 - 2.5 - d, 25, 25));

    // A bottom set-in tab lifts it by the tab's height.
    panel->setLogoPosition(2);
    panel->setLogoStyle(1);
    panel->setLogoGap(10);
    lh = panel->logoHeight();
    // With a set-in bottom tab, the panel's mark moves to 8 from the right (242) and sits 8 above
    // the tab, which rests on the 2.5 border.
    EXPECT_EQ(panel->frameForMark(), pf::Rect(242, 250 - 50 - 2.5 - lh - 8, 50, 50));
}

TEST_F(LMADBannerInternalTest, OneLineInABar)
{
    auto view = textAd(320, 50, "推荐应用", "");
    // The title starts at 50, past the icon and a 6.25 gap on each side of it, and is centred
    // vertically.
    EXPECT_EQ(view->iconImageView()->frame(), pf::Rect(6.25, 6.25, 37.5, 37.5));
    EXPECT_EQ(view->markImageView()->frame(), view->frameForMark());
    // Corner radii scale with the pictures: 0.1 of the 37.5 icon is 3.75, and 0.2 of the 25 mark
    // is 5.
    EXPECT_EQ(view->iconImageView()->layer()->cornerRadius(), 3.75);
    EXPECT_EQ(view->markImageView()->layer()->cornerRadius(), 5);
    const auto& title = view->titleLabel();
    EXPECT_EQ(title->text(), "推荐应用");
    EXPECT_EQ(title->font(), pf::Font::boldSystemFontOfSize(22));
    EXPECT_EQ(title->numberOfLines(), 0);
    EXPECT_EQ(title->frame().x(), 50);
    EXPECT_DOUBLE_EQ(title->frame().y() * 2 + title->frame().height(), 50);
    pf::Size measured = pf::TextLayout::sizeWithFont("推荐应用", pf::Font::systemFontOfSize(22));
    // The label's width is the text measured at regular 22 plus 8, though the label shows it in
    // bold.
    EXPECT_EQ(title->frame().width(), measured.width + 8);
    // An empty subtitle leaves its label with a zero frame.
    EXPECT_EQ(view->subTitleLabel()->frame(), pf::Rect());
    // Bar chrome: delta 0.004 x 50 = 0.2; gloss 0.15 from the middle.
    EXPECT_DOUBLE_EQ(view->gradientDelta(), 0.2);
    EXPECT_EQ(view->translucencyView()->translucency(), 0.15);
    EXPECT_EQ(view->subviews().back(), view->translucencyView());
}

TEST_F(LMADBannerInternalTest, TwoLinesInABar)
{
    auto view = textAd(320, 50, "疯狂猜成语", "每天十关，答对有奖");
    const auto& title = view->titleLabel();
    const auto& sub = view->subTitleLabel();
    // Icon 37.5: subtitle floor(29.5 / 2.6) = 11, title floor(1.6 x 11) = 17 raised to 18.
    EXPECT_EQ(title->font(), pf::Font::boldSystemFontOfSize(18));
    EXPECT_EQ(sub->font(), pf::Font::systemFontOfSize(11));
    double th = title->frame().height(), sh = sub->frame().height();
    // The gap between the lines is what the icon's height leaves after both lines, clamped to the
    // range 0 to 4.
    double gap = std::max(0.0, std::min(4.0, 37.5 - th - sh));
    EXPECT_EQ(title->frame().x(), 50);
    // Where the icon's height puts it, or lifted just enough for the subtitle to end inside the
    // border (Chinese lines are taller than the icon).
    const double inner = 50 - view->outerBorderWidth();
    // 6.25 + 37.5 × 8 / 13 ≈ 29.3 is where the title's bottom is aimed before being lifted by 0.6
    // of the gap. The second bound keeps the subtitle above the inner bottom edge.
    EXPECT_DOUBLE_EQ(title->frame().y(), std::min(std::max(6.25, 6.25 + 37.5 * 8 / 13 - th) - 0.6 * gap, inner - th - gap - sh));
    EXPECT_EQ(sub->frame().x(), 50);
    EXPECT_DOUBLE_EQ(sub->frame().y(), title->frame().maxY() + gap);

    // A title too long for the row shrinks no further than 18 and is cut to the row's width.
    auto longer = textAd(320, 50, "一个非常非常非常长的应用名字放不下一行", "副标题");
    // The row is what remains after the 50 start, the 25 mark and the mark's right margin counted
    // twice.
    double row = 320 - 50 - (25 + 2 * (320 - longer->frameForMark().maxX()));
    EXPECT_EQ(longer->titleLabel()->font().pointSize(), 18);
    EXPECT_LE(longer->titleLabel()->frame().width(), row + 8);
}

// Fitted as the banner fits each bar size, two Chinese lines (taller than Latin ones) end inside
// the border and start below it.
TEST_F(LMADBannerInternalTest, TwoLinesInABarStayInsideTheBorder)
{
    struct Case {
        const char* size;
        double width, height, border, icon, mark, titleMin, titleMax, subtitleMin, subtitleMax;
    };
    const Case cases[] = {
        { "320 x 50", 320, 50, 2.0, 36, 24, 18, 14, 10, 11 },
        { "468 x 60", 468, 60, 2.0, 45, 30, 20, 22, 12, 14 },
        { "728 x 90", 728, 90, 2.5, 68, 48, 26, 30, 16, 18 },
    };
    // Every size is tried with no tab, a top tab and a bottom tab, each using that size's border,
    // icon, mark and font limits.
    for (const Case& c : cases) {
        for (int logo : { 0, 1, 2 }) {
            SCOPED_TRACE(std::string(c.size) + ", logo " + std::to_string(logo));
            auto view = textAd(c.width, c.height, "疯狂猜成语", "每天十关，答对有奖");
            view->setOuterBorderWidth(c.border);
            view->setLogoPosition(logo);
            view->setIconSize({ c.icon, c.icon });
            view->setMarkSize({ c.mark, c.mark });
            view->setTitleMinFontSize(c.titleMin);
            view->setTitleMaxFontSize(c.titleMax);
            view->setSubtitleMinFontSize(c.subtitleMin);
            view->setSubtitleMaxFontSize(c.subtitleMax);
            view->layoutIfNeeded();
            const pf::Rect title = view->titleLabel()->frame(), sub = view->subTitleLabel()->frame();
            EXPECT_GE(title.minY(), c.border - 1e-9);
            EXPECT_LE(sub.maxY(), c.height - c.border + 1e-9);
            EXPECT_GE(sub.minY(), title.maxY() - 1e-9);
            EXPECT_GT(sub.height(), 0);
            // Each banner is removed, so nine of them do not gather in the window.
            view->removeFromSuperview();
        }
    }
}

TEST_F(LMADBannerInternalTest, PanelLayouts)
{
    auto two = textAd(300, 250, "疯狂猜成语", "每天十关，答对有奖");
    const auto& title = two->titleLabel();
    EXPECT_EQ(title->font(), pf::Font::boldSystemFontOfSize(22));
    // On a panel the title sits at the 16 inset and is centred across the width, with the label's
    // extra 8 left out of the centring.
    EXPECT_EQ(title->frame().y(), 16);
    EXPECT_DOUBLE_EQ(title->frame().x() * 2 + title->frame().width() - 8, 300);
    // The icon sits 8 below the title. The subtitle goes right of the icon at 16 + 60 + 8 = 84 and
    // 16 below the title.
    EXPECT_EQ(two->iconImageView()->frame(), pf::Rect(16, title->frame().maxY() + 8, 60, 60));
    EXPECT_EQ(two->subTitleLabel()->frame().origin, tk::test::pointAt(84, title->frame().maxY() + 16));
    EXPECT_EQ(two->subTitleLabel()->font(), pf::Font::systemFontOfSize(14));
    // The panel's chrome differs from the bar's: a 0.48 gradient delta and a fainter 0.05 gloss.
    EXPECT_DOUBLE_EQ(two->gradientDelta(), 0.48);
    EXPECT_EQ(two->translucencyView()->translucency(), 0.05);

    // One line: centred below the icon.
    auto one = textAd(300, 250, "", "只有副标题");
    EXPECT_EQ(one->titleLabel()->frame(), pf::Rect());
    const auto& sub = one->subTitleLabel();
    EXPECT_EQ(sub->text(), "只有副标题");
    EXPECT_EQ(sub->font(), pf::Font::boldSystemFontOfSize(22));
    EXPECT_EQ(sub->frame().y(), 92);
    EXPECT_DOUBLE_EQ(sub->frame().x() * 2 + sub->frame().width() - 8, 300);
}

TEST_F(LMADBannerInternalTest, AContentPictureWinsOverTexts)
{
    auto view = banner(320, 50);
    view->setOuterCornerRadius(6);
    view->setTitle("不显示");
    view->setContentImageData(picturePNG(pf::Color::blue()));
    view->layoutIfNeeded();
    auto content = view->contentView();
    ASSERT_TRUE(content);
    // The picture fills the bounds, takes the outer corner radius and clips to it, and sits below
    // the background.
    EXPECT_EQ(content->frame(), view->bounds());
    EXPECT_EQ(content->layer()->cornerRadius(), 6);
    EXPECT_TRUE(content->clipsToBounds());
    EXPECT_EQ(view->subviews().front(), content);
    EXPECT_EQ(view->subviews()[1], view->backgroundView());
    // The title text is cleared and the panel colour made clear, so the picture shows. The gloss
    // gets 0.16 with its gradient location at 0.9 and stays on top.
    EXPECT_EQ(view->titleLabel()->text(), "");
    EXPECT_EQ(view->backgroundView()->innerColor(), pf::Color::clear());
    EXPECT_EQ(view->translucencyView()->translucency(), 0.16);
    EXPECT_EQ(view->translucencyView()->translucencyGradientLocation(), 0.9);
    EXPECT_EQ(view->subviews().back(), view->translucencyView());

    // The same data again keeps the picture view; new data replaces it.
    view->setContentImageData(view->contentImageData());
    EXPECT_EQ(view->contentView(), content);
    view->setContentImageData(picturePNG(pf::Color::red()));
    EXPECT_NE(view->contentView(), content);
    EXPECT_FALSE(content->superview());
}

TEST_F(LMADBannerInternalTest, ContentPagesLoadWebAddressesOnly)
{
    // The fake engine records loads, and its page at the first address is set to follow two
    // clicked links: one with a non-web scheme and one web address.
    auto engine = pf::FakeWebEngine::install();
    for (const char* target : { "tel:10086", "http://ads.example/b" }) {
        pf::FakeWebEngine::Navigation link;
        link.url = target;
        link.type = pf::WebViewNavigationType::LinkClicked;
        engine->page("http://ads.example/a").navigations.push_back(link);
    }
    auto view = banner(300, 250);
    // A non-web address still creates a web view. That view has no request yet, but already allows
    // inline media that plays without a tap.
    view->setContentURL("itms-apps://itunes.example/app/id1");
    view->layoutIfNeeded();
    auto page = std::dynamic_pointer_cast<pf::WebView>(view->contentView());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->request());
    EXPECT_TRUE(page->allowsInlineMediaPlayback());
    EXPECT_FALSE(page->mediaPlaybackRequiresUserAction());

    view->setContentURL("http://ads.example/a");
    host->advance(1);
    // After a second on the host only the two web addresses have loaded, so the clicked non-web
    // link was not followed.
    EXPECT_EQ(engine->loads(), (std::vector<std::string> { "http://ads.example/a", "http://ads.example/b" }));
    EXPECT_EQ(view->contentView()->frame(), view->bounds());
    // The view is released before the engine is uninstalled.
    view.reset();
    pf::WebView::setEngine(nullptr);
}

TEST_F(LMADBannerInternalTest, GlossOffReachesOnlyTheBackground)
{
    auto view = banner(320, 50);
    EXPECT_TRUE(view->isTranslucency());
    // Turning the gloss off removes its view, while the corner radius is still stored. When the
    // gloss comes back on, its view is placed on top and follows later radius changes.
    view->setTranslucency(false);
    EXPECT_FALSE(view->isTranslucency());
    EXPECT_FALSE(view->translucencyView());
    view->setOuterCornerRadius(6);
    EXPECT_EQ(view->outerCornerRadius(), 6);
    view->setTranslucency(true);
    EXPECT_TRUE(view->isTranslucency());
    EXPECT_EQ(view->subviews().back(), view->translucencyView());
    view->setOuterCornerRadius(3);
    EXPECT_EQ(view->translucencyView()->cornerRadius(), 3);
}

TEST_F(LMADBannerInternalTest, SettersOffTheMainThreadLayOutOnIt)
{
    auto view = banner(320, 50);
    view->layoutIfNeeded();
    ASSERT_FALSE(view->needsLayout());
    // A setter called off the main thread leaves the layout flag untouched. The new title shows
    // only after the host runs its pending work and a layout pass follows.
    std::thread([&] { view->setTitle("后台"); }).join();
    EXPECT_FALSE(view->needsLayout());
    host->runPending();
    view->layoutIfNeeded();
    EXPECT_EQ(view->titleLabel()->text(), "后台");
}

TEST_F(LMADBannerInternalTest, PanelColourGoesToTheBackground)
{
    auto view = banner(320, 50);
    // No panel colour is set at first, so the background keeps its default; a colour set later
    // reaches it on the next layout.
    EXPECT_FALSE(view->innerColor());
    EXPECT_EQ(view->backgroundView()->innerColor(), LMADBannerInternalBackground::defaultInnerColor());
    view->setInnerColor(pf::Color::rgba(0.8, 0.2, 0.1));
    view->layoutIfNeeded();
    EXPECT_EQ(view->backgroundView()->innerColor(), pf::Color::rgba(0.8, 0.2, 0.1));
}

} // namespace
