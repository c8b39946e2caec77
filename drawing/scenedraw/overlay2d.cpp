// The photo view's overlay: the 2D handler over the path renderer, the
// marks, the outlines and the snapping feedback.
#include "drawing/scenedraw/overlay2d.h"

#include <cmath>
#include <memory>

#include "drawing/overlaymarks.h"
#include "drawing/snapstate/snapstate.h"
#include "model/growarray.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "render/renderer2d.h"
#include "render/stroker.h"
#include "scene/camera/worldcamera.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

// Draws outlines, pins and glue in view pixels through an abstract handler, whose concrete form
// turns each shape into a path that the renderer strokes or fills. The scene functions project
// image or world positions through the current photograph's camera, set colour and width, and call
// the handler or the mark functions. These settings and the file's mark scale are shared state
// read at draw time, so they must be set before drawing. Passes are painted from back to front:
// underlay, shadow, halo, then the outline itself.
TColor TOverlaySettings::outlineColor(1, 1, 0);
TColor TOverlaySettings::selectionColor(1, 0, 0);
TColor TOverlaySettings::stressColor(1, 1, 1);
TColor TOverlaySettings::shadowColor(0.75, 0.75, 0.75);
TColor TOverlaySettings::constraintColor(0, 1, 1);
bool TOverlaySettings::outlineUnderlay = false;
bool TOverlaySettings::selectionPass = false;
bool TOverlaySettings::halo = false;

// Repeats the initial values above, so a changed default has to be changed in both places.
void TOverlaySettings::Reset() {
    outlineColor = TColor(1, 1, 0);
    selectionColor = TColor(1, 0, 0);
    stressColor = TColor(1, 1, 1);
    shadowColor = TColor(0.75, 0.75, 0.75);
    constraintColor = TColor(0, 1, 1);
    outlineUnderlay = selectionPass = halo = false;
}

// ---- the handlers -----------------------------------------------------------

void T2DDrawHandler::FillBox(const TBox2D& box) {
    const TVector2D lo = box.GetMin(), hi = box.GetMax();
    // The two triangles share the diagonal from (max x, min y) to (min x, max y), so together they
    // cover the box without overlapping.
    FillTriangle(TVector2D(lo.x, lo.y), TVector2D(hi.x, lo.y), TVector2D(lo.x, hi.y));
    FillTriangle(TVector2D(hi.x, lo.y), TVector2D(hi.x, hi.y), TVector2D(lo.x, hi.y));
}

TDrask2DDrawHandler::TDrask2DDrawHandler(TDrask2DRenderer* renderer)
    : renderer_(renderer) {
    // Joins, caps and the fill rule are set here once and not again by the drawing methods, so
    // other code that changes them on the same renderer also changes what this handler draws.
    renderer_->SetLineJoin(kDraskJoinMiter);
    renderer_->SetLineCap(kDraskCapButt);
    renderer_->SetFillRule(0);
}

void TDrask2DDrawHandler::SetColor(const TColor& color) {
    const float r = static_cast<float>(color.r), g = static_cast<float>(color.g),
                b = static_cast<float>(color.b);
    // Stroke and fill colours are set together, which is why GetColor can answer for both by
    // reading the stroke colour. The components pass through float, so a value such as 0.1 does
    // not come back as exactly the same double.
    renderer_->SetStrokeColor(r, g, b);
    renderer_->SetFillColor(r, g, b);
}

void TDrask2DDrawHandler::SetLineWidth(double width) {
    // The renderer keeps half widths: a width of 3 is stored as 1.5, and GetLineWidth doubles it
    // again.
    renderer_->SetHalfLineWidth(static_cast<float>(width * 0.5));
}

TColor TDrask2DDrawHandler::GetColor() const {
    const TFloatVector3D c = renderer_->GetStrokeColor();
    return TColor(c.x, c.y, c.z);
}

double TDrask2DDrawHandler::GetLineWidth() const {
    return 2.0 * renderer_->GetHalfLineWidth();
}

namespace {

void MoveTo(TDrask2DRenderer& r, const TVector2D& p) {
    r.MoveTo(static_cast<float>(p.x), static_cast<float>(p.y));
}
void LineTo(TDrask2DRenderer& r, const TVector2D& p) {
    r.LineTo(static_cast<float>(p.x), static_cast<float>(p.y));
}

}  // namespace

void TDrask2DDrawHandler::DrawLine(const TVector2D& p0, const TVector2D& p1) {
    renderer_->NewPath();
    MoveTo(*renderer_, p0);
    LineTo(*renderer_, p1);
    renderer_->ClosePath();
    renderer_->StrokePath(0, nullptr, nullptr);
}

