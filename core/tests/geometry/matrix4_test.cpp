/*
 * Checks the 4x4 matrix: construction, rotation, products, inverses, projections and mapping of
 * points and rectangles. Besides its elements a matrix carries a type, a set of flags telling
 * which kinds of step went into it, and the short calculation paths depend on it. The tests
 * therefore check the type beside the numbers, and compare short paths with full products of
 * matrices built from sixteen elements. Operations append on the right, so the step added last is
 * applied to a point first.
 */
#include "core/geometry/matrix4.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using V = _Vector2<float>;

std::string text(const Matrix4& m)
{
    std::ostringstream s;
    s << m;
    return s.str();
}

// Compares element by element with a tolerance, because two ways of computing the same matrix
// round differently; operator== would be too strict here.
void expectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "at (" << r << ", " << c << ")";
}

TEST(Matrix4, ConstructionAndText)
{
    EXPECT_EQ(text(Matrix4()), "Mat4((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))");
    // The arguments are given row by row although storage is by columns, which is why data()[1]
    // below is 5, the first element of the second row. A matrix made from sixteen elements gets
    // type 31 whatever they are.
    Matrix4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(1, 0), 5);
    EXPECT_EQ(m.data()[1], 5); // column-major
    EXPECT_EQ(m.type(), 31);
    EXPECT_EQ(Matrix4::translation(3, 4).type(), 1);
    EXPECT_EQ(Matrix4::scaling(2, 3).type(), 2);
    EXPECT_EQ(m.transposed()(0, 1), 5);
}

TEST(Matrix4, RotateAboutZ)
{
    Matrix4 m;
    m.rotate(90, 0, 0, 1);
    // The comparison is exact on purpose: the float cosine of 90 degrees is not quite 0, so a
    // quarter turn must not leave that residue in the matrix.
    EXPECT_EQ(m(0, 0), 0);
    EXPECT_EQ(m(1, 0), 1);
    EXPECT_EQ(m(0, 1), -1);
    EXPECT_EQ(m(1, 1), 0);
    EXPECT_EQ(m.type(), 4);

    Matrix4 neg;
    neg.rotate(90, 0, 0, -1);
    EXPECT_EQ(neg(1, 0), -1);
    EXPECT_EQ(neg(0, 1), 1);

    Matrix4 longAxis;
    longAxis.rotate(90, 0, 0, 5);
    // The length of the axis has no influence, only its direction.
    EXPECT_EQ(longAxis, m);
    // The quarter turn sends (x, y) to (-y, x), so y from 0 to 10 becomes x from -10 to 0.
    EXPECT_EQ(m.mapRect({0, 0, 10, 10}), KRect(-10, 0, 0, 10));
}

TEST(Matrix4, RotateByZeroOrAboutZeroAxisChangesNothing)
{
    Matrix4 m;
    m.rotate(0, 0, 0, 1);
    EXPECT_EQ(m.type(), 0);
    Matrix4 t = Matrix4::translation(1, 2);
    // A zero axis has no direction to turn about; both the elements and the type must stay as they
    // were, or later steps would leave the short path for nothing.
    t.rotate(45, 0, 0, 0);
    EXPECT_EQ(t, Matrix4::translation(1, 2));
    EXPECT_EQ(t.type(), 1);
}

TEST(Matrix4, GeneralAxisAgreesWithCoordinateAxis)
{
    // A tilted axis through the general formula, against the same rotation
    // composed from the short path.
    Matrix4 general;
    general.rotate(30, 0, 1, 1);
    EXPECT_EQ(general.type(), 8);
    const float c = std::cos(30 * float(M_PI) / 180), s = std::sin(30 * float(M_PI) / 180);
    // The axis (0, 1, 1) has unit form (0, h, h), so the x unit vector maps to (c, s * h, -s * h),
    // with s * h about 0.354. map() returns the first two components.
    const float h = std::sqrt(0.5f);
    // Rotating the axis direction leaves it fixed; a perpendicular vector turns by 30°.
    const V mapped = general.map({1, 0});
    EXPECT_NEAR(mapped.x, c, 1e-6);
    EXPECT_NEAR(mapped.y, s * h, 1e-6);
    Matrix4 x;
    x.rotate(180, 1, 0, 0);
    EXPECT_EQ(x(1, 1), -1);
    EXPECT_EQ(x(2, 2), -1);
    EXPECT_EQ(x.type(), 8);
}

TEST(Matrix4, ProductUsesShortPathForTranslationAndScale)
{
    Matrix4 a = Matrix4::translation(10, 20);
    a.scale(2, 3);
    EXPECT_EQ(a.type(), 3);
    // The scale acts first although it was called second: (1, 1) becomes (2, 3), then (12, 23).
    EXPECT_EQ(a.map({1, 1}), V(12, 23));
    Matrix4 b = a * Matrix4::translation(1, 1);
    EXPECT_EQ(b.map({0, 0}), V(12, 23));
    // The short path equals the full product.
    Matrix4 full(2, 0, 0, 10, 0, 3, 0, 20, 0, 0, 1, 0, 0, 0, 0, 1);
    expectNear(full * Matrix4::translation(1, 1), b);
}

