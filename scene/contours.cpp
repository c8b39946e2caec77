// Contour editing of flat polygons, curtains and translation sweeps
// (scene/contours.h).
#include "scene/contours.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/line3d.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/primitive.h"
#include "model/primitives/translationsweep.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "model/vector2d.h"
#include "model/vector3d.h"
#include "scene/constraints/vertexref.h"
#include "scene/relations.h"
#include "scene/symbolicpins.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// Coordinates closer than this on every axis make no edge to measure along.
constexpr double kAxisSeparation = 1e-5;

// The edited primitive as one of the three contoured kinds.
struct TContoured {
    // At most one of these three is set, and the methods below branch on which one it is. None of
    // them is owned.
    TFlatPolygonPrimitive* flat = nullptr;
    TCurtainPrimitive* curtain = nullptr;
    TTranslationSweepPrimitive* sweep = nullptr;
    TPrimitive* primitive = nullptr;

    explicit TContoured(TPrimitive& p) : primitive(&p) {
        // In this order: the first kind that matches decides.
        if ((flat = dynamic_cast<TFlatPolygonPrimitive*>(&p)) != nullptr) return;
        if ((curtain = dynamic_cast<TCurtainPrimitive*>(&p)) != nullptr) return;
        sweep = dynamic_cast<TTranslationSweepPrimitive*>(&p);
    }
    bool IsContoured() const { return flat || curtain || sweep; }
    // A curtain's and a sweep's contour runs at both ends of the extrusion.
    bool HasTwoEnds() const { return curtain || sweep; }
    // The 0 for another kind makes CanRemoveContourPoint and IsCornerOf refuse it without a test
    // of their own.
    std::uint32_t Count() const {
        return flat      ? flat->GetContourPointCount()
               : curtain ? curtain->GetContourPointCount()
               : sweep   ? sweep->GetContourPointCount()
                         : 0;
    }
    std::uint32_t CornerCount() const { return HasTwoEnds() ? 2 * Count() : Count(); }
    // The first contour variable.
    std::uint32_t Base() const {
        // A curtain and a sweep keep their extrusion parameter at kPoseCount, directly after the
        // pose, so their contour starts one variable later than a flat polygon's.
        return flat ? TPrimitive::kPoseCount : TPrimitive::kPoseCount + 1;
    }
    // Unlike Count, this has no case for other kinds: the primitive must be one of the three, and
    // |i| a contour index below Count(), not a corner number.
    TVector2D Point(std::uint32_t i) const {
        return flat      ? flat->GetContourPoint(i)
               : curtain ? curtain->GetContourPoint(i)
                         : sweep->GetContourPoint(i);
    }
    // A new primitive of the same kind and name with |n| contour points.
    std::unique_ptr<TPrimitive> Make(std::uint32_t n) const {
        // The name must stay the same because pins refer to their primitive by name; the
        // renumbered ones then resolve to the new primitive.
        const TRefString& name = primitive->GetName();
        if (flat)
            return std::make_unique<TFlatPolygonPrimitive>(name, n, flat->IsOneSided());
        if (curtain)
            return std::make_unique<TCurtainPrimitive>(name, curtain->GetMajorAxis(), n);
        return std::make_unique<TTranslationSweepPrimitive>(name, sweep->GetAxis(), n);
    }
    // Sets contour point |i| of |fresh|, made by Make.
    void SetPoint(TPrimitive& fresh, std::uint32_t i, const TVector2D& p) const {
        // The casts are unchecked. They hold only because Make chose the type of |fresh| by the
        // same flat, curtain, sweep order.
        if (flat) {
            static_cast<TFlatPolygonPrimitive&>(fresh).SetContourPoint(i, p);
        } else if (curtain) {
            static_cast<TCurtainPrimitive&>(fresh).SetContourPoint(i, p);
        } else {
            static_cast<TTranslationSweepPrimitive&>(fresh).SetContourPoint(i, p);
        }
    }
};

