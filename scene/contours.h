// Contour editing: inserting and removing a contour point of a flat
// polygon, a curtain or a translation sweep. Their point counts are fixed at
// construction, so an edit builds a new primitive of the same kind and name
// with one point more or less, carries the pose, the contour and its frozen
// marks over, rewrites the pins so that they stay on the same corners, and
// lets the new primitive take the old one's place.
//
//   corners of a flat polygon   0 .. n-1 = contour points
//   curtain, sweep              0 .. n-1 one end, n .. 2n-1 the other end;
//                               contour point of corner v = v mod n
//
// A pin whose corner goes with the removed point, and a line pin on the
// edge that was split, are dropped; every other pin keeps its photograph and
// image position on the renumbered corner.
#pragma once

#include <cstdint>
#include <memory>

class TLine3D;
class TPrimitive;
class TVertexName;
class TWorldScene;

// One edit's renumbering: set from the old primitive's contour point count.
class TContouredObjectCloner {
  public:
    // The old contour point count; 0 when no edit was made.
    std::uint32_t GetOldCount() const { return n_; }
    void SetOldCount(std::uint32_t n) { n_ = n; }
    // The new number of old corner or contour index |i| after removing or
    // inserting contour point |k|. The removed corners (k and n + k) have
    // no image; their numbers are not asked for.
    std::uint32_t MapIndex(std::uint32_t i, std::uint32_t k, bool removing) const;
    // Carries |old|'s pose (values, flag words and bindings to other ports)
    // over to |fresh|, rewrites |old|'s pins for the edit of contour point
    // |k| (|a| and |b| the ends of the split edge when inserting), makes the
    // readers of |old| independent of it, and lets |fresh| replace |old| in
    // |scene| as the selected primitive. |old| is deleted.
    void CloneParametersAndSwapPrimitives(TPrimitive& old,
                                          std::unique_ptr<TPrimitive> fresh,
                                          std::uint32_t k, TWorldScene& scene,
                                          bool removing, const TVertexName& a,
                                          const TVertexName& b);

  private:
    std::uint32_t n_ = 0;
};

// True for a flat polygon of more than 3 points, a curtain of more than 2,
// a sweep of more than 3; false for every other kind.
bool CanRemoveContourPoint(TPrimitive& primitive);
// The same, and |corner| is one of the primitive's corners.
bool CanRemoveContourPoint(TPrimitive& primitive, const TVertexName& corner);
// True for a flat polygon; for a curtain or a sweep unless |a| and |b| are
// the two ends of one contour point; false for every other kind.
bool CanInsertContourPoint(TPrimitive& primitive, const TVertexName& a,
                           const TVertexName& b);

// Removes the contour point of |corner| of |primitive|, one of |scene|'s
// primitives, and ends with the geometry-change tail; the caller takes the
// undo snapshot before (the editing view does). Nothing
// happens (the cloner's count stays 0) when the removal is not allowed or
// the corner does not exist.
TContouredObjectCloner RemoveContourPoint(TPrimitive& primitive,
                                          const TVertexName& corner, TWorldScene& scene);
// Inserts a contour point on the edge from corner |a| to corner |b| where
// |ray| passes closest to it (the edge's middle when they are parallel),
// and writes the new point's corner number into |newCorner|; as removing,
// without a snapshot of its own. Nothing happens when the insertion is not
// allowed or a corner does not exist.
TContouredObjectCloner InsertContourPoint(TPrimitive& primitive, const TVertexName& a,
                                          const TVertexName& b, TWorldScene& scene,
                                          std::uint32_t& newCorner, const TLine3D& ray);
