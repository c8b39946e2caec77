// The DXF writer.
#include "drawing/writers/dxfwriter.h"

void TDXFFileWriter::WriteHeader(TWorldScene&) {
    ResetTextureSettings();
    // The ENTITIES section is left open here for the faces; the first ENDSEC in WriteTrailer
    // closes it.
    Output().Write(
        "0\nSECTION\n2\nHEADER\n0\nENDSEC\n0\nSECTION\n2\nTABLES\n0\nENDSEC\n"
        "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n");
}

void TDXFFileWriter::Corner(int k, const TVector3D& v) {
    // Corner 2, for example, gets the codes 12, 22 and 32.
    Output().Printf("%d\n%f\n%d\n%f\n%d\n%f\n", 10 + k, v.x, 20 + k, v.y, 30 + k, v.z);
}

void TDXFFileWriter::WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>*,
                               TTextureId) {
    const std::uint32_t n = polygon.GetCount();
    if (n < 3) return;
    if (n == 4) {
        Output().Write("0\n3DFACE\n");
        for (int k = 0; k < 4; ++k) Corner(k, polygon[static_cast<std::uint32_t>(k)]);
        return;
    }
    // Five corners give the triangles 0 1 2, 0 2 3 and 0 3 4. All start at corner 0, so the fan
    // fills the face exactly only if it is convex or at least wholly visible from that corner.
    for (std::uint32_t t = 0; t + 2 < n; ++t) {
        Output().Write("0\n3DFACE\n");
        Corner(0, polygon[0]);
        Corner(1, polygon[t + 1]);
        Corner(2, polygon[t + 2]);
        Corner(3, polygon[t + 2]);
    }
}

void TDXFFileWriter::WriteTrailer(TWorldScene& scene) {
    Output().Write("0\nENDSEC\n0\nEOF\n");
    RegisterTextures(scene);
}