// The curtain's and the sweep's remaining shape parameter: its value (as
// the block reads it) and its flag word, without a tie to another port.
void CopyExtrusion(TPrimitive& old, TPrimitive& fresh) {
    constexpr std::uint32_t kLength = TPrimitive::kPoseCount;
    TStateObject& to = *fresh.GetStateObject();
    to.SetValue(kLength, old.GetParameterValue(kLength));
    // The binding itself is not copied here, so the kShared bit must go too; otherwise the
    // variable would be marked as shared without a port behind it. The pose is treated
    // differently: its bindings are carried over with the swap.
    to.SetFlags(kLength,
                old.GetStateObject()->GetFlags(kLength) & ~TStateObject::kShared);
}

// Copies the frozen marks of the contour variables; |k| is skipped when
// removing. Marks are only set.
void CopyFrozenContour(const TContoured& old, TPrimitive& fresh,
                       const TContouredObjectCloner& cloner, std::uint32_t k,
                       bool removing) {
    const TStateObject& from = *old.primitive->GetStateObject();
    TStateObject& to = *fresh.GetStateObject();
    const std::uint32_t base = old.Base();
    // Contour point i owns the two variables base + 2i and base + 2i + 1. Inserting at k = 2 moves
    // old point 3 to 4, so its marks go from base + 6 and base + 7 to base + 8 and base + 9. The
    // inserted point receives no marks.
    for (std::uint32_t i = 0; i < old.Count(); ++i) {
        // MapIndex would return k for the removed point, which is the new index of its successor,
        // so its marks would land on the wrong point.
        if (removing && i == k) continue;
        const std::uint32_t j = cloner.MapIndex(i, k, removing);
        for (std::uint32_t c = 0; c < 2; ++c) {
            if (from.IsFrozen(base + 2 * i + c)) to.SetFrozen(base + 2 * j + c, true);
        }
    }
}

// |corner|'s new number, or false when it goes with the removed point. A
// corner of another primitive stays as it is.
bool MapCorner(const TVertexName& corner, const TRefString& name,
               const TContouredObjectCloner& cloner, std::uint32_t k, bool removing,
               TVertexName& mapped) {
    mapped = corner;
    if (!(corner.GetPrimitiveName() == name)) return true;
    const std::uint32_t v = corner.GetCornerNumber();
    const std::uint32_t n = cloner.GetOldCount();
    // The removed contour point takes a corner at each end with it. With n = 4 and k = 1 these are
    // corners 1 and 5. A flat polygon has no corner n + k, so only the first test can match there.
    if (removing && (v == k || v == n + k)) return false;
    // Only the corner part is renumbered; the remainder keeps the offset within the corner.
    // Removing k = 1 with n = 4 turns number 18 (corner 6) into 12 (corner 4).
    mapped.SetVertexNumber(3 * cloner.MapIndex(v, k, removing) +
                           corner.GetVertexNumber() % 3);
    return true;
}

