// TDraskMatrix: the engine's affine 3 x 4 transform of twelve floats.
//
// Points are row vectors multiplied from the left:
//
//   (x' y' z') = (x y z) | m0 m1 m2 | + (m9 m10 m11)
//                        | m3 m4 m5 |
//                        | m6 m7 m8 |
//
// so the rows (m0 m1 m2), (m3 m4 m5), (m6 m7 m8) are the images of the
// axes, and applying A first and then B is the product A * B. Arithmetic is
// done in double precision and stored as float.
#pragma once

#include <ostream>

class TDraskMatrix {
  public:
    float m[12];

    // The identity.
    TDraskMatrix();
    // From twelve values in storage order.
    explicit TDraskMatrix(const float (&values)[12]);

    // Maps the three floats at |v| in place by the linear part, adding the
    // translation when |translate| is set.
    void Transform(float* v, bool translate) const;
    // Maps |count| points from |source| to |destination| (strides in floats).
    // A source stride of 2 reads (x, y) as (x, y, 1) and writes (x', y', 1);
    // any other stride reads (x, y, z). |destination| may equal |source|.
    void TransformPoints(float* destination, unsigned destinationStride,
                         const float* source, unsigned sourceStride, unsigned count,
                         bool translate) const;
    // The vector at |v| by the transpose of the linear part, no translation.
    void TransformTransposed(float* v) const;
    // Replaces the box {min x, y, z, max x, y, z} at |box| by the box around
    // its eight corners mapped with the translation.
    void TransformBox(float* box) const;

    // Scale applied after the transform: column j of all four rows times s[j].
    void Scale(const float* s);
    void Translate(const float* t);
    // Rotations applied after the transform, |angle| in radians.
    void RotateZ(double angle);
    void RotateY(double angle);
    void RotateX(double angle);

    // |result| = this * |other| (this first); |result| may be either operand.
    TDraskMatrix& Multiply(TDraskMatrix& result, const TDraskMatrix& other) const;
    // |result| = |other| * this.
    TDraskMatrix& MultiplyBefore(TDraskMatrix& result, const TDraskMatrix& other) const;

    // Determinant of the linear part.
    double Determinant() const;
    // Determinant of the nine floats at |v| (three rows).
    static double Determinant3(const float* v);
    // Adjugate of the linear part, translation 0.
    TDraskMatrix Adjugate() const;
    // Adjugate with the matching translation: divided by the determinant it
    // is the inverse.
    TDraskMatrix AffineAdjugate() const;
    // The inverse; a matrix whose determinant is 0 comes back unchanged.
    TDraskMatrix Inverse() const;

    // Builds the matrix from |scale|, |shear| (xy, xz, yz), rotation |angles|
    // about x, y, z and |translation|, three floats each.
    void ComposeFromParts(const float* scale, const float* shear, const float* angles,
                          const float* translation);
    // The inverse of ComposeFromParts for a matrix with a positive determinant.
    void DecomposeIntoParts(float* scale, float* shear, float* angles,
                            float* translation) const;

    bool operator==(const TDraskMatrix& other) const;
};

std::ostream& operator<<(std::ostream& out, const TDraskMatrix& matrix);
