// The prop file writer.
#include "drawing/writers/propwriter.h"

#include <algorithm>

#include "drawing/writers/writertext_internal.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/flatpolygon.h"
#include "scene/worldscene.h"

namespace {

// Used both for the usemtl line of untextured faces and for the name of the plain material blocks;
// the two must agree.
constexpr const char* kUntextured = "none";
// How far the faces of flat objects are lifted off their plane, as a part
// of the largest side of the scene.
constexpr double kFlatOffset = 1e-5;

// One channel of the prop; null |staticValue| writes no such line.
struct sChannel {
    // The values are kept as text so that they reach the file exactly as spelled, such as "-0" or
    // ".004" with its leading zero.
    const char* type;
    const char* id;
    const char* name;
    const char* initValue;
    const char* hidden;
    const char* min;
    const char* trackingScale;
    const char* staticFlag;
    const char* keyValue;
    const char* staticValue;
};

// Rows are written in this order. Entries such as GetStringRes(1028,9) are plain text for the file
// and are not evaluated here. The rows with static flag 1 are the ones that also carry a static
// value.
constexpr sChannel kChannels[] = {
    {"xOffsetA", "OriginX", "originX", "0", "0", "-100000", "0.004", "1", "0", "0"},
    {"yOffsetA", "OriginY", "originY", "0", "0", "-100000", "0.004", "1", "0", "0"},
    {"zOffsetA", "OriginZ", "originZ", "0", "0", "-100000", "0.004", "1", "0", "0"},
    {"rotateX", "xRotate", "GetStringRes(1028,9)", "0", "0", "-100000", "1", "0", "0",
     nullptr},
    {"rotateY", "yRotate", "GetStringRes(1028,10)", "0", "0", "-100000", "1", "0", "0",
     nullptr},
    {"rotateZ", "zRotate", "GetStringRes(1028,11)", "0", "0", "-100000", "1", "0", "0",
     nullptr},
    {"scale", "Scale", "GetStringRes(1028,5)", "1", "0", "0.001", "0.004", "0", "1",
     nullptr},
    {"scaleX", "xScale", "GetStringRes(1028,6)", "1", "0", "0.001", "0.004", "0", "1",
     nullptr},
    {"scaleY", "yScale", "GetStringRes(1028,7)", "1", "0", "0.001", "0.004", "0", "1",
     nullptr},
    {"scaleZ", "zScale", "GetStringRes(1028,8)", "1", "0", "0.001", "0.004", "0", "1",
     nullptr},
    {"translateX", "xTran", "GetStringRes(1028,12)", "0", "0", "-100000", "0.001", "0",
     "0", nullptr},
    {"translateY", "yTran", "GetStringRes(1028,13)", "0", "0", "-100000", "0.001", "0",
     "0", nullptr},
    {"translateZ", "zTran", "GetStringRes(1028,14)", "0", "0", "-100000", "0.001", "0",
     "0", nullptr},
    {"xOffsetB", "xOffB", "xOffB", "-0", "1", "-100000", "0.004", "1", "0", "-0"},
    {"yOffsetB", "yOffB", "yOffB", "-0", "1", "-100000", "0.004", "1", "0", "-0"},
    {"zOffsetB", "zOffB", "zOffB", "-0", "1", "-100000", "0.004", "1", "0", "-0"},
};

}  // namespace

// Header and trailer both take the name from here, so the two prop blocks and the addActor line
// refer to the same prop.
std::string TVestoPropFileWriter::PropName() const {
    return writertext::SafeFileStem(BaseName().CharPointer());
}

// The number given to the file is also the number in its material name, and the final counter
// tells WriteTrailer how many materials to write.
TTextureId TVestoPropFileWriter::WriteTexture(TPixels* pixels) {
    return WriteTextureFile(pixels, textureCounter_++);
}