// The replacement of |pin| for the edit, or null when it has none.
std::unique_ptr<TSymbolicConstraint> ReplacementPin(const TSymbolicConstraint& pin,
                                                    const TRefString& name,
                                                    const TContouredObjectCloner& cloner,
                                                    std::uint32_t k, bool removing,
                                                    const TVertexName& a,
                                                    const TVertexName& b) {
    TVector2D position;
    pin.GetImagePosition(position);
    if (auto* point = dynamic_cast<const TSymbolicPointConstraint*>(&pin)) {
        TVertexName v;
        if (!MapCorner(point->GetVertex(), name, cloner, k, removing, v)) return nullptr;
        return std::make_unique<TSymbolicPointConstraint>(position.x, position.y, v,
                                                          point->GetPhotoName());
    }
    if (auto* line = dynamic_cast<const TSymbolicLineConstraint*>(&pin)) {
        const std::uint32_t n = cloner.GetOldCount();
        if (!removing && line->GetFirstVertex().GetPrimitiveName() == name &&
            line->GetSecondVertex().GetPrimitiveName() == name) {
            // The split edge is no longer an edge.
            const std::uint32_t p = line->GetFirstVertex().GetCornerNumber() % n;
            // Taken modulo n, the ends match the split edge at either end of the extrusion:
            // splitting edge 1-2 of a four-point sweep also drops a line pin on 5-6.
            const std::uint32_t q = line->GetSecondVertex().GetCornerNumber() % n;
            const std::uint32_t ea = a.GetCornerNumber() % n,
                                eb = b.GetCornerNumber() % n;
            // The pin may name the edge's ends in either order.
            if ((p == ea && q == eb) || (p == eb && q == ea)) return nullptr;
        }
        TVertexName first, second;
        if (!MapCorner(line->GetFirstVertex(), name, cloner, k, removing, first) ||
            !MapCorner(line->GetSecondVertex(), name, cloner, k, removing, second))
            return nullptr;
        return std::make_unique<TSymbolicLineConstraint>(position.x, position.y, first,
                                                         second, line->GetPhotoName());
    }
    if (auto* glue = dynamic_cast<const TSymbolicGlueConstraint*>(&pin)) {
        // Four is the most corners a glue pin is rebuilt from below. Corners on the other
        // primitive pass through MapCorner unchanged, so a glue between two primitives keeps its
        // far side.
        TVertexName v[4];
        for (std::uint32_t i = 0; i < glue->VertexCount(); ++i) {
            if (!MapCorner(glue->GetVertex(i), name, cloner, k, removing, v[i]))
                return nullptr;
        }
        // The kind decides how many corners count: two, three or four, each with its own
        // constructor.
        switch (glue->GetGlueKind()) {
            case TSymbolicGlueConstraint::kPointToPoint:
                return std::make_unique<TSymbolicGlueConstraint>(v[0], v[1]);
            case TSymbolicGlueConstraint::kPointToLine:
                return std::make_unique<TSymbolicGlueConstraint>(v[0], v[1], v[2]);
            default:
                return std::make_unique<TSymbolicGlueConstraint>(v[0], v[1], v[2], v[3]);
        }
    }
    // A measurement keeps measuring between the same corners.
    if (auto* measure = dynamic_cast<const TSymbolicMeasurementConstraint*>(&pin)) {
        TVertexName first, second;
        if (!MapCorner(measure->GetFirstVertex(), name, cloner, k, removing, first) ||
            !MapCorner(measure->GetSecondVertex(), name, cloner, k, removing, second))
            return nullptr;
        return std::make_unique<TSymbolicMeasurementConstraint>(first, second,
                                                                measure->GetDistance());
    }
    if (auto* circle = dynamic_cast<const TSymbolicCircleConstraint*>(&pin)) {
        TSymbolicCircleConstraint::TVertices corners;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            if (!MapCorner(circle->GetVertices()[i], name, cloner, k, removing,
                           corners[i]))
                return nullptr;
        }
        return std::make_unique<TSymbolicCircleConstraint>(
            position.x, position.y, corners, circle->GetPhotoName());
    }
    // A pin of another kind gets no replacement, so the caller adds nothing for it after the swap.
    return nullptr;
}

