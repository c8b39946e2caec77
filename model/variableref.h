// TVariableRef, one variable the solver may move: a variable of a state
// object with the bounds the solver keeps it in. The solver set-up collects
// them from the scene's shared variables, the primitives and the cameras.
#pragma once

#include <cstdint>

#include "model/growarray.h"

class TStateObject;

struct TVariableRef {
    // The bounds of a variable that may take any value.
    static constexpr double kUnboundedLower = -1e30;
    static constexpr double kUnboundedUpper = 1e30;

    TStateObject* port;  // not owned
    std::uint32_t variable;
    double lower;
    double upper;
};

// The solver's working list; lists that start empty grow by 8.
using TVariableList = TGrowArray<TVariableRef>;
