/*
 * Builds, multiplies, inverts and applies transforms, choosing the arithmetic by the type word.
 * translate(), scale() and rotations about a coordinate axis update columns in place, while other
 * axes, projections and lookAt() fill a second matrix and multiply it in on the right. Each of
 * these changes ORs its bits into the type, and map(), inverted() and operator* later rely on them
 * to skip entries taken to be 0 or 1. Entries and type therefore have to change together.
 */
#include "core/geometry/matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Leaves a vector of squared length 0 or 1 unchanged.
Vec3 normalise(Vec3 v)
{
    const float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (len2 == 0 || len2 == 1)
        return v;
    const float len = std::sqrt(len2);
    return {v.x / len, v.y / len, v.z / len};
}

// Takes the entries row by row and expands along the first row.
float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Transforms made only of translations, scales and rotations about z keep
// the planar form: columns 0 and 1 are zero below row 1, column 2 is zero but
// for its z scale, and row 3 is (0, 0, 0, 1). Operations on such a matrix
// touch only the entries that can be other than 0 and 1.
constexpr int32_t PlanarTypes = Matrix4::Translation | Matrix4::Scale | Matrix4::RotationZ;

// Identity passes as well, having no bit outside the mask.
bool planar(int32_t type)
{
    return (type & ~PlanarTypes) == 0;
}

} // namespace

Matrix4::Matrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, m_type(Identity)
{
}

// Arguments come by row and storage is by column, hence the transposed initialiser. The values
// aren't inspected, so even an identity given this way is General and takes the full paths.
Matrix4::Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
    float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33}, m_type(General)
{
}

Matrix4 Matrix4::scaling(float sx, float sy)
{
    Matrix4 r;
    r.scale(sx, sy);
    return r;
}

Matrix4 Matrix4::scaling(float sx, float sy, float sz)
{
    Matrix4 r;
    r.scale(sx, sy, sz);
    return r;
}

Matrix4 Matrix4::translation(float x, float y)
{
    Matrix4 r;
    r.translate(x, y);
    return r;
}

Matrix4 Matrix4::translation(float x, float y, float z)
{
    Matrix4 r;
    r.translate(x, y, z);
    return r;
}

// Multiplies on the right, so the offset passes through the transform already present: after
// scale(2), translate(3, 0) adds 2 * 3 = 6 to m[12], and x = 1 maps to 2 + 6 = 8.
void Matrix4::translate(float x, float y, float z)
{
    // Covers types 0, 1 and 2. Translation with Scale is 3 and takes the planar branch, where m[1]
    // and m[4] are 0 and the sums come out the same.
    if (m_type <= Scale) {
        // Diagonal upper block: only the translation column moves.
        m[12] += m[0] * x;
        m[13] += m[5] * y;
        m[14] += m[10] * z;
    } else if (planar(m_type)) {
        m[12] += m[0] * x + m[4] * y;
        m[13] += m[1] * x + m[5] * y;
        m[14] += m[10] * z;
    } else {
        // Row 3 is included because under a projection the offset changes w too.
        for (int r = 0; r < 4; ++r)
            m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
    }
    m_type |= Translation;
}

void Matrix4::scale(float sx, float sy, float sz)
{
    // The entries of columns 0 to 2 left out here are zero in the planar form, so scaling them
    // would change nothing.
    if (planar(m_type)) {
        m[0] *= sx;
        m[1] *= sx;
        m[4] *= sy;
        m[5] *= sy;
        m[10] *= sz;
        m_type |= Scale;
        return;
    }
    for (int r = 0; r < 4; ++r) {
        m[r] *= sx;
        m[4 + r] *= sy;
        m[8 + r] *= sz;
    }
    m_type |= Scale;
}

