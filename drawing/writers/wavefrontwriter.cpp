// The Wavefront OBJ and MTL writer.
#include "drawing/writers/wavefrontwriter.h"

#include <algorithm>

#include "drawing/writers/writertext_internal.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/flatpolygon.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The material of every untextured face.
constexpr const char* kObjUntextured = "none";
// How far the faces of flat objects are lifted off their plane, as a part
// of the largest side of the scene.
constexpr double kObjFlatOffset = 1e-5;

}  // namespace

// Writes the scene as OBJ text to the main output and its materials to a companion library that
// stays open from WriteHeader to WriteTrailer. WriteHeader resets the counters and must come
// first; each object then runs through BeginObject, its WriteFace calls and EndObject. Points are
// shared within one object, and EndObject moves the index bases on, because OBJ indices run
// through the whole file. Each textured face adds a material to the library as it is written.
TTextureId TWavefrontFileWriter::WriteTexture(TPixels* pixels) {
    // The number advances with each call, whatever the result, and restarts at 0 in WriteHeader.
    return WriteTextureFile(pixels, textureCounter_++);
}

// Records a camera as a comment line in scene axes, unlike the v lines. Positions take the unit
// scale; the up vector is a direction and does not.
void TWavefrontFileWriter::WriteCameraLine(const std::string& name,
                                           TWorldCamera& camera) {
    const double s = GetUnitScale();
    const TVector3D eye = s * camera.GetEye();
    const TVector2D size = camera.GetScreenBox().GetSize();
    // The middle of the picture, taken back into the world: (320, 240) for a 640 x 480 box.
    const TVector3D centre =
        s * camera.ImagePointToWorld(TVector2D(0.5 * size.x, 0.5 * size.y));
    // Despite its name, GetLookAt is written as the up vector; the look-at point is the centre
    // above.
    const TVector3D up = camera.GetLookAt();
    const TVector2D principal = camera.GetCenter();
    Output().Printf("# CAMERA %s %f %f %f %f %f %f %f %f %f %f %f %f\n", name.c_str(),
                    eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z,
                    camera.GetFieldOfView().y, principal.x, principal.y);
}

// Appends one material to the library. A null textureFile leaves out the map lines, so only the
// plain colours apply.
void TWavefrontFileWriter::WriteMaterial(const std::string& name,
                                         const std::string* textureFile) {
    materials_.Printf("newmtl %s\n\tNs 100\n\td 1\n\tillum 2\n\tKa .2 .2 .2\n",
                      name.c_str());
    materials_.Write("\tKd 0.8 0.8 0.8\n\tKs 0 0 0\n");
    if (textureFile != nullptr)
        materials_.Printf("\tmap_Kd %s\n\tmap_Ka %s\n", textureFile->c_str(),
                          textureFile->c_str());
    materials_.Write("\n");
}

void TWavefrontFileWriter::WriteHeader(TWorldScene& scene) {
    TExportFile& out = Output();
    out.Write("# Written by Velmarrow Modeva\n\n");
    const TBox3D b = SceneBounds(scene);
    out.Write("# bounding box min X,Y,Z and max X,Y,Z\n");
    out.Printf("# SCENEBOUNDS %f %f %f %f %f %f\n", b.GetMin().x, b.GetMin().y,
               b.GetMin().z, b.GetMax().x, b.GetMax().y, b.GetMax().z);
    out.Write(
        "# cameras: name, eye XYZ, lookat XYZ, upvector XYZ, focallength F, center of "
        "proj "
        "XY\n");
    WriteCameraLine("current_view", scene.GetWorldCamera());
    // HasImages provides the starting cursor, not just a yes or no; the loop ends when NextImage
    // returns null.
    std::uint32_t cursor = scene.HasImages();
    while (TWorldImage* image = scene.NextImage(cursor))
        WriteCameraLine(writertext::SafeName(image->GetName().CharPointer(), false),
                        image->GetCamera());
    // The same cleaned name goes into the mtllib line and to the file that is opened, so the two
    // must not be built separately.
    const std::string library =
        writertext::SafeFileStem(BaseName().CharPointer()) + ".mtl";
    out.Printf("# TEXTURESHADING ambient\n\n\nmtllib %s\n", library.c_str());

    if (OpenCompanion(materials_, library)) {
        materials_.Write("# Written by Modeva\n\n");
        materials_.Printf("# \"%s\" is used by all untextured surfaces\n",
                          kObjUntextured);
        // Defined up front because WriteFace adds materials for textured faces only and merely
        // names this one.
        WriteMaterial(kObjUntextured, nullptr);
    }

    textureCounter_ = 0;
    // OBJ counts vertices, texture vertices and normals from 1, each in a list of its own.
    vertexBase_ = 1;
    textureVertexBase_ = 1;
    normalCounter_ = 1;
    // An empty name matches no material, so the first face is sure to write a usemtl line.
    currentMaterial_.clear();
    const TVector3D size = scene.GetBoundingBox().GetSize();
    flatOffsetLength_ = std::max({size.x, size.y, size.z});
}

