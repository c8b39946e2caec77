// TImportedGeometryPrimitive, a polyhedron read from a .cob scene file: the
// file's objects as one fixed topology, scaled by one ("scale"), two
// ("radius", "height") or three ("L", "W", "H") shape parameters. The
// primitive remembers the file it came from; its document record names the
// folder and the file, and reading the record imports the file again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/primitives/importedtopology.h"
#include "model/primitives/polygonprimitive.h"

class TImportedGeometryPrimitive : public TFixedGeometryPrimitive {
  public:
    // Over |topology| (owned from now on) and a copy of |positions|, with
    // |shapeCount| (1, 2 or 3) shape parameters at 0.
    TImportedGeometryPrimitive(std::unique_ptr<TImportedPolyhedronTopology> topology,
                               const TGrowArray<TVector3D>& positions,
                               const TRefString& name, const TRefString& fileName,
                               const TRefString& folder, std::uint32_t shapeCount);

    // A copy of the topology (texture names included) under |name| with the
    // same shape parameters, file and folder, and this one's values.
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    // The keyword, the name, "{", the folder and the file name each on a
    // line of its own, the state record and "}".
    bool Write(TStream& stream) override;

    const TRefString& GetFileName() const { return fileName_; }
    const TRefString& GetFolder() const { return folder_; }
    const TImportedPolyhedronTopology& GetImportedTopology() const;

    // Why the file a document record names could not be imported again;
    // empty for geometry that was read. Such a primitive has no vertices
    // and no faces, and keeps the record's folder, file and state so that
    // the document writes it back as it was read.
    const std::string& GetImportError() const { return importError_; }
    void SetImportError(const std::string& error) { importError_ = error; }

  private:
    TRefString fileName_;
    TRefString folder_;
    std::string importError_;
};

// Imports |folder| followed directly by |fileName| (no separator is put
// between them) as a primitive named |name| with |shapeCount| shape
// parameters. Answers the new primitive (owned by the caller), or null when
// the name, the folder or the file name holds a character the document cannot
// carry (IsDocumentName), the shape count is not 1, 2 or 3 or the file cannot
// be read; then |error|,
// when given, holds the reason (see ReadCobFile).
std::unique_ptr<TImportedGeometryPrimitive> ReadCobGeometry(const TRefString& name,
                                                            const TRefString& fileName,
                                                            const TRefString& folder,
                                                            std::uint32_t shapeCount,
                                                            std::string* error = nullptr);

// Gives the registry the reader of "imported": it imports the file the
// record names again, with as many shape parameters as the record's state
// holds ("L", "W", "H"; "radius", "height"; or "scale"), and restores their
// values. When the file can no longer be imported, the record still makes
// a primitive, without geometry, that keeps the record and tells why
// (GetImportError), so that the rest of the document reads and a save does
// not lose it. The constructor makes sure of the registration.
void RegisterImportedGeometryPrimitive();
