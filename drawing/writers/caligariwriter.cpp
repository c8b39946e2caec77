// The trueSpace ASCII scene writer.
#include "drawing/writers/caligariwriter.h"

#include "drawing/writers/writertext_internal.h"
#include "model/primitives/primitive.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Caps the views and cameras written, not the count after Numviews: six photographs give Numviews
// 6 and four views.
constexpr std::uint32_t kShownPhotographs = 4;

// Like the other text blocks here, this one begins with a line break and ends without one, so
// whatever is written next must bring its own.
constexpr const char* kSceneText =
    "\nName NoName\nSelected NoName,1\nBackground rgba 0.501961,0.501961,0.501961,0"
    "\nBackground name 6(None) movie 0\nGlobal env rgb 0,0,0\nGlobal env name 6(None) "
    "movie 0\nFog enable 0 rgb 0.501961,0.501961,0.501961\nFog near 0.1 far 50\nFog max "
    "1 "
    "MinKS 0.3";
constexpr const char* kRenderOptions =
    "\nRaytrace enable 0\nResolution 2\nWidth 400\nHeight 300\nAntialias 2\nFramerate 2"
    "\nDepth 1\nBase framerate 2\nOptions 608\nFlags 0\nFrame 2\nJPEG quality 75\nFLIC "
    "flags 9\nTarga flags 1\nResolution preset 0\nDepth focus 4\nFieldrender flags 0"
    "\nMotionblur flags 9\nMotionblur frames 6\nPixel aspect 1.0\nFilename modeva.avi"
    "\nDepth focal dist 15.0\nMotionblur length 1.0\nRender AA 0001\nRay depth limit 20"
    "\nMax ray depth 10";

// R v for the rows of |r| (the transpose of a camera rotation).
TVector3D Apply(const TMatrix3D& r, const TVector3D& v) {
    // Only the upper left 3 x 3 part takes part; a translation in |r| is ignored. Applied to a
    // unit vector it picks out a column of |r|: (1, 0, 0) gives the first one.
    return TVector3D(r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z,
                     r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
                     r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z);
}

}  // namespace

TTextureId TCaligariFileWriter::WriteTexture(TPixels* pixels) {
    // The counter moves on with each call. It starts at 1 in WriteHeader, so the first texture of
    // an export gets number 1.
    return WriteTextureFile(pixels, textureCounter_++);
}

std::int32_t TCaligariFileWriter::Chunk(const char* tag, int major, int minor,
                                        std::int32_t parent) {
    // Ids are handed out at the moment of writing, so they follow the order of the chunks in the
    // file. A parent has to be written before its children, because they need the id answered
    // here.
    const std::int32_t id = nextId_++;
    Output().Printf("\n%4s V%d.%02d Id %d Parent %d Size %d", tag, major, minor, id,
                    parent, -1);
    return id;
}

void TCaligariFileWriter::Frame(const TVector3D& c, const TVector3D& x,
                                const TVector3D& y, const TVector3D& z,
                                const TMatrix3D* transform) {
    TExportFile& out = Output();
    out.Printf("\ncenter %f %f %f", c.x, c.y, c.z);
    out.Printf("\nx axis %f %f %f", x.x, x.y, x.z);
    out.Printf("\ny axis %f %f %f", y.x, y.y, y.z);
    out.Printf("\nz axis %f %f %f", z.x, z.y, z.z);
    if (transform == nullptr) return;
    out.Write("\nTransform");
    for (int i = 0; i < 3; ++i)
        out.Printf("\n%f %f %f %f", (*transform)[i][0], (*transform)[i][1],
                   (*transform)[i][2], (*transform)[i][3]);
    // The last row is fixed text, so the fourth row of |transform| is never looked at. A position
    // must therefore stand in the fourth column, [i][3], not in the fourth row.
    out.Write("\n0 0 0 1");
}