void Matrix4::rotate(float angle, float x, float y, float z)
{
    if (angle == 0)
        return;
    // A zero axis names no rotation: nothing changes.
    if (x == 0 && y == 0 && z == 0)
        return;
    float s, c;
    // Quarter and half turns get exact values; the float pi is rounded, so sin and cos would leave
    // small residues where zeros belong.
    if (angle == 90 || angle == -270) {
        s = 1;
        c = 0;
    } else if (angle == -90 || angle == 270) {
        s = -1;
        c = 0;
    } else if (angle == 180 || angle == -180) {
        s = 0;
        c = -1;
    } else {
        const float a = angle * float(M_PI) / 180.0f;
        s = std::sin(a);
        c = std::cos(a);
    }
    auto combine = [this](int ca, int cb, float cc, float ss) {
        // new column a = c·a + s·b, new column b = c·b − s·a
        for (int r = 0; r < 4; ++r) {
            // Both old values are read before either is written, since each new column needs both.
            const float a = m[4 * ca + r], b = m[4 * cb + r];
            m[4 * ca + r] = cc * a + ss * b;
            m[4 * cb + r] = cc * b - ss * a;
        }
    };
    if (y == 0 && z == 0) {
        // Along a coordinate axis only the sign of the component counts: (-5, 0, 0) turns just as
        // (-1, 0, 0) does.
        combine(1, 2, c, x < 0 ? -s : s);
        m_type |= Rotation;
        return;
    }
    if (x == 0 && z == 0) {
        // The columns are passed as 2, 0 because a positive turn about y carries z towards x;
        // swapping them would reverse the rotation.
        combine(2, 0, c, y < 0 ? -s : s);
        m_type |= Rotation;
        return;
    }
    if (x == 0 && y == 0 && planar(m_type)) {
        // Rows 2 and 3 of columns 0 and 1 are zero and stay so.
        const float ss = z < 0 ? -s : s;
        const float a0 = m[0], a1 = m[1], b0 = m[4], b1 = m[5];
        m[0] = c * a0 + ss * b0;
        m[1] = c * a1 + ss * b1;
        m[4] = c * b0 - ss * a0;
        m[5] = c * b1 - ss * a1;
        m_type |= RotationZ;
        return;
    }
    if (x == 0 && y == 0) {
        combine(0, 1, c, z < 0 ? -s : s);
        m_type |= RotationZ;
        return;
    }
    const float len2 = x * x + y * y + z * z;
    // The entries below are those of a rotation only for an axis of length 1, so any other length
    // is divided out first.
    if (len2 != 1) {
        const float len = std::sqrt(len2);
        x /= len;
        y /= len;
        z /= len;
    }
    const float u = 1 - c;
    Matrix4 rot;
    rot.m[0] = x * x * u + c;
    rot.m[1] = x * y * u + z * s;
    rot.m[2] = x * z * u - y * s;
    rot.m[4] = x * y * u - z * s;
    rot.m[5] = y * y * u + c;
    rot.m[6] = y * z * u + x * s;
    rot.m[8] = x * z * u + y * s;
    rot.m[9] = y * z * u - x * s;
    rot.m[10] = z * z * u + c;
    rot.m_type = Rotation;
    *this *= rot;
}

void Matrix4::ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    // Equal planes would divide by zero below; the matrix is left as it was.
    if (left == right || bottom == top || nearPlane == farPlane)
        return;
    Matrix4 p;
    p(0, 0) = 2 / (right - left);
    p(1, 1) = 2 / (top - bottom);
    p(2, 2) = -2 / (farPlane - nearPlane);
    p(0, 3) = -(left + right) / (right - left);
    p(1, 3) = -(top + bottom) / (top - bottom);
    p(2, 3) = -(nearPlane + farPlane) / (farPlane - nearPlane);
    // Writing entries through operator() leaves the type at Identity, so it is set by hand before
    // the product, which picks its path from it.
    p.m_type = Translation | Scale;
    *this *= p;
}

void Matrix4::ortho(const KRect& rect)
{
    // y1 goes in as bottom and y0 as top, which turns y over: for a rectangle (0,0)-(800,600), the
    // corner (0,0) maps to (-1,1) and (800,600) to (1,-1).
    ortho(rect.x0, rect.x1, rect.y1, rect.y0, -1, 1);
}

void Matrix4::frustum(float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    if (left == right || bottom == top || nearPlane == farPlane)
        return;
    Matrix4 p;
    p(0, 0) = 2 * nearPlane / (right - left);
    p(0, 2) = (left + right) / (right - left);
    p(1, 1) = 2 * nearPlane / (top - bottom);
    p(1, 2) = (bottom + top) / (top - bottom);
    p(2, 2) = -(nearPlane + farPlane) / (farPlane - nearPlane);
    p(2, 3) = -2 * nearPlane * farPlane / (farPlane - nearPlane);
    // Makes w equal to -z, so the later division by w shrinks what lies further down the negative
    // z axis.
    p(3, 2) = -1;
    p(3, 3) = 0;
    p.m_type = General;
    *this *= p;
}

