// The .cob scene file reader: any file ends in a topology or a message,
// and a topology that was read answers for every face and corner it has.
#include <cstdint>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "fuzz/stackframes_fuzz.h"
#include "model/primitives/cobreader.h"
#include "model/primitives/importedtopology.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    const fuzzsupport::TMemoryFile file(data, size);
    TImportedPolyhedronTopology topology;
    std::string error;
    if (!ReadCobFile(file.Path(), topology, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::uint32_t vertices = topology.GetVertexCount();
    for (std::uint32_t f = 0; f < topology.GetFaceCount(); ++f) {
        for (std::uint32_t k = 0; k < topology.GetFaceVertexCount(f); ++k) {
            FUZZ_CHECK(topology.GetFaceVertex(f, k) < vertices);
            (void)topology.GetCornerCoordinates(f, k);
        }
    }
    return 0;
}