// Where on the edge from |a| (t = 1) to |b| (t = 0) the pick ray passes
// closest, measured along the first axis on which the ends differ.
double EdgeParameter(TWorldScene& scene, const TVertexName& a, const TVertexName& b,
                     const TLine3D& ray) {
    // Both names are looked up in the scene, so this has to run while the old primitive is still
    // there. Every case without a usable answer falls back to the middle of the edge.
    const TPortRef ra = a.Resolve(scene), rb = b.Resolve(scene);
    if (!ra.IsValid() || !rb.IsValid()) return 0.5;
    const TVector3D pa = ra.GetPoint(), pb = rb.GetPoint();
    TVector3D q;
    if (!TLine3D(pa, pb).ClosestPointOn(ray, q)) return 0.5;
    const double da[3] = {pa.x, pa.y, pa.z}, db[3] = {pb.x, pb.y, pb.z},
                 dq[3] = {q.x, q.y, q.z};
    // The closest point lies on the line through both ends, so one axis is enough to give the
    // ratio; an axis on which the ends coincide would divide by nearly zero. With a at x = 2, b at
    // x = 6 and the closest point at x = 3, t = (3 - 6) / (2 - 6) = 0.75, nearer to a.
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(da[axis] - db[axis]) >= kAxisSeparation) {
            const double t = (dq[axis] - db[axis]) / (da[axis] - db[axis]);
            return std::isfinite(t) ? t : 0.5;
        }
    }
    return 0.5;
}

// Whether |corner| names a corner of |contoured|.
bool IsCornerOf(const TContoured& contoured, const TVertexName& corner) {
    return corner.GetCornerNumber() < contoured.CornerCount();
}

// Whether |primitive| is the scene's own (not a namesake that the swap
// would replace in its stead).
bool IsInScene(const TWorldScene& scene, const TPrimitive& primitive) {
    return scene.FindPrimitive(primitive.GetName()) == &primitive;
}

}  // namespace

std::uint32_t TContouredObjectCloner::MapIndex(std::uint32_t i, std::uint32_t k,
                                               bool removing) const {
    // With n = 4 and k = 1, corners 0, 2, 3 become 0, 1, 2 and corners 4, 6, 7 become 3, 4, 5. The
    // n + k test comes first because such an index also passes the k test but has two removed
    // corners below it.
    if (removing) {
        if (i > n_ + k) return i - 2;
        if (i > k) return i - 1;
        return i;
    }
    // Here the comparisons include equality, because the old holder of index k has to make room.
    // With n = 4 and k = 2, corners 2 to 5 become 3 to 6, and 6 and 7 become 8 and 9, which leaves
    // 2 and 7 for the new point. Contour indices stay below n and so never reach the first test.
    if (i >= n_ + k) return i + 2;
    if (i >= k) return i + 1;
    return i;
}

void TContouredObjectCloner::CloneParametersAndSwapPrimitives(
    TPrimitive& old, std::unique_ptr<TPrimitive> fresh, std::uint32_t k,
    TWorldScene& scene, bool removing, const TVertexName& a, const TVertexName& b) {
    // Kept because |fresh| is moved into the scene below, while the new primitive is still needed
    // for the selection and the images.
    TPrimitive* placed = fresh.get();
    // The pose, with its ties to other ports.
    TStateObject& from = *old.GetStateObject();
    TStateObject& to = *placed->GetStateObject();
    for (std::uint32_t i = 0; i < TPrimitive::kPoseCount; ++i) {
        to.SetValue(i, from.GetValue(i));
        // The flag word is copied whole, kShared included; the branches below either back that bit
        // with a binding or clear it.
        to.SetFlags(i, from.GetFlags(i));
        std::uint32_t output = 0;
        TPort* port = nullptr;
        old.GetParameterBinding(i, output, port);
        // A binding to the old primitive's own block is not carried over, since that block does
        // not outlive the swap.
        if (port != nullptr && port != &from) {
            placed->BindParameter(i, output, port);
        } else {
            to.SetFlagBits(i, TStateObject::kShared, false);
        }
    }

    // The pins, renumbered, in the scene's order.
    const TRefString name = old.GetName();
    // Collected before the swap, while the old pins can still be read, and added only after it, so
    // that they meet the new primitive. The name above is a copy because it is used again once
    // |old| is deleted.
    std::vector<std::unique_ptr<TSymbolicConstraint>> pins;
    std::uint32_t cursor = scene.HasConstraints();
    while (TSymbolicConstraint* pin = scene.NextConstraint(cursor)) {
        // Pins that do not mention this primitive stay in the scene untouched.
        if (!pin->RefersTo(name)) continue;
        if (auto replacement = ReplacementPin(*pin, name, *this, k, removing, a, b))
            pins.push_back(std::move(replacement));
    }

    // Both calls need |old| alive, so they must come before ReplacePrimitive, which deletes it.
    RewireDependents(scene, old);
    DetachReadersOf(scene, old);
    if (!scene.ReplacePrimitive(std::move(fresh))) return;
    scene.SetSelectedPrimitive(placed);
    for (std::unique_ptr<TSymbolicConstraint>& pin : pins) {
        // Taken before the move, which leaves |pin| empty; the object itself is the same one the
        // scene now owns.
        TSymbolicConstraint& added = *pin;
        scene.AddConstraint(std::move(pin));
        TVertexName corner;
        // A pin without a pinned vertex has no outline to update.
        if (!added.GetPinnedVertex(corner)) continue;
        // The outline follows the pins at once, before the next solve.
        if (TWorldImage* image = scene.FindImage(added.GetImageName())) {
            if (image->FindWorldObject(name) == nullptr)
                image->UpdateWorldObject(*placed);
            scene.MarkPinnedVertex(added, true);
        }
    }
}