void TDrask2DDrawHandler::FillDisk(const TVector2D& center, double radius) {
    const std::vector<TVector2D> path = DiskPath(center, radius);
    renderer_->NewPath();
    // The first point is read without a check, so DiskPath has to return at least one.
    MoveTo(*renderer_, path[0]);
    for (std::size_t k = 1; k < path.size(); ++k) LineTo(*renderer_, path[k]);
    renderer_->ClosePath();
    renderer_->FillPath(0, nullptr, nullptr);
}

void TDrask2DDrawHandler::FillTriangle(const TVector2D& p0, const TVector2D& p1,
                                       const TVector2D& p2) {
    renderer_->NewPath();
    MoveTo(*renderer_, p0);
    LineTo(*renderer_, p1);
    LineTo(*renderer_, p2);
    LineTo(*renderer_, p0);
    renderer_->ClosePath();
    renderer_->FillPath(0, nullptr, nullptr);
}

void TDrask2DDrawHandler::BeginPolyline() {
    renderer_->NewPath();
    // The renderer needs a move before its first line, but the first point is not known yet. The
    // flag makes the next PolylineTo issue that move.
    startPending_ = true;
}

void TDrask2DDrawHandler::PolylineTo(const TVector2D& p) {
    if (startPending_) {
        MoveTo(*renderer_, p);
        startPending_ = false;
    } else {
        LineTo(*renderer_, p);
    }
}

void TDrask2DDrawHandler::EndPolyline() {
    renderer_->ClosePath();
    renderer_->StrokePath(0, nullptr, nullptr);
}

// ---- marks ------------------------------------------------------------------

namespace {

// Shared by all the mark functions. A value from SetMarkScale lasts until one of the two scene
// functions finds a current photograph and overwrites it.
double markScale = 1.0;

// Sixteen points are fifteen steps apart, so the last point of a full circle falls back on the
// first.
constexpr double kGlueStep = 2 * 3.141592654 / 15;
constexpr double kHalfTurn = 3.141592654;
constexpr int kGlueArcPoints = 16;

double Radians(double degrees) {
    return degrees * M_PI / 180;
}

// |draw| once in the halo colour (halo pass) when the halo is on, the
// colour restored afterwards.
template <class Draw>
void InHalo(T2DDrawHandler& handler, Draw&& draw) {
    // Without the halo nothing is drawn here, and callers go on to draw the mark itself. They call
    // this first so that the mark covers its halo.
    if (!TOverlaySettings::halo) return;
    const TColor colour = handler.GetColor();
    handler.SetColor(ContrastColor(colour));
    draw();
    handler.SetColor(colour);
}

void FillWedge(T2DDrawHandler& handler, const TVector2D& tip, double length,
               double opening) {
    const std::array<TVector2D, 3> w = PinWedge(tip, length, opening);
    handler.FillTriangle(w[0], w[1], w[2]);
}

TVector2D AroundPoint(const TVector2D& c, double radius, double angle) {
    // The angle is measured from the positive y axis towards positive x: 0 is straight below the
    // centre and a quarter turn is to its right. The atan2 calls in DrawGlueMark therefore take x
    // first, then y.
    return TVector2D(c.x + radius * std::sin(angle), c.y + radius * std::cos(angle));
}

}  // namespace

double MarkScale(const TWorldCamera& camera) {
    return MarkScaleForScreenBox(camera.GetScreenBox());
}

double GetMarkScale() {
    return markScale;
}

void SetMarkScale(double scale) {
    markScale = scale;
}

void DrawPinMark(T2DDrawHandler& handler, const TVector2D& p, bool highlighted) {
    const double opening = Radians(highlighted ? 45 : 25);
    // A highlighted pin under the halo at mark scale 1 is 15 * 2 = 30 long. Its halo wedge is 36
    // long, and that extra 6, like the offset of its tip, is not multiplied by the mark scale.
    const double length =
        (highlighted ? 15 : 14) * (TOverlaySettings::halo ? 2 : 1) * markScale;
    InHalo(handler, [&] {
        FillWedge(handler, TVector2D(p.x + 1.5, p.y + 4), length + 6, opening);
    });
    FillWedge(handler, p, length, opening);
}

void DrawDiskMark(T2DDrawHandler& handler, const TVector2D& p, bool highlighted) {
    const double radius =
        (highlighted ? 6 : 4) * (TOverlaySettings::halo ? 1.6 : 1) * markScale;
    InHalo(handler, [&] { handler.FillDisk(p, radius + 2); });
    handler.FillDisk(p, radius);
}

