/*
 * Does 4 x 4 matrix math on row vectors. It builds translations, scales, rotations and affine
 * transforms, and it multiplies, inverts (Gauss-Jordan) and projects points. decompose splits a
 * matrix into perspective, translation, scale, skew and quaternion parts, using inverted to solve
 * for the perspective. compose rebuilds a matrix from such parts in the reverse order, which is
 * what lets interpolate blend the parts of two transforms.
 */
#include "platform/ui/Transform3D.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

using Row = std::array<double, 3>;

double dot(const Row& a, const Row& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const Row& a) { return std::sqrt(dot(a, a)); }
// Returns a * sa + b * sb; calling it with b = a and sb = 0 just scales one row.
Row combine(const Row& a, const Row& b, double sa, double sb) { return { a[0] * sa + b[0] * sb, a[1] * sa + b[1] * sb, a[2] * sa + b[2] * sb }; }
Row cross(const Row& a, const Row& b) { return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] }; }

} // namespace

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz)
{
    Transform3D t;
    // Because points are row vectors, (x, y, z, 1) times the matrix adds the last row, so the
    // translation goes there.
    t.m[3] = { tx, ty, tz, 1 };
    return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz)
{
    Transform3D t;
    t.m[0][0] = sx;
    t.m[1][1] = sy;
    t.m[2][2] = sz;
    return t;
}

Transform3D Transform3D::makeRotation(double radians, double x, double y, double z)
{
    const double len = std::sqrt(x * x + y * y + z * z);
    // A zero, infinite or NaN axis length gives the identity.
    if (len == 0 || !std::isfinite(len))
        return identity();
    x /= len, y /= len, z /= len;
    const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    Transform3D r;
    // The axis-angle rotation matrix in row-vector form. For example, a quarter turn about z (c =
    // 0, s = 1) makes m[0] = (0, 1, 0, 0), so (1, 0, 0) goes to (0, 1, 0).
    r.m[0] = { k * x * x + c, k * x * y + z * s, k * x * z - y * s, 0 };
    r.m[1] = { k * x * y - z * s, k * y * y + c, k * y * z + x * s, 0 };
    r.m[2] = { k * x * z + y * s, k * y * z - x * s, k * z * z + c, 0 };
    return r;
}

Transform3D Transform3D::makeAffine(const AffineTransform& a)
{
    Transform3D t;
    // a and b fill the first row, c and d the second, and tx and ty the translation row. z passes
    // through unchanged.
    t.m[0] = { a.a, a.b, 0, 0 };
    t.m[1] = { a.c, a.d, 0, 0 };
    t.m[3] = { a.tx, a.ty, 0, 1 };
    return t;
}

bool Transform3D::isIdentity() const
{
    return *this == identity();
}

bool Transform3D::isAffine() const
{
    // Rows and columns touching z may be anything a flat drawing never sees, except that z must
    // not feed w, x or y for points of the plane: only m[2][*] and m[*][2] are free, and the
    // perspective column must be (0, 0, *, 1).
    return m[0][3] == 0 && m[1][3] == 0 && m[3][3] == 1;
}

AffineTransform Transform3D::affine() const
{
    // Keeps only the x and y entries, so it shows the same drawing only when isAffine holds.
    return { m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1] };
}

Transform3D Transform3D::concat(const Transform3D& t) const
{
    Transform3D out;
    // out = this × t. With row vectors, a point goes through this first, then through t.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[i][k] * t.m[k][j];
            out.m[i][j] = sum;
        }
    return out;
}

// The new step goes first. For example, a scale by 2 then translated(10, 0, 0) sends (0, 0) to
// (10, 0) and then to (20, 0).
Transform3D Transform3D::translated(double tx, double ty, double tz) const { return makeTranslation(tx, ty, tz).concat(*this); }
Transform3D Transform3D::scaled(double sx, double sy, double sz) const { return makeScale(sx, sy, sz).concat(*this); }
Transform3D Transform3D::rotated(double radians, double x, double y, double z) const { return makeRotation(radians, x, y, z).concat(*this); }

