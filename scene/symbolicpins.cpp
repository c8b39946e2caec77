// The pin kinds: their records in the "controls" block, their numeric
// constraints, their references and renames, and the glue's drawing points.
#include "scene/symbolicpins.h"

#include <cstring>

#include "model/line3d.h"
#include "model/persisttext.h"
#include "model/primitives/primitive.h"
#include "scene/camera/worldcamera.h"
#include "scene/constraints/vertexref.h"
#include "scene/solversetup.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// ---- tokens of a pin record ------------------------------------------------------

// One token of a pin record and whether it stood between double quotes.
struct sPinToken {
    // Sized for the longest token read here, a photograph's name, plus its terminating NUL. A
    // limit handed to ReadPinToken must not exceed kPinPhotoNameLength.
    char text[kPinPhotoNameLength + 1];
    bool quoted;

    // Only an unquoted ";" ends a record; a quoted one is a name. As in every
    // reader of the format, the first character decides.
    bool IsEnd() const { return !quoted && text[0] == ';'; }
    // The stream ended where a token should be.
    bool IsMissing() const { return !quoted && text[0] == '\0'; }
};

// A token of at most |limit| characters (longer ones fail with
// kErrTokenTooLong).
void ReadPinToken(TStream& stream, sPinToken& token, std::size_t limit = kPinNameLength) {
    // Blanks go first, so that the character peeked at below is the first one of the token itself.
    PersistSkipBlanks(stream);
    token.quoted = false;
    if (!stream.AtEnd()) {
        const int ch = stream.GetChar();
        token.quoted = ch == '"';
        // The peeked character goes back so that PersistReadToken sees the whole token, opening
        // quote included. A negative value is no character and is not pushed back.
        if (ch >= 0) stream.UngetChar(ch);
    }
    // The size counts the terminating NUL, hence one more than the characters allowed.
    PersistReadToken(stream, token.text, limit + 1);
}

// The end of a record: an unquoted ";" must follow.
void ReadEnd(TStream& stream) {
    sPinToken token;
    ReadPinToken(stream, token);
    // Fails on another name, on a quoted ";" and on the end of the stream alike, since IsEnd()
    // accepts just the bare ";".
    PersistCheck(token.IsEnd());
}

// A name where one must stand: the end of the record or of the stream there
// is a structure error.
TRefString NameOf(const sPinToken& token) {
    // A quoted empty token passes both tests and yields an empty name, which is how WriteName puts
    // out a corner without a primitive name.
    PersistCheck(!token.IsEnd() && !token.IsMissing());
    return TRefString(token.text);
}

// Takes the name as a token already read, because the glue's reader must first look at that token
// to tell a further corner from the closing ";".
TVertexName ReadCornerAfterName(TStream& stream, const sPinToken& name) {
    TRefString primitive = NameOf(name);
    std::uint32_t number = 0;
    PersistReadUnsigned(stream, number);
    return TVertexName(primitive, number);
}

TVertexName ReadCorner(TStream& stream) {
    sPinToken name;
    ReadPinToken(stream, name);
    return ReadCornerAfterName(stream, name);
}

// Writes |name| and a blank. Quoted when it holds a blank or a tab, when it
// begins with ";" (which would read as the end of the record) or "#" (which
// would read as a comment), and when it is empty and |quoteEmpty|: an empty
// corner name written as nothing would not read back. A name the format
// cannot hold at all throws kErrStructure and writes nothing.
void WriteName(TStream& stream, const TRefString& name, bool quoteEmpty) {
    const char* text = name.CharPointer();
    // Tested before the first PutChar, so no half-written name is left behind. The kind word and
    // earlier fields of the record are already in the stream by then.
    if (std::strpbrk(text, "\"\n\r") != nullptr) throw MPersistent::kErrStructure;
    // Only the first character is tested for ";" and "#": "a;b" goes out bare, while ";b" and "Big
    // Box" are quoted.
    const bool quote = std::strpbrk(text, " \t") != nullptr || text[0] == ';' ||
                       text[0] == '#' || (quoteEmpty && text[0] == '\0');
    if (quote) stream.PutChar('"');
    // The cast keeps bytes above 127 from reaching PutChar as negative numbers where char is
    // signed.
    for (const char* c = text; *c != '\0'; ++c)
        stream.PutChar(static_cast<unsigned char>(*c));
    if (quote) stream.PutChar('"');
    // Separates the name from the next token. For an empty name that is not quoted, this blank is
    // all that is written.
    stream.PutChar(' ');
}