bool CanRemoveContourPoint(TPrimitive& primitive) {
    const TContoured contoured(primitive);
    // The count is the one before the removal, so at least three points remain for a flat polygon
    // or a sweep and two for a curtain.
    if (contoured.flat || contoured.sweep) return contoured.Count() > 3;
    if (contoured.curtain) return contoured.Count() > 2;
    return false;
}

bool CanRemoveContourPoint(TPrimitive& primitive, const TVertexName& corner) {
    return CanRemoveContourPoint(primitive) && IsCornerOf(TContoured(primitive), corner);
}

bool CanInsertContourPoint(TPrimitive& primitive, const TVertexName& a,
                           const TVertexName& b) {
    const TContoured contoured(primitive);
    if (contoured.flat) return true;
    if (!contoured.HasTwoEnds()) return false;
    // Corners v and v + n are the two ends of one contour point, and the edge between them runs
    // along the extrusion, not the contour. With n = 4, corners 1 and 5 have numbers 3 and 15, and
    // 12 / 3 = 4 refuses them. Taking the larger less the smaller keeps the unsigned difference
    // from wrapping.
    const std::uint32_t va = a.GetVertexNumber(), vb = b.GetVertexNumber();
    return (std::max(va, vb) - std::min(va, vb)) / 3 != contoured.Count();
}

TContouredObjectCloner RemoveContourPoint(TPrimitive& primitive,
                                          const TVertexName& corner, TWorldScene& scene) {
    TContouredObjectCloner cloner;
    const TContoured old(primitive);
    if (!CanRemoveContourPoint(primitive) || !IsCornerOf(old, corner) ||
        !IsInScene(scene, primitive))
        return cloner;
    const std::uint32_t n = old.Count();
    const std::uint32_t v = corner.GetCornerNumber();
    // Either end's corner selects the same contour point: corner 6 of a four-point sweep removes
    // point 2.
    const std::uint32_t k = old.HasTwoEnds() ? v % n : v;
    // Must precede the copying of marks and pins, since MapIndex and MapCorner work from this
    // count.
    cloner.SetOldCount(n);

    std::unique_ptr<TPrimitive> fresh = old.Make(n - 1);
    if (old.HasTwoEnds()) CopyExtrusion(primitive, *fresh);
    // Closes the gap: with n = 4 and k = 1, new points 0, 1, 2 take old points 0, 2, 3.
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        old.SetPoint(*fresh, i, old.Point(i < k ? i : i + 1));
    if (!old.curtain) CopyFrozenContour(old, *fresh, cloner, k, true);
    // The swap deletes |primitive|, so neither it nor |old| may be used afterwards. The corner is
    // passed twice only to fill the edge parameters, which are read just for insertions.
    cloner.CloneParametersAndSwapPrimitives(primitive, std::move(fresh), k, scene, true,
                                            corner, corner);
    scene.GeometryChanged();
    return cloner;
}

