// Helpers the polyhedral kinds with contours, counts and own bounds share:
// the normalising box of a contour, drawing a face as a convex or a
// possibly concave polygon, the reader pattern of a kind, the counts a
// record must respect, and free variables with bounds of the kind's choice.
// Not for callers outside the kinds.
#pragma once

#include <cstdint>
#include <memory>

#include "model/box2d.h"
#include "model/changestamp.h"
#include "model/persistent.h"
#include "model/primitives/polyhedronprimitive.h"
#include "model/primitives/primitivetypes.h"
#include "model/refstring.h"
#include "model/variableref.h"
#include "model/vector2d.h"

// The box around a contour that texture coordinates are taken in: point p
// maps to ((p.x - min.x) / size.x, (p.y - min.y) / size.y). An extent of 0
// (all points on one line) divides by 1 instead, so that every point maps
// to 0 along it.
class TContourBox {
  public:
    // Starts a box at |p|; Extend grows it.
    void Start(const TVector2D& p) { box_ = TBox2D(p); }
    void Extend(const TVector2D& p) { box_.Extend(p); }
    TVector2D GetMin() const { return box_.GetMin(); }
    // The divisors: the box's size, 1 where it is 0.
    TVector2D GetDivisors() const;
    TVector2D Normalize(const TVector2D& p) const;

  private:
    TBox2D box_;
};

// Corner |k| (taken modulo 4) of a four-cornered side face in texture
// coordinates: (0, 0), (0, 1), (1, 1), (1, 0), the whole texture once.
TVector2D UnitSquareCorner(std::uint32_t k);

// The name |prefix|, |number| in decimal, then |suffix| unless it is NUL:
// "x12", "u3", "p7z" (what "%c%u%c" prints), made without a format parse
// for the thousands of names a large kind gets.
TRefString NumberedName(char prefix, std::uint32_t number, char suffix = '\0');

// Names variables |first| + 2i and |first| + 2i + 1 of |state| "u<i>" and
// "v<i>", for the |n| points of a contour.
void NameContour(TStateObject& state, std::uint32_t first, std::uint32_t n);

// Point |i| of a contour whose coordinates are the shape parameters
// |first| + 2i and |first| + 2i + 1 of |primitive|: read as its block sees
// them, written into its own state object.
TVector2D GetContourParameters(TPrimitive& primitive, std::uint32_t first,
                               std::uint32_t i);
void SetContourParameters(TPrimitive& primitive, std::uint32_t first, std::uint32_t i,
                          const TVector2D& p);

// The face tables of a prism over a closed contour of |n| points: vertices
// 0 .. n-1 the contour at the near end, n .. 2n-1 at the far end; faces
// 0 .. n-1 the sides, side f running f+1, f, f+n, f+1+n (wrapping at n),
// faces n and n+1 the two end caps, which share their textures. Side f
// shares with side n-1-f when |sidesShareMirrored|, with none otherwise.
struct sPrismTables {
    std::unique_ptr<std::uint32_t[]> faceEnds;
    std::unique_ptr<std::uint32_t[]> cornerVertices;
    std::unique_ptr<std::int32_t[]> sharedFaces;

    sPrismTables(std::uint32_t n, bool sidesShareMirrored);
};

// The end caps of a prism over |n| contour points through DrawConcavePolygon
// first, then its sides, between BeginObject and EndObject.
void DrawPrism(TPolyhedronPrimitive& primitive, TDrawHandler& handler, std::uint32_t n);

// Face |face| of |primitive| to |handler| with the four arguments every
// polyhedron passes, through DrawConcavePolygon when |concave|, else
// DrawPolygon.
void DrawKindFace(TPolyhedronPrimitive& primitive, TDrawHandler& handler,
                  std::uint32_t face, bool concave);

// Gives the entries of |list| from |first| on that name shape parameter
// |index| of |primitive|'s own state object the usual shape bounds (d / 60
// .. 5 d, d the bounding box's diagonal): for kinds whose other variables
// are all unbounded.
void GiveShapeBounds(TPrimitive& primitive, TVariableList& list, std::uint32_t first,
                     std::uint32_t index);

// Throws kErrUnsignedRange unless |minimum| <= |value| <= |maximum|: a count
// or an axis of a record that the kind's formulas cannot use.
void CheckRecordCount(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum);

// The rest of a kind's reader: lets |primitive| read its record and answers
// it, or deletes it and answers null when the reading answers false. A
// thrown failure deletes it too and passes on.
TPrimitive* FinishKindRead(std::unique_ptr<TPolyhedronPrimitive> primitive,
                           TStream& stream);

// The type id of |creator|, which the kind table gives the entry |keyword|
// (asserted): kinds call it from their constructors.
std::uint32_t RegisteredTypeId(const char* keyword, TPrimitiveCreator creator);