void Matrix4::perspective(float verticalAngle, float aspectRatio, float nearPlane, float farPlane)
{
    if (nearPlane == farPlane || aspectRatio == 0)
        return;
    const float a = verticalAngle / 2 * float(M_PI) / 180.0f;
    const float sine = std::sin(a);
    // An angle of 0 has no cotangent; the matrix stays unchanged.
    if (sine == 0)
        return;
    // Half the vertical angle sets the scale: 90 degrees gives a cotangent of 1, and with aspect
    // ratio 2 the x scale is 0.5.
    const float cot = std::cos(a) / sine;
    Matrix4 p;
    p(0, 0) = cot / aspectRatio;
    p(1, 1) = cot;
    // These two entries send the near plane to depth -1 and the far plane to 1. With planes 1 and
    // 3 they are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    p(2, 2) = -(nearPlane + farPlane) / (farPlane - nearPlane);
    p(2, 3) = -2 * nearPlane * farPlane / (farPlane - nearPlane);
    p(3, 2) = -1;
    p(3, 3) = 0;
    p.m_type = General;
    *this *= p;
}

void Matrix4::lookAt(
    float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY, float upZ)
{
    const Vec3 forward = normalise({centerX - eyeX, centerY - eyeY, centerZ - eyeZ});
    const Vec3 side = normalise(cross(forward, {upX, upY, upZ}));
    // The cross product of two perpendicular unit vectors already has length 1, so it needs no
    // normalising.
    const Vec3 up = cross(side, forward);
    Matrix4 p;
    p(0, 0) = side.x;
    p(0, 1) = side.y;
    p(0, 2) = side.z;
    p(1, 0) = up.x;
    p(1, 1) = up.y;
    p(1, 2) = up.z;
    // The forward direction is negated so that the viewer looks along negative z.
    p(2, 0) = -forward.x;
    p(2, 1) = -forward.y;
    p(2, 2) = -forward.z;
    p.m_type = Rotation;
    *this *= p;
    // Comes after the rotation in code but acts first on a point: the eye moves to the origin,
    // then the axes are turned.
    translate(-eyeX, -eyeY, -eyeZ);
}

Matrix4 Matrix4::operator*(const Matrix4& b) const
{
    Matrix4 r;
    r.m_type = m_type | b.m_type;
    // Any bit above Scale makes the value exceed 3 and calls for the full product; the rest have a
    // diagonal upper block and need just the loop over three axes below.
    if (r.m_type > (Translation | Scale)) {
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += (*this)(row, k) * b(k, col);
                r(row, col) = sum;
            }
        return r;
    }
    std::memcpy(r.m, m, sizeof m);
    for (int i = 0; i < 3; ++i) {
        // The right-hand offset is scaled by the left matrix: scaling by 2 times a translation by
        // 3 gives scale 2 and offset 6.
        r(i, 3) = (*this)(i, 3) + (*this)(i, i) * b(i, 3);
        r(i, i) = (*this)(i, i) * b(i, i);
    }
    return r;
}

// The product is built in a separate matrix before assignment, so multiplying a matrix by itself
// works.
Matrix4& Matrix4::operator*=(const Matrix4& o)
{
    *this = *this * o;
    return *this;
}

Matrix4& Matrix4::operator/=(float divisor)
{
    for (float& v : m)
        v /= divisor;
    // All sixteen entries were divided, m[15] among them, so map() has to take its path with w. An
    // identity divided by 2 still maps x to (x / 2) / (1 / 2) = x.
    m_type = General;
    return *this;
}

Matrix4 Matrix4::operator/(float divisor) const
{
    Matrix4 r = *this;
    r /= divisor;
    return r;
}

Matrix4 Matrix4::transposed() const
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r(row, col) = (*this)(col, row);
    // A translation moves into row 3 when transposed, which the affine shortcuts would ignore.
    r.m_type = General;
    return r;
}

float Matrix4::determinant() const
{
    const Matrix4& a = *this;
    float det = 0;
    for (int c = 0; c < 4; ++c) {
        // Lists the three columns other than c, in rising order, which the alternating sign below
        // depends on.
        int cols[3], n = 0;
        for (int k = 0; k < 4; ++k)
            if (k != c)
                cols[n++] = k;
        const float minor = det3(a(1, cols[0]), a(1, cols[1]), a(1, cols[2]), a(2, cols[0]), a(2, cols[1]),
            a(2, cols[2]), a(3, cols[0]), a(3, cols[1]), a(3, cols[2]));
        det += (c % 2 ? -1.0f : 1.0f) * a(0, c) * minor;
    }
    return det;
}

