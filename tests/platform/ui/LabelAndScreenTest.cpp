/*
 * Checks how a label shrinks its font and where it places its text, how the screen height is
 * chosen at start, and the defaults of the activity indicator. The label tests render through
 * Renderer and scan the pixels, comparing where coloured or dark pixels land with what the label
 * reports, such as its ink rect. The screen test calls configure on the main screen with argument
 * lists and a PF_SCREEN_HEIGHT value, and checks that DeviceInfo follows.
 */
#include "platform/foundation/DeviceInfo.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace pf;

TEST(LabelTest, AOneLineLabelShrinksItsFontToFitDownToTheMinimum)
{
    auto label = std::make_shared<Label>(Rect(0, 0, 100, 30));
    label->setFont(Font::systemFontOfSize(20));
    label->setText("a rather long title for a narrow label");
    // The font stays as set until adjustsFontSizeToFitWidth is turned on.
    EXPECT_EQ(label->fontForDrawing().pointSize(), 20) << "only when asked to";
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    double shrunk = label->fontForDrawing().pointSize();
    EXPECT_LT(shrunk, 20);
    EXPECT_GE(shrunk, 8);
    // The text needs more shrinking than this allows, so the size stops at the factor's floor, 20
    // x 0.75 = 15, instead of going toward the minimum of 8.
    label->setMinimumScaleFactor(0.75); // a factor wins over the size
    EXPECT_DOUBLE_EQ(label->fontForDrawing().pointSize(), 15);
    label->setText("ok");
    EXPECT_DOUBLE_EQ(label->fontForDrawing().pointSize(), 20) << "a text that fits keeps the font";
    label->setNumberOfLines(2);
    label->setText("a rather long title for a narrow label");
    // With two lines the label wraps instead of shrinking.
    EXPECT_DOUBLE_EQ(label->fontForDrawing().pointSize(), 20) << "wrapping labels do not shrink";
}

TEST(LabelTest, TheTextIsDrawnInItsColourCentredInTheHeight)
{
    auto label = std::make_shared<Label>(Rect(0, 0, 60, 60));
    label->setBackgroundColor(Color::white());
    label->setText("■");
    label->setFont(Font::systemFontOfSize(20));
    label->setTextColor(Color::red());
    label->setTextAlignment(TextAlignment::Center);
    auto image = Renderer::renderView(*label, 1);
    // Only column 30, the label's centre, is scanned for reddish rows.
    int redTop = -1, redBottom = -1;
    for (int y = 0; y < 60; ++y) {
        Color c = image->pixelAt(30, y);
        if (c.r > 0.8 && c.g < 0.3) {
            redBottom = y;
            if (redTop < 0)
                redTop = y;
        }
    }
    ASSERT_GE(redTop, 0) << "the text is drawn";
    // The midpoint of the red rows must be within 6 of 30, the label's vertical centre.
    EXPECT_NEAR((redTop + redBottom) / 2.0, 30, 6);
}