void TVestoPropFileWriter::WriteHeader(TWorldScene& scene) {
    // Three braces stay open here, for the document, the prop and geomCustom; WriteTrailer closes
    // them.
    Output().Printf(
        "{\nversion\n\t{\n\tnumber 3.01\n\t}\n\nprop %s\n\t{\n\tgeomCustom\n\t\t{\n",
        PropName().c_str());
    textureCounter_ = 0;
    // Point numbers in the file count from 1 and run on through all objects.
    vertexBase_ = 1;
    textureVertexBase_ = 1;
    currentMaterial_.clear();
    const TVector3D size = scene.GetBoundingBox().GetSize();
    flatOffsetLength_ = std::max({size.x, size.y, size.z});
}

void TVestoPropFileWriter::BeginObject(TPrimitive* primitive) {
    TFileWriterDrawHandler::BeginObject(primitive);
    // Points are shared only within one object, so both lists start empty while the bases keep the
    // running totals.
    vertices_.clear();
    textureVertices_.clear();
    flatObject_ = dynamic_cast<TFlatPolygonPrimitive*>(primitive) != nullptr ||
                  dynamic_cast<TRectanglePrimitive*>(primitive) != nullptr;
}

void TVestoPropFileWriter::EndObject(TPrimitive* primitive) {
    // The bases move on by the number of distinct points written, which must happen before the
    // next BeginObject clears the lists. An object with 6 vertices and 3 texture points moves them
    // from 1 and 1 to 7 and 4.
    vertexBase_ += static_cast<std::uint32_t>(vertices_.size());
    textureVertexBase_ += static_cast<std::uint32_t>(textureVertices_.size());
    TFileWriterDrawHandler::EndObject(primitive);
}

void TVestoPropFileWriter::WriteFace(TPolygon3D& polygon,
                                     const TGrowArray<TVector2D>* texture,
                                     TTextureId handle) {
    TExportFile& out = Output();
    const std::uint32_t n = polygon.GetCount();
    // A face needs three corners; lines and points are not faces.
    if (n < 3) return;
    const TVector3D normal = polygon.GetNormal();
    // With a largest side of 10 the faces of a flat object move by 0.0001 along their normal.
    const TVector3D offset =
        flatObject_ ? (kFlatOffset * flatOffsetLength_) * normal : TVector3D(0, 0, 0);

    std::vector<std::uint32_t> corners(n);
    std::vector<std::uint32_t> textureCorners(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The lift is applied before sharing, so a front and a back face on the same corners,
        // whose normals are opposite, get separate vertices.
        const TVector3D p = polygon[i] + offset;
        bool added = false;
        // Share returns the point's index within the object. A v line is written only for a new
        // point, which keeps the line count in step with the indices.
        corners[i] = vertexBase_ + vertices_.Share(p, added);
        // Negating x and swapping y and z together make a rotation, not a mirror image, so only
        // the reversed loop below changes the corner order.
        if (added) out.Printf("\t\tv  %f %f %f\n", -p.x, p.z, p.y);
        const TVector2D t = writertext::TexturePoint(texture, i);
        textureCorners[i] = textureVertexBase_ + textureVertices_.Share(t, added);
        // The vertical texture coordinate is flipped on output only: 0.25 is written as 0.75,
        // while sharing compares the unflipped point.
        if (added) out.Printf("\t\tvt %f %f\n", t.x, 1.0 - t.y);
    }

    const std::string material = IsLiveHandle(handle)
                                     ? FormatText("mat%d", TextureNumber(handle))
                                     : std::string(kUntextured);
    // The current material carries over from one object to the next, so usemtl appears only on a
    // change. WriteHeader empties it, which makes the first face write its line.
    if (material != currentMaterial_) {
        out.Printf("\t\tusemtl %s\n", material.c_str());
        currentMaterial_ = material;
    }
    out.Write("\t\tf  ");
    // The index is unsigned, so it is tested before the decrement: n = 3 visits 2, 1, 0 and stops.
    // A test for i >= 0 would never fail.
    for (std::uint32_t i = n; i-- > 0;)
        out.Printf("%u/%u ", corners[i], textureCorners[i]);
    out.Write("\n");
}