void DrawGlueMark(T2DDrawHandler& handler, const TVector2D& p1, const TVector2D& p2) {
    const bool halo = TOverlaySettings::halo;
    const double radius = 7 * (halo ? 1.6 : 1) * markScale;
    const double width = (halo ? 3 : 1.5) * markScale;
    const TVector2D d = p2 - p1;
    const double length = d.Length();
    const TVector2D middle = 0.5 * (p1 + p2);
    // Traces the outline with the handler's present colour and width, so the halo and the final
    // pass follow exactly the same points.
    auto outline = [&] {
        handler.BeginPolyline();
        // Apart: the first circle starts at the point facing p2 and makes a full turn back to it.
        // The line then crosses to the point of the second circle facing p1, and closing the path
        // runs back along the same bar.
        if (length > 2 * radius) {
            const double q0 = std::atan2(d.x, d.y);
            for (int k = 0; k < kGlueArcPoints; ++k)
                handler.PolylineTo(AroundPoint(p1, radius, q0 + k * kGlueStep));
            for (int k = 0; k < kGlueArcPoints; ++k)
                handler.PolylineTo(
                    AroundPoint(p2, radius, q0 + kHalfTurn + k * kGlueStep));
        } else if (length < 0.3) {
            // Nearly coincident ends get one circle about the middle. This also keeps a zero
            // length away from the division by |length| below.
            for (int k = 0; k < kGlueArcPoints; ++k)
                handler.PolylineTo(AroundPoint(middle, radius, k * kGlueStep));
        } else {
            // The circles overlap, and h is half the chord between their two crossing points. The
            // first test has already taken lengths above 2 * radius, so the root's argument is not
            // negative. With radius 7 and length 6, h = sqrt(49 - 9), about 6.32.
            const double h = std::sqrt(radius * radius - length * length / 4);
            // Perpendicular to d and h long, so middle + e and middle - e are the crossing points.
            const TVector2D e = (h / length) * TVector2D(d.y, -d.x);
            const double q0 = std::atan2(d.x, d.y);
            // The angle at p1 between the direction to p2 and a crossing point, about 1.13 for
            // radius 7 and length 6. If atan2 wraps, this becomes a full turn minus that angle.
            // The step below then turns negative and the same outer arcs are traced the other way
            // round.
            const double spread =
                std::fabs(std::atan2(middle.x + e.x - p1.x, middle.y + e.y - p1.y) - q0);
            // The part of the circle outside the other one, in fifteen steps: (6.283 - 2 * 1.128)
            // / 15, about 0.27 in the same example.
            const double step = (6.283185308 - 2 * spread) / 15;
            for (int k = 0; k < kGlueArcPoints; ++k)
                handler.PolylineTo(AroundPoint(p1, radius, q0 + spread + k * step));
            // Starts at the crossing point where the first arc ended, so the two arcs join without
            // a bar.
            for (int k = 0; k < kGlueArcPoints; ++k) {
                handler.PolylineTo(
                    AroundPoint(p2, radius, q0 + spread + kHalfTurn + k * step));
            }
        }
        handler.EndPolyline();
    };
    if (halo) {
        const TColor colour = handler.GetColor();
        handler.SetColor(ContrastColor(colour));
        // At mark scale 1 the halo pass is 3 + 3 = 6 wide and the outline over it 3. The handler's
        // line width is not restored afterwards, unlike its colour.
        handler.SetLineWidth(width + 3);
        outline();
        handler.SetColor(colour);
    }
    const TColor colour = handler.GetColor();
    handler.SetLineWidth(width);
    outline();
    handler.SetColor(colour);
}

// ---- outlines and constraint marks -------------------------------------------

namespace {

// The current photograph's camera and image frame.
struct sPhotoFrame {
    // Points into the photograph, which must therefore outlive the frame.
    TWorldCamera* camera = nullptr;
    TVector3D origin, u, v;
    explicit sPhotoFrame(TWorldImage& photo) : camera(&photo.GetCamera()) {
        camera->GetImageFrame(origin, u, v);
    }
    // An image-frame position (a, b) in view pixels.
    TVector2D ToView(const TVector2D& ab) const {
        // Goes through the world point on the image frame and then the camera, so image positions
        // land in the same view pixels as projected world vertices.
        return camera->Project(origin + ab.x * u + ab.y * v);
    }
};

// The world position of |vertex|, false when its primitive or corner does
// not exist.
bool WorldPosition(TWorldScene& scene, const TVertexName& vertex, TVector3D& out) {
    TPrimitive* primitive = scene.FindPrimitive(vertex.GetPrimitiveName());
    // The corner number is checked against this primitive's own vertex count, since a name may
    // hold a corner it does not have. |out| is left untouched on failure.
    if (primitive == nullptr || vertex.GetCornerNumber() >= primitive->GetVertexCount())
        return false;
    out = primitive->GetWorldVertex(vertex.GetCornerNumber());
    return true;
}

}  // namespace