void TCaligariFileWriter::WriteHeader(TWorldScene& scene) {
    TExportFile& out = Output();
    // Both counters start afresh here, so a writer used for a second export numbers its chunks and
    // textures as in the first.
    nextId_ = 2;
    textureCounter_ = 1;
    out.Write("Caligari V00.01ALH             ");

    // Steps 1 and 2: the scene and its render options.
    const std::int32_t sceneId = Chunk("Scen", 0, 5, 0);
    out.Write(kSceneText);
    Chunk("Ropt", 0, 2, sceneId);
    out.Write(kRenderOptions);

    // The photographs described: the first four.
    std::vector<TWorldImage*> shown;
    std::uint32_t cursor = scene.HasImages();
    // The walk continues to the end of the images even when four have been taken; the later ones
    // are dropped.
    while (TWorldImage* image = scene.NextImage(cursor))
        if (shown.size() < kShownPhotographs) shown.push_back(image);
    // Applied to the eye positions of the views and of the cameras alike, so that both agree; the
    // axes are directions and stay unscaled.
    const double s = GetUnitScale();

    // Step 3: the views.
    Chunk("Vews", 0, 4, 0);
    out.Printf("\nNumviews %u", scene.ImageCount());
    out.Write("\nSolidTexture f\nSolidGrid 0\nShowBack 0");
    for (std::uint32_t k = 1; k <= shown.size(); ++k) {
        TWorldCamera& camera = shown[k - 1]->GetCamera();
        const TVector3D e = s * camera.GetEye();
        // This is a copy, so transposing it leaves the camera as it was. Afterwards Apply on the
        // unit vectors gives the rows of the camera's own rotation.
        TMatrix3D r = camera.GetRotation();
        r.Transpose();
        out.Printf("\nActive view %d\nCalview %u\nPlacement %d", 0, k, k == 1 ? 3 : 1);
        if (k == 1) {
            out.Write("\nLeft 0.0 top 0.0 width 1 height 1");
        } else {
            // Each view after the first is shifted a little further: k = 2 gives 0, k = 3 gives
            // 0.025 and k = 4 gives 0.05. As k is unsigned, k - 2 would wrap around for k = 1,
            // which the branch above takes care of.
            const double corner = (k - 2) * 0.025;
            out.Printf("\nLeft %f top %f width 1 height 1", corner, corner);
        }
        out.Write("\nRender state 1\nGouraud state 4\nTexture res 2");
        const TVector3D rx = Apply(r, TVector3D(1, 0, 0));
        // The photograph's eye block is written twice per view, before and after the three fixed
        // eyes, which makes five blocks in all. Its z axis is the reversed third axis, while x and
        // y are taken as they are.
        const auto photoEye = [&] {
            out.Write("\nEye flags 0\nEye units 2");
            out.Printf("\nEye zoom 1 ortho depth 9.38476e+033 horiz %g,%g,%g", rx.x, rx.y,
                       rx.z);
            Frame(e, rx, Apply(r, TVector3D(0, 1, 0)), Apply(r, TVector3D(0, 0, -1)),
                  nullptr);
        };
        photoEye();
        // The three fixed eyes sit at distance 1 on the z, y and x axis in turn, each with its own
        // z axis pointing back to the origin.
        out.Write(
            "\nEye flags 21\nEye units 2\nEye zoom 0.5 ortho depth 9.38476e+033 horiz "
            "-1,0,0");
        Frame(TVector3D(0, 0, 1), TVector3D(-1, 0, 0), TVector3D(0, -1, 0),
              TVector3D(0, 0, -1), nullptr);
        out.Write(
            "\nEye flags 1\nEye units 2\nEye zoom 0.5 ortho depth 9.38476e+033 horiz "
            "-1,0,0");
        Frame(TVector3D(0, 1, 0), TVector3D(-1, 0, 0), TVector3D(0, 0, 1),
              TVector3D(0, -1, 0), nullptr);
        out.Write(
            "\nEye flags 1\nEye units 2\nEye zoom 0.5 ortho depth 9.38476e+033 horiz "
            "0,1,0");
        Frame(TVector3D(1, 0, 0), TVector3D(0, 1, 0), TVector3D(0, 0, 1),
              TVector3D(-1, 0, 0), nullptr);
        photoEye();
    }

    // Step 4: a camera per photograph described.
    for (std::uint32_t k = 1; k <= shown.size(); ++k) {
        TWorldCamera& camera = shown[k - 1]->GetCamera();
        const TVector3D e = s * camera.GetEye();
        TMatrix3D r = camera.GetRotation();
        r.Transpose();
        const std::int32_t cameraId = Chunk("Came", 0, 1, sceneId);
        out.Printf(
            "\nName %s",
            writertext::SafeName(shown[k - 1]->GetName().CharPointer(), false).c_str());
        // The columns of this matrix are the same three axes that the Frame call below prints: x
        // and z reversed, y kept. Reversing two axes is a half turn about the third, so the result
        // is still a rotation and not a mirror image. The two places must be changed together.
        TMatrix3D transform;
        for (int i = 0; i < 3; ++i) {
            transform[i][0] = -r[i][0];
            transform[i][1] = r[i][1];
            transform[i][2] = -r[i][2];
            transform[i][3] = e[i];
        }
        Frame(e, Apply(r, TVector3D(-1, 0, 0)), Apply(r, TVector3D(0, 1, 0)),
              Apply(r, TVector3D(0, 0, -1)), &transform);
        // The first photograph gets a camera without an eye chunk. For the others the number is
        // the same k as in the Calview line of the view, so both loops must count alike.
        if (k >= 2) {
            Chunk("EyeC", 0, 1, cameraId);
            out.Printf("\nView %u", k);
        }
    }

    // Step 5: the light.
    Chunk("Lght", 0, 4, sceneId);
    out.Write("\nName InfLight");
    // The diagonal repeats the axes given to Frame below. A diagonal matrix equals its transpose,
    // so rows and columns cannot be confused here.
    const TMatrix3D lightTransform(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    Frame(TVector3D(0, 0, 0), TVector3D(-1, 0, 0), TVector3D(0, 1, 0),
          TVector3D(0, 0, -1), &lightTransform);
    out.Write(
        "\nInfinite NoShadows\ncolor .2,.2,.2 cone angle 90 inner angle 0 falloff 0");

    // Step 6: the group of all objects.
    // The group stands at the top of the hierarchy, where readers look for
    // the objects; the scene chunk is not an object that holds it.
    mainGroup_ = Chunk("Grou", 0, 1, 0);
    // The group's id, kept in mainGroup_, becomes the parent of each polyhedron, so the header
    // must be written before any object. It depends on the photographs: 6 without any, 11 with
    // three, which add three cameras and two eye chunks.
    out.Printf("\nName %s", "ModevaMainGroup");
    const TMatrix3D identity;
    Frame(TVector3D(0, 0, 0), TVector3D(1, 0, 0), TVector3D(0, 1, 0), TVector3D(0, 0, 1),
          &identity);
}

void TCaligariFileWriter::BeginObject(TPrimitive* primitive) {
    TFileWriterDrawHandler::BeginObject(primitive);
    objectName_ =
        writertext::SafeName(primitive ? primitive->GetName().CharPointer() : "", false);
    // The lists belong to one object and are emptied together, since face corners hold indices
    // into them that start at 0 for each polyhedron.
    vertices_.clear();
    textureVertices_.clear();
    cornerVertices_.clear();
    cornerTextures_.clear();
    faceSizes_.clear();
    faceTextures_.clear();
    faceTextureNames_.clear();
}

void TCaligariFileWriter::WriteFace(TPolygon3D& polygon,
                                    const TGrowArray<TVector2D>* texture,
                                    TTextureId handle) {
    const std::uint32_t n = polygon.GetCount();
    // A face needs three corners; lines and points are not faces.
    if (n < 3) return;
    // Share needs this flag, but only the index it answers matters here. A point already listed is
    // reused, so the 24 corners of a cube lead to 8 vertices.
    bool added = false;
    for (std::uint32_t i = 0; i < n; ++i)
        cornerVertices_.push_back(vertices_.Share(polygon[i], added));
    // A corner gets a texture index even when the face has no texture. That keeps both corner
    // lists equally long, and EndObject can walk them with a single index.
    for (std::uint32_t i = 0; i < n; ++i)
        cornerTextures_.push_back(
            textureVertices_.Share(writertext::TexturePoint(texture, i), added));
    faceSizes_.push_back(n);
    const bool textured = IsLiveHandle(handle);
    // An entry of -1 marks a face without a texture, and EndObject then leaves out the texture
    // lines. The three face lists must each grow by one per face to stay in step.
    faceTextures_.push_back(textured ? TextureNumber(handle) : -1);
    faceTextureNames_.push_back(textured ? TextureName(handle) : std::string());
}

// Writes the object from the lists WriteFace has filled. Nothing can go out earlier, because each
// list is preceded by its count. An object without faces still gets a polyhedron chunk, with three
// counts of 0.
void TCaligariFileWriter::EndObject(TPrimitive* primitive) {
    TExportFile& out = Output();
    const std::int32_t polyId = Chunk("PolH", 0, 4, mainGroup_);
    out.Printf("\nName %s", objectName_.c_str());

    // The object's frame: the rotation of its pose angles, then its
    // position; the vertices are written in that frame.
    TVector3D angles(0, 0, 0);
    TVector3D position(0, 0, 0);
    // Without a primitive the angles and position stay zero, so the frame is that of the scene
    // itself.
    if (primitive != nullptr) {
        angles = TVector3D(primitive->GetParameterValue(TPrimitive::kAlpha),
                           primitive->GetParameterValue(TPrimitive::kBeta),
                           primitive->GetParameterValue(TPrimitive::kGamma));
        position = TVector3D(primitive->GetParameterValue(TPrimitive::kX0),
                             primitive->GetParameterValue(TPrimitive::kY0),
                             primitive->GetParameterValue(TPrimitive::kZ0));
    }
    TMatrix3D rotation;  // for row vectors: axis k is row k
    RotationMatrixFromAngles(rotation, angles);
    // The same frame for column vectors: the axes in the columns, the
    // position in the fourth column.
    TMatrix3D frame;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) frame[i][j] = rotation[j][i];
        frame[i][3] = position[i];
    }
    // The inverse undoes the position as well as the rotation. For an unrotated object at x = 5
    // the vertex (6, 1, 0) is written as (1, 1, 0), and the frame in the file moves it back.
    TMatrix3D toLocal = frame;
    toLocal.Invert();
    Frame(position, TVector3D(rotation[0][0], rotation[0][1], rotation[0][2]),
          TVector3D(rotation[1][0], rotation[1][1], rotation[1][2]),
          TVector3D(rotation[2][0], rotation[2][1], rotation[2][2]), &frame);

    out.Printf("\nWorld Vertices %zu", vertices_.size());
    for (const TVector3D& v : vertices_) {
        const TVector3D local = toLocal.TransformPoint(v);
        out.Printf("\n%f %f %f", local.x, local.y, local.z);
    }
    out.Printf("\nTexture Vertices %zu", textureVertices_.size());
    // The second coordinate is turned over on output: 0.25 is written as 0.75. The stored points
    // stay as they were.
    for (const TVector2D& t : textureVertices_) out.Printf("\n%f %f", t.x, 1.0 - t.y);
    out.Printf("\nFaces %zu", faceSizes_.size());
    // Runs on through all faces and is not reset, because the corners lie one after another:
    // behind a first face of four corners the second starts at 4.
    std::size_t corner = 0;
    for (std::size_t f = 0; f < faceSizes_.size(); ++f) {
        // The material number is the face's own index, and the loop below gives the material of
        // face f that same number.
        out.Printf("\nFace verts %u flags %d mat %zu\n", faceSizes_[f], 16, f);
        for (std::uint32_t k = 0; k < faceSizes_[f]; ++k, ++corner)
            out.Printf("<%u,%u> ", cornerVertices_[corner], cornerTextures_[corner]);
    }

    // The materials wait until the face list is complete, since a chunk header between two faces
    // would break the list apart.
    for (std::size_t f = 0; f < faceSizes_.size(); ++f) {
        Chunk("Mat1", 0, 6, polyId);
        out.Printf("\nmat# %zu\nshader: phong facet: faceted\nrgb 0.9,0.8,0.8", f);
        out.Write("\nalpha 1  ka 1.0  ks 0.0  exp 0  ior 1");
        if (faceTextures_[f] >= 0) {
            const std::string path = OutputPath(faceTextureNames_[f]);
            // The length stands directly in front of the path with nothing between: a path
            // /t/a.png is written as 8/t/a.png.
            out.Printf("\ntexture: %zu%s", path.size(), path.c_str());
            out.Write("\noffset 0,0  repeats 1,1  flags 2");
        }
    }
    TFileWriterDrawHandler::EndObject(primitive);
}

void TCaligariFileWriter::WriteTrailer(TWorldScene& scene) {
    // The tag brings its own trailing blank, because %4s would put the missing character in front
    // of it.
    Chunk("END ", 1, 0, 0);
    RegisterTextures(scene);
}