void TWavefrontFileWriter::BeginObject(TPrimitive* primitive) {
    TFileWriterDrawHandler::BeginObject(primitive);
    objectName_ =
        writertext::SafeName(primitive ? primitive->GetName().CharPointer() : "", false);
    Output().Printf("\n\ng %s\n", objectName_.c_str());
    // Forgetting the points keeps sharing inside one object. The bases already include the old
    // ones, as EndObject has counted them.
    vertices_.clear();
    textureVertices_.clear();
    materialCounter_ = 0;
    // A null primitive fails both casts and counts as not flat.
    flatObject_ = dynamic_cast<TFlatPolygonPrimitive*>(primitive) != nullptr ||
                  dynamic_cast<TRectanglePrimitive*>(primitive) != nullptr;
}

void TWavefrontFileWriter::EndObject(TPrimitive* primitive) {
    // Advances by the distinct points, not by corners. After a first object with 3 vertices and 2
    // texture vertices, the next starts at 4 and 3.
    vertexBase_ += static_cast<std::uint32_t>(vertices_.size());
    textureVertexBase_ += static_cast<std::uint32_t>(textureVertices_.size());
    TFileWriterDrawHandler::EndObject(primitive);
}

void TWavefrontFileWriter::WriteFace(TPolygon3D& polygon,
                                     const TGrowArray<TVector2D>* texture,
                                     TTextureId handle) {
    TExportFile& out = Output();
    const std::uint32_t n = polygon.GetCount();
    // A face needs three corners; lines and points are not faces.
    if (n < 3) return;
    const bool textured = IsLiveHandle(handle);

    // Step 1: flat objects are lifted off their plane along the normal.
    const TVector3D normal = polygon.GetNormal();
    // With a largest side of 4 the lift is 4e-5. It is added before points are shared, so lifted
    // corners of faces with opposite normals stay apart.
    const TVector3D offset =
        flatObject_ ? (kObjFlatOffset * flatOffsetLength_) * normal : TVector3D(0, 0, 0);

    // Steps 2 and 3: shared vertices and texture vertices.
    std::vector<std::uint32_t> corners(n);
    std::vector<std::uint32_t> textureCorners(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const TVector3D p = polygon[i] + offset;
        bool added = false;
        // Share gives the place within the object, and a new point is written at once, so the
        // order of v lines matches the indices.
        corners[i] = vertexBase_ + vertices_.Share(p, added);
        if (added) out.Printf("v  %f %f %f\n", -p.x, p.z, p.y);
    }
    if (textured) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const TVector2D t = writertext::TexturePoint(texture, i);
            bool added = false;
            textureCorners[i] = textureVertexBase_ + textureVertices_.Share(t, added);
            if (added) out.Printf("vt %f %f\n", t.x, 1.0 - t.y);
        }
    }

    // Step 4: a material per textured face.
    const std::string material =
        textured ? FormatText("%s_%d", objectName_.c_str(), materialCounter_++)
                 : kObjUntextured;
    // The current material carries over from one object to the next, so a run of untextured faces
    // needs a single usemtl line.
    if (material != currentMaterial_) {
        out.Printf("usemtl %s\n", material.c_str());
        currentMaterial_ = material;
    }

    // Steps 5 and 6: the normal and the corners in reverse order.
    out.Printf("vn %f %f %f\n", -normal.x, normal.z, normal.y);
    out.Write("f  ");
    // The test comes before the decrement, so the unsigned index runs from n - 1 to 0 without
    // wrapping. Reversed, the winding agrees with the vn line by the right-hand rule.
    for (std::uint32_t i = n; i-- > 0;) {
        if (textured) {
            out.Printf("%u/%u/%u ", corners[i], textureCorners[i], normalCounter_);
        } else {
            out.Printf("%u//%u ", corners[i], normalCounter_);
        }
    }
    out.Write("\n");

    // Steps 7 and 8.
    if (textured) WriteMaterial(material, &TextureName(handle));
    // Raised only after the corners have used it; faces skipped for having too few corners take no
    // number.
    ++normalCounter_;
}

void TWavefrontFileWriter::WriteTrailer(TWorldScene& scene) {
    RegisterTextures(scene);
    // The library can be finished only here, since any textured face may still add to it.
    FinishCompanion(materials_);
}
