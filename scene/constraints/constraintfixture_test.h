// Test stand-ins for the constraint and controller tests: primitives as
// small function blocks over their own state objects (corners that depend
// nonlinearly on the variables, and a sphere's quadric), a port with fixed
// values and gradients, a camera looking at the origin, a state vector over
// all of their variables, and a central-difference check of Jacobian rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/box2d.h"
#include "model/functionblock.h"
#include "model/sparsematrix.h"
#include "model/stateobject.h"
#include "model/statevector.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/constraint.h"
#include "scene/constraints/vertexref.h"

namespace constraint_testing {

// Corners that move with a state object's variables: output o is
//   base_o + sum_j linear_oj x_j + quad_o x_p(o) x_q(o),
// so every coordinate's gradient has several entries and depends on the
// state.
class TCornerBlock : public TFunctionBlock {
  public:
    TCornerBlock(TStateObject& variables, const std::vector<TVector3D>& corners,
                 std::mt19937& rng)
        : TFunctionBlock(variables.GetCount(),
                         static_cast<std::uint32_t>(3 * corners.size()), "corners") {
        std::uniform_real_distribution<double> small(-0.3, 0.3);
        const std::uint32_t n = variables.GetCount();
        for (std::uint32_t j = 0; j < n; ++j) BindInput(j, j, &variables);
        for (std::uint32_t o = 0; o < GetCount(); ++o) {
            sTerm t;
            t.base = corners[o / 3][static_cast<int>(o % 3)];
            for (std::uint32_t j = 0; j < n; ++j) t.linear.push_back(small(rng));
            t.quad = small(rng);
            t.p = static_cast<std::uint32_t>(rng() % n);
            t.q = static_cast<std::uint32_t>(rng() % n);
            // The output starts at the corner given: the variables start at 0.
            terms_.push_back(t);
        }
    }
    std::unique_ptr<TFunctionBlock> Clone() const override { return nullptr; }
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override {
        EvaluateValues(values);
        jacobian.Fill(0.0);
        for (std::uint32_t o = 0; o < GetCount(); ++o) {
            const sTerm& t = terms_[o];
            for (std::uint32_t j = 0; j < GetInputCount(); ++j)
                jacobian[o][j] = t.linear[j];
            jacobian[o][t.p] += t.quad * InputValue(t.q);
            jacobian[o][t.q] += t.quad * InputValue(t.p);
        }
    }
    void EvaluateValues(TDenseVector& values) override {
        for (std::uint32_t o = 0; o < GetCount(); ++o) {
            const sTerm& t = terms_[o];
            double v = t.base + t.quad * InputValue(t.p) * InputValue(t.q);
            for (std::uint32_t j = 0; j < GetInputCount(); ++j) {
                v += t.linear[j] * InputValue(j);
            }
            values[o] = v;
        }
    }

  private:
    struct sTerm {
        double base;
        std::vector<double> linear;
        double quad;
        std::uint32_t p, q;
    };
    std::vector<sTerm> terms_;
};

// The quadric of a sphere of radius R about (X0, Y0, Z0 + R), from the
// variables X0, Y0, Z0, R: a11 = a22 = a33 = 1, b = -2 (X0, Y0, Z0 + R),
// c = X0^2 + Y0^2 + Z0^2 + 2 R Z0.
class TSphereQuadricBlock : public TFunctionBlock {
  public:
    explicit TSphereQuadricBlock(TStateObject& variables)
        : TFunctionBlock(4, TPortRef::kQuadricOutputs, "sphere") {
        for (std::uint32_t j = 0; j < 4; ++j) BindInput(j, j, &variables);
    }
    std::unique_ptr<TFunctionBlock> Clone() const override { return nullptr; }
    void Evaluate(TDenseVector& values, TDenseMatrix& jacobian) override {
        EvaluateValues(values);
        jacobian.Fill(0.0);
        const double x = InputValue(0), y = InputValue(1), z = InputValue(2),
                     r = InputValue(3);
        jacobian[3][0] = -2.0;
        jacobian[4][1] = -2.0;
        jacobian[5][2] = jacobian[5][3] = -2.0;
        jacobian[6][0] = 2.0 * x;
        jacobian[6][1] = 2.0 * y;
        jacobian[6][2] = 2.0 * (z + r);
        jacobian[6][3] = 2.0 * z;
    }
    void EvaluateValues(TDenseVector& values) override {
        const double x = InputValue(0), y = InputValue(1), z = InputValue(2),
                     r = InputValue(3);
        values[0] = values[1] = values[2] = 1.0;
        values[3] = -2.0 * x;
        values[4] = -2.0 * y;
        values[5] = -2.0 * (z + r);
        values[6] = x * x + y * y + z * z + 2.0 * r * z;
    }
};

// A port with fixed values and gradients set by the test.
class TFixedPort : public TPort {
  public:
    explicit TFixedPort(std::vector<double> values)
        : values_(std::move(values)), gradients_(values_.size()) {}
    double GetValue(std::uint32_t i) override { return values_[i]; }
    const TSparseVector& GetGradient(std::uint32_t i) override { return gradients_[i]; }
    std::uint32_t GetCount() const override {
        return static_cast<std::uint32_t>(values_.size());
    }
    TSparseVector& Gradient(std::uint32_t i) { return gradients_[i]; }

