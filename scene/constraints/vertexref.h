// Vertex references: how a pin names the corner of a primitive (by the
// primitive's name and the corner's output number, so that it can be written
// as text and stays harmless when the primitive is gone), and the resolved
// form through which the numeric constraints read a corner while one solve
// runs.
//
//   TVertexName {"Box", 9} --Resolve(scene)--> TPortRef {port of "Box", 9}
//                                               outputs 9, 10, 11 = x, y, z
#pragma once

#include <cstdint>

#include "model/port.h"
#include "model/refstring.h"
#include "model/vector3d.h"

// A reference to consecutive outputs of a port: the three coordinates of a
// corner, or the seven quadric values of a curved primitive. The port is not
// owned. A reference whose outputs do not all exist holds no port, so nothing
// ever reads past a port's outputs; callers test IsValid before reading.
class TPortRef {
  public:
    // Outputs of a corner (x, y, z) and of a quadric (a11 .. c).
    static constexpr std::uint32_t kPointOutputs = 3;
    static constexpr std::uint32_t kQuadricOutputs = 7;

    // A reference to nothing.
    TPortRef() = default;
    // Outputs |index| .. |index| + |outputs| - 1 of |port|; holds no port
    // when |port| is null or has fewer outputs.
    TPortRef(TPort* port, std::uint32_t index, std::uint32_t outputs = kPointOutputs);

    bool IsValid() const { return port_ != nullptr; }
    TPort* GetPort() const { return port_; }
    std::uint32_t GetIndex() const { return index_; }

    // The corner's position: the current values of outputs index, index + 1
    // and index + 2. The reference must be valid.
    TVector3D GetPoint() const;
    // The derivatives of x, y and z with respect to state-vector entry
    // |variable|; 0 for a coordinate whose gradient does not hold it.
    TVector3D GetDerivative(std::uint32_t variable) const;
    // The gradient of output index + |k| over the current state vector.
    const TSparseVector& GetGradient(std::uint32_t k) const {
        return port_->GetGradient(index_ + k);
    }
    double GetValue(std::uint32_t k) const { return port_->GetValue(index_ + k); }

  private:
    TPort* port_ = nullptr;
    std::uint32_t index_ = 0;
};

// A corner named by its primitive's name and the number of the corner's x
// coordinate among the primitive's outputs (corner k has number 3k; y and z
// are the next two outputs).
class TVertexName {
  public:
    TVertexName() = default;
    TVertexName(const TRefString& primitiveName, std::uint32_t vertexNumber)
        : primitiveName_(primitiveName), vertexNumber_(vertexNumber) {}
    TVertexName(const TVertexName& other) = default;
    TVertexName& operator=(const TVertexName& other) {
        if (this != &other) {
            primitiveName_ = other.primitiveName_;
            vertexNumber_ = other.vertexNumber_;
        }
        return *this;
    }

    // Equal when both the names and the numbers are.
    bool operator==(const TVertexName& other) const {
        return vertexNumber_ == other.vertexNumber_ &&
               primitiveName_ == other.primitiveName_;
    }
    bool operator!=(const TVertexName& other) const { return !(*this == other); }

    const TRefString& GetPrimitiveName() const { return primitiveName_; }
    void SetPrimitiveName(const TRefString& name) { primitiveName_ = name; }
    std::uint32_t GetVertexNumber() const { return vertexNumber_; }
    // The corner's number among the primitive's vertices (number / 3).
    std::uint32_t GetCornerNumber() const { return vertexNumber_ / 3; }
    void SetVertexNumber(std::uint32_t number) { vertexNumber_ = number; }

    // The corner in |primitive| (null allowed): an invalid reference when
    // |primitive| is null or has no outputs number .. number + 2.
    TPortRef ResolveIn(TPort* primitive) const {
        return TPortRef(primitive, vertexNumber_);
    }
    // The corner in the primitive that |scene|.FindPrimitive finds under the
    // name; an invalid reference when there is none or the corner does not
    // exist in it.
    template <typename TScene>
    TPortRef Resolve(TScene& scene) const {
        return ResolveIn(scene.FindPrimitive(primitiveName_));
    }

  private:
    TRefString primitiveName_;
    std::uint32_t vertexNumber_ = 0;
};
