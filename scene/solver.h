// The interactive solve task: while the user drags a pin or a primitive, the
// editing view calls TSolver::Run from its timer, and every call runs one
// slice of damped least-squares steps so that the model visibly settles onto
// the pins between redraws.
//
//   slice budget   = 150 ms for the first slice, afterwards twice the time
//                    since the previous slice started, at most 150 ms
//   a slice stops  when the error measure drops below 1e-6 (converged) or changes by
//                  less than 1e-9 between two steps (stalled, also converged), or when
//                  the budget is used up (checked before every further step; at least one
//                  step always runs)
//
// The numeric constraints are made from the pins afresh for every slice, so
// pins added or removed between slices are taken into account; the variables
// (and the controller over them) stay those collected when the task was
// made. After each slice the free world camera follows the change of the
// current photograph's camera.
#pragma once

#include <cstdint>
#include <memory>

#include "scene/constraints/ttlcontroller.h"

class TPrimitive;
class TSymbolicConstraint;
class TWorldScene;

// A task that its owner runs again and again until Run answers false.
class TRepeater {
  public:
    virtual ~TRepeater() = default;
    // One round of work; true asks to be called again. The base has nothing
    // to do.
    virtual bool Run() { return false; }
    // The period the task asks its owner for, in milliseconds.
    virtual std::uint32_t Interval() { return 100; }
};

class TSolver : public TRepeater {
  public:
    // Why the latest slice ended.
    enum class eSliceStop {
        kNotRun,          // no slice yet
        kConverged,       // the measure dropped below kConverged
        kStalled,         // the measure changed by less than kStalled
        kBudgetUsed,      // the budget ran out first
        kNothingToSolve,  // no controller
    };

    // Variables collected for a small solve and for an ordinary one.
    static constexpr std::uint32_t kSmallLimit = 40;
    static constexpr std::uint32_t kLimit = 80;
    static constexpr std::uint32_t kMaxBudget = 150;  // milliseconds
    static constexpr double kConverged = 1e-6;
    static constexpr double kStalled = 1e-9;

    // A task around |pin| (may be null) over the variables the scene
    // collects for it (kSmallLimit with |small|, else kLimit). With nothing
    // to solve it has no controller and Run answers false at once.
    TSolver(TWorldScene& scene, const TSymbolicConstraint* pin, bool small);
    // The same around a dragged |primitive| (may be null).
    TSolver(TWorldScene& scene, TPrimitive* primitive, bool small);
    ~TSolver() override;
    TSolver(const TSolver&) = delete;
    TSolver& operator=(const TSolver&) = delete;

    // One time-budgeted slice; true when the budget ran out before the
    // solve converged, false when it converged or has nothing to solve. The
    // time is CTimer::MilliSeconds. Without a current photograph the world
    // camera is left alone.
    bool Run() override;
    std::uint32_t Interval() override { return 50; }

    bool HasController() const { return controller_ != nullptr; }
    TTTLController* GetController() const { return controller_.get(); }
    // What the latest slice did: its budget, the steps it ran and the error
    // measure the last step answered.
    std::uint32_t GetLastBudget() const { return lastBudget_; }
    std::uint32_t GetLastStepCount() const { return lastSteps_; }
    double GetLastMeasure() const { return lastMeasure_; }
    eSliceStop GetLastStop() const { return lastStop_; }

  private:
    TSolver(TWorldScene& scene, const TSymbolicConstraint* pin, TPrimitive* primitive,
            bool small);
    // The slice's budget for a slice starting at |now|.
    std::uint32_t BudgetAt(std::uint32_t now) const;
    // The stop rules; each records its reason when it holds.
    bool Converged(double m);
    bool Stalled(double m, double previous);
    bool BudgetUsed(std::uint32_t start, std::uint32_t budget);

    TWorldScene& scene_;
    std::unique_ptr<TTTLController> controller_;
    std::uint32_t lastStart_ = 0;  // clock at the start of the previous slice
    bool started_ = false;         // a slice has run
    std::uint32_t lastBudget_ = 0;
    std::uint32_t lastSteps_ = 0;
    double lastMeasure_ = 0.0;
    eSliceStop lastStop_ = eSliceStop::kNotRun;
};