  private:
    std::vector<double> values_;
    std::vector<TSparseVector> gradients_;
};

// A camera at |eye| looking at |target| (z up) over a 640 x 480 photograph.
inline void AimCamera(TWorldCamera& camera, const TVector3D& eye, const TVector3D& target,
                      double f = 40.0) {
    camera.SetScreenFromBox(TBox2D(0, 0, 640, 480));
    camera.SetEye(eye);
    camera.SetAngles(CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1)));
    camera.SetFocalLength(f);
    camera.SetCenter(TVector2D(0.02, -0.03));
}

// The pixel where |camera| sees |p|.
inline TVector2D PixelOf(TWorldCamera& camera, const TVector3D& p) {
    return camera.Project(p);
}

// Evaluates |c| alone into rows 0 .. count - 1 of a fresh system of the
// current state vector's dimension.
struct sEvaluation {
    TSparseMatrix jacobian;
    TDenseVector rhs;
};
inline sEvaluation EvaluateAlone(TConstraint& c, std::uint32_t dim) {
    sEvaluation e{TSparseMatrix(c.GetRowCount(), dim), TDenseVector(c.GetRowCount())};
    c.Evaluate(e.jacobian, e.rhs, 0);
    return e;
}

// Expects every Jacobian row of |c| to equal the central differences of its
// measured quantity, q = target - rhs / gain, over every entry of |state|,
// relative to the row's largest magnitude.
inline void ExpectRowsMatchCentralDifferences(TConstraint& c, TStateVector& state,
                                              double tolerance = 1e-6) {
    const std::uint32_t n = state.GetCount();
    const std::uint32_t rows = c.GetRowCount();
    const sEvaluation at = EvaluateAlone(c, n);
    std::vector<std::vector<double>> numeric(rows, std::vector<double>(n));
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = state.GetValue(i);
        const double h = 1e-6 * std::max(1.0, std::abs(x));
        state.SetValue(i, x + h);
        const sEvaluation plus = EvaluateAlone(c, n);
        state.SetValue(i, x - h);
        const sEvaluation minus = EvaluateAlone(c, n);
        state.SetValue(i, x);
        for (std::uint32_t k = 0; k < rows; ++k) {
            numeric[k][i] = -(plus.rhs[k] - minus.rhs[k]) / (2.0 * h * c.GetGain());
        }
    }
    for (std::uint32_t k = 0; k < rows; ++k) {
        const TSparseVector& row = at.jacobian.GetRow(k);
        ASSERT_FALSE(row.IsEmpty()) << "row " << k << " is dead";
        double scale = 0.0;
        for (double v : numeric[k]) scale = std::max(scale, std::abs(v));
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_NEAR(row.GetElement(i), numeric[k][i], tolerance * scale)
                << "row " << k << " variable " << i;
        }
    }
}

// A camera and two primitives' worth of solvable variables in one state
// vector: the camera's nine parameters, |cornerVariables| variables behind
// the corner block and the sphere's X0, Y0, Z0, R.
struct TScene {
    TScene(std::uint32_t seed, const std::vector<TVector3D>& corners,
           std::uint32_t cornerVariables = 4)
        : rng(seed), cornerState(cornerVariables), sphereState(4) {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const TVector3D eye(8.0 + u(rng), -6.0 + u(rng), 4.0 + u(rng));
        AimCamera(camera, eye, TVector3D(0.2 * u(rng), 0.2 * u(rng), 0.2 * u(rng)));
        block = std::make_unique<TCornerBlock>(cornerState, corners, rng);
        const double sphere[4] = {0.3 * u(rng), 0.3 * u(rng), -0.5 + 0.3 * u(rng),
                                  1.0 + 0.2 * u(rng)};
        for (std::uint32_t j = 0; j < 4; ++j) sphereState.SetValue(j, sphere[j]);
        quadric = std::make_unique<TSphereQuadricBlock>(sphereState);
        state = std::make_unique<TStateVector>();
        for (std::uint32_t i = 0; i < TWorldCamera::kParameterCount; ++i) {
            state->AddVariable(camera.GetStateObject(), i);
        }
        for (std::uint32_t i = 0; i < cornerVariables; ++i) {
            state->AddVariable(cornerState, i);
        }
        for (std::uint32_t i = 0; i < 4; ++i) state->AddVariable(sphereState, i);
        // Move the corners off their base positions.
        for (std::uint32_t i = 0; i < cornerVariables; ++i) {
            state->SetValue(TWorldCamera::kParameterCount + i, 0.2 * u(rng));
        }
    }
    TPortRef Corner(std::uint32_t k) { return TPortRef(block.get(), 3 * k); }
    TPortRef Quadric() { return TPortRef(quadric.get(), 0, TPortRef::kQuadricOutputs); }

    std::mt19937 rng;
    TWorldCamera camera;
    TStateObject cornerState;
    TStateObject sphereState;
    std::unique_ptr<TCornerBlock> block;
    std::unique_ptr<TSphereQuadricBlock> quadric;
    std::unique_ptr<TStateVector> state;
};

}  // namespace constraint_testing
