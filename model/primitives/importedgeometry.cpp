// Imported geometry.
#include "model/primitives/importedgeometry.h"

#include <memory>

#include "model/documentname.h"
#include "model/persisttext.h"
#include "model/primitives/cobreader.h"
#include "model/primitives/kindsupport_internal.h"
#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// A folder or a file name is a path and may be as long as a photograph's.
constexpr std::size_t kPathTokenSize = kDocumentPathLength + 1;

// How many shape parameters the state record |state| was written with.
std::uint32_t ShapeCountOf(const TStateObject& state) {
    // One name is enough, and L, W and H are looked for first: a state holding only "height" gives
    // 2, an empty state gives 1. The answer is thus one of the three counts ReadCobGeometry
    // accepts.
    for (const char* name : {"L", "W", "H"}) {
        if (state.FindVariable(TRefString(name)) >= 0) return 3;
    }
    for (const char* name : {"radius", "height"}) {
        if (state.FindVariable(TRefString(name)) >= 0) return 2;
    }
    return 1;
}

// A token that reads back as |text|, the empty text included; a path the
// reader would not take back fails with kErrTokenTooLong.
void WritePathToken(TStream& stream, const TRefString& text) {
    // A path of exactly kDocumentPathLength characters still passes, since kPathTokenSize leaves
    // one more place for the terminator when the token is read.
    if (text.GetLength() > kDocumentPathLength) throw MPersistent::kErrTokenTooLong;
    // ReadImported takes the folder and the file name by position, so an empty path must still
    // fill one token.
    if (text.IsEmpty()) {
        stream.PutChar('"');
        stream.PutChar('"');
        stream.PutChar(' ');
    } else {
        PersistWriteToken(stream, text);
    }
}

// The caller has already read the keyword and the name, so the stream stands at the opening brace.
// A malformed record fails in PersistCheck, whereas a file that cannot be imported still yields a
// primitive.
TPrimitive* ReadImported(const TRefString& name, TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    // On the heap: two paths are too large for the stack of a reader that
    // may itself be deep in a document.
    std::unique_ptr<char[]> folder(new char[kPathTokenSize]);
    std::unique_ptr<char[]> fileName(new char[kPathTokenSize]);
    PersistReadToken(stream, folder.get(), kPathTokenSize);
    PersistReadToken(stream, fileName.get(), kPathTokenSize);
    // The state first, into a state object of its own, so that the shape
    // parameters it names decide the primitive's.
    TStateObject saved(0);
    // The state is optional. Without one, saved stays empty, the primitive gets one shape
    // parameter and the loop below copies nothing.
    const int next = PersistReadKeyword(stream);
    if (next != kPersistCloseBrace) {
        PersistCheck(next == kPersistState);
        saved.Read(stream);
        // The record is read to its brace before the import is tried, so the stream position does
        // not depend on how the import ends.
        PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
    }
    const TRefString file(fileName.get());
    const TRefString from(folder.get());
    std::string error;
    std::unique_ptr<TImportedGeometryPrimitive> primitive =
        ReadCobGeometry(name, file, from, ShapeCountOf(saved), &error);
    if (primitive == nullptr) {
        // The record is kept as it was read, without geometry; the scene
        // reports it when the document opens.
        primitive = std::make_unique<TImportedGeometryPrimitive>(
            std::make_unique<TImportedPolyhedronTopology>(), TGrowArray<TVector3D>(),
            name, file, from, ShapeCountOf(saved));
        primitive->SetImportError(error);
    }
    TStateObject* state = primitive->GetStateObject();
    // Values are matched by name, not by index, and a name the new state does not know is skipped.
    // The frozen flag travels with the value.
    for (std::uint32_t i = 0; i < saved.GetCount(); ++i) {
        const std::int32_t j = state->FindVariable(saved.GetOutputName(i));
        if (j < 0) continue;
        state->SetValue(static_cast<std::uint32_t>(j), saved.GetValue(i));
        state->SetFrozen(static_cast<std::uint32_t>(j), saved.IsFrozen(i));
    }
    // Until here the unique_ptr frees the primitive if something throws; now the caller owns it.
    return primitive.release();
}

}  // namespace