void TVestoPropFileWriter::WriteChannels() {
    TExportFile& out = Output();
    for (const sChannel& c : kChannels) {
        out.Printf("\t\t%s %s\n\t\t\t{\n", c.type, c.id);
        out.Printf("\t\t\tname %s\n\t\t\tinitValue %s\n\t\t\thidden %s\n", c.name,
                   c.initValue, c.hidden);
        out.Printf("\t\t\tforceLimits 0\n\t\t\tmin %s\n\t\t\tmax 100000\n", c.min);
        out.Printf("\t\t\ttrackingScale %s\n\t\t\tkeys\n\t\t\t\t{\n", c.trackingScale);
        out.Printf("\t\t\t\tstatic  %s\n\t\t\t\tk  0  %s\n\t\t\t\t}\n", c.staticFlag,
                   c.keyValue);
        out.Write("\t\t\tinterpStyleLocked 0\n");
        if (c.staticValue != nullptr) out.Printf("\t\t\tstaticValue %s\n", c.staticValue);
        out.Write("\t\t\t}\n");
    }
}

void TVestoPropFileWriter::WriteMaterial(const char* kind, std::int32_t texture) {
    TExportFile& out = Output();
    // The "mat" plus number form must stay the same as in WriteFace, or faces would name a
    // material that has no block.
    const std::string name =
        texture >= 0 ? FormatText("mat%d", texture) : std::string(kUntextured);
    out.Printf("\t%s %s\n\t\t{\n", kind, name.c_str());
    out.Write(
        "\t\tKdColor 1 1 1 1\n\t\tKaColor 0 0 0 1\n\t\tKsColor .1 .1 .1 1\n"
        "\t\tTextureColor 1 1 1 1\n\t\tNsExponent 50\n\t\tbumpStrength 1\n"
        "\t\tksIgnoreTexture 0\n\t\treflectThruLights 1\n\t\treflectThruKd 0\n"
        "\t\tReflectionColor 1 1 1 1\n");
    // The block for "none" differs from the others only in its name and in lacking a texture map.
    if (texture >= 0)
        out.Printf("\t\ttextureMap \"%s\"\n\t\t\t\t0 0\n",
                   TextureFileName(texture).c_str());
    out.Write("\t\t}\n");
}

void TVestoPropFileWriter::WriteTrailer(TWorldScene& scene) {
    TExportFile& out = Output();
    const std::string name = PropName();
    // Closes geomCustom and the first prop block, then opens a second block under the same name
    // for the settings and materials.
    out.Printf("\t\t}\n\t}\n\nprop %s\n\t{\n\tname %s\n", name.c_str(), name.c_str());
    out.Write(
        "\ton\n\tbend 1\n\tdynamicsLock\t\t1\n\thidden\t\t0\n\taddToMenu\t1\n"
        "\tincludeInDepthCue\t\t1\n\tparent UNIVERSE\n\tchannels\n\t\t{\n");
    WriteChannels();
    out.Write(
        "\t\t}\n\tendPoint 0.3 0.3 0\n\torigin 0 0 0\n\torientation 0 0 0\n"
        "\tdisplayOrigin\t\t1\n\tdisplayMode USEPARENT\n\tcustomMaterial\t32\n");
    // Written even when no face is untextured, so an empty scene still gets this pair.
    WriteMaterial("material", -1);
    WriteMaterial("presetMaterial", -1);
    // Covers numbers 0 to textureCounter_ - 1, so two textures give four blocks here and six with
    // the pair for "none".
    for (std::int32_t t = 0; t < textureCounter_; ++t) {
        WriteMaterial("material", t);
        WriteMaterial("presetMaterial", t);
    }
    out.Printf("\t}\ndoc\n\t{\n\taddActor %s\n\t}\n}\n", name.c_str());
    RegisterTextures(scene);
}
