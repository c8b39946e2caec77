// Numeric constraints: the objects a solve makes from the user's pins. Each
// holds resolved references to port outputs and cameras and, on request,
// writes its residual rows and the matching rows of the Jacobian over the
// solver's current state vector.
//
// Row convention, common to every kind: row k has a measured quantity q_k (a
// function of the current state) and a target T_k; Evaluate writes
//
//   rhs[first + k]      = gain x (T_k - q_k)
//   Jacobian row first + k = the gradient of q_k over the state vector
//
// The gain scales only the right-hand side, so a step that solves
// J step = rhs aims to remove that fraction of each remaining error. Row
// values of magnitude up to 1e-60 are not stored. A row whose Jacobian row is
// empty is dead: the solver leaves it out of that step.
//
// A constraint is dead as a whole (every right-hand side 0, every row empty)
// when one of its references holds nothing (a primitive, corner or camera
// that could not be resolved), when its geometry is degenerate (an edge whose
// ends meet or project onto one point, a corner in the eye's plane), or when
// anything it computes is not finite. So no NaN or infinity ever reaches the
// solver, and a constraint that cannot be evaluated still occupies its rows.
//
// Image targets are held in normalised image coordinates (screen heights
// from the screen centre, the coordinates the camera's viewing matrix gives
// after the perspective divide), except the ellipsoid's, which is in pixels.
// Nothing is cached: every Evaluate reads the current values.
#pragma once

#include <array>
#include <cstdint>

#include "model/densevector.h"
#include "model/sparsematrix.h"
#include "model/vector2d.h"
#include "scene/constraints/vertexref.h"

class TWorldCamera;

class TConstraint {
  public:
    virtual ~TConstraint() = default;
    TConstraint(const TConstraint&) = delete;
    TConstraint& operator=(const TConstraint&) = delete;

    // The number of residual rows; fixed for the kind.
    virtual std::uint32_t GetRowCount() const = 0;
    // Writes rows |first| .. |first| + GetRowCount() - 1 of |jacobian| and
    // the same elements of |rhs|; both must hold those rows. Rows are
    // emptied first and assembled over the state indices below
    // |jacobian|.GetDim().
    virtual void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                          std::uint32_t first) = 0;
    // Whether every row Evaluate leaves is either empty, with a residual of
    // 0, or finite throughout, with a finite residual: then the controller
    // need not check the values again.
    virtual bool WritesCheckedRows() const { return false; }

    double GetGain() const { return gain_; }

  protected:
    explicit TConstraint(double gain) : gain_(gain) {}

  private:
    double gain_;
};

// A vertex pinned to an image point: two rows, the projected point's x and y
// against the target. Dead while the vertex lies 0 to 1 (inclusive) in
// front of the eye, where its projection would explode; a vertex behind the
// eye stays live.
class TPointConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.3;
    // |pixel| is the pinned point in |camera|'s photograph.
    TPointConstraint(const TVector2D& pixel, const TPortRef& vertex,
                     TWorldCamera* camera);
    std::uint32_t GetRowCount() const override { return 2; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;
    // Its projected rows are checked as they are made (dead where a value
    // is not finite).
    bool WritesCheckedRows() const override { return true; }
    const TVector2D& GetTarget() const { return target_; }

  private:
    TWorldCamera* camera_;
    TVector2D target_;
    TPortRef vertex_;
};

// An image point pinned onto the projection of the edge A-B: two rows, the
// foot of the target on the infinite projected line against the target.
class TLineConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.5;
    TLineConstraint(const TVector2D& pixel, const TPortRef& a, const TPortRef& b,
                    TWorldCamera* camera);
    std::uint32_t GetRowCount() const override { return 2; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TWorldCamera* camera_;
    TVector2D target_;
    TPortRef a_;
    TPortRef b_;
};

