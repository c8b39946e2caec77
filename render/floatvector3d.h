// A vector of three single-precision floats: the renderer's positions,
// normals, colours and light directions.
#pragma once

#include <ostream>

struct TFloatVector3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    TFloatVector3D() = default;
    TFloatVector3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // Component-wise a + b, each computed in double and rounded on store.
    static TFloatVector3D Add(const TFloatVector3D& a, const TFloatVector3D& b);
    // (a.x * b.x, a.y * b.y, a.z * b.z).
    static TFloatVector3D MultiplyComponents(const TFloatVector3D& a,
                                             const TFloatVector3D& b);
    // v * s.
    static TFloatVector3D Scale(const TFloatVector3D& v, const float& s);

    bool operator==(const TFloatVector3D&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TFloatVector3D& v);
