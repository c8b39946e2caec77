// The VRML 2.0 writer.
#include "drawing/writers/vrmlwriter.h"

#include <cmath>
#include <vector>

#include "drawing/writers/writertext_internal.h"
#include "model/box2d.h"
#include "model/hostservices.h"
#include "model/primitives/primitive.h"
#include "model/quaternion.h"
#include "model/uistring.h"
#include "scene/camera/worldcamera.h"
#include "scene/keyframeinterpolator.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// The engine text that holds the page template.
constexpr long kHtmlPageString = 84;
// The page written when the application's template is missing; its one
// "%s" is the world's file name.
constexpr const char* kHtmlPageTemplate =
    "<!DOCTYPE html>\n<html>\n<head>\n<title>%s</title>\n</head>\n<body>\n"
    "<embed src=\"%s\" type=\"model/vrml\" width=\"640\" height=\"480\">\n"
    "</body>\n</html>\n";

// Below this length a cross product counts as parallel vectors.
constexpr double kParallel = 1e-8;

// Scene axes to VRML axes.
TVector3D VrmlAxes(const TVector3D& v) {
    // A cyclic shift, (1, 2, 3) to (2, 3, 1), so scene z becomes VRML's up axis y and nothing is
    // mirrored. WriteFace writes its corners in the same order by hand; the two must stay alike or
    // the viewpoints miss the model.
    return TVector3D(v.y, v.z, v.x);
}

// Expands q v q* without building a matrix, which holds only for a unit quaternion. A quarter turn
// about z on (1, 0, 0): t is (0, 1.414, 0), w * t is (0, 1, 0), u x t is (-1, 0, 0), and the sum
// is (0, 1, 0).
TVector3D Rotate(const TQuaternion& q, const TVector3D& v) {
    const TVector3D u(q.x, q.y, q.z);
    const TVector3D t = 2.0 * u.Cross(v);
    return v + q.w * t + u.Cross(t);
}

// The turn that carries unit vector |from| onto unit vector |to|; a half
// turn about |halfTurnAxis| when they are opposite.
TQuaternion TurnOnto(const TVector3D& from, const TVector3D& to,
                     const TVector3D& halfTurnAxis) {
    TQuaternion q;
    TVector3D axis = from.Cross(to);
    const double dot = Dot(from, to);
    // For unit vectors this length is the sine of the angle between them, so near zero the cross
    // product gives no usable axis. The sign of the dot product then tells equal from opposite.
    if (axis.Length() < kParallel) {
        if (dot > 0) {
            q.SetIdentity();
        } else {
            // The axis has to be square to |from|, or the half turn does not end on |to|;
            // ViewpointOf passes such an axis both times.
            q.SetAxisAngle(halfTurnAxis, M_PI);
        }
        return q;
    }
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    q.SetAxisAngle(axis, std::acos(std::fmax(-1.0, std::fmin(1.0, dot))));
    return q;
}

// Bytes of |name| outside the characters a URL carries as they are become
// %XX, so the name is safe in an HTML attribute and in HTML text alike.
std::string UrlEncoded(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken unsigned so that c >> 4 stays within kHex for bytes above 127. A space
    // becomes %20, and a percent sign itself %25.
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The angle the photograph's frame spans across its smaller side, which is
// what a viewpoint's field of view gives: the frame is 25 units high at
// focal length f, so half its height subtends atan(12.5 / f); a frame
// narrower than high spans its width instead.
double PhotographAngle(const TWorldCamera& camera) {
    double half = 12.5;
    const TBox2D frame = camera.GetScreenBox();
    // An empty screen box keeps the full 12.5 and avoids a division by zero. A 480 by 640 frame
    // gives 12.5 * 0.75 = 9.375, which at focal length 35 spans about 0.52 radians.
    if (frame.GetHeight() > 0 && frame.GetWidth() > 0 &&
        frame.GetWidth() < frame.GetHeight())
        half *= frame.GetWidth() / frame.GetHeight();
    return 2 * std::atan(half / camera.GetFocalLength());
}

}  // namespace

// The path may be null, in which case WriteTrailer leaves the tour out. It is played back while
// the trailer is written, so it must live until then.
TVRMLFileWriter::TVRMLFileWriter(TKeyframeInterpolator* path) : path_(path) {}

// Numbers start at 0 after WriteHeader, and one is used up whether or not the texture file gets
// written.
TTextureId TVRMLFileWriter::WriteTexture(TPixels* pixels) {
    return WriteTextureFile(pixels, textureCounter_++);
}

