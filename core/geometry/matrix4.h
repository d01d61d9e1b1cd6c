/*
 * Declares a transform whose building calls multiply on the right, so the last call acts first on
 * a mapped point: after translate(10, 0) and scale(2), the point (1, 0) maps to (12, 0). The calls
 * change the matrix in place and widen its type, from which map(), inverted() and operator* choose
 * their path. A type broader than needed costs speed; a narrower one would give wrong results.
 */
#pragma once

#include "core/geometry/rect.h"
#include "core/geometry/vector2.h"

#include <cstdint>
#include <iosfwd>

// A 4x4 single-precision transform in column-major order, with a type word
// that records which kinds of transform went into it so that the common cases
// (identity, translation, scale) take short paths.
class Matrix4 {
public:
    // Bits are combined with OR and compared as numbers: up to 3 means a diagonal upper block, up
    // to 15 no Projective bit. A new bit has to keep those ranges true.
    enum TypeBit : int32_t {
        Identity = 0,
        Translation = 1,
        Scale = 2,
        RotationZ = 4,
        Rotation = 8,
        Projective = 16,
        General = 31,
    };

    Matrix4();
    // Sixteen values given row by row.
    Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
        float m21, float m22, float m23, float m30, float m31, float m32, float m33);

    static Matrix4 scaling(float sx, float sy);
    static Matrix4 scaling(float sx, float sy, float sz);
    static Matrix4 translation(float x, float y);
    static Matrix4 translation(float x, float y, float z);

    // With columns stored one after another, row 0 of column 3, the x offset, is m[12].
    float operator()(int row, int column) const { return m[4 * column + row]; }
    float& operator()(int row, int column) { return m[4 * column + row]; }
    const float* data() const { return m; }
    int32_t type() const { return m_type; }

    void translate(float x, float y) { translate(x, y, 0); }
    void translate(_Vector2<float> v) { translate(v.x, v.y, 0); }
    void translate(float x, float y, float z);
    void scale(float sx, float sy) { scale(sx, sy, 1); }
    void scale(float sx, float sy, float sz);
    void scale(float factor) { scale(factor, factor, factor); }
    void rotate(float angle, float x, float y, float z);
    void ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    void ortho(const KRect& rect);
    void frustum(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    void perspective(float verticalAngle, float aspectRatio, float nearPlane, float farPlane);
    void lookAt(float eyeX, float eyeY, float eyeZ, float centerX, float centerY, float centerZ, float upX, float upY,
        float upZ);

    Matrix4& operator*=(const Matrix4& o);
    Matrix4 operator*(const Matrix4& o) const;
    Matrix4& operator/=(float divisor);
    Matrix4 operator/(float divisor) const;

    // Without a flag pointer, a failed inversion can't be told from an identity result.
    Matrix4 inverted(bool* invertible = nullptr) const;
    float determinant() const;
    Matrix4 transposed() const;

    _Vector2<float> map(_Vector2<float> p) const;
    KRect mapRect(const KRect& r) const;

    bool operator==(const Matrix4& o) const;

private:
    float m[16];
    int32_t m_type;
};

std::ostream& operator<<(std::ostream& out, const Matrix4& m);