// A corner as its primitive's name and its output number, the number as a
// signed or an unsigned integer as the kind writes it.
void WriteCorner(TStream& stream, const TVertexName& corner, bool numberSigned) {
    // An empty name must be quoted here: written as nothing, corner 3 of it would leave just "3",
    // which the reader would take for the name.
    WriteName(stream, corner.GetPrimitiveName(), true);
    // Line and ellipsoid pins write the number unsigned, the other kinds signed.
    // ReadCornerAfterName reads both forms with PersistReadUnsigned.
    if (numberSigned) {
        PersistWriteLong(stream, static_cast<long>(corner.GetVertexNumber()));
    } else {
        PersistWriteUnsigned(stream, corner.GetVertexNumber());
    }
}

void WriteKindWord(TStream& stream, const char* word) {
    PersistWriteToken(stream, word);
}

void WriteEnd(TStream& stream) {
    stream.PutChar(';');
    stream.PutChar('\n');
}

// Matches the whole name and changes the name alone; the corner number stays. Corners of other
// primitives are left as they are.
void Rename(TVertexName& corner, const TRefString& oldName, const TRefString& newName) {
    if (corner.GetPrimitiveName() == oldName) corner.SetPrimitiveName(newName);
}

}  // namespace

// ---- the pins with a photograph ---------------------------------------------------

TWorldCamera* TSymbolicImageConstraint::FindCamera(TWorldScene& scene) const {
    // A pin may lack a photograph, as ReadPhotoAndEnd accepts a record without one. Such a pin
    // gets no camera, so its Instantiate answers null and the solve keeps dead rows for it.
    if (photoName_.IsEmpty()) return nullptr;
    TWorldImage* image = scene.FindImage(photoName_);
    // The address of the camera inside the scene's image, not a copy, so it is good only while
    // that image exists.
    return image != nullptr ? &image->GetCamera() : nullptr;
}

void TSymbolicImageConstraint::WritePosition(TStream& stream) const {
    PersistWriteDouble(stream, imagePosition_.x);
    PersistWriteDouble(stream, imagePosition_.y);
}

void TSymbolicImageConstraint::WritePhotoAndEnd(TStream& stream) const {
    // An empty name is not quoted, so the ";" follows directly and ReadPhotoAndEnd recognises the
    // record as one without a photograph.
    WriteName(stream, photoName_, false);
    WriteEnd(stream);
}

// The two numbers are read in separate statements because x stands first in the record and C++
// leaves the order in which function arguments are evaluated open.
TVector2D TSymbolicImageConstraint::ReadPosition(TStream& stream) {
    double x = 0.0;
    double y = 0.0;
    PersistReadDouble(stream, x);
    PersistReadDouble(stream, y);
    return TVector2D(x, y);
}

TRefString TSymbolicImageConstraint::ReadPhotoAndEnd(TStream& stream) {
    sPinToken photo;
    ReadPinToken(stream, photo, kPinPhotoNameLength);
    // The ";" has been consumed as the token here. Calling ReadEnd as well would eat the first
    // token of the next record.
    if (photo.IsEnd()) return TRefString();
    TRefString name = NameOf(photo);
    ReadEnd(stream);
    return name;
}

// ---- point ---------------------------------------------------------------------

bool TSymbolicPointConstraint::Read(TStream& stream) {
    // The kind word was consumed by the caller, so the record continues with the corner. The order
    // of these reads must match Write below; failures are thrown, which leaves true as the only
    // answer.
    vertex_ = ReadCorner(stream);
    imagePosition_ = ReadPosition(stream);
    photoName_ = ReadPhotoAndEnd(stream);
    return true;
}

bool TSymbolicPointConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    WriteCorner(stream, vertex_, true);
    WritePosition(stream);
    WritePhotoAndEnd(stream);
    return true;
}