void TVRMLFileWriter::WriteHeader(TWorldScene&) {
    textureCounter_ = 0;
    // The group's children list stays open for the objects that follow; WriteTrailer closes it.
    Output().Write(
        "#VRML V2.0 utf8\n#written by Modeva Vistal\n\n"
        "Background {skyColor  1 1 1}\n"
        "NavigationInfo { headlight TRUE type \"EXAMINE\" }\n\n"
        "Group {\n\tchildren [\n");
}

void TVRMLFileWriter::BeginObject(TPrimitive* primitive) {
    TFileWriterDrawHandler::BeginObject(primitive);
    objectName_ =
        writertext::SafeName(primitive ? primitive->GetName().CharPointer() : "", true);
    // A USE must name a DEF of this object.
    lastTexture_.clear();
    Output().Printf("\tDEF %s Transform { children [\n", objectName_.c_str());
}

// The closing text uses the stored name, so it matches the DEF that BeginObject wrote. The base
// class is called last here and first there, which nests the two calls.
void TVRMLFileWriter::EndObject(TPrimitive* primitive) {
    Output().Printf("\t] } # end of %s\n\t# ----------\n\n", objectName_.c_str());
    TFileWriterDrawHandler::EndObject(primitive);
}

void TVRMLFileWriter::WriteFace(TPolygon3D& polygon, const TGrowArray<TVector2D>* texture,
                                TTextureId handle) {
    TExportFile& out = Output();
    const std::uint32_t n = polygon.GetCount();
    // A face needs three corners; lines and points are not faces.
    if (n < 3) return;
    // A handle that is no longer live gives a plain grey face, without texture coordinates.
    const bool textured = IsLiveHandle(handle);
    out.Write("\t\tShape {\n\t\t\tappearance Appearance {\n");
    if (!textured) {
        out.Write("\t\t\t\tmaterial Material { diffuseColor 0.8 0.8 0.8 }\n");
    } else {
        const std::string& name = TextureName(handle);
        // USE refers to the latest DEF of a name, so remembering one texture is enough. Faces with
        // textures A, A, B, A write DEF, USE, DEF, DEF, all under the same TEX name. An untextured
        // face in between changes nothing.
        if (name != lastTexture_) {
            out.Printf("\t\t\t\ttexture DEF TEX%s ImageTexture {url \"%s\"}\n",
                       objectName_.c_str(), writertext::QuotedVrml(name.c_str()).c_str());
        } else {
            out.Printf("\t\t\t\ttexture USE TEX%s\n", objectName_.c_str());
        }
        lastTexture_ = name;
    }
    out.Write(
        "\t\t\t}\n\t\t\tgeometry IndexedFaceSet {\n\t\t\t\tcoord Coordinate {point [\n");
    for (std::uint32_t i = 0; i < n; ++i) {
        const TVector3D& v = polygon[i];
        out.Printf("\t\t\t\t\t%f %f %f%s\n", v.y, v.z, v.x, i + 1 < n ? "," : "");
    }
    out.Write("\t\t\t\t]}\n\t\t\t\tcoordIndex [");
    // The corners are listed backwards, for four 3, 2, 1, 0 and then the end mark -1. VRML by
    // default shows a face only from the side where its corners run counterclockwise, so this
    // order decides which side is visible.
    for (std::uint32_t i = n; i-- > 0;) out.Printf("%u, ", i);
    out.Write("-1]\n");
    if (textured) {
        out.Write("\t\t\t\ttexCoord TextureCoordinate {point [\n");
        for (std::uint32_t i = 0; i < n; ++i) {
            const TVector2D t = writertext::TexturePoint(texture, i);
            // VRML counts t upwards from the bottom of the image, so 0.25 is written as 0.75.
            out.Printf("\t\t\t\t\t%f %f%s\n", t.x, 1.0 - t.y, i + 1 < n ? "," : "");
        }
        out.Write("\t\t\t\t]}\n\t\t\t\ttexCoordIndex [");
        // Must run in the same order as coordIndex, since the two lists are paired entry by entry.
        for (std::uint32_t i = n; i-- > 0;) out.Printf("%u, ", i);
        out.Write("-1]\n");
    }
    out.Write("\t\t\t}\n\t\t}\n");
}

