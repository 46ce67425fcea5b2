/*
 * Tests value geometry and colour helpers: rectangle arithmetic with a far edge that counts as
 * outside, and affine transforms that are composed, applied, inverted, split into parts and
 * rebuilt. It also tests colour lookup by name. Each check is a fixed example whose result can be
 * worked out by hand. expectNear compares all six transform entries within 1e-9.
 */
#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pf;

namespace {

void expectNear(const AffineTransform& a, const AffineTransform& b)
{
    EXPECT_NEAR(a.a, b.a, 1e-9);
    EXPECT_NEAR(a.b, b.b, 1e-9);
    EXPECT_NEAR(a.c, b.c, 1e-9);
    EXPECT_NEAR(a.d, b.d, 1e-9);
    EXPECT_NEAR(a.tx, b.tx, 1e-9);
    EXPECT_NEAR(a.ty, b.ty, 1e-9);
}

TEST(GeometryTest, RectangleOperations)
{
    Rect r { 10, 20, 30, 40 };
    // A negative width and height are folded into the origin: x is 40 - 30 = 10 and y is 60 - 40 =
    // 20.
    EXPECT_EQ(Rect(40, 60, -30, -40).standardized(), r);
    EXPECT_TRUE(r.containsPoint({ 10, 20 }));
    EXPECT_FALSE(r.containsPoint({ 40, 30 })); // the far edge is outside
    EXPECT_EQ(r.intersection({ 30, 50, 100, 100 }), (Rect { 30, 50, 10, 10 }));
    // Rects that only share the edge at x = 40 have an empty intersection and do not count as
    // intersecting.
    EXPECT_TRUE(r.intersection({ 40, 20, 5, 5 }).isEmpty());
    EXPECT_FALSE(r.intersects({ 40, 20, 5, 5 }));
    EXPECT_EQ(r.unionWith({ 0, 0, 5, 5 }), (Rect { 0, 0, 40, 60 }));
    // An empty rect leaves the union unchanged rather than stretching it to the origin.
    EXPECT_EQ(r.unionWith({}), r);
    EXPECT_EQ(r.insetBy(5, 10), (Rect { 15, 30, 20, 20 }));
    // The insets act as top 1, left 2, bottom 3 and right 4: x is 10 + 2, y is 20 + 1, width is 30
    // - 2 - 4 and height is 40 - 1 - 3.
    EXPECT_EQ(r.insetBy(EdgeInsets { 1, 2, 3, 4 }), (Rect { 12, 21, 24, 36 }));
    // Integral floors the origin and rounds the far edge up, so 0.5 to 1.5 becomes 0 to 2.
    EXPECT_EQ(Rect(0.5, 0.5, 1, 1).integral(), (Rect { 0, 0, 2, 2 }));
    EXPECT_TRUE(r.containsRect({ 15, 25, 5, 5 }));
    EXPECT_EQ(r.center(), (Point { 25, 40 }));
}

TEST(GeometryTest, TransformsComposeInvertAndDecompose)
{
    // concat applies the left transform first, as the worked point below shows.
    AffineTransform t = AffineTransform::makeScale(2, 3).concat(AffineTransform::makeRotation(M_PI / 2)).concat(
        AffineTransform::makeTranslation(10, 0));
    // (1, 0) scaled to (2, 0), turned to (0, 2), moved to (10, 2).
    Point p = t.apply(Point { 1, 0 });
    EXPECT_NEAR(p.x, 10, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);
    expectNear(t.concat(t.inverted()), AffineTransform::identity());
    EXPECT_TRUE(AffineTransform().isIdentity());
    AffineTransform singular = AffineTransform::makeScale(0, 1);
    EXPECT_FALSE(singular.isInvertible());
    // inverted returns a singular transform unchanged.
    EXPECT_EQ(singular.inverted(), singular);
    // translated(5, 0) acts before the existing scale, the same as translate then scale through
    // concat, so the offset ends up doubled to 10.
    expectNear(AffineTransform::identity().scaled(2, 2).translated(5, 0),
               AffineTransform::makeTranslation(5, 0).concat(AffineTransform::makeScale(2, 2)));
    EXPECT_EQ(AffineTransform::makeScale(2, 2).apply(Rect { 1, 1, 2, 3 }), (Rect { 2, 2, 4, 6 }));

    const AffineTransform samples[] = {
        AffineTransform::makeScale(1.5, 0.5).rotated(0.3).translated(4, -2),
        AffineTransform::makeRotation(-2.5).concat(AffineTransform::makeScale(-1, 2)),
        AffineTransform { 1, 0, 0.5, 1, 3, 4 }, // a shear
    };
    // Decompose then compose must give back each sample, including a mirror and a shear.
    for (const AffineTransform& s : samples)
        expectNear(AffineTransform::compose(s.decompose()), s);
    AffineTransform::Parts parts = AffineTransform::makeScale(2, 2).rotated(0.5).decompose();
    EXPECT_NEAR(parts.scaleX, 2, 1e-9);
    EXPECT_NEAR(parts.rotation, 0.5, 1e-9);
}

TEST(GeometryTest, NamedColours)
{
    bool found = false;
    // lightGray is white at two thirds.
    EXPECT_EQ(Color::named("lightGray", &found), Color::white(2.0 / 3));
    EXPECT_TRUE(found);
    // An unknown name gives clear and sets found to false.
    EXPECT_EQ(Color::named("no such colour", &found), Color::clear());
    EXPECT_FALSE(found);
    EXPECT_EQ(Color::white(0.4, 0.8), (Color { 0.4, 0.4, 0.4, 0.8 }));
    EXPECT_TRUE(Color::clear().isClear());
}

} // namespace
