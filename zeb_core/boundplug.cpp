// Bounding box and sphere plugs, and the sphere accumulator.
#include "zeb_core/boundplug.h"

#include <bit>
#include <cmath>

namespace zeb {

namespace {

void WriteFloat(BitStream& stream, float value) {
    // The bit pattern goes out unchanged, so a value such as -0.0 comes back from ReadFloat
    // exactly as it was.
    stream.WriteBits(std::bit_cast<std::uint32_t>(value), 32);
}

float ReadFloat(BitStream& stream) {
    return std::bit_cast<float>(stream.ReadBits(32));
}

}  // namespace

void RFOBBoxPlug::Write(BitStream& stream, void*) {
    for (float value : box) WriteFloat(stream, value);
}

void RFIBBoxPlug::Read(BitStream& stream, RFIFile&) {
    for (float& value : box_) value = ReadFloat(stream);
    hasBox_ = true;
}

bool RFIBBoxPlug::GetBox(float box[6]) const {
    if (!hasBox_) return false;
    for (int i = 0; i < 6; ++i) box[i] = box_[i];
    return true;
}

void RFOBSpherePlug::Write(BitStream& stream, void*) {
    for (float value : centre) WriteFloat(stream, value);
    WriteFloat(stream, radius);
}

void RFIBSpherePlug::Read(BitStream& stream, RFIFile&) {
    for (float& value : sphere_) value = ReadFloat(stream);
    hasSphere_ = true;
}

bool RFIBSpherePlug::GetSphere(float centre[3], float* radius) const {
    if (!hasSphere_) return false;
    for (int i = 0; i < 3; ++i) centre[i] = sphere_[i];
    *radius = sphere_[3];
    return true;
}

void DuBSphereComputer::AddFace(const float a[3], const float b[3], const float c[3]) {
    double u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        // Each corner is widened to double before the subtraction, so small edges far from the
        // origin keep their digits.
        u[i] = double(b[i]) - a[i];
        v[i] = double(c[i]) - a[i];
    }
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
    // The cross product's length is twice the triangle's area. A degenerate triangle has length 0
    // and adds nothing.
    const double w =
        std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // The corner sum is three times the centroid, which FinishCenter divides out. Corners (0,0,0),
    // (3,0,0), (0,3,0) give w = 9 and sums (27,27,0); 27 / (3 * 9) puts the centre at (1,1,0).
    for (int i = 0; i < 3; ++i) sums_[i] += (double(a[i]) + b[i] + c[i]) * w;
    weight_ += w;
}

void DuBSphereComputer::FinishCenter() {
    // Without any area the division would be 0 / 0, so the centre keeps its initial value.
    if (weight_ == 0) return;
    for (int i = 0; i < 3; ++i) centre_[i] = float(sums_[i] / (3 * weight_));
}

void DuBSphereComputer::AddPoint(const float p[3]) {
    float d2 = 0;
    for (int i = 0; i < 3; ++i) {
        // Distances are taken from the current centre, so FinishCenter has to run before the first
        // point.
        const float d = p[i] - centre_[i];
        d2 += d * d;
    }
    // Squares are compared, which leaves a single square root for Radius.
    if (d2 > largest2_) largest2_ = d2;
}

float DuBSphereComputer::Radius() const {
    return std::sqrt(largest2_);
}

}  // namespace zeb
