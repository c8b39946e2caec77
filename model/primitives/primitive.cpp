// The operations every primitive kind shares: parameter bindings, the free
// variables for the solver and the stress factor.
#include "model/primitives/primitive.h"

#include <algorithm>
#include <cmath>

#include "drawing/pixels.h"
#include "model/functionblock.h"
#include "model/persisttext.h"
#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// The bounds of a free shape parameter, as parts of the box diagonal.
constexpr double kPrimShapeLowerPerDiagonal = 0.016666666666666666;
// Both factors are positive, so whenever the box has a size the range of a free shape parameter
// leaves out zero and negative values.
constexpr double kPrimShapeUpperPerDiagonal = 5.0;
// A shape parameter below this magnitude puts the primitive under stress.
constexpr double kStressMagnitude = 0.1;

}  // namespace

TPrimitive::TPrimitive(const TRefString& name) : name_(name) {}

TPrimitive::~TPrimitive() = default;

void TPrimitive::SetFaceAttachment(TDrawHandler& /*owner*/, std::uint32_t /*face*/,
                                   TPixels* /*image*/) {}

TTextureId TPrimitive::GetFaceAttachment(TDrawHandler& /*owner*/,
                                         std::uint32_t /*face*/) {
    return 0;
}

std::unique_ptr<TPieceSet> TPrimitive::ExtractFaceTexture(
    std::uint8_t /*id*/, std::uint32_t /*face*/,
    const std::vector<TPixels*>& /*photographs*/,
    const std::vector<const TPolygon2D*>& /*outlines*/,
    const std::vector<TWorldCamera*>& /*cameras*/, TProgressBar& /*progress*/) {
    return nullptr;
}

// Taking the set by value is what consumes it: the pieces are destroyed here even though no image
// is made.
std::unique_ptr<TPixels> TPrimitive::BlendFaceTexture(
    std::unique_ptr<TPieceSet> /*pieces*/, TProgressBar& /*progress*/) {
    return nullptr;
}

bool TPrimitive::StartsVisibilityGroup(std::uint32_t face) {
    return face == 0;
}

// The bounds follow the box as it is during this call; a list collected earlier keeps its old
// range when the primitive grows. A box of size (3, 4, 0) has diagonal 5, which gives 5 / 60 ..
// 25.
std::uint32_t TPrimitive::CollectFreeVariables(TVariableList& list) {
    const double diagonal = GetBoundingBox().GetSize().Length();
    return AppendFreeVariables(list, diagonal * kPrimShapeLowerPerDiagonal,
                               diagonal * kPrimShapeUpperPerDiagonal);
}

std::uint32_t TPrimitive::AppendFreeVariables(TVariableList& list, double shapeLower,
                                              double shapeUpper) {
    TStateObject* state = GetStateObject();
    std::uint32_t added = 0;
    for (std::uint32_t i = 0; i < state->GetCount(); ++i) {
        std::uint32_t outputIndex = 0;
        TPort* port = nullptr;
        GetParameterBinding(i, outputIndex, port);
        // An unbound parameter has a null port and is skipped as well, so what remains is read
        // from the own state object and may be moved by the solver.
        if (port != state || state->IsFrozen(i)) continue;
        TVariableRef ref{state, i, TVariableRef::kUnboundedLower,
                         TVariableRef::kUnboundedUpper};
        if (i >= kPoseCount) {
            ref.lower = shapeLower;
            ref.upper = shapeUpper;
        }
        list.Append(ref);
        ++added;
    }
    return added;
}

// Values are read through the bindings, so a shared parameter counts with the other port's value
// and an unbound one, read as 0, counts as small. The comparison is strict: 0.05, -0.099, 0.1 and
// 2 give 0.5 * 0.5 = 0.25.
double TPrimitive::GetStressFactor() {
    const std::uint32_t inputs = GetFunctionBlock()->GetInputCount();
    double factor = 1;
    for (std::uint32_t i = kPoseCount; i < inputs; ++i) {
        if (std::fabs(GetParameterValue(i)) < kStressMagnitude) factor *= 0.5;
    }
    return factor;
}

