/*
 * Checks text measurement through TextLayout: sizes of wrapped, truncated and single-line text,
 * the constrained platform-style measuring call, shrinking a font to fit a width, and how named
 * fonts resolve. Expected sizes are derived from one-line heights measured with the same font and
 * compared within a few points, not as fixed pixel values. Latin and Chinese text both go through
 * the wrapping checks, built by repeating a unit string. The only state the tests touch besides
 * their locals is TextLayout's cache, which the last test clears.
 */
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <string>

using namespace pf;

namespace {

// Concatenates n copies of s; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(TextLayoutTest, HeightsGrowByLineAndStopAtTheLineLimit)
{
    struct Case {
        const char* what;
        std::string unit; // about one line of 280 points per `perLine` units
        Font font;
    } cases[] = {
        { "Latin", "word ", Font::systemFontOfSize(16) },
        { "Chinese", "新的关卡即将推出", Font::systemFontOfSize(16) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStyle five { c.font, LineBreakMode::WordWrap, TextAlignment::Left, 5 };
        // Height of a single unit, used below as the step each added line must add.
        double line = TextLayout::sizeOfText(c.unit, five, 280).height;
        // A line is taller than the point size but no more than twice it, which bounds any font's
        // leading.
        EXPECT_GE(line, c.font.pointSize());
        EXPECT_LE(line, c.font.pointSize() * 2);
        // Grow the text until it wraps; every new line adds one line height.
        double previous = line;
        int lines = 1;
        for (int n = 1; n < 200 && lines < 8; ++n) {
            // This style has a line limit of 0, under which the loop expects to reach eight lines,
            // unlike the five-line style.
            Size s = TextLayout::sizeOfText(repeat(c.unit, n), TextStyle { c.font, LineBreakMode::WordWrap, TextAlignment::Left, 0 }, 280);
            EXPECT_LE(s.width, 280);
            // The half-point margin keeps rounding noise from counting as a new line; each real
            // jump must be one line height, within 2 points.
            if (s.height > previous + 0.5) {
                ++lines;
                EXPECT_NEAR(s.height, previous + line, 2.0) << n;
                previous = s.height;
            }
        }
        // Fails if 199 units never wrap to eight lines at width 280.
        EXPECT_EQ(lines, 8);
        // Limited to five lines, a long text stops at five line heights.
        Size cut = TextLayout::sizeOfText(repeat(c.unit, 200), five, 280);
        EXPECT_NEAR(cut.height, 5 * line, 5.0);
        EXPECT_LE(cut.width, 280);
        // Tail truncation at the same five-line limit must give the same height as plain wrapping,
        // within 1 point.
        Size truncated = TextLayout::sizeOfText(repeat(c.unit, 200),
                                                TextStyle { c.font, LineBreakMode::TruncateTail, TextAlignment::Left, 5 }, 280);
        EXPECT_NEAR(truncated.height, cut.height, 1.0);
    }
}

TEST(TextLayoutTest, PlatformMeasuringCallFitsLinesInTheHeight)
{
    Font font = Font::systemFontOfSize(16);
    std::string message = "你已通关了，新的关卡即将推出，敬请期待"; // wider than 280 at 16 points
    Size one = TextLayout::sizeWithFont(message, font);
    EXPECT_GT(one.width, 280);
    // The height allows five lines, but the message needs only two, so the result is two
    // single-glyph heights.
    Size wrapped = TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(message, font, { 280, 5 * font.lineHeight() },
                                                                            LineBreakMode::WordWrap);
    EXPECT_LE(wrapped.width, 280);
    EXPECT_NEAR(wrapped.height, 2 * TextLayout::sizeWithFont("你", font).height, 2.0);
    // At width 100 only one line fits in 1.5 line heights, so the height is half the two-line
    // result.
    Size limited = TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(message, font, { 100, font.lineHeight() * 1.5 },
                                                                            LineBreakMode::WordWrap);
    EXPECT_NEAR(limited.height, wrapped.height / 2, 1.0);
    // Empty text measures exactly zero in both dimensions.
    EXPECT_EQ(TextLayout::sizeWithFont("", font), (Size { 0, 0 }));
}

TEST(TextLayoutTest, OneLineModesAndShrinking)
{
    Font font = Font::boldSystemFontOfSize(20);
    std::string title = "A title far too long to fit in one line of the dialog";
    double natural = TextLayout::sizeWithFont(title, font).width;
    ASSERT_GT(natural, 280);
    for (LineBreakMode mode : { LineBreakMode::TruncateHead, LineBreakMode::TruncateMiddle, LineBreakMode::TruncateTail,
                                LineBreakMode::WordWrap, LineBreakMode::CharacterWrap }) {
        Size s = TextLayout::sizeOfText(title, TextStyle { font, mode, TextAlignment::Center, 1 }, 280);
        EXPECT_LE(s.width, 280) << int(mode);
        EXPECT_NEAR(s.height, font.lineHeight(), 1.0) << int(mode);
    }
    // Shrinking: a size between the minimum and the font's, at which the text fits when it can.
    double size = TextLayout::fontSizeToFitWidth(title, font, 280, 0.75);
    EXPECT_DOUBLE_EQ(size, 15); // 20 × 0.75: the title does not fit even then
    std::string shorter = "A title a bit too long to fit";
    // With a 0.5 minimum, the result must lie between 10 and 20 points and actually fit in 250.
    double fitted = TextLayout::fontSizeToFitWidth(shorter, font, 250, 0.5);
    EXPECT_LT(fitted, 20);
    EXPECT_GE(fitted, 10);
    EXPECT_LE(TextLayout::sizeWithFont(shorter, font.fontWithSize(fitted)).width, 250);
    // Text that already fits keeps the font's own size.
    EXPECT_DOUBLE_EQ(TextLayout::fontSizeToFitWidth("OK", font, 250, 0.5), 20);
}

TEST(TextLayoutTest, FontsMapToInstalledFaces)
{
    // Bold is wider than regular, light no wider; all three measure the same text sensibly.
    std::string text = "Helvetica Pinyin";
    double regular = TextLayout::sizeWithFont(text, Font("Helvetica", 26)).width;
    double bold = TextLayout::sizeWithFont(text, Font("Helvetica-Bold", 26)).width;
    double light = TextLayout::sizeWithFont(text, Font("Helvetica-Light", 26)).width;
    EXPECT_GT(regular, 100);
    EXPECT_GT(bold, regular);
    EXPECT_LE(light, regular);
    // Line height at 145 points exceeds the point size.
    EXPECT_GT(Font::systemFontOfSize(145).lineHeight(), 145);
    // Measuring is independent of the cache.
    TextLayout::clearCache();
    // Measuring again after clearing the cache must give the identical width, not just a close
    // one.
    EXPECT_DOUBLE_EQ(TextLayout::sizeWithFont(text, Font("Helvetica", 26)).width, regular);
}

} // namespace
