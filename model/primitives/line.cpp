// The line primitive.
#include "model/primitives/line.h"

#include "model/primitives/kindsupport.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"

namespace {

// The shape value sits directly after the pose values in the parameter list, so its absolute index
// equals kPoseCount.
constexpr std::uint32_t kLength = TPrimitive::kPoseCount;  // "L"

// Running ends into kCorners: face 0 takes entries 0 and 1 (vertex 0 to 1), face 1 takes entries 2
// and 3 (vertex 1 back to 0).
const std::uint32_t kFaceEnds[2] = {2, 4};
const std::uint32_t kCorners[4] = {0, 1, 1, 0};
const double kCoordinates[8] = {0, 0, 0, 0, 0, 0, 0, 0};
const std::int32_t kShared[2] = {1, 0};
const TStaticPolyhedronTopology kTopology(2, 2, kFaceEnds, kCorners, kCoordinates,
                                          kShared);

constexpr TPrimitiveCreator ReadLine = ReadPrimitiveOfKind<TLinePrimitive>;

}  // namespace

TLinePrimitive::TLinePrimitive(const TRefString& name)
    : TPolyhedronPrimitive(2, 2, 1, name) {
    SetShapeName(0, TRefString("L"));
    SetTypeId(RegisteredTypeId("line", ReadLine));
}

std::unique_ptr<TPrimitive> TLinePrimitive::Clone(const TRefString& name) {
    return CloneWithParameters(*this, std::make_unique<TLinePrimitive>(name));
}

TVector3D TLinePrimitive::GetLocalVertex(std::uint32_t i) {
    return TVector3D(i == 1 ? GetParameterValue(kLength) : 0.0, 0, 0);
}

// The only coordinate that depends on a shape value is x of vertex 1, which equals L, so its slope
// is 1 and the rest is zero. Keep this in step with GetLocalVertex.
TVector3D TLinePrimitive::GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) {
    return TVector3D(i == 1 && k == kLength ? 1.0 : 0.0, 0, 0);
}

const TPolyhedronTopology* TLinePrimitive::GetTopology() {
    return &kTopology;
}

void TLinePrimitive::Draw(TDrawHandler& /*handler*/) {}

void RegisterLinePrimitive() {
    RegisterPrimitiveCreator("line", ReadLine);
}