TVRMLFileWriter::sViewpoint TVRMLFileWriter::ViewpointOf(TWorldCamera& camera,
                                                         double unitScale) {
    const TVector3D eye = camera.GetEye();
    const TBox2D screen = camera.GetScreenBox();
    const TVector2D size = screen.GetSize();
    // The world point behind the middle of the image, (320, 240) on a 640 by 480 screen; the line
    // from the eye to it is the viewing direction.
    const TVector3D centre =
        camera.ImagePointToWorld(TVector2D(0.5 * size.x, 0.5 * size.y));

    // The viewing direction and the up direction square to it, in VRML axes.
    TVector3D d = VrmlAxes(centre - eye);
    d.Normalize();
    // GetLookAt serves as the up vector here, not as a target. Taking away its part along d leaves
    // it square to the view: with d (0, 0, -1), (0, 0.8, -0.6) becomes (0, 0.8, 0). It must not be
    // parallel to d, or nothing remains to normalise.
    TVector3D up = VrmlAxes(camera.GetLookAt());
    up = up - Dot(up, d) * d;
    up.Normalize();

    // -z onto the viewing direction, then the roll about it that brings the
    // turned +y onto the up direction.
    const TQuaternion aim = TurnOnto(TVector3D(0, 0, -1), d, TVector3D(0, 1, 0));
    const TVector3D turnedUp = Rotate(aim, TVector3D(0, 1, 0));
    // Both vectors are square to d, so this turn is about d itself and leaves the viewing
    // direction where aim put it.
    TQuaternion q = TurnOnto(turnedUp, up, d);
    q *= aim;

    sViewpoint view;
    // Only the two points take the unit scale; the directions were normalised above.
    view.position = VrmlAxes(unitScale * eye);
    view.lookAt = VrmlAxes(unitScale * centre);
    view.axis = q.GetAxis();
    view.angle = q.GetAngle();
    view.fieldOfView = PhotographAngle(camera);
    return view;
}

// The name goes unquoted into the DEF, so callers must pass a valid VRML name, as WriteTrailer
// does through SafeName. The LookAt line is a VRML comment, as a Viewpoint has no such field.
void TVRMLFileWriter::WriteViewpoint(const std::string& name, TWorldCamera& camera) {
    const sViewpoint v = ViewpointOf(camera, GetUnitScale());
    TExportFile& out = Output();
    out.Printf("DEF %s Viewpoint {\n\tfieldOfView %f\n", name.c_str(), v.fieldOfView);
    out.Printf("#\tLookAt= %f %f %f\n", v.lookAt.x, v.lookAt.y, v.lookAt.z);
    out.Printf("\torientation %f %f %f %f\n", v.axis.x, v.axis.y, v.axis.z, v.angle);
    out.Printf("\tposition %f %f %f\n", v.position.x, v.position.y, v.position.z);
    out.Printf("\tdescription \"%s\"\n}\n", writertext::QuotedVrml(name.c_str()).c_str());
}

void TVRMLFileWriter::WriteTrailer(TWorldScene& scene) {
    Output().Write("\t]\n}\n");
    // A browser starts at the first Viewpoint it finds, so the current view has to come before
    // those of the images.
    WriteViewpoint("current_view", scene.GetWorldCamera());
    std::uint32_t cursor = scene.HasImages();
    while (TWorldImage* image = scene.NextImage(cursor))
        WriteViewpoint(writertext::SafeName(image->GetName().CharPointer(), true),
                       image->GetCamera());
    RegisterTextures(scene);
    // With fewer than two keyframes the tour's cycleInterval, the keyframe count less one, would
    // not be positive as VRML requires.
    if (path_ != nullptr && path_->KeyframeCount() >= 2) WriteTour(scene);
    WriteHtmlPage();
}

