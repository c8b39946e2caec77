// TPort, the common interface of the parameter dataflow: anything with
// numbered scalar outputs, each with a value and a gradient over the current
// state vector.
//
//   TStateObject (free variables) --.
//                                    +--> TFunctionBlock --> TFunctionBlock ...
//   TStateVector (solver entries) --'
//
// A gradient is a TSparseVector whose element k is the output's derivative
// with respect to entry k of the current state vector; it is owned by the
// port and valid until the current change stamp moves.
#pragma once

#include <cstdint>

#include "model/refstring.h"
#include "model/sparsevector.h"

class TPort {
  public:
    virtual ~TPort() = default;
    // Value of output |i| (< GetCount()).
    virtual double GetValue(std::uint32_t i) = 0;
    // Gradient of output |i| over the current state vector.
    virtual const TSparseVector& GetGradient(std::uint32_t i) = 0;
    virtual std::uint32_t GetCount() const = 0;
    // Name of output |i|; the base answers the shared text "unnamed".
    virtual const TRefString& GetOutputName(std::uint32_t i) const;
    // Diagnostic dump of every output to the trace channel.
    virtual void Print(const char* label);
    // Name of the port; the base answers the shared text "unnamed".
    virtual const TRefString& GetName() const;

    // The shared text "unnamed".
    static const TRefString& Unnamed();
};