void DrawSceneOutlines2D(T2DDrawHandler& handler, TWorldScene& scene, double widthScale,
                         const TPrimitive* emphasised, bool thinOthers) {
    TWorldImage* photo = scene.GetCurrentImage();
    if (photo == nullptr) return;
    const sPhotoFrame frame(*photo);
    const double m = MarkScale(scene.GetWorldCamera());
    // Also stored for the mark functions, so marks drawn after the outlines use the same scale.
    markScale = m;
    const TPrimitive* current = scene.GetSelectedPrimitive();
    TGrowArray<TImageEdge> edges(0);
    std::vector<std::pair<TVector2D, TVector2D>> seen, solid;
    for (TPrimitive* p : scene.GetPrimitives()) {
        const TWorldObject* object = photo->FindWorldObject(p->GetName());
        // A primitive without a world object in this photograph has no edges to draw.
        if (object == nullptr) continue;
        object->CollectImageEdges(edges);
        seen.clear();
        solid.clear();
        for (std::uint32_t k = 0; k < edges.GetCount(); ++k) {
            const TImageEdge& e = edges[k];
            const TVector2D a = frame.ToView(e.pointA), b = frame.ToView(e.pointB);
            // |seen| holds the ends as collected, for the halo and the final outline; |solid|
            // holds the ends for the underlay and shadow passes.
            seen.emplace_back(a, b);
            // In the underlay and selection passes an end the clip did not
            // make is the vertex itself.
            auto end = [&](std::uint8_t clipped, std::uint32_t vertex,
                           const TVector2D& atClip) {
                // A vertex number outside the primitive also falls back to the collected end, so
                // GetWorldVertex is not asked for a corner that does not exist.
                if (clipped != 0 || vertex >= p->GetVertexCount()) return atClip;
                return frame.camera->Project(p->GetWorldVertex(vertex));
            };
            solid.emplace_back(end(e.clippedA, e.vertexA, a),
                               end(e.clippedB, e.vertexB, b));
        }
        auto drawAll = [&](const std::vector<std::pair<TVector2D, TVector2D>>& segments) {
            for (const auto& s : segments) handler.DrawLine(s.first, s.second);
        };
        const double f = thinOthers && p != current ? 0.25 : 1.0;
        // With widthScale 2, a thinned primitive gets 0.5 and the emphasised one 3. Emphasis
        // replaces the thinning here, although f still enters the two passes below.
        double w = p == emphasised ? widthScale + 1.0 : f * widthScale;
        if (TOverlaySettings::outlineUnderlay) {
            handler.SetLineWidth((w - 0.5 * f) * m);
            handler.SetColor(TOverlaySettings::stressColor);
            drawAll(solid);
        }
        if (TOverlaySettings::selectionPass && (p == emphasised || p == current) &&
            p->GetCount() > 5 && p->GetValue(5) > 0.001) {
            // f differs from 1 here only for an emphasised primitive that is not current while
            // others are thinned: widthScale 2 then gives 3 * 0.25 = 0.75, times m.
            handler.SetLineWidth(w * f * m);
            handler.SetColor(TOverlaySettings::shadowColor);
            drawAll(solid);
        }
        const TColor colour = p == current ? TOverlaySettings::selectionColor
                                           : TOverlaySettings::outlineColor;
        handler.SetColor(colour);
        if (TOverlaySettings::halo) {
            // Doubled only after the underlay and shadow passes, which keep the plain width. With
            // widthScale 1 the contrast pass is 2 + 3 = 5 and the outline 2, both times m.
            w *= 2;
            handler.SetLineWidth((w + 3) * m);
            handler.SetColor(ContrastColor(colour));
            drawAll(seen);
            handler.SetColor(colour);
        }
        handler.SetLineWidth(w * m);
        drawAll(seen);
    }
}