// Names are looked up afresh on every call, so the constraint follows the scene's current
// primitives and cameras. A missing photograph, primitive or corner gives null, not an error.
std::unique_ptr<TConstraint> TSymbolicPointConstraint::Instantiate(
    TWorldScene& scene) const {
    TWorldCamera* camera = FindCamera(scene);
    if (camera == nullptr) return nullptr;
    const TPortRef corner = vertex_.Resolve(scene);
    if (!corner.IsValid()) return nullptr;
    return std::make_unique<TPointConstraint>(imagePosition_, corner, camera);
}

void TSymbolicPointConstraint::RenamePrimitive(const TRefString& oldName,
                                               const TRefString& newName) {
    Rename(vertex_, oldName, newName);
}

// ---- line ----------------------------------------------------------------------

bool TSymbolicLineConstraint::Read(TStream& stream) {
    first_ = ReadCorner(stream);
    second_ = ReadCorner(stream);
    imagePosition_ = ReadPosition(stream);
    photoName_ = ReadPhotoAndEnd(stream);
    return true;
}

bool TSymbolicLineConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    // Both corners are written with unsigned numbers, unlike the point pin's.
    WriteCorner(stream, first_, false);
    WriteCorner(stream, second_, false);
    WritePosition(stream);
    WritePhotoAndEnd(stream);
    return true;
}

std::unique_ptr<TConstraint> TSymbolicLineConstraint::Instantiate(
    TWorldScene& scene) const {
    TWorldCamera* camera = FindCamera(scene);
    if (camera == nullptr) return nullptr;
    const TPortRef a = first_.Resolve(scene);
    const TPortRef b = second_.Resolve(scene);
    // One unresolved end is enough to drop the whole pin from this solve; there is no fallback to
    // a point constraint.
    if (!a.IsValid() || !b.IsValid()) return nullptr;
    return std::make_unique<TLineConstraint>(imagePosition_, a, b, camera);
}

void TSymbolicLineConstraint::RenamePrimitive(const TRefString& oldName,
                                              const TRefString& newName) {
    Rename(first_, oldName, newName);
    Rename(second_, oldName, newName);
}

// ---- glue ----------------------------------------------------------------------

TSymbolicGlueConstraint::TSymbolicGlueConstraint(const TVertexName& a,
                                                 const TVertexName& b)
    : glueKind_(kPointToPoint), vertices_{a, b, TVertexName(), TVertexName()} {}

// Corner a is the point, b and c span the line. The fourth slot keeps a default name that the
// methods looping up to VertexCount() do not reach.
TSymbolicGlueConstraint::TSymbolicGlueConstraint(const TVertexName& a,
                                                 const TVertexName& b,
                                                 const TVertexName& c)
    : glueKind_(kPointToLine), vertices_{a, b, c, TVertexName()} {}

// Corners a and b span the first line, c and d the second; the drawing points and the references
// rely on this grouping.
TSymbolicGlueConstraint::TSymbolicGlueConstraint(const TVertexName& a,
                                                 const TVertexName& b,
                                                 const TVertexName& c,
                                                 const TVertexName& d)
    : glueKind_(kLineToLine), vertices_{a, b, c, d} {}

bool TSymbolicGlueConstraint::Read(TStream& stream) {
    // The kind is the number of corners before the ";".
    std::array<TVertexName, 4> corners;
    // Two corners are required, a third and a fourth optional. "A 0 B 3 ;" is point to point, "A 0
    // B 3 B 4 ;" point to line, and a fourth corner makes it line to line.
    corners[0] = ReadCorner(stream);
    corners[1] = ReadCorner(stream);
    std::uint32_t kind = kPointToPoint;
    sPinToken token;
    ReadPinToken(stream, token);
    // A token other than ";" is already the third corner's name, so it is handed on instead of
    // being read again. When the stream ends here, the branch is entered too and NameOf fails.
    if (!token.IsEnd()) {
        corners[2] = ReadCornerAfterName(stream, token);
        kind = kPointToLine;
        ReadPinToken(stream, token);
        if (!token.IsEnd()) {
            corners[3] = ReadCornerAfterName(stream, token);
            kind = kLineToLine;
            // Needed only after four corners. In the shorter forms the ";" was already consumed by
            // the look-ahead.
            ReadEnd(stream);
        }
    }
    // Stored only after the whole record has been read, so a failure leaves the pin unchanged. All
    // four slots are replaced, which also clears names left from an earlier, longer kind.
    glueKind_ = kind;
    vertices_ = corners;
    return true;
}

