// Closed forms behind the outline constraints of curved shapes: the conic
// through five image points and the conic of a quadric's apparent outline,
// each with the partial derivatives of its six coefficients.
//
// A conic is six doubles (c_xx, c_xy, c_yy, c_x, c_y, c_1) for
//
//   Q(x, y) = c_xx x^2 + c_xy x y + c_yy y^2 + c_x x + c_y y + c_1.
//
// Derivative blocks follow the coefficients: for differentiated input j the
// six partials of (c_xx, ..., c_1) with respect to that input, so an output
// holds 6 + 6 x (number of inputs) doubles. Nothing is normalised; callers
// fix only the sign (ApplyConicSign).
//
// All routines are branch-free polynomial evaluations (forward-mode
// derivatives, exact to rounding). Finite input gives finite output: a
// result that would overflow, or input holding a NaN, gives all zeros, so
// that nothing non-finite reaches the solver.
#pragma once

#include <cstddef>
#include <span>

inline constexpr std::size_t kConicCoefficients = 6;

// Indices of the six coefficients.
enum eConicCoefficient : std::size_t {
    kConicXX = 0,
    kConicXY,
    kConicYY,
    kConicX,
    kConicY,
    kConic1,
};

// ConicThroughFivePoints: 10 inputs (x1, y1, ..., x5, y5), 10 blocks.
inline constexpr std::size_t kFivePointInputs = 10;
inline constexpr std::size_t kFivePointOutputs =
    kConicCoefficients * (1 + kFivePointInputs);  // 66

// ProjectQuadricOutline's 24 inputs, in order.
enum eOutlineInput : std::size_t {
    kOutlineR0 = 0,   // r0: camera x axis in world coordinates (3)
    kOutlineR1 = 3,   // r1: camera y axis (3)
    kOutlineR2 = 6,   // r2: viewing direction (3)
    kOutlineEye = 9,  // e: eye position (3)
    kOutlineCX = 12,  // principal-point offsets
    kOutlineCY = 13,
    kOutlineF = 14,  // focal length / 25
    kOutlineW = 15,  // photograph width and height in pixels
    kOutlineH = 16,
    kOutlineA11 = 17,  // quadric a11 x^2 + a22 y^2 + a33 z^2
    kOutlineA22 = 18,  //   + b1 x + b2 y + b3 z + c = 0
    kOutlineA33 = 19,
    kOutlineB1 = 20,
    kOutlineB2 = 21,
    kOutlineB3 = 22,
    kOutlineC = 23,
    kOutlineInputs = 24,
};

// ProjectQuadricOutlineWithDerivatives' 22 blocks, in the order of the camera
// block's outputs 16 to 30 (r0, r1, r2, e, F, CX, CY) and then the quadric's
// seven values. W and H get no block.
enum eOutlineBlock : std::size_t {
    kOutlineBlockR0 = 0,
    kOutlineBlockR1 = 3,
    kOutlineBlockR2 = 6,
    kOutlineBlockEye = 9,
    kOutlineBlockF = 12,
    kOutlineBlockCX = 13,
    kOutlineBlockCY = 14,
    kOutlineBlockQuadric = 15,  // a11, a22, a33, b1, b2, b3, c
    kOutlineBlocks = 22,
};
inline constexpr std::size_t kOutlineOutputs =
    kConicCoefficients * (1 + kOutlineBlocks);  // 138

// The conic through five points: Q(x, y) = -det N(x, y), N the 6x6 matrix
// with first row (x^2, x y, y^2, x, y, 1) and rows 2 to 6 the same monomials
// of the five points in order; so c_m = (-1)^(m+1) det N_m, N_m the five
// point rows without column m. |out| receives the six coefficients and the
// ten blocks for x1, y1, ..., x5, y5. Points that fix no unique conic (four
// on a line, two coincident) give coefficients that vanish up to rounding.
void ConicThroughFivePoints(double x1, double y1, double x2, double y2, double x3,
                            double y3, double x4, double y4, double x5, double y5,
                            std::span<double, kFivePointOutputs> out);

// The conic of the apparent outline of a quadric seen from the eye, in pixel
// coordinates (u, v). Pixel (u, v) looks along d = xi r0 + eta r1 + r2 with
//   xi = (W/2 + H CX - u) / (H F),  eta = (v - H/2 - H CY) / (H F);
// the ray e + t d touches the quadric where its discriminant
//   D(d) = (2 d.(A e) + b.d)^2 - 4 (d.(A d)) (e.(A e) + b.e + c)
// vanishes (A = diag(a11, a22, a33), b = (b1, b2, b3)), and the result is the
// six coefficients of Q(u, v) = F^2 D(d(u, v)). |in| is ordered as
// eOutlineInput. An eye on the quadric gives the doubled line of its tangent
// plane; H = 0 (no photograph) gives all zeros.
void ProjectQuadricOutline(std::span<const double, kOutlineInputs> in,
                           std::span<double, kConicCoefficients> out);

// As ProjectQuadricOutline, followed by the 22 blocks of eOutlineBlock.
void ProjectQuadricOutlineWithDerivatives(std::span<const double, kOutlineInputs> in,
                                          std::span<double, kOutlineOutputs> out);

// The sign rule of the outline constraints: multiplies every value of
// |values| (coefficients followed by any blocks) by -1 when c_xx < 0, so that
// Q is negative inside an ellipse-shaped outline and positive outside.
void ApplyConicSign(std::span<double> values);

// Q(x, y) for the six coefficients starting at |c|; applied to a derivative
// block it gives the partial of Q(x, y) with respect to that block's input.
double EvaluateConic(std::span<const double, kConicCoefficients> c, double x, double y);