// Two corners glued together: three rows, q_k = -(B_k - A_k)^2 against 0.
class TPointToPointConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.18;
    TPointToPointConstraint(const TPortRef& a, const TPortRef& b);
    std::uint32_t GetRowCount() const override { return 3; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TPortRef a_;
    TPortRef b_;
};

// A corner P glued onto the line through the corners A and B: three rows,
// P minus its foot on the line against 0.
class TPointToLineConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.2;
    TPointToLineConstraint(const TPortRef& p, const TPortRef& a, const TPortRef& b);
    std::uint32_t GetRowCount() const override { return 3; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TPortRef p_;
    TPortRef a_;
    TPortRef b_;
};

// The edges A-B and C-D glued into one plane: one row, the negated volume
// form -((B - A) . ((C - A) x (D - A))) against 0.
class TLineToLineConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.1;
    TLineToLineConstraint(const TPortRef& a, const TPortRef& b, const TPortRef& c,
                          const TPortRef& d);
    std::uint32_t GetRowCount() const override { return 1; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TPortRef a_;
    TPortRef b_;
    TPortRef c_;
    TPortRef d_;
};

// A measured distance between two corners: one row, |B - A|^2 against the
// squared length.
class TMeasurementConstraint : public TConstraint {
  public:
    static constexpr double kGain = 1.0;
    // Stores |length| squared.
    TMeasurementConstraint(const TPortRef& a, const TPortRef& b, double length);
    std::uint32_t GetRowCount() const override { return 1; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;
    double GetSquaredLength() const { return squaredLength_; }

  private:
    TPortRef a_;
    TPortRef b_;
    double squaredLength_;
};

// An image point on the image of a circular edge: one row, the value at the
// target of the conic through the five corners' projections (sign fixed so
// that it is negative inside an ellipse-shaped image) against 0. Corners
// behind the eye still contribute their projections.
class TCircleConstraint : public TConstraint {
  public:
    static constexpr double kGain = 1.0;
    static constexpr std::uint32_t kVertexCount = 5;
    using TVertices = std::array<TPortRef, kVertexCount>;
    TCircleConstraint(const TVector2D& pixel, const TVertices& vertices,
                      TWorldCamera* camera);
    std::uint32_t GetRowCount() const override { return 1; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TVertices vertices_;
    TWorldCamera* camera_;
    TVector2D target_;
};

// An image point on the apparent outline of an ellipsoid: one row, the value
// at the target (in pixels) of the outline conic of the primitive's quadric
// (sign fixed as for the circle) against 0.
class TEllipsoidConstraint : public TConstraint {
  public:
    static constexpr double kGain = 0.1;
    // |quadric| references the seven outputs a11, a22, a33, b1, b2, b3, c
    // (TPortRef with TPortRef::kQuadricOutputs).
    TEllipsoidConstraint(const TVector2D& pixel, const TPortRef& quadric,
                         TWorldCamera* camera);
    std::uint32_t GetRowCount() const override { return 1; }
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    TPortRef quadric_;
    TWorldCamera* camera_;
    TVector2D target_;
};

// The rows of a pin that cannot be instantiated (a photograph, primitive or
// corner it names is missing): |rows| dead rows, so that the rows of every
// later pin stay where the solver set-up counts them.
class TPlaceholderConstraint : public TConstraint {
  public:
    explicit TPlaceholderConstraint(std::uint32_t rows) : TConstraint(0.0), rows_(rows) {}
    std::uint32_t GetRowCount() const override { return rows_; }
    // Empties the rows and sets their right-hand sides to 0.
    void Evaluate(TSparseMatrix& jacobian, TDenseVector& rhs,
                  std::uint32_t first) override;

  private:
    std::uint32_t rows_;
};

// The normalised image coordinates of |pixel| in |camera|'s photograph:
// (pixel - screen offset) / screen scale, component by component.
TVector2D NormalisedImagePoint(const TWorldCamera& camera, const TVector2D& pixel);
