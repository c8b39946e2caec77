// Helpers shared by the polyhedral kinds.
#include "model/primitives/kindsupport_internal.h"

#include <cassert>
#include <charconv>

#include "model/primitives/primitivetypes.h"
#include "model/stateobject.h"

namespace {

// One sixtieth. With a diagonal of 6 the two factors give the bounds 0.1 and 30.
constexpr double kShapeLowerPerDiagonal = 0.016666666666666666;
constexpr double kShapeUpperPerDiagonal = 5.0;

}  // namespace

TVector2D TContourBox::GetDivisors() const {
    const TVector2D size = box_.GetSize();
    // Compared with exact 0, so a tiny but real extent still divides by itself. Each direction is
    // decided on its own: a flat contour may have a normal x and a replaced y.
    return TVector2D(size.x != 0 ? size.x : 1.0, size.y != 0 ? size.y : 1.0);
}

// For the points (0, 2), (1, 2), (3, 2) the box is 3 wide and 0 high, so (1, 2) maps to (1/3, 0)
// with no division by zero.
TVector2D TContourBox::Normalize(const TVector2D& p) const {
    const TVector2D min = GetMin();
    const TVector2D d = GetDivisors();
    return TVector2D((p.x - min.x) / d.x, (p.y - min.y) / d.y);
}

TRefString NumberedName(char prefix, std::uint32_t number, char suffix) {
    char name[16] = {prefix};  // prefix, ten digits, suffix, terminator
    // The limit leaves two characters free for the suffix and the terminator. The 13 before it
    // hold the ten digits of the largest 32-bit number, so the conversion cannot run out of room
    // and its error code is not looked at.
    char* end = std::to_chars(name + 1, name + sizeof name - 2, number).ptr;
    if (suffix != '\0') *end++ = suffix;
    *end = '\0';
    return TRefString(name);
}

TVector2D UnitSquareCorner(std::uint32_t k) {
    static const TVector2D kCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    return kCorners[k & 3];
}

// The u, v interleaving here is the layout that GetContourParameters and SetContourParameters
// index by; all three must change together.
void NameContour(TStateObject& state, std::uint32_t first, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        state.SetVariableName(first + 2 * i, NumberedName('u', i));
        state.SetVariableName(first + 2 * i + 1, NumberedName('v', i));
    }
}

TVector2D GetContourParameters(TPrimitive& primitive, std::uint32_t first,
                               std::uint32_t i) {
    return TVector2D(primitive.GetParameterValue(first + 2 * i),
                     primitive.GetParameterValue(first + 2 * i + 1));
}

void SetContourParameters(TPrimitive& primitive, std::uint32_t first, std::uint32_t i,
                          const TVector2D& p) {
    // Writes the primitive's own state object directly, whereas GetContourParameters reads through
    // GetParameterValue.
    primitive.GetStateObject()->SetValue(first + 2 * i, p.x);
    primitive.GetStateObject()->SetValue(first + 2 * i + 1, p.y);
}

// The sides take 4n corners and the two caps n each. For n = 3 the sides are 1 0 3 4, 2 1 4 5 and
// 0 2 5 3, the caps 0 1 2 and 5 4 3, and faceEnds is 4, 8, 12, 15, 18.
sPrismTables::sPrismTables(std::uint32_t n, bool sidesShareMirrored)
    : faceEnds(std::make_unique<std::uint32_t[]>(n + 2)),
      cornerVertices(std::make_unique<std::uint32_t[]>(4 * n + 2 * n)),
      sharedFaces(std::make_unique<std::int32_t[]>(n + 2)) {
    std::uint32_t* c = cornerVertices.get();
    // Each side runs backwards along the near contour and forwards along the
    // far one; side n - 1 runs 0, n-1, 2n-1, n like the others.
    for (std::uint32_t f = 0; f < n; ++f) {
        const std::uint32_t next = (f + 1) % n;
        for (std::uint32_t v : {next, f, f + n, next + n}) *c++ = v;
        faceEnds[f] = 4 * (f + 1);
        // With 13 sides, side 3 pairs with 9 and the middle side 6 with itself.
        sharedFaces[f] = sidesShareMirrored ? static_cast<std::int32_t>(n - 1 - f) : -1;
    }
    // The near cap runs forwards and the far cap backwards, so that they face opposite ways.
    for (std::uint32_t k = 0; k < n; ++k) *c++ = k;
    for (std::uint32_t k = 0; k < n; ++k) *c++ = 2 * n - 1 - k;
    faceEnds[n] = 5 * n;
    faceEnds[n + 1] = 6 * n;
    sharedFaces[n] = static_cast<std::int32_t>(n + 1);
    sharedFaces[n + 1] = static_cast<std::int32_t>(n);
}

// The caps take the contour's shape, which may be concave; a side has four corners and goes out as
// a plain polygon.
void DrawPrism(TPolyhedronPrimitive& primitive, TDrawHandler& handler, std::uint32_t n) {
    handler.BeginObject(&primitive);
    DrawKindFace(primitive, handler, n, true);
    DrawKindFace(primitive, handler, n + 1, true);
    for (std::uint32_t f = 0; f < n; ++f) DrawKindFace(primitive, handler, f, false);
    handler.EndObject(&primitive);
}

void DrawKindFace(TPolyhedronPrimitive& primitive, TDrawHandler& handler,
                  std::uint32_t face, bool concave) {
    // The handler receives pointers to the polygons the primitive refers to, not to local copies.
    TPolygon3D* polygon = &primitive.GetFacePolygon3D(face);
    TPolygon2D* texture = &primitive.GetFacePolygon2D(face);
    const TTextureId id = primitive.GetFaceAttachmentRaw(handler, face);
    if (concave) {
        handler.DrawConcavePolygon(primitive.GetFaceId(face), polygon, texture, id);
    } else {
        handler.DrawPolygon(primitive.GetFaceId(face), polygon, texture, id);
    }
}

void GiveShapeBounds(TPrimitive& primitive, TVariableList& list, std::uint32_t first,
                     std::uint32_t index) {
    const double diagonal = primitive.GetBoundingBox().GetSize().Length();
    for (std::uint32_t j = first; j < list.GetCount(); ++j) {
        TVariableRef& ref = list[j];
        // A variable that lives in another state object keeps the bounds it has, even when its
        // index is the same.
        if (ref.port != primitive.GetStateObject() || ref.variable != index) continue;
        ref.lower = diagonal * kShapeLowerPerDiagonal;
        ref.upper = diagonal * kShapeUpperPerDiagonal;
    }
}

void CheckRecordCount(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum) {
    if (value < minimum || value > maximum) throw MPersistent::kErrUnsignedRange;
}

TPrimitive* FinishKindRead(std::unique_ptr<TPolyhedronPrimitive> primitive,
                           TStream& stream) {
    if (!primitive->Read(stream)) return nullptr;
    return primitive.release();
}

std::uint32_t RegisteredTypeId(const char* keyword, TPrimitiveCreator creator) {
    const std::uint32_t id = GetPrimitiveTypeId(creator);
    // With NDEBUG the check disappears and keyword would be unused, which is what the cast to void
    // is for.
    assert(WritePrimitiveType(id) == TRefString(keyword) &&
           "a kind's creator is missing from RegisterPrimitiveKinds");
    (void)keyword;
    return id;
}
