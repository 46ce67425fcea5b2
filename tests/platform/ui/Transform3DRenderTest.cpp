#include "platform/ui/Renderer.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pf {
namespace {

// One cube face turning about a horizontal edge, as the offer-wall cube transition turns it: a
// quarter turn in 20 steps, translated first, then rotated.
Transform3D cubeTurn(double degrees, double radius, double towardsY, double axisX)
{
    const double a = degrees * M_PI / 180;
    return Transform3D::makeRotation(a, axisX, 0, 0)
        .concat(Transform3D::makeTranslation(0, towardsY * radius * std::sin(a), -radius * (1 - std::cos(a))));
}

Transform3D perspective()
{
    Transform3D p;
    p.m[2][3] = -0.001;
    return p;
}

// A face: left half one colour, right half another (so the mapping is seen inside the face too).
std::shared_ptr<View> face(Rect frame, Color left, Color right)
{
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(left);
    auto half = std::make_shared<View>(Rect { frame.width() / 2, 0, frame.width() / 2, frame.height() });
    half->setBackgroundColor(right);
    v->addSubview(half);
    return v;
}

struct Face {
    Rect frame;
    Transform3D transform;
    Color left, right;
};

// The homography of the plane z = 0 from a face's bounds to the device pixels, computed here
// from its transform, the container's perspective about its centre and the scale.
struct Homography {
    double h[3][3];

    static Homography of(const Face& f, Size container, double scale)
    {
        const double cx = f.frame.x() + f.frame.width() / 2, cy = f.frame.y() + f.frame.height() / 2;
        const Transform3D t = Transform3D::makeTranslation(-f.frame.width() / 2, -f.frame.height() / 2, 0)
                                  .concat(f.transform)
                                  .concat(Transform3D::makeTranslation(cx - container.width / 2, cy - container.height / 2, 0))
                                  .concat(perspective())
                                  .concat(Transform3D::makeTranslation(container.width / 2, container.height / 2, 0))
                                  .concat(Transform3D::makeScale(scale, scale, 1));
        Homography r;
        const int pick[3] = { 0, 1, 3 };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.h[i][j] = t.m[size_t(pick[i])][size_t(pick[j])];
        return r;
    }

    // Device point back to the face's plane (false when it cannot be).
    bool back(double x, double y, Point& out) const
    {
        const double(&m)[3][3] = h;
        // Inverse of a 3 x 3 by cofactors (row vectors: p' = p · m).
        double inv[3][3] = {
            { m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1] },
            { m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2] },
            { m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0] },
        };
        const double u = x * inv[0][0] + y * inv[1][0] + inv[2][0], v = x * inv[0][1] + y * inv[1][1] + inv[2][1],
                     w = x * inv[0][2] + y * inv[1][2] + inv[2][2];
        if (w == 0)
            return false;
        out = { u / w, v / w };
        return true;
    }
};

int channel(double v) { return int(std::lround(v * 255)); }

TEST(Transform3DRenderTest, CubeFrameHalfWayMatchesItsProjection)
{
    const double scale = 2, radius = 25;
    const Size size { 320, 50 };
    const Face faces[] = {
        { { 0, 0, 320, 50 }, cubeTurn(45, radius, 1, -1), Color { 0.9, 0.1, 0.1, 1 }, Color { 0.1, 0.2, 0.9, 1 } },   // from: centre to bottom
        { { 0, 0, 320, 50 }, cubeTurn(45, radius, -1, 1), Color { 0.1, 0.8, 0.2, 1 }, Color { 0.95, 0.85, 0.1, 1 } }, // to: top to centre
    };
    auto root = std::make_shared<View>(Rect { { 0, 0 }, size });
    root->setBackgroundColor(Color::white());
    auto container = std::make_shared<View>(Rect { { 0, 0 }, size });
    container->layer()->setSublayerTransform(perspective());
    root->addSubview(container);
    for (const Face& f : faces) {
        auto v = face(f.frame, f.left, f.right);
        v->layer()->setTransform3D(f.transform);
        container->addSubview(v);
    }
    auto image = Renderer::renderView(*root, scale);
    ASSERT_EQ(image->pixelWidth(), 640);
    ASSERT_EQ(image->pixelHeight(), 100);

    // Each device pixel centre, mapped back onto each face: the topmost face it falls on well
    // inside (1.5 source pixels from its edges and its colour boundary) decides its colour;
    // pixels well outside every face show the background. Pixels near edges are left alone.
    int compared = 0, faceA = 0, faceB = 0, background = 0;
    const double margin = 1.5 / scale;
    for (int y = 0; y < image->pixelHeight(); ++y) {
        for (int x = 0; x < image->pixelWidth(); ++x) {
            std::optional<Color> expected;
            bool nearEdge = false;
            for (int i = 1; i >= 0 && !expected && !nearEdge; --i) {
                const Face& f = faces[i];
                Point p;
                if (!Homography::of(f, size, scale).back(x + 0.5, y + 0.5, p))
                    continue;
                const double w = f.frame.width(), h = f.frame.height();
                const bool inside = p.x >= margin && p.y >= margin && p.x <= w - margin && p.y <= h - margin;
                const bool outside = p.x < -margin || p.y < -margin || p.x > w + margin || p.y > h + margin;
                if (inside && std::fabs(p.x - w / 2) > margin) {
                    expected = p.x < w / 2 ? f.left : f.right;
                    (i == 0 ? faceA : faceB)++;
                } else if (!outside) {
                    nearEdge = true;
                }
            }
            if (nearEdge)
                continue;
            if (!expected) {
                expected = Color::white();
                background++;
            }
            const Color got = image->pixelAt(x, y);
            ASSERT_NEAR(channel(got.r), channel(expected->r), 3) << "at " << x << "," << y;
            ASSERT_NEAR(channel(got.g), channel(expected->g), 3) << "at " << x << "," << y;
            ASSERT_NEAR(channel(got.b), channel(expected->b), 3) << "at " << x << "," << y;
            compared++;
        }
    }
    // Both faces and the gap between them were seen over most of the frame.
    EXPECT_GT(compared, 640 * 100 * 9 / 10);
    EXPECT_GT(faceA, 10000);
    EXPECT_GT(faceB, 10000);
    EXPECT_GT(background, 100);
}

TEST(Transform3DRenderTest, FlatTurnsDrawAsBeforeAndBehindTheViewerIsNotDrawn)
{
    auto root = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    root->setBackgroundColor(Color::white());
    auto v = std::make_shared<View>(Rect { 25, 25, 50, 50 });
    v->setBackgroundColor(Color::black());
    root->addSubview(v);
    // A quarter turn about z given as a 3-D transform is flat: drawn exactly like the flat one.
    v->layer()->setTransform3D(Transform3D::makeRotation(M_PI / 2, 0, 0, 1));
    auto turned = Renderer::renderView(*root, 2);
    v->setTransform(AffineTransform::makeRotation(M_PI / 2));
    auto flat = Renderer::renderView(*root, 2);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ(turned->pixelAt(x, y), flat->pixelAt(x, y)) << x << "," << y;
    // Moved past the eye of the superlayer's perspective: nothing is drawn.
    root->layer()->setSublayerTransform(perspective());
    v->layer()->setTransform3D(Transform3D::makeTranslation(0, 0, 2000));
    auto gone = Renderer::renderView(*root, 1);
    EXPECT_EQ(gone->pixelAt(50, 50), Color::white());
}

} // namespace
} // namespace pf