TContouredObjectCloner InsertContourPoint(TPrimitive& primitive, const TVertexName& a,
                                          const TVertexName& b, TWorldScene& scene,
                                          std::uint32_t& newCorner, const TLine3D& ray) {
    TContouredObjectCloner cloner;
    const TContoured old(primitive);
    // On refusal |newCorner| is left unwritten, so a caller has to look at the returned count
    // before using it.
    if (!CanInsertContourPoint(primitive, a, b) || !IsCornerOf(old, a) ||
        !IsCornerOf(old, b) || a.GetCornerNumber() == b.GetCornerNumber() ||
        !IsInScene(scene, primitive))
        return cloner;
    const std::uint32_t n = old.Count();
    const std::uint32_t ca = a.GetCornerNumber(), cb = b.GetCornerNumber();
    // The weight belongs to corner a, and 1 - t to corner b. It is measured in space but applied
    // to the two contour points below.
    const double t = EdgeParameter(scene, a, b, ray);

    // Where the new point goes, and its corner.
    const std::uint32_t lo = std::min(ca, cb), hi = std::max(ca, cb);
    std::uint32_t k = 0;
    // In each case the new corner is k at the first end or (n + 1) + k at the other, counted with
    // the enlarged contour.
    if (old.flat) {
        // The edge between the last and the first point closes the polygon, so its new point is
        // appended. With n = 4, edge 1-2 gives k = 2, but edge 0-3 gives k = 4; using 3 would
        // split edge 2-3 instead.
        k = lo == 0 && hi == n - 1 ? n : hi;
        newCorner = k;
    } else if (old.curtain) {
        // No closing edge is handled here. With n = 4, edge 5-6 gives k = 2 and new corner 7,
        // which is 5 + 2 in the enlarged numbering.
        k = hi % n;
        newCorner = hi > n ? hi + 1 : hi;
    } else if (lo == 0 && hi == n - 1) {
        k = n;
        newCorner = n;
    } else if (lo == n && hi == 2 * n - 1) {
        // The closing edge at the other end: with n = 4, edge 4-7 appends point 4, whose corner
        // there is 5 + 4 = 9.
        k = n;
        newCorner = 2 * n + 1;
    } else if (lo < n) {
        k = lo + 1;
        newCorner = lo + 1;
    } else {
        // With n = 4, edge 5-6 gives k = 2 and corner 7: one step for the point added at the first
        // end, one for following lo.
        k = lo - n + 1;
        newCorner = lo + 2;
    }
    cloner.SetOldCount(n);

    std::unique_ptr<TPrimitive> fresh = old.Make(n + 1);
    if (old.HasTwoEnds()) CopyExtrusion(primitive, *fresh);
    // Opens a gap at k: with n = 4 and k = 2, new points 0, 1, 3, 4 take old points 0 to 3, and
    // slot 2 is filled afterwards.
    for (std::uint32_t i = 0; i <= n; ++i) {
        if (i != k) old.SetPoint(*fresh, i, old.Point(i < k ? i : i - 1));
    }
    // On the picked edge, in the contour's own coordinates.
    old.SetPoint(*fresh, k, (1.0 - t) * old.Point(cb % n) + t * old.Point(ca % n));
    if (!old.curtain) CopyFrozenContour(old, *fresh, cloner, k, false);
    cloner.CloneParametersAndSwapPrimitives(primitive, std::move(fresh), k, scene, false,
                                            a, b);
    // Called last, when the new primitive and its pins are in place.
    scene.GeometryChanged();
    return cloner;
}