std::optional<Transform3D> Transform3D::inverted() const
{
    // Gauss-Jordan elimination with partial pivoting.
    std::array<std::array<double, 8>, 4> a {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    // The largest absolute entry makes the singular test relative, so small but regular matrices
    // are not rejected. An all-zero matrix or any non-finite entry gives none.
    double scale = 0;
    for (const auto& row : m)
        for (double v : row)
            scale = std::max(scale, std::fabs(v));
    if (scale == 0 || !std::isfinite(scale))
        return std::nullopt;
    // Takes as pivot the largest entry in the column at or below the diagonal, and treats a pivot
    // of at most 1e-12 × scale as singular.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) <= 1e-12 * scale)
            return std::nullopt;
        std::swap(a[col], a[pivot]);
        const double p = a[col][col];
        // Scales the pivot row so its diagonal is 1, then clears that column from every other row.
        // This leaves the identity on the left half and the inverse on the right.
        for (double& v : a[col])
            v /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0)
                continue;
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[col][j];
        }
    }
    Transform3D out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a[i][j + 4];
    return out;
}

std::array<double, 4> Transform3D::apply(double x, double y, double z, double w) const
{
    std::array<double, 4> out {};
    for (int j = 0; j < 4; ++j)
        out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + w * m[3][j];
    return out;
}

bool Transform3D::project(Point p, Point& out) const
{
    auto v = apply(p.x, p.y, 0);
    // The division happens only when w is strictly positive. A NaN w also fails this test.
    if (!(v[3] > 0))
        return false;
    out = { v[0] / v[3], v[1] / v[3] };
    return true;
}

std::optional<Transform3D::Parts> Transform3D::decompose() const
{
    // Every entry is divided by m[3][3], so it cannot be zero.
    if (m[3][3] == 0)
        return std::nullopt;
    Transform3D n = *this;
    for (auto& row : n.m)
        for (double& v : row)
            v /= m[3][3];
    // The normalised matrix with its perspective column reset to (0, 0, 0, 1). It must be
    // invertible to solve for the perspective.
    Transform3D persp = n;
    for (int i = 0; i < 3; ++i)
        persp.m[i][3] = 0;
    persp.m[3][3] = 1;
    auto inverse = persp.inverted();
    if (!inverse)
        return std::nullopt;
    Parts parts;
    // Without perspective terms, parts.perspective keeps its default (0, 0, 0, 1).
    if (n.m[0][3] != 0 || n.m[1][3] != 0 || n.m[2][3] != 0) {
        // perspective = rhs · transpose(inverse(persp)), rhs the last column.
        const double rhs[4] = { n.m[0][3], n.m[1][3], n.m[2][3], n.m[3][3] };
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += rhs[k] * inverse->m[j][k];
            parts.perspective[j] = sum;
        }
    }
    for (int i = 0; i < 3; ++i)
        parts.translate[i] = n.m[3][i];
    Row row[3];
    for (int i = 0; i < 3; ++i)
        row[i] = { n.m[i][0], n.m[i][1], n.m[i][2] };
    // Gram-Schmidt on the three upper rows. Row 0's length is the x scale. Its share of row 1 is
    // the xy skew, which is removed before row 1's length gives the y scale. Row 2 loses its
    // shares of rows 0 and 1 the same way.
    parts.scale[0] = length(row[0]);
    row[0] = combine(row[0], row[0], 1 / parts.scale[0], 0);
    parts.skew[0] = dot(row[0], row[1]);
    row[1] = combine(row[1], row[0], 1, -parts.skew[0]);
    parts.scale[1] = length(row[1]);
    if (parts.scale[1] == 0)
        return std::nullopt;
    row[1] = combine(row[1], row[1], 1 / parts.scale[1], 0);
    // Skews are divided by the scale of the later row. For example, rows (1, 0, 0) and (k, 1, 0)
    // give skew[0] = k and scale[1] = 1.
    parts.skew[0] /= parts.scale[1];
    parts.skew[1] = dot(row[0], row[2]);
    row[2] = combine(row[2], row[0], 1, -parts.skew[1]);
    parts.skew[2] = dot(row[1], row[2]);
    row[2] = combine(row[2], row[1], 1, -parts.skew[2]);
    parts.scale[2] = length(row[2]);
    if (parts.scale[2] == 0)
        return std::nullopt;
    row[2] = combine(row[2], row[2], 1 / parts.scale[2], 0);
    parts.skew[1] /= parts.scale[2];
    parts.skew[2] /= parts.scale[2];
    // A negative triple product means the basis is mirrored, so all three scales and rows are
    // negated. For example, makeScale(-1, 1, 1) becomes scale (-1, -1, -1) with rows (1, 0, 0),
    // (0, -1, 0) and (0, 0, -1). That is a half turn about x, giving the quaternion (1, 0, 0, 0).
    if (dot(row[0], cross(row[1], row[2])) < 0)
        for (int i = 0; i < 3; ++i) {
            parts.scale[i] = -parts.scale[i];
            row[i] = combine(row[i], row[i], -1, 0);
        }
    auto& q = parts.quaternion;
    // Takes each magnitude from the diagonal. max with 0 stops rounding from putting a negative
    // number under sqrt.
    q[0] = 0.5 * std::sqrt(std::max(1 + row[0][0] - row[1][1] - row[2][2], 0.0));
    q[1] = 0.5 * std::sqrt(std::max(1 - row[0][0] + row[1][1] - row[2][2], 0.0));
    q[2] = 0.5 * std::sqrt(std::max(1 - row[0][0] - row[1][1] + row[2][2], 0.0));
    q[3] = 0.5 * std::sqrt(std::max(1 + row[0][0] + row[1][1] + row[2][2], 0.0));
    // Signs come from the off-diagonal differences, and q[3] is never negative.
    if (row[2][1] > row[1][2])
        q[0] = -q[0];
    if (row[0][2] > row[2][0])
        q[1] = -q[1];
    if (row[1][0] > row[0][1])
        q[2] = -q[2];
    return parts;
}

