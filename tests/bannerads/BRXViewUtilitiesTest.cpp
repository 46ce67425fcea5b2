/*
 * Tests two banner-ad helpers: where a view stands on the screen, and which search parameters a
 * search request builds. The first test puts each banner frame in a container inside a window and
 * reads back the position dictionary. The second sets a request's fields one by one and compares
 * the resulting dictionaries by their descriptions.
 */
#include "bannerads/BRXSearchRequest.h"
#include "bannerads/BRXViewUtilities.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

namespace {

TEST(BRXViewUtilities, ReportsWhereAViewStandsOnTheScreen)
{
    const tk::test::ScreenHeight phone(480);
    auto window = std::make_shared<pf::Window>(pf::Rect(0, 20, 320, 460));
    auto container = std::make_shared<pf::View>(pf::Rect(10, 30, 300, 400));
    window->addSubview(container);
    struct Case {
        pf::Rect frame;
        bool hidden;
        double x, y;
        bool visible;
    };
    // Expected x and y are the window origin plus the container origin plus the frame origin. For
    // example, 0+10+0=10 and 20+30+0=50. The third case gives 0+10+311=321, the fourth
    // 0+10-340=-330 and the last 20+30+420=470.
    const Case cases[] = {
        { { 0, 0, 320, 50 }, false, 10, 50, true },
        { { 0, 0, 320, 50 }, true, 10, 50, false },
        { { 311, 0, 320, 50 }, false, 321, 50, false }, // off the right edge
        { { -340, 0, 320, 50 }, false, -330, 50, false }, // its right edge left of the screen
        { { 0, 420, 320, 50 }, false, 10, 470, false }, // below the application frame's 460
    };
    for (const Case& c : cases) {
        auto banner = std::make_shared<pf::View>(c.frame);
        banner->setHidden(c.hidden);
        // Before it joins the container the banner has no window, so no position comes back at
        // all.
        EXPECT_FALSE(BRXViewUtilities::positionOf_in(banner, pf::Screen::mainScreen())); // not in a window
        container->addSubview(banner);
        auto position = BRXViewUtilities::positionOf_in(banner, pf::Screen::mainScreen());
        ASSERT_TRUE(position);
        EXPECT_EQ((*position)["x"].doubleValue(), c.x);
        EXPECT_EQ((*position)["y"].doubleValue(), c.y);
        // The width is the frame's own 320 in every case, whatever the offset.
        EXPECT_EQ((*position)["width"].doubleValue(), 320);
        EXPECT_EQ((*position)["visible"].boolValue(), c.visible) << c.frame.x() << "," << c.frame.y();
        // Taking the banner out again lets the next case's check before adding it find it
        // windowless.
        banner->removeFromSuperview();
    }
}

TEST(BRXSearchRequest, BuildsTheSearchParameters)
{
    BRXSearchRequest search;
    // A fresh request holds only the defaults: header size 0, border type none and thickness 0.
    EXPECT_EQ(pf::Value(search.searchDictionary()).description(), pf::Value::makeDictionary({ { "headersize", "0" }, { "btype", "none" }, { "bthick", "0" } }).description());
    search.query = "tea";
    // Each component is written as two hex digits: 1 gives ff and 0.5 (127.5 of 255) gives 7f. The
    // grey of a third on the next lines gives 55.
    search.setBackgroundSolid(pf::Color::rgba(1, 0.5, 0));
    // A gradient with no end colour leaves the solid background set just before, so bgcolor stays
    // #ff7f00.
    search.setBackgroundGradientFrom_toColor(pf::Color::white(0.5), std::nullopt); // ignored: one colour
    search.headerColor = pf::Color::white(1.0 / 3);
    search.borderType = BRXSearchRequest::Dotted;
    search.borderThickness = 2;
    search.customChannels = "c1";
    auto request = search.request();
    ASSERT_TRUE(request->additionalParameters());
    EXPECT_EQ(pf::Value(*request->additionalParameters()).description(),
        pf::Value::makeDictionary({ { "q", "tea" }, { "bgcolor", "#ff7f00" }, { "hcolor", "#555555" }, { "headersize", "0" }, { "btype", "dotted" },
                                      { "bthick", "2" }, { "channel", "c1" } })
            .description());
    // A two-colour gradient clears the solid background; the end colour goes under gradientto.
    search.setBackgroundGradientFrom_toColor(pf::Color::black(), pf::Color::white());
    EXPECT_FALSE(search.backgroundColor());
    EXPECT_EQ(search.searchDictionary().get("gradientto").string(), "#ffffff");
    // A border type number outside the known ones names none.
    EXPECT_EQ(BRXSearchRequest::getBorderTypeString(7), "none");
}

} // namespace