void TVRMLFileWriter::WriteTour(TWorldScene& scene) {
    // The poses of every frame, from the start of the path.
    const std::int32_t frames = path_->FrameCount();
    // Without a frame, poses.front() below would have nothing to refer to.
    if (frames < 1) return;
    TWorldCamera camera;
    // ViewpointOf takes the image middle and the field of view's proportions from the screen box,
    // so the playback camera borrows that of the current view.
    camera.SetScreenFromBox(scene.GetWorldCamera().GetScreenBox());
    std::vector<sViewpoint> poses;
    poses.reserve(static_cast<std::size_t>(frames));
    path_->BeginPlayback(0, 0);
    for (std::int32_t i = 0; i < frames; ++i) {
        path_->Step(camera);
        poses.push_back(ViewpointOf(camera, GetUnitScale()));
    }

    TExportFile& out = Output();
    const auto keys = [&] {
        out.Write("\tkey [");
        // The added 0.001 keeps the last frame's key below the closing 1 and the divisor above
        // zero for a single frame. Five frames give 0, 0.249938 and so on up to 0.999750.
        for (std::int32_t i = 0; i < frames; ++i)
            out.Printf(" %f", i / (frames - 1 + 0.001));
        out.Write(" 1. ]\n\tkeyValue [");
    };
    out.Write("\nDEF RotInterp OrientationInterpolator {\n");
    keys();
    for (const sViewpoint& p : poses)
        out.Printf("\n\t%f %f %f %f,", p.axis.x, p.axis.y, p.axis.z, p.angle);
    // The extra key 1 needs a value too, so each of the three interpolators ends on the first pose
    // again and the tour finishes where it began.
    const sViewpoint& first = poses.front();
    out.Printf("\n\t%f %f %f %f", first.axis.x, first.axis.y, first.axis.z, first.angle);
    out.Write("\n]}\n\n");

    out.Write("DEF PosInterp PositionInterpolator {\n");
    keys();
    for (const sViewpoint& p : poses)
        out.Printf("\n\t%f %f %f,", p.position.x, p.position.y, p.position.z);
    out.Printf("\n\t%f %f %f", first.position.x, first.position.y, first.position.z);
    out.Write("\n]}\n\n");

    out.Write("DEF FovInterp ScalarInterpolator {\n");
    keys();
    for (const sViewpoint& p : poses) out.Printf("\n\t%f,", p.fieldOfView);
    out.Printf("\n\t%f", first.fieldOfView);
    out.Write("\n]}\n\n");

    // One second for each step between keyframes: five keyframes play for four seconds.
    out.Printf("DEF TIME TimeSensor {\n\tcycleInterval %d # second animation\n}\n\n",
               path_->KeyframeCount() - 1);
    // The viewpoint and the orb start at the first pose. The orb is fully transparent but can
    // still be clicked, and the touch sensor beside it in the group reacts to that.
    out.Printf(
        "Group {\n\tchildren [\n\t\tDEF TourGuide Viewpoint { \n\t\t\tposition %f %f %f\n"
        "\t\t\torientation %f %f %f %f\n\t\t\tfieldOfView %f\n\t\t\tjump TRUE\n"
        "\t\t\tdescription \"tour\"\n\t\t}\n\t\tDEF StartTour TouchSensor { enabled "
        "FALSE }\n"
        "\t\tDEF Orb Transform {\n\t\t\ttranslation %f %f %f\n\t\t\tchildren [\n"
        "\t\t\t\tShape { # the guide orb\n\t\t\t\t\tappearance Appearance { material "
        "Material { diffuseColor 1 0.6 0 transparency 1. }}\n\t\t\t\t\tgeometry Sphere { "
        "radius 0.4 } \n\t\t\t\t}\n\t\t\t]\n\t\t}\n\t]\n}",
        first.position.x, first.position.y, first.position.z, first.axis.x, first.axis.y,
        first.axis.z, first.angle, first.fieldOfView, first.position.x, first.position.y,
        first.position.z);
    // Binding TourGuide enables the sensor, a touch starts the clock, and the clock drives the
    // interpolators that move the viewpoint. The routes come last because the nodes they name must
    // already be defined.
    out.Write(
        "\nROUTE TIME.fraction_changed\t\tTO PosInterp.set_fraction"
        "\nROUTE TIME.fraction_changed\t\tTO RotInterp.set_fraction"
        "\nROUTE TIME.fraction_changed\t\tTO FovInterp.set_fraction\n"
        "\nROUTE FovInterp.value_changed\tTO TourGuide.fieldOfView"
        "\nROUTE PosInterp.value_changed\tTO TourGuide.position"
        "\nROUTE RotInterp.value_changed\tTO TourGuide.orientation\n"
        "\nROUTE TourGuide.isBound\t\t\tTO StartTour.set_enabled"
        "\nROUTE StartTour.touchTime\t\tTO TIME.startTime");
}

void TVRMLFileWriter::WriteHtmlPage() {
    const std::string world = UrlEncoded(std::string(BaseName().CharPointer()) + "." +
                                         Extension().CharPointer());
    TUIString page = GetEngineString(kHtmlPageString);
    // The application's template is used only if it takes exactly one string. The built-in page
    // has two places for the name, the title and the embed, hence the two arguments.
    if (page.IsEmpty() || !TUIString::IsStringFormat(page, 1)) {
        page = TUIString(kHtmlPageTemplate).Format(world.c_str(), world.c_str());
    } else {
        page = page.Format(world.c_str());
    }
    TExportFile html;
    // The world's text is already written by now, so failing to open the page costs only the page.
    if (!OpenCompanion(html, std::string(BaseName().CharPointer()) + ".html")) return;
    if (page.GetText() != nullptr) html.Write(page.GetText());
    FinishCompanion(html);
}