bool TSymbolicGlueConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    // The kind itself is not written. Read derives it from the number of corners, so exactly
    // VertexCount() of them must go out.
    for (std::uint32_t i = 0; i < VertexCount(); ++i)
        WriteCorner(stream, vertices_[i], true);
    WriteEnd(stream);
    return true;
}

std::unique_ptr<TConstraint> TSymbolicGlueConstraint::Instantiate(
    TWorldScene& scene) const {
    // Every corner in use must resolve; the slots past VertexCount() stay default and are not
    // passed to any constraint.
    std::array<TPortRef, 4> corners;
    for (std::uint32_t i = 0; i < VertexCount(); ++i) {
        corners[i] = vertices_[i].Resolve(scene);
        if (!corners[i].IsValid()) return nullptr;
    }
    switch (glueKind_) {
        case kPointToPoint:
            return std::make_unique<TPointToPointConstraint>(corners[0], corners[1]);
        case kPointToLine:
            return std::make_unique<TPointToLineConstraint>(corners[0], corners[1],
                                                            corners[2]);
        case kLineToLine:
            return std::make_unique<TLineToLineConstraint>(corners[0], corners[1],
                                                           corners[2], corners[3]);
        default:
            return nullptr;
    }
}

void TSymbolicGlueConstraint::AppendReferencedNames(TVertexNameList& list) const {
    list.Append(&vertices_[0]);
    // One reference per side of the glue. In a line-to-line glue corner 1 is the other end of the
    // first line, so the second side starts at corner 2. A glue within one primitive lists it
    // twice.
    list.Append(glueKind_ == kLineToLine ? &vertices_[2] : &vertices_[1]);
}

bool TSymbolicGlueConstraint::RefersTo(const TRefString& name) const {
    // The last corner of a line is not asked, neither corner 2 of a point-to-line glue nor corner
    // 3 of a line-to-line one: the line's other end stands for its primitive.
    return vertices_[0].GetPrimitiveName() == name ||
           vertices_[1].GetPrimitiveName() == name ||
           (glueKind_ == kLineToLine && vertices_[2].GetPrimitiveName() == name);
}

void TSymbolicGlueConstraint::RenamePrimitive(const TRefString& oldName,
                                              const TRefString& newName) {
    // Goes over every corner in use, not just those AppendReferencedNames lists, so that both ends
    // of a line keep the same primitive name.
    for (std::uint32_t i = 0; i < VertexCount(); ++i)
        Rename(vertices_[i], oldName, newName);
}

bool TSymbolicGlueConstraint::ResolveCorners(TWorldScene& scene,
                                             std::array<TVector3D, 4>& points) const {
    // Fills the first VertexCount() entries with the corners' positions and leaves the rest alone.
    // When it answers false, the entries before the failing corner may already be set, so callers
    // must not use them.
    for (std::uint32_t i = 0; i < VertexCount(); ++i) {
        const TPortRef corner = vertices_[i].Resolve(scene);
        if (!corner.IsValid()) return false;
        points[i] = corner.GetPoint();
    }
    return true;
}

bool TSymbolicGlueConstraint::GetFirstPoint(TWorldScene& scene, TVector3D& point) const {
    std::array<TVector3D, 4> p;
    if (!ResolveCorners(scene, p)) return false;
    // For the two point kinds the first end is simply corner 0. Between two lines it is computed
    // from both, and GetSecondPoint does the same with the lines exchanged.
    if (glueKind_ == kLineToLine) {
        const TLine3D first(p[0], p[1]);
        if (!first.ClosestPointOn(TLine3D(p[2], p[3]), point)) point = p[2];
        return true;
    }
    point = p[0];
    return true;
}

