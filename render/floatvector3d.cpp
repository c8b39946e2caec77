// Float vector operations: one rounding per component.
#include "render/floatvector3d.h"

// Adds, multiplies and scales three-float vectors one component at a time in double and prints
// them; a product of two floats fits a double exactly, so only the narrowing back to float rounds
// it.
TFloatVector3D TFloatVector3D::Add(const TFloatVector3D& a, const TFloatVector3D& b) {
    return {static_cast<float>(double(a.x) + double(b.x)),
            static_cast<float>(double(a.y) + double(b.y)),
            static_cast<float>(double(a.z) + double(b.z))};
}

TFloatVector3D TFloatVector3D::MultiplyComponents(const TFloatVector3D& a,
                                                  const TFloatVector3D& b) {
    return {static_cast<float>(double(a.x) * double(b.x)),
            static_cast<float>(double(a.y) * double(b.y)),
            static_cast<float>(double(a.z) * double(b.z))};
}

TFloatVector3D TFloatVector3D::Scale(const TFloatVector3D& v, const float& s) {
    // Widened once here, so that each product below is computed in double.
    const double f = s;
    return {static_cast<float>(v.x * f), static_cast<float>(v.y * f),
            static_cast<float>(v.z * f)};
}

std::ostream& operator<<(std::ostream& out, const TFloatVector3D& v) {
    return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
