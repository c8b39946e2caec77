// The bounding plugs that describe the extent of all objects of a file:
// "bbox", an axis-aligned box (six floats: minimum x, y, z, maximum x, y, z),
// and "bsph", a sphere (centre x, y, z, radius). Each float is stored as its
// 32-bit pattern.
#pragma once

#include <array>
#include <cstdint>

#include "zeb_core/rfplug.h"

namespace zeb {

class DuTrans;

class RFOBBoxPlug : public RFOPlug {
  public:
    RFOBBoxPlug() : RFOPlug("bbox") {}
    void Write(BitStream& stream, void* context) override;

    // Starts as the empty box: minimum = the largest float, maximum = its
    // negative.
    std::array<float, 6> box = EmptyBox();

    static constexpr std::array<float, 6> EmptyBox() {
        constexpr float kBig = 3.4028235e38f;
        return {kBig, kBig, kBig, -kBig, -kBig, -kBig};
    }
};

class RFIBBoxPlug : public RFIPlug {
  public:
    RFIBBoxPlug() : RFIPlug("bbox") {}
    void Read(BitStream& stream, RFIFile& file) override;
    // Copies the box and answers true once it was read; false before, with
    // |box| untouched.
    bool GetBox(float box[6]) const;

  private:
    std::array<float, 6> box_ = RFOBBoxPlug::EmptyBox();
    bool hasBox_ = false;
};

class RFOBSpherePlug : public RFOPlug {
  public:
    RFOBSpherePlug() : RFOPlug("bsph") {}
    // The four fields, as they stand.
    void Write(BitStream& stream, void* context) override;
    // Centre and radius of the objects' surfaces (meshsphere.cpp); valid.
    void ComputeSphere(DuTrans* const* objects, std::int32_t count);

    std::array<float, 3> centre = {0, 0, 0};
    float radius = 0;
    bool valid = false;
};

class RFIBSpherePlug : public RFIPlug {
  public:
    RFIBSpherePlug() : RFIPlug("bsph") {}
    void Read(BitStream& stream, RFIFile& file) override;
    // Copies centre and radius and answers true once they were read.
    bool GetSphere(float centre[3], float* radius) const;

  private:
    std::array<float, 4> sphere_ = {0, 0, 0, 0};
    bool hasSphere_ = false;
};

// The bounding sphere of a surface: the centre is the area-weighted
// centroid of its faces, the radius reaches its farthest point. Faces are
// added first, then the centre is fixed, then every point is added.
class DuBSphereComputer {
  public:
    // Adds one triangle, weighted by twice its area.
    void AddFace(const float a[3], const float b[3], const float c[3]);
    // Centre = weighted sums / (3 total weight); (0, 0, 0) without faces.
    void FinishCenter();
    void AddPoint(const float p[3]);
    // The same over mesh objects (meshsphere.cpp): every present face of
    // the object's triangulation, every coordinate of its list.
    void AddFaces(const DuTrans& object);
    void AddRadius(const DuTrans& object);
    static void ComputeSphere(DuTrans* const* objects, std::int32_t count,
                              float centre[3], float* radius);

    const std::array<float, 3>& Centre() const { return centre_; }
    float Radius() const;

  private:
    std::array<double, 3> sums_ = {0, 0, 0};
    double weight_ = 0;
    float largest2_ = 0;
    std::array<float, 3> centre_ = {0, 0, 0};
};

}  // namespace zeb