TImportedGeometryPrimitive::TImportedGeometryPrimitive(
    std::unique_ptr<TImportedPolyhedronTopology> topology,
    const TGrowArray<TVector3D>& positions, const TRefString& name,
    const TRefString& fileName, const TRefString& folder, std::uint32_t shapeCount)
    : TFixedGeometryPrimitive(std::move(topology), positions, name, shapeCount),
      fileName_(fileName),
      folder_(folder) {
    // Handing the reader over here lets a primitive's record be read back even if
    // RegisterImportedGeometryPrimitive was not called before.
    SetTypeId(RegisteredTypeId("imported", ReadImported));
}

const TImportedPolyhedronTopology& TImportedGeometryPrimitive::GetImportedTopology()
    const {
    // The cast needs no check because the constructor accepts no other kind of topology. The
    // const_cast is there only because GetTopology is not const.
    return *static_cast<const TImportedPolyhedronTopology*>(
        const_cast<TImportedGeometryPrimitive*>(this)->GetTopology());
}

// Works from memory and does not open the file again. The equal shape count gives both states the
// same shape variables before the values are copied.
std::unique_ptr<TPrimitive> TImportedGeometryPrimitive::Clone(const TRefString& name) {
    auto topology = std::make_unique<TImportedPolyhedronTopology>(GetImportedTopology());
    auto copy = std::make_unique<TImportedGeometryPrimitive>(
        std::move(topology), GetBasePositions(), name, fileName_, folder_,
        GetShapeCount());
    CopyPrimitiveParameters(*this, *copy);
    // The constructor does not take the error, so it is carried over separately; a copy of a
    // failed import still tells why.
    copy->SetImportError(importError_);
    return copy;
}

// The order must match what ReadImported expects: folder, file name, state. No vertices or faces
// are written. A path that is too long leaves by exception, not by a false result.
bool TImportedGeometryPrimitive::Write(TStream& stream) {
    PersistWriteToken(stream, WritePrimitiveType(GetTypeId()));
    PersistWriteToken(stream, GetName());
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    WritePathToken(stream, folder_);
    stream.PutChar('\n');
    WritePathToken(stream, fileName_);
    stream.PutChar('\n');
    GetStateObject()->Write(stream);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}

std::unique_ptr<TImportedGeometryPrimitive> ReadCobGeometry(const TRefString& name,
                                                            const TRefString& fileName,
                                                            const TRefString& folder,
                                                            std::uint32_t shapeCount,
                                                            std::string* error) {
    std::string message;
    // Checked before the disk is touched. The primitive's name has the stricter rule, as a file
    // name needs its '.'.
    if (!IsPrimitiveName(name) || !IsDocumentName(folder) || !IsDocumentName(fileName)) {
        message =
            "the name, folder or file name holds a double quote, tab, line feed "
            "or carriage return, or the name a '.', which a document cannot carry";
    } else if (shapeCount < 1 || shapeCount > 3) {
        message = "the shape parameter count " + std::to_string(shapeCount) +
                  " is not 1, 2 or 3";
    } else {
        auto topology = std::make_unique<TImportedPolyhedronTopology>();
        // "models/" and "a.cob" give "models/a.cob", but "models" and "a.cob" give "modelsa.cob".
        const std::string path =
            std::string(folder.CharPointer()) + std::string(fileName.CharPointer());
        if (ReadCobFile(path, *topology, message)) {
            // Copied out first, because the next statement gives the topology away.
            const TGrowArray<TVector3D> positions = topology->GetPositions();
            return std::make_unique<TImportedGeometryPrimitive>(
                std::move(topology), positions, name, fileName, folder, shapeCount);
        }
    }
    // Written only on failure; after a success the caller's string keeps its old content.
    if (error != nullptr) *error = message;
    return nullptr;
}

// A document may be read before the first imported primitive is constructed, so the reader must be
// registrable without one.
void RegisterImportedGeometryPrimitive() {
    RegisterPrimitiveCreator("imported", ReadImported);
}