bool TPrimitive::MapTexturePointToImage(TWorldCamera& /*camera*/, std::uint32_t /*face*/,
                                        double /*u*/, double /*v*/,
                                        TVector2D& /*imagePoint*/) {
    return false;
}

bool TPrimitive::Read(TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    // With a name already set, the token after "{" is taken as a keyword, so a name written there
    // would fail the check below.
    if (name_.IsEmpty()) {
        char name[kPersistTokenSize];
        PersistReadToken(stream, name, sizeof name);
        name_ = TRefString(name);
    }
    const int next = PersistReadKeyword(stream);
    // An empty record is complete and leaves the state object as it was.
    if (next == kPersistCloseBrace) return true;
    PersistCheck(next == kPersistState);
    GetStateObject()->Read(stream);
    // A variable the kind does not have would sit past the block's inputs,
    // where copies and the solver set-up would read and write beyond them.
    PersistCheck(GetStateObject()->GetCount() <= GetFunctionBlock()->GetInputCount());
    PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
    return true;
}

// Keyword, name and header values come before "{", where Read starts, so whoever reads the scene
// has to consume them first. The keyword follows from the type id; id 0 has none.
bool TPrimitive::Write(TStream& stream) {
    PersistWriteToken(stream, WritePrimitiveType(typeId_));
    PersistWriteToken(stream, name_);
    WriteHeaderValues(stream);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    GetStateObject()->Write(stream);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}

void TPrimitive::WriteHeaderValues(TStream& /*stream*/) {}

TChangeStamp TPrimitive::GetChangeStamp() const {
    return std::max(changeStamp_, CurrentChangeStamp());
}

// The flag sits on the primitive's own variable, not on the port it now reads, so index i must
// exist in both the state object and the block. Binding back to the state object clears it.
void TPrimitive::BindParameter(std::uint32_t i, std::uint32_t outputIndex, TPort* port) {
    TStateObject* state = GetStateObject();
    state->SetFlagBits(i, TStateObject::kShared, port != state);
    GetFunctionBlock()->BindInput(i, outputIndex, port);
}

void TPrimitive::GetParameterBinding(std::uint32_t i, std::uint32_t& outputIndex,
                                     TPort*& port) {
    GetFunctionBlock()->GetInputBinding(i, outputIndex, port);
}

double TPrimitive::GetParameterValue(std::uint32_t i) {
    std::uint32_t outputIndex = 0;
    TPort* port = nullptr;
    GetParameterBinding(i, outputIndex, port);
    return port != nullptr ? port->GetValue(outputIndex) : 0.0;
}

// The values come from the source's own state object, not from ports its parameters may be bound
// to. The shared flag is copied with the rest of the flag word, while the destination's parameter
// goes on reading whatever it was bound to. Variables beyond the source's count keep their
// contents.
TPrimitive& CopyPrimitiveParameters(TPrimitive& source, TPrimitive& destination) {
    TStateObject* from = source.GetStateObject();
    TStateObject* to = destination.GetStateObject();
    for (std::uint32_t i = 0; i < from->GetCount(); ++i) {
        to->SetFlags(i, from->GetFlags(i));
        to->SetValue(i, from->GetValue(i));
    }
    return destination;
}

void TPrimitive::NamePoseVariables(TStateObject& state) {
    // Made once: copies of a name share its text, so that naming a
    // primitive's pose allocates nothing.
    static const TRefString kNames[kPoseCount] = {"alpha", "beta", "gamma",
                                                  "X0",    "Y0",   "Z0"};
    // The state object needs at least kPoseCount variables; the names follow the order of kAlpha
    // .. kZ0.
    for (std::uint32_t i = 0; i < kPoseCount; ++i) state.SetVariableName(i, kNames[i]);
}
