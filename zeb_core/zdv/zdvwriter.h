// TZdvFileWriter, the export of the whole scene as one compressed, streamed
// mesh object (".zdv") with its textures as JPEG, and a small HTML page
// beside it (base name + ".html") that shows the file. A scene point
// (x, y, z) becomes the mesh vertex (y, z, x). Texture handles are the
// bridge's texture numbers + 1 (0: none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drawing/writers/filewriter.h"

class TZdvMeshBridge;
struct TZdvTextureEntry;

class TZdvFileWriter : public TFileWriterDrawHandler {
  public:
    TZdvFileWriter();
    ~TZdvFileWriter() override;

    // Compresses |pixels| into a texture of the file; 0 for an image
    // without pixels, and 0 with the export failed when it cannot be
    // compressed.
    TTextureId WriteTexture(TPixels* pixels) override;
    // Adds the face to the mesh; faces of fewer than 3 corners are left out.
    void WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                   TTextureId handle) override;
    // Starts a new mesh.
    void WriteHeader(TWorldScene& scene) override;
    // Cleans the mesh up and writes it into the output file; a failure
    // fails the export.
    void WriteTrailer(TWorldScene& scene) override;
    TRefString Extension() const override { return "zdv"; }
    // Puts the file in place, then writes the page.
    bool FinishOutput() override;

    // The page for the ZDV file |zdvName| of |size| bytes (0: unknown).
    static std::string CompanionPage(long size, const std::string& zdvName);
    // |text| with the characters HTML gives a meaning escaped.
    static std::string HtmlEscaped(const std::string& text);

    TZdvMeshBridge& Bridge() { return *bridge_; }

  private:
    // Ends the export with a message after a library error.
    void Fail(const char* what);

    std::unique_ptr<TZdvMeshBridge> bridge_;
    // By handle - 1.
    std::vector<TZdvTextureEntry*> entries_;
    // The ZDV file's size when its last byte was written.
    long writtenSize_ = 0;
};