bool TSymbolicGlueConstraint::GetSecondPoint(TWorldScene& scene, TVector3D& point) const {
    std::array<TVector3D, 4> p;
    if (!ResolveCorners(scene, p)) return false;
    switch (glueKind_) {
        case kPointToLine: {
            // The foot of corner 1 on the line through corners 2 and 3, not
            // clamped to the edge; corner 2 itself when the edge has no length.
            const TVector3D d = p[2] - p[1];
            const double length2 = Dot(d, d);
            // With corner 2 at (0,0,0), corner 3 at (4,0,0) and corner 1 at (6,3,0), d is (4,0,0),
            // length2 is 16 and t = 24 / 16 = 1.5. The foot is (6,0,0), beyond corner 3. The test
            // avoids dividing by zero when corners 2 and 3 coincide.
            const double t = length2 > 0.0 ? Dot(p[0] - p[1], d) / length2 : 0.0;
            point = p[1] + d * t;
            return true;
        }
        case kLineToLine: {
            const TLine3D second(p[2], p[3]);
            if (!second.ClosestPointOn(TLine3D(p[0], p[1]), point)) point = p[0];
            return true;
        }
        default:
            // Point to point: the second end is the other corner itself.
            point = p[1];
            return true;
    }
}

// ---- measurement ---------------------------------------------------------------

bool TSymbolicMeasurementConstraint::Read(TStream& stream) {
    const TVertexName first = ReadCorner(stream);
    const TVertexName second = ReadCorner(stream);
    double distance = 0.0;
    PersistReadDouble(stream, distance);
    ReadEnd(stream);
    // The fields change only after the closing ";" has been checked, so a broken record leaves the
    // pin as it was.
    first_ = first;
    second_ = second;
    distance_ = distance;
    return true;
}

bool TSymbolicMeasurementConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    WriteCorner(stream, first_, true);
    WriteCorner(stream, second_, true);
    PersistWriteDouble(stream, distance_);
    WriteEnd(stream);
    return true;
}

std::unique_ptr<TConstraint> TSymbolicMeasurementConstraint::Instantiate(
    TWorldScene& scene) const {
    // No camera is looked up: the measurement relates two corners in space and works in a scene
    // without photographs.
    const TPortRef a = first_.Resolve(scene);
    const TPortRef b = second_.Resolve(scene);
    if (!a.IsValid() || !b.IsValid()) return nullptr;
    return std::make_unique<TMeasurementConstraint>(a, b, distance_);
}

void TSymbolicMeasurementConstraint::RenamePrimitive(const TRefString& oldName,
                                                     const TRefString& newName) {
    Rename(first_, oldName, newName);
    Rename(second_, oldName, newName);
}

// ---- circle --------------------------------------------------------------------

bool TSymbolicCircleConstraint::Read(TStream& stream) {
    // The corners fill the slots in record order, and Write walks them in the same order. The
    // record carries no count, so exactly the array's size must be present.
    for (TVertexName& corner : vertices_) corner = ReadCorner(stream);
    imagePosition_ = ReadPosition(stream);
    photoName_ = ReadPhotoAndEnd(stream);
    return true;
}

bool TSymbolicCircleConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    for (const TVertexName& corner : vertices_) WriteCorner(stream, corner, true);
    WritePosition(stream);
    WritePhotoAndEnd(stream);
    return true;
}

std::unique_ptr<TConstraint> TSymbolicCircleConstraint::Instantiate(
    TWorldScene& scene) const {
    TWorldCamera* camera = FindCamera(scene);
    if (camera == nullptr) return nullptr;
    TCircleConstraint::TVertices corners;
    for (std::size_t i = 0; i < kVertexCount; ++i) {
        corners[i] = vertices_[i].Resolve(scene);
        // One corner that cannot be resolved cancels the constraint; a circle is not built from
        // the remaining ones.
        if (!corners[i].IsValid()) return nullptr;
    }
    return std::make_unique<TCircleConstraint>(imagePosition_, corners, camera);
}

void TSymbolicCircleConstraint::RenamePrimitive(const TRefString& oldName,
                                                const TRefString& newName) {
    for (TVertexName& corner : vertices_) Rename(corner, oldName, newName);
}

// ---- ellipsoid -----------------------------------------------------------------

