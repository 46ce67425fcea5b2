/*
 * Checks Transform3D's algebra: a quarter turn about z against the flat AffineTransform, the order
 * of concat and inversion, projection with its perspective division, round trips through decompose
 * and compose, and interpolation. It also checks how LayerState and AnimationValue store and blend
 * 3-D values. Matrices are compared through expectNear, which treats two matrices as equal when
 * they describe the same projection. Points are row vectors, so in a.concat(b) a acts first, and
 * the local perspective helper only sets the element that feeds z into w.
 */
#include "platform/ui/AnimationValue.h"
#include "platform/ui/LayerState.h"
#include "platform/ui/Transform3D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pf {
namespace {

// Equal as projections: compared with m[3][3] scaled to 1.
void expectNear(const Transform3D& a, const Transform3D& b, double tolerance = 1e-9)
{
    // Each element is divided by its own matrix's m[3][3], so a matrix and any non-zero multiple
    // of it compare equal, and the tolerance is absolute after that division.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j] / a.m[3][3], b.m[i][j] / b.m[3][3], tolerance) << "m[" << i << "][" << j << "]";
}

Transform3D perspective(double distance)
{
    Transform3D t;
    // For a point (x, y, z, 1) this gives w = 1 - z / distance: at distance 500 a point at z =
    // -500 gets w = 2 and halves on screen, and a point at z = 600 gets w = -0.2.
    t.m[2][3] = -1 / distance;
    return t;
}

TEST(Transform3DTest, RotationTurnsTheWayFlatTransformsDo)
{
    const Transform3D r = Transform3D::makeRotation(M_PI / 2, 0, 0, 1);
    // A turn about z keeps the plane flat, so it must report itself as affine and give back the
    // 2-D rotation within 1e-12.
    EXPECT_TRUE(r.isAffine());
    const AffineTransform flat = AffineTransform::makeRotation(M_PI / 2);
    const AffineTransform got = r.affine();
    EXPECT_NEAR(got.a, flat.a, 1e-12);
    EXPECT_NEAR(got.b, flat.b, 1e-12);
    EXPECT_NEAR(got.c, flat.c, 1e-12);
    EXPECT_NEAR(got.d, flat.d, 1e-12);
    // A tilt about x seen through perspective must not be reported as affine.
    EXPECT_FALSE(Transform3D::makeRotation(0.3, 1, 0, 0).concat(perspective(500)).isAffine());
    // Going the other way, the flat rotation lifted into 3-D must match the 3-D turn.
    expectNear(Transform3D::makeAffine(flat), r);
}

TEST(Transform3DTest, ConcatAppliesLeftFirstAndInverts)
{
    // The left operand acts first: (1, 1, 0) is moved to (11, 1, 0) and then scaled by (2, 3) to
    // (22, 3); the opposite order would give (12, 3).
    const Transform3D t = Transform3D::makeTranslation(10, 0, 0).concat(Transform3D::makeScale(2, 3, 1));
    auto p = t.apply(1, 1, 0);
    EXPECT_DOUBLE_EQ(p[0], 22);
    EXPECT_DOUBLE_EQ(p[1], 3);
    // A turn about the non-unit axis (1, 2, 3), a translation and a perspective fill most of the
    // matrix, so m times its inverse must come back to identity.
    const Transform3D m = Transform3D::makeRotation(0.7, 1, 2, 3).concat(Transform3D::makeTranslation(4, 5, 6)).concat(perspective(300));
    auto inverse = m.inverted();
    ASSERT_TRUE(inverse);
    expectNear(m.concat(*inverse), Transform3D::identity());
    // Scaling z to 0 makes the matrix singular, so inverted gives an empty result.
    Transform3D flatZ = Transform3D::makeScale(1, 1, 0);
    EXPECT_FALSE(flatZ.inverted());
}

TEST(Transform3DTest, ProjectDividesAndRefusesPointsBehindTheViewer)
{
    // Moved to z = -500 under a distance of 500, w = 1 + 500 / 500 = 2, so (100, 50) lands at (50,
    // 25).
    const Transform3D away = Transform3D::makeTranslation(0, 0, -500).concat(perspective(500));
    Point out;
    ASSERT_TRUE(away.project({ 100, 50 }, out));
    EXPECT_NEAR(out.x, 50, 1e-9);
    EXPECT_NEAR(out.y, 25, 1e-9);
    // At z = 600, w = 1 - 600 / 500 = -0.2; a negative w is behind the eye, and project refuses
    // it.
    const Transform3D behind = Transform3D::makeTranslation(0, 0, 600).concat(perspective(500));
    EXPECT_FALSE(behind.project({ 0, 0 }, out));
}

TEST(Transform3DTest, DecomposeComposeRoundTrips)
{
    // The cases mix single-axis and oblique-axis turns, translation, negative and uneven scale, a
    // sheared affine and a perspective, so each part of the decomposition is exercised.
    const Transform3D cases[] = {
        Transform3D::identity(),
        Transform3D::makeRotation(0.4, 1, 0, 0),
        Transform3D::makeRotation(-1.2, 0, 1, 0).concat(Transform3D::makeTranslation(3, -4, 5)),
        Transform3D::makeScale(2, -1, 0.5).concat(Transform3D::makeRotation(2.5, 1, 1, 1)),
        Transform3D::makeAffine(AffineTransform { 1, 0.3, 0.2, 1, 7, 8 }),
        Transform3D::makeRotation(M_PI / 4, 1, 0, 0).concat(Transform3D::makeTranslation(0, 10, -20)).concat(perspective(1000)),
    };
    for (const Transform3D& t : cases) {
        auto parts = t.decompose();
        ASSERT_TRUE(parts);
        expectNear(Transform3D::compose(*parts), t, 1e-9);
    }
    // A zero x scale leaves no inverse, and decompose refuses it.
    EXPECT_FALSE(Transform3D::makeScale(0, 1, 1).decompose());
}

TEST(Transform3DTest, InterpolationTurnsAboutTheAxis)
{
    // Half way between no turn and a quarter turn about x is an eighth turn, not a squashed face.
    const Transform3D a = Transform3D::identity(), b = Transform3D::makeRotation(M_PI / 2, 1, 0, 0);
    expectNear(Transform3D::interpolate(a, b, 0.5), Transform3D::makeRotation(M_PI / 4, 1, 0, 0), 1e-9);
    expectNear(Transform3D::interpolate(a, b, 0), a, 1e-12);
    // Both ends must come back as given: t = 0 gives a and t = 1 gives b.
    expectNear(Transform3D::interpolate(a, b, 1), b, 1e-7);
    // Ends with perspective come back whole; a translation moves linearly.
    const Transform3D c = Transform3D::makeRotation(0.5, 0, 1, 0).concat(Transform3D::makeTranslation(0, 0, -100)).concat(perspective(500));
    expectNear(Transform3D::interpolate(perspective(500), c, 1), c, 1e-7);
    expectNear(Transform3D::interpolate(perspective(500), c, 0), perspective(500), 1e-9);
    auto moved = Transform3D::interpolate(a, Transform3D::makeTranslation(8, -4, 40), 0.25);
    // A quarter of the way to (8, -4, 40) is (2, -1, 10).
    expectNear(moved, Transform3D::makeTranslation(2, -1, 10), 1e-12);
    // A singular end jumps half way.
    const Transform3D flat = Transform3D::makeScale(0, 0, 0);
    // EXPECT_EQ asks for the untouched end matrices, not near ones: below half way the result is
    // exactly a, and above half way it is exactly flat.
    EXPECT_EQ(Transform3D::interpolate(a, flat, 0.4), a);
    EXPECT_EQ(Transform3D::interpolate(a, flat, 0.6), flat);
}

TEST(Transform3DTest, LayerStateKeepsFlatTransformsFlat)
{
    LayerState s;
    // A 3-D value that is only a flat scale is stored in the affine transform field, and
    // transform3D stays empty.
    ASSERT_TRUE(s.setValueForKeyPath("transform", AnimationValue(Transform3D::makeScale(2, 2, 1))));
    EXPECT_FALSE(s.transform3D);
    EXPECT_EQ(s.transform, AffineTransform::makeScale(2, 2));
    const Transform3D turned = Transform3D::makeRotation(0.5, 0, 1, 0);
    // A turn about y cannot be flat, so it fills transform3D and is read back by key path as a
    // Transform3D value.
    ASSERT_TRUE(s.setValueForKeyPath("transform", AnimationValue(turned)));
    ASSERT_TRUE(s.transform3D);
    EXPECT_EQ(s.valueForKeyPath("transform")->kind(), AnimationValue::Kind::Transform3D);
    EXPECT_EQ(s.valueForKeyPath("transform")->transform3D(), turned);
    ASSERT_TRUE(s.setValueForKeyPath("sublayerTransform", AnimationValue(perspective(1000))));
    // perspective(1000) puts -1 / 1000 into m[2][3].
    EXPECT_DOUBLE_EQ(s.sublayerTransform.m[2][3], -0.001);
    // A plain number is not a valid sublayerTransform and is refused.
    EXPECT_FALSE(s.setValueForKeyPath("sublayerTransform", AnimationValue(1.0)));
    // A flat and a 3-D value interpolate as 3-D ones.
    auto v = AnimationValue::interpolate(AnimationValue(AffineTransform::identity()), AnimationValue(Transform3D::makeRotation(M_PI / 2, 0, 1, 0)), 0.5);
    ASSERT_EQ(v.kind(), AnimationValue::Kind::Transform3D);
    // Half of a quarter turn about y must be an eighth turn.
    expectNear(v.transform3D(), Transform3D::makeRotation(M_PI / 4, 0, 1, 0), 1e-9);
}

} // namespace
} // namespace pf