TEST(LabelTest, TheInkRectIsWhereTheGlyphsAreDrawn)
{
    struct Case {
        const char* text;
        double fontSize;
        TextAlignment alignment;
    };
    // The cases cover a font taller than the label and glyphs that reach above and below the line,
    // such as "Ag" and "j.".
    const Case cases[] = {
        { "讷", 145, TextAlignment::Center }, // taller line than the label: drawn from its top
        { "■", 20, TextAlignment::Center },
        { "Ag", 30, TextAlignment::Left },
        { "j.", 30, TextAlignment::Right },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto label = std::make_shared<Label>(Rect(0, 0, 180, 180));
        label->setBackgroundColor(Color::white());
        label->setFont(Font::systemFontOfSize(c.fontSize));
        label->setTextAlignment(c.alignment);
        label->setText(c.text);
        Rect expected = label->textInkRect();
        ASSERT_FALSE(expected.isEmpty());
        // The label is rendered at scale 2, giving 360 x 360 pixels, and the pixel bounds are
        // halved back to points below.
        auto image = Renderer::renderView(*label, 2);
        // left and top start beyond the image so any ink pulls them in, and a right of -1 means
        // nothing was drawn.
        int left = 360, top = 360, right = -1, bottom = -1;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 360; ++x)
                if (image->pixelAt(x, y).r < 0.5) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "the text is drawn";
        // The +1 is there because right and bottom are inclusive pixel indices. Both rects are
        // clipped to the bounds because the 145-point glyph spills outside the label.
        Rect drawn = Rect(left / 2.0, top / 2.0, (right + 1 - left) / 2.0, (bottom + 1 - top) / 2.0).intersection(label->bounds());
        expected = expected.intersection(label->bounds());
        // Each edge must match to within one point.
        EXPECT_NEAR(drawn.minX(), expected.minX(), 1);
        EXPECT_NEAR(drawn.maxX(), expected.maxX(), 1);
        EXPECT_NEAR(drawn.minY(), expected.minY(), 1);
        EXPECT_NEAR(drawn.maxY(), expected.maxY(), 1);
    }
    Label empty(Rect(0, 0, 10, 10));
    EXPECT_TRUE(empty.textInkRect().isEmpty());
    empty.setText(" ");
    EXPECT_TRUE(empty.textInkRect().isEmpty()) << "a space has no ink";
}

TEST(ScreenTest, TheHeightIsChosenAtStart)
{
    struct Case {
        std::vector<std::string> args;
        const char* environment;
        double height;
        bool ok;
    };
    // The cases run in order against the same screen. After a height of 480, the invalid 600 still
    // gives 568, so a failed configure falls back to the default rather than keeping the last
    // height. When both an argument and the environment give a height, the argument wins.
    const Case cases[] = {
        { {}, nullptr, 568, true }, // the default
        { { "--screen-height=480" }, nullptr, 480, true },
        { {}, "480", 480, true },
        { { "--screen-height=568" }, "480", 568, true },
        { { "--screen-height=480" }, "568", 480, true },
        { { "--screen-height=600" }, nullptr, 568, false },
        { {}, "tall", 568, false },
    };
    // Before configure is called, the screen is 568 tall.
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 320, 568)) << "before any program chose";
    for (const Case& c : cases) {
        if (c.environment)
            setenv("PF_SCREEN_HEIGHT", c.environment, 1);
        else
            unsetenv("PF_SCREEN_HEIGHT");
        // The list starts with a program name and is passed as argc and argv, as main would get
        // them.
        std::vector<char*> argv { const_cast<char*>("app") };
        for (const auto& a : c.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        EXPECT_EQ(Screen::mainScreen().configure(int(argv.size()), argv.data()), c.ok);
        EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 320, c.height));
        // The scale is 2 whatever height is chosen.
        EXPECT_EQ(Screen::mainScreen().scale(), 2);
        EXPECT_EQ(DeviceInfo::mainScreen(), (DeviceInfo::Screen { 320, c.height, 2 })) << "the device's facts follow";
    }
    // The environment value is cleared so later tests see no height set.
    unsetenv("PF_SCREEN_HEIGHT");
}

// A Gray indicator is 20 x 20 and a WhiteLarge one is 37 x 37. A new indicator is not animating
// and so is hidden, until hidesWhenStopped is turned off.
TEST(ActivityIndicatorViewTest, StylesSizesAndHidingWhenStopped)
{
    ActivityIndicatorView large(ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(large.frame().size, (Size { 37, 37 }));
    EXPECT_TRUE(large.isHidden());
    ActivityIndicatorView gray(ActivityIndicatorViewStyle::Gray);
    EXPECT_EQ(gray.frame().size, (Size { 20, 20 }));
    EXPECT_EQ(gray.color(), Color::gray());
    gray.setHidesWhenStopped(false);
    EXPECT_FALSE(gray.isHidden());
}