bool TSymbolicEllipsoidConstraint::Read(TStream& stream) {
    // Here the position comes before the reference, the reverse of the other photograph pins.
    // Write keeps the same order, and changing one without the other would make saved records
    // unreadable.
    imagePosition_ = ReadPosition(stream);
    reference_ = ReadCorner(stream);
    photoName_ = ReadPhotoAndEnd(stream);
    return true;
}

bool TSymbolicEllipsoidConstraint::Write(TStream& stream) {
    WriteKindWord(stream, kKindWord);
    WritePosition(stream);
    WriteCorner(stream, reference_, false);
    WritePhotoAndEnd(stream);
    return true;
}

std::unique_ptr<TConstraint> TSymbolicEllipsoidConstraint::Instantiate(
    TWorldScene& scene) const {
    TWorldCamera* camera = FindCamera(scene);
    if (camera == nullptr) return nullptr;
    // The port is built directly instead of through Resolve, because the reference's number
    // selects one of the primitive's quadric outputs and not a corner. The IsValid() test below
    // covers a missing primitive as well as a bad number.
    const TPortRef quadric(scene.FindPrimitive(reference_.GetPrimitiveName()),
                           reference_.GetVertexNumber(), TPortRef::kQuadricOutputs);
    if (!quadric.IsValid()) return nullptr;
    return std::make_unique<TEllipsoidConstraint>(imagePosition_, quadric, camera);
}

void TSymbolicEllipsoidConstraint::RenamePrimitive(const TRefString& oldName,
                                                   const TRefString& newName) {
    Rename(reference_, oldName, newName);
}

// ---- the "controls" block ------------------------------------------------------------

std::unique_ptr<TSymbolicConstraint> CreateSymbolicConstraint(const char* kindWord) {
    // The comparison is exact, including case. A new pin kind needs its own entry in this chain,
    // or reading its records ends in the structure error raised by ReadSymbolicConstraint.
    if (std::strcmp(kindWord, TSymbolicPointConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicPointConstraint>();
    if (std::strcmp(kindWord, TSymbolicLineConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicLineConstraint>();
    if (std::strcmp(kindWord, TSymbolicGlueConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicGlueConstraint>();
    if (std::strcmp(kindWord, TSymbolicMeasurementConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicMeasurementConstraint>();
    if (std::strcmp(kindWord, TSymbolicCircleConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicCircleConstraint>();
    if (std::strcmp(kindWord, TSymbolicEllipsoidConstraint::kKindWord) == 0)
        return std::make_unique<TSymbolicEllipsoidConstraint>();
    return nullptr;
}

std::unique_ptr<TSymbolicConstraint> ReadSymbolicConstraint(TStream& stream,
                                                            const char* kindWord) {
    std::unique_ptr<TSymbolicConstraint> pin = CreateSymbolicConstraint(kindWord);
    // Must precede the Read call, since an unknown kind word arrives here as a null pin. If Read
    // throws, the unique_ptr deletes the half-read pin.
    PersistCheck(pin != nullptr);
    pin->Read(stream);
    return pin;
}

void ReadControlsRecord(TStream& stream, TWorldScene& scene) {
    // The block's keyword has been consumed by the caller; reading starts at the opening brace.
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    for (;;) {
        char kindWord[kPinKindWordLength + 1];
        PersistReadToken(stream, kindWord, sizeof kindWord);
        // Tested before the token is treated as a kind, as the closing brace is the only regular
        // way out. If the stream ends early, the empty token matches no kind and the check in
        // ReadSymbolicConstraint stops the loop.
        if (PersistCompareKeyword(kindWord, kPersistCloseBrace)) return;
        // Pins enter the scene one at a time in file order, so those read before a failing record
        // have already been added.
        scene.AddConstraint(ReadSymbolicConstraint(stream, kindWord));
    }
}

void WriteControlsRecord(TStream& stream, TWorldScene& scene) {
    PersistWriteKeyword(stream, kPersistControls);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    // The answer serves as the starting cursor, which NextConstraint advances until it returns
    // null. Without pins the block is still written, with nothing between its braces.
    std::uint32_t cursor = scene.HasConstraints();
    while (TSymbolicConstraint* pin = scene.NextConstraint(cursor)) pin->Write(stream);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
}