Matrix4 Matrix4::inverted(bool* invertible) const
{
    auto result = [invertible](const Matrix4& r, bool ok) {
        if (invertible)
            *invertible = ok;
        return r;
    };
    Matrix4 inv;
    // Switches on exact combinations, so anything not listed, such as RotationZ or a rotation with
    // a scale, goes to the cofactor method after the switch.
    switch (m_type) {
    case Identity:
        return result(inv, true);
    case Translation:
        inv.m[12] = -m[12];
        inv.m[13] = -m[13];
        inv.m[14] = -m[14];
        inv.m_type = Translation;
        return result(inv, true);
    case Scale:
    case Translation | Scale:
        // A zero scale flattens an axis and can't be undone: the answer is the identity, with the
        // flag false.
        if (m[0] == 0 || m[5] == 0 || m[10] == 0)
            return result(Matrix4(), false);
        inv.m[0] = 1 / m[0];
        inv.m[5] = 1 / m[5];
        inv.m[10] = 1 / m[10];
        if (m_type & Translation) {
            // Undoes the offset in scaled units: scale 2 with offset 6 gives 0.5 and -3, which
            // takes 8 back to 1.
            inv.m[12] = -m[12] * inv.m[0];
            inv.m[13] = -m[13] * inv.m[5];
            inv.m[14] = -m[14] * inv.m[10];
        }
        inv.m_type = m_type;
        return result(inv, true);
    case Rotation:
    case Rotation | Translation:
        // The inverse of a pure rotation is its transpose.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                inv(row, col) = (*this)(col, row);
        // Reads the transposed block just written to inv, so it must follow that loop; the offset
        // is turned back and negated.
        for (int row = 0; row < 3; ++row)
            inv(row, 3) = -(inv(row, 0) * m[12] + inv(row, 1) * m[13] + inv(row, 2) * m[14]);
        inv.m_type = Rotation | Translation;
        return result(inv, true);
    default:
        break;
    }
    const float det = determinant();
    // Only an exact zero counts as not invertible.
    if (det == 0)
        return result(Matrix4(), false);
    const Matrix4& a = *this;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Cofactor of (col, row), which is the adjugate's (row, col).
            int rs[3], cs[3], nr = 0, nc = 0;
            for (int k = 0; k < 4; ++k) {
                if (k != col)
                    rs[nr++] = k;
                if (k != row)
                    cs[nc++] = k;
            }
            // The indices leave out row col and column row, the swap that turns cofactors into the
            // adjugate.
            const float minor = det3(a(rs[0], cs[0]), a(rs[0], cs[1]), a(rs[0], cs[2]), a(rs[1], cs[0]),
                a(rs[1], cs[1]), a(rs[1], cs[2]), a(rs[2], cs[0]), a(rs[2], cs[1]), a(rs[2], cs[2]));
            inv(row, col) = ((row + col) % 2 ? -minor : minor) / det;
        }
    inv.m_type = General;
    return result(inv, true);
}

_Vector2<float> Matrix4::map(_Vector2<float> p) const
{
    if (m_type == Identity)
        return p;
    if (m_type <= (Translation | Scale))
        return {p.x * m[0] + m[12], p.y * m[5] + m[13]};
    // The point is taken to lie at z = 0, so column 2 plays no part.
    const float x = m[0] * p.x + m[4] * p.y + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[13];
    // Values up to 15 lack the Projective bit, so w is 1 and the division is skipped.
    if (m_type <= 15)
        return {x, y};
    const float w = m[3] * p.x + m[7] * p.y + m[15];
    if (w == 1)
        return {x, y};
    return {x / w, y / w};
}

KRect Matrix4::mapRect(const KRect& r) const
{
    const _Vector2<float> a = map({r.x0, r.y0});
    const _Vector2<float> b = map({r.x1, r.y1});
    // Without rotation two opposite corners are enough, but a negative scale can swap them, hence
    // normalized().
    if (m_type <= (Translation | Scale))
        return KRect(a.x, a.y, b.x, b.y).normalized();
    // A rotated rectangle can have its extremes at any corner, so all four are mapped and the box
    // around them is returned.
    const _Vector2<float> c = map({r.x0, r.y1});
    const _Vector2<float> d = map({r.x1, r.y0});
    return {std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}), std::max({a.x, b.x, c.x, d.x}),
        std::max({a.y, b.y, c.y, d.y})};
}

bool Matrix4::operator==(const Matrix4& o) const
{
    // Compares values exactly and leaves out the type, so an identity given as sixteen values
    // equals a default one; a NaN entry makes a matrix unequal even to itself.
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

std::ostream& operator<<(std::ostream& out, const Matrix4& m)
{
    out << "Mat4(";
    for (int row = 0; row < 4; ++row) {
        // Prints by row, although storage is by column.
        out << (row ? ", (" : "(");
        for (int col = 0; col < 4; ++col)
            out << (col ? ", " : "") << m(row, col);
        out << ")";
    }
    return out << ")";
}