Transform3D Transform3D::compose(const Parts& parts)
{
    Transform3D out;
    // Starts from the perspective column and adds the translation row, mixed with that column.
    for (int i = 0; i < 4; ++i)
        out.m[i][3] = parts.perspective[i];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[3][i] += parts.translate[j] * out.m[j][i];
    const double x = parts.quaternion[0], y = parts.quaternion[1], z = parts.quaternion[2], w = parts.quaternion[3];
    Transform3D rotation;
    // The quaternion as a rotation matrix in row-vector form, the same layout as makeRotation.
    rotation.m[0] = { 1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0 };
    rotation.m[1] = { 2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0 };
    rotation.m[2] = { 2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0 };
    // Each step is put in front of the ones already built. A point therefore goes through scale,
    // xy, xz and yz shear, rotation, then translation and perspective, the reverse of decompose's
    // order.
    out = rotation.concat(out);
    Transform3D shear;
    if (parts.skew[2] != 0) {
        shear.m[2][1] = parts.skew[2];
        out = shear.concat(out);
        // One shear matrix is reused, so each entry is cleared after use.
        shear.m[2][1] = 0;
    }
    if (parts.skew[1] != 0) {
        shear.m[2][0] = parts.skew[1];
        out = shear.concat(out);
        shear.m[2][0] = 0;
    }
    if (parts.skew[0] != 0) {
        shear.m[1][0] = parts.skew[0];
        out = shear.concat(out);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] *= parts.scale[i];
    return out;
}

Transform3D Transform3D::interpolate(const Transform3D& a, const Transform3D& b, double t)
{
    auto pa = a.decompose(), pb = b.decompose();
    if (!pa || !pb)
        return t < 0.5 ? a : b;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    Parts r;
    for (int i = 0; i < 4; ++i)
        r.perspective[i] = mix(pa->perspective[i], pb->perspective[i]);
    for (int i = 0; i < 3; ++i) {
        r.translate[i] = mix(pa->translate[i], pb->translate[i]);
        r.scale[i] = mix(pa->scale[i], pb->scale[i]);
        r.skew[i] = mix(pa->skew[i], pb->skew[i]);
    }
    // Spherical interpolation of the rotations, the shorter way round.
    auto qa = pa->quaternion, qb = pb->quaternion;
    double product = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation. Negating one when their dot product is negative takes the
    // shorter arc.
    if (product < 0) {
        for (double& v : qb)
            v = -v;
        product = -product;
    }
    // Clamping keeps acos within its domain. Near-parallel rotations make sinTheta close to zero,
    // so they are blended linearly instead.
    product = std::min(product, 1.0);
    if (product > 1 - 1e-12) {
        for (int i = 0; i < 4; ++i)
            r.quaternion[i] = mix(qa[i], qb[i]);
    } else {
        const double theta = std::acos(product), sinTheta = std::sin(theta);
        // Slerp weights. At t = 0.5 with theta = π/2, each weight is sin(π/4) / 1 ≈ 0.707.
        const double wa = std::sin((1 - t) * theta) / sinTheta, wb = std::sin(t * theta) / sinTheta;
        for (int i = 0; i < 4; ++i)
            r.quaternion[i] = qa[i] * wa + qb[i] * wb;
    }
    return compose(r);
}

} // namespace pf