void DrawConstraintMarks2D(T2DDrawHandler& handler, TWorldScene& scene,
                           const TSnapState& snap, const TSymbolicConstraint* highlighted,
                           bool hideHighlighted) {
    TWorldImage* photo = scene.GetCurrentImage();
    if (photo == nullptr) return;
    const sPhotoFrame frame(*photo);
    markScale = MarkScale(scene.GetWorldCamera());
    handler.SetColor(TOverlaySettings::selectionColor);
    const bool latched = snap.IsGlueLatched();
    const bool buttonDown = snap.IsButtonDown();
    const TPrimitive* current = scene.GetSelectedPrimitive();
    const TRefString photoName = photo->GetName();
    bool remembered = false;
    TVector2D rememberedAt;

    for (TSymbolicConstraint* c : scene.GetConstraints()) {
        // Constraints of the primitive named by the snapping state are drawn whether or not the
        // button is down; those of the current primitive are added while it is down.
        const bool drawn =
            (buttonDown && current != nullptr && c->RefersTo(current->GetName())) ||
            c->RefersTo(snap.GetPrimitiveName());
        if (!drawn) continue;
        if (c->IsImagePin()) {
            if (c->GetImageName() != photoName) continue;
            TVector2D ab;
            c->GetImagePosition(ab);
            const TVector2D at = frame.ToView(ab);
            if (c == highlighted) {
                // Recorded before the hiding test below, because the glue feedback still needs the
                // position of a pin that is not drawn itself. A highlighted pin that was filtered
                // out above is not remembered.
                remembered = true;
                rememberedAt = at;
            }
            if (latched && c == highlighted && hideHighlighted) continue;
            if (dynamic_cast<const TSymbolicPointConstraint*>(c) != nullptr) {
                DrawPinMark(handler, at, false);
            } else {
                DrawDiskMark(handler, at, false);
            }
            continue;
        }
        const auto* glue = dynamic_cast<const TSymbolicGlueConstraint*>(c);
        if (glue == nullptr || glue->VertexCount() < 2) continue;
        TVector3D first, second;
        // Both ends must resolve to existing corners, otherwise this glue gets no mark.
        if (!WorldPosition(scene, glue->GetVertex(1), second) ||
            !WorldPosition(scene, glue->GetVertex(0), first))
            continue;
        DrawGlueMark(handler, frame.camera->Project(second),
                     frame.camera->Project(first));
    }

    // While the button is down, feedback is given only with glue latched. With the button up it is
    // given either way.
    if (!latched && buttonDown) return;
    const bool namesCurrent =
        current != nullptr && current->GetName() == snap.GetPrimitiveName();
    switch (snap.SnapKind()) {
        case kSnapPin: {
            const TSymbolicConstraint* pin = snap.SnappedObject();
            // A snapped pin is marked only when it belongs to the current primitive.
            if (pin == nullptr || current == nullptr ||
                pin->GetPrimitiveName() != current->GetName())
                break;
            TVector2D ab;
            pin->GetImagePosition(ab);
            const TVector2D at = frame.ToView(ab);
            handler.SetColor(TOverlaySettings::constraintColor);
            if (dynamic_cast<const TSymbolicPointConstraint*>(pin) != nullptr) {
                DrawPinMark(handler, at, true);
            } else {
                DrawDiskMark(handler, at, true);
            }
            break;
        }
        case kSnapCorner: {
            TVertexName corner;
            snap.GetFirstVertex(corner);
            TVector3D world;
            if (!WorldPosition(scene, corner, world)) break;
            const TVector2D at = frame.camera->Project(world);
            handler.SetColor(TOverlaySettings::outlineColor);
            if (latched || namesCurrent) DrawPinMark(handler, at, false);
            // Joins the corner to the highlighted pin found in the loop, so it depends on that
            // loop having run first.
            if (latched && remembered) DrawGlueMark(handler, at, rememberedAt);
            break;
        }
        case kSnapEdge: {
            TVector2D at;
            // The snap position is used directly as view pixels, without going through the frame
            // as pin positions do.
            snap.GetSnapPosition(at);
            handler.SetColor(TOverlaySettings::outlineColor);
            if (latched || namesCurrent) DrawDiskMark(handler, at, false);
            if (latched && remembered) DrawGlueMark(handler, at, rememberedAt);
            break;
        }
        default:
            handler.SetColor(TOverlaySettings::selectionColor);
            // The same point is passed twice, so the length is 0 and DrawGlueMark draws a single
            // circle around the highlighted pin.
            if (latched && remembered) DrawGlueMark(handler, rememberedAt, rememberedAt);
            break;
    }
}
