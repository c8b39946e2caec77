// Depth functions: the depth of every pixel of one face of a world object,
// row span by row span, as the visibility pass's z-buffer wants it. Depth is
// the camera's 0.5 - 0.5 / z (larger is nearer; 1.0 at distance 1).
#pragma once

#include <cstdint>

class TWorldCamera;

class TDepthFunction {
  public:
    virtual ~TDepthFunction() = default;
    // Writes depths[x] for the columns x = |x0| .. |x1| of row |y| (nothing
    // when x0 > x1). False, writing nothing, when the face cannot be seen.
    virtual bool GetDepth(std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                          float* depths) = 0;
};

// A flat face: the plane a x + b y + c depth + d = 0 over pixel x, pixel y
// and depth.
class TPlaneDepthFunction : public TDepthFunction {
  public:
    TPlaneDepthFunction(double a, double b, double c, double d)
        : a_(a), b_(b), c_(c), d_(d) {}
    // False when c >= 0: the plane turns away from the viewer or is seen
    // edge-on.
    bool GetDepth(std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                  float* depths) override;

  private:
    double a_, b_, c_, d_;
};

// The surface A x^2 + B y^2 + C z^2 + D x + E y + F z + G = 0 in world
// coordinates (an axis-aligned ellipsoid, or a vertical cylinder's side),
// seen through a camera: each pixel's ray from the eye meets it at its
// nearer intersection.
class TEllipsoidDepthFunction : public TDepthFunction {
  public:
    TEllipsoidDepthFunction() = default;
    TEllipsoidDepthFunction(const double (&coefficients)[7], TWorldCamera* camera);
    void SetCoefficients(const double (&coefficients)[7]);
    // Not owned.
    void SetCamera(TWorldCamera* camera) { camera_ = camera; }
    // Always true (with no camera nothing is written). A ray that misses
    // the surface takes the point of its closest approach; a ray along
    // which the surface does not curve (a vertical ray on a cylinder side)
    // takes the one root of the remaining linear equation.
    bool GetDepth(std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                  float* depths) override;

  private:
    double k_[7] = {0, 0, 0, 0, 0, 0, 0};  // A .. G
    TWorldCamera* camera_ = nullptr;
};