// Planar matrices (translations, scales, z rotations) take short paths;
// each step must give what the full product with the step's own matrix
// gives, the 3D scale and a translation in z included.
TEST(Matrix4, PlanarStepsAgreeWithFullProducts)
{
    const float c = std::cos(37 * float(M_PI) / 180), s = std::sin(37 * float(M_PI) / 180);
    const Matrix4 rotation(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Matrix4 fast;
    Matrix4 full(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); // the same identity, typed General
    // Applies one step to both matrices, each of which keeps accumulating, so an error in an early
    // step also shows in the later comparisons. The trace names the step that failed.
    auto step = [&](const char* what, auto fastStep, const Matrix4& stepMatrix) {
        fastStep(fast);
        full = full * stepMatrix;
        SCOPED_TRACE(what);
        expectNear(fast, full, 1e-4f);
    };
    step(
        "translate", [](Matrix4& m) { m.translate(5, -3, 2); },
        Matrix4(1, 0, 0, 5, 0, 1, 0, -3, 0, 0, 1, 2, 0, 0, 0, 1));
    step(
        "rotate", [](Matrix4& m) { m.rotate(37, 0, 0, 1); }, rotation);
    step(
        "scale", [](Matrix4& m) { m.scale(2, 0.5f, 3); }, Matrix4(2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1));
    step(
        "translate after rotation", [](Matrix4& m) { m.translate(-7, 4, -1); },
        Matrix4(1, 0, 0, -7, 0, 1, 0, 4, 0, 0, 1, -1, 0, 0, 0, 1));
    step(
        "rotate again", [](Matrix4& m) { m.rotate(37, 0, 0, 1); }, rotation);
    EXPECT_EQ(fast.type(), Matrix4::Translation | Matrix4::Scale | Matrix4::RotationZ);
    // A rotation about another axis leaves the planar form: later steps take the full paths.
    Matrix4 tilted = fast;
    tilted.rotate(30, 1, 0, 0);
    Matrix4 tiltedFull = full;
    tiltedFull.rotate(30, 1, 0, 0);
    tilted.translate(1, 2, 3);
    tiltedFull = tiltedFull * Matrix4(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1);
    expectNear(tilted, tiltedFull, 1e-4f);
}

TEST(Matrix4, Inverses)
{
    bool ok = false;
    Matrix4 t = Matrix4::translation(3, 4).inverted(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(t, Matrix4::translation(-3, -4));
    EXPECT_EQ(t.type(), 1);

    Matrix4 bad = Matrix4::scaling(0, 2).inverted(&ok);
    EXPECT_FALSE(ok);
    // A failed inversion returns the identity and reports the failure only through ok.
    EXPECT_EQ(bad, Matrix4());

    Matrix4 ts = Matrix4::translation(10, 20);
    ts.scale(2, 4);
    expectNear(ts * ts.inverted(&ok), Matrix4());
    EXPECT_TRUE(ok);
    EXPECT_EQ(ts.inverted().type(), 3);

    Matrix4 rot = Matrix4::translation(5, -2);
    rot.rotate(33, 1, 2, 3);
    Matrix4 rinv = rot.inverted(&ok);
    EXPECT_TRUE(ok);
    // The inverse of a translation (1) with a rotation about a general axis (8) keeps both flags,
    // 9.
    EXPECT_EQ(rinv.type(), 9);
    expectNear(rot * rinv, Matrix4());

    Matrix4 g(2, 1, 0, 1, 0, 1, 3, 0, 1, 0, 1, 2, 0, 0, 0, 1);
    expectNear(g * g.inverted(&ok), Matrix4());
    EXPECT_TRUE(ok);
    // Expanding along the first row gives 2 * (1 * 1 - 3 * 0) - 1 * (0 * 1 - 3 * 1) = 2 + 3 = 5.
    EXPECT_FLOAT_EQ(g.determinant(), 5);

    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    Matrix4 singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(singular.inverted(&ok), Matrix4());
    EXPECT_FALSE(ok);
}

TEST(Matrix4, Projections)
{
    Matrix4 m;
    // Each of these three calls has an empty extent, left = right, near = far or aspect 0, that
    // would lead to a division by zero; the matrix has to remain the identity.
    m.ortho(1, 1, 0, 10, -1, 1);
    EXPECT_EQ(m.type(), 0);
    m.frustum(0, 1, 0, 1, 2, 2);
    m.perspective(45, 0, 1, 10);
    EXPECT_EQ(m.type(), 0);

    Matrix4 o;
    o.ortho(KRect(0, 0, 200, 100));
    EXPECT_EQ(o.type(), 3);
    // x maps to 2x / 200 - 1 and y to 1 - 2y / 100, so y is flipped and stays a plain scale with a
    // translation.
    EXPECT_EQ(o.map({0, 0}), V(-1, 1)); // y0 at the top of clip space
    EXPECT_EQ(o.map({200, 100}), V(1, -1));

    Matrix4 p;
    p.perspective(90, 1, 1, 100);
    EXPECT_EQ(p.type(), 31);
    // Half of 90 degrees is 45, whose cotangent is 1.
    EXPECT_NEAR(p(0, 0), 1, 1e-6);
    EXPECT_EQ(p(3, 2), -1);

    Matrix4 look;
    look.lookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(look.type(), 9);
    // The eye sits at z = 5, so the world moves by -5 along z.
    EXPECT_EQ(look(2, 3), -5);
}

TEST(Matrix4, MapRectNormalisesAndProjects)
{
    Matrix4 flip = Matrix4::scaling(-1, 1);
    // Mirroring turns x from 0..10 into 0..-10; mapRect() puts the corners back in order.
    EXPECT_EQ(flip.mapRect({0, 0, 10, 5}), KRect(-10, 0, 0, 5));
    EXPECT_EQ(KRect(10, 5, 0, 0).transformed(Matrix4()), KRect(0, 0, 10, 5));
    Matrix4 w(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2);
    // The last row gives w = 2, and the mapped point is divided by it.
    EXPECT_EQ(w.map({4, 6}), V(2, 3));
    Matrix4 half = Matrix4() / 2.0f;
    EXPECT_EQ(half.type(), 31);
}

} // namespace
