// The six kinds of pins and their records in the "controls" block of the
// scene document:
//
//   kind word    fields after the kind word                    numeric constraint
//   "Point"      corner, x, y, photo                           TPointConstraint
//   "Line"       corner 1, corner 2, x, y, photo               TLineConstraint
//   "Glue"       2, 3 or 4 corners (the count is the kind)     point-to-point,
//                                                              point-to-line,
//                                                              line-to-line
//   "Measure"    corner 1, corner 2, distance                  TMeasurementConstraint
//   "Circle"     five corners, x, y, photo                     TCircleConstraint
//   "Ellipsoid"  x, y, primitive, outline index, photo         TEllipsoidConstraint
//
// A corner is written as two tokens, the primitive's name and its output
// number; x and y are pixels in the photograph. Every token is followed by
// one blank and the record ends with ";" and a line feed:
//
//   Point Box 6 120.00000 85.50000 front.jpg ;
//
// The photo name may be missing (the record then ends after the numbers). A
// name is written between double quotes when it holds a blank, begins with
// ";" or "#" (which would end the record or start a comment) or, for a
// corner's primitive, is empty; so only an unquoted ";" ends a record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/documentname.h"
#include "model/stream.h"
#include "model/vector3d.h"
#include "scene/symbolicconstraint.h"

// What the pins with a place in a photograph share: the pixel position and
// the photograph's name.
class TSymbolicImageConstraint : public TSymbolicConstraint {
  public:
    TRefString GetImageName() const override { return photoName_; }
    TVector2D GetImagePosition(TVector2D& position) const override {
        position = imagePosition_;
        return position;
    }
    void SetImagePosition(double x, double y) override {
        imagePosition_ = TVector2D(x, y);
    }
    const TRefString& GetPhotoName() const { return photoName_; }

  protected:
    TSymbolicImageConstraint() = default;
    TSymbolicImageConstraint(double x, double y, const TRefString& photoName)
        : imagePosition_(x, y), photoName_(photoName) {}
    // The camera of the photograph the pin names, its screen set from the
    // photograph's size; null for an empty name or a photograph the scene
    // does not hold.
    TWorldCamera* FindCamera(TWorldScene& scene) const;
    // The record's parts: the position as two numbers; the photo name (none
    // when the record ends right after the numbers) and the closing ";".
    void WritePosition(TStream& stream) const;
    void WritePhotoAndEnd(TStream& stream) const;
    static TVector2D ReadPosition(TStream& stream);
    static TRefString ReadPhotoAndEnd(TStream& stream);

    TVector2D imagePosition_ = TVector2D::Zero;
    TRefString photoName_;
};

// A corner placed at a pixel of a photograph.
class TSymbolicPointConstraint : public TSymbolicImageConstraint {
  public:
    static constexpr const char* kKindWord = "Point";

    // Position 0, no names, output 0.
    TSymbolicPointConstraint() = default;
    TSymbolicPointConstraint(double x, double y, const TVertexName& corner,
                             const TRefString& photoName)
        : TSymbolicImageConstraint(x, y, photoName), vertex_(corner) {}

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    int KindCode() const override { return 2; }
    TRefString GetPrimitiveName() const override { return vertex_.GetPrimitiveName(); }
    void AppendReferencedNames(TVertexNameList& list) const override {
        list.Append(&vertex_);
    }
    bool RefersTo(const TRefString& name) const override {
        return vertex_.GetPrimitiveName() == name;
    }
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;
    bool GetPinnedVertex(TVertexName& vertex) const override {
        vertex = vertex_;
        return true;
    }

    TVertexName GetVertex() const { return vertex_; }

  private:
    TVertexName vertex_;
};

// An edge of a primitive (two of its corners) laid through a pixel of a
// photograph.
class TSymbolicLineConstraint : public TSymbolicImageConstraint {
  public:
    static constexpr const char* kKindWord = "Line";

    TSymbolicLineConstraint() = default;
    TSymbolicLineConstraint(double x, double y, const TVertexName& first,
                            const TVertexName& second, const TRefString& photoName)
        : TSymbolicImageConstraint(x, y, photoName), first_(first), second_(second) {}

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    int KindCode() const override { return 2; }
    TRefString GetPrimitiveName() const override { return first_.GetPrimitiveName(); }
    void AppendReferencedNames(TVertexNameList& list) const override {
        list.Append(&first_);
    }
    bool RefersTo(const TRefString& name) const override {
        return first_.GetPrimitiveName() == name;
    }
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;

    TVertexName GetFirstVertex() const { return first_; }
    TVertexName GetSecondVertex() const { return second_; }

  private:
    TVertexName first_;
    TVertexName second_;
};

// Two primitives glued together: corner to corner (kind 0), corner 1 onto
// the line through corners 2 and 3 (kind 1), or the line through corners 1
// and 2 onto the line through corners 3 and 4 (kind 2). The primitives it
// ties are corner 1's and corner 2's (kinds 0, 1) or corner 1's and corner
// 3's (kind 2).
class TSymbolicGlueConstraint : public TSymbolicConstraint {
  public:
    static constexpr const char* kKindWord = "Glue";
    enum eGlueKind : std::uint32_t {
        kPointToPoint = 0,
        kPointToLine = 1,
        kLineToLine = 2
    };

    // Kind 0 with empty corners.
    TSymbolicGlueConstraint() = default;
    TSymbolicGlueConstraint(const TVertexName& a, const TVertexName& b);
    TSymbolicGlueConstraint(const TVertexName& a, const TVertexName& b,
                            const TVertexName& c);
    TSymbolicGlueConstraint(const TVertexName& a, const TVertexName& b,
                            const TVertexName& c, const TVertexName& d);

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    // 3 rows for kinds 0 and 1, 1 for kind 2.
    int KindCode() const override { return glueKind_ == kLineToLine ? 1 : 3; }
    bool IsImagePin() const override { return false; }
    TVector2D GetImagePosition(TVector2D& position) const override { return position; }
    void AppendReferencedNames(TVertexNameList& list) const override;
    // Corner 1's or corner 2's name, and for kind 2 also corner 3's.
    bool RefersTo(const TRefString& name) const override;
    // Renames every corner the kind uses.
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;

    std::uint32_t GetGlueKind() const { return glueKind_; }
    // 2, 3 or 4 by kind.
    std::uint32_t VertexCount() const { return glueKind_ + 2; }
    // Corner |i| (0 .. 3); unused slots, and |i| beyond 3, give an empty
    // reference.
    TVertexName GetVertex(std::uint32_t i) const {
        return i < vertices_.size() ? vertices_[i] : TVertexName();
    }

    // The two world points the glue pulls together, for drawing it: kind 0
    // corners 1 and 2; kind 1 corner 1 and its foot on the (infinite) line
    // through corners 2 and 3; kind 2 the point of the second line nearest to
    // the first, then the point of the first line nearest to the second (for
    // parallel lines corner 3, then corner 1). False, |point| unchanged, when
    // a corner cannot be resolved in |scene|.
    bool GetFirstPoint(TWorldScene& scene, TVector3D& point) const;
    bool GetSecondPoint(TWorldScene& scene, TVector3D& point) const;

  private:
    // Resolves the corners the kind uses; false when one cannot be.
    bool ResolveCorners(TWorldScene& scene, std::array<TVector3D, 4>& points) const;

    std::uint32_t glueKind_ = kPointToPoint;
    std::array<TVertexName, 4> vertices_;
};

// A measured distance between two corners.
class TSymbolicMeasurementConstraint : public TSymbolicConstraint {
  public:
    static constexpr const char* kKindWord = "Measure";

    TSymbolicMeasurementConstraint() = default;
    TSymbolicMeasurementConstraint(const TVertexName& first, const TVertexName& second,
                                   double distance)
        : first_(first), second_(second), distance_(distance) {}

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    int KindCode() const override { return 1; }
    bool IsImagePin() const override { return false; }
    TVector2D GetImagePosition(TVector2D& position) const override { return position; }
    bool RefersTo(const TRefString& name) const override {
        return first_.GetPrimitiveName() == name || second_.GetPrimitiveName() == name;
    }
    // Follows renames like the other pins, so that the pin keeps measuring
    // the primitives it was placed on.
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;

    TVertexName GetFirstVertex() const { return first_; }
    TVertexName GetSecondVertex() const { return second_; }
    double GetDistance() const { return distance_; }

  private:
    TVertexName first_;
    TVertexName second_;
    double distance_ = 0.0;
};

// A pixel on the image of a circular edge given by five corners of one
// primitive.
class TSymbolicCircleConstraint : public TSymbolicImageConstraint {
  public:
    static constexpr const char* kKindWord = "Circle";
    static constexpr std::size_t kVertexCount = 5;
    using TVertices = std::array<TVertexName, kVertexCount>;

    TSymbolicCircleConstraint() = default;
    TSymbolicCircleConstraint(double x, double y, const TVertices& vertices,
                              const TRefString& photoName)
        : TSymbolicImageConstraint(x, y, photoName), vertices_(vertices) {}

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    int KindCode() const override { return 1; }
    TRefString GetPrimitiveName() const override {
        return vertices_[0].GetPrimitiveName();
    }
    void AppendReferencedNames(TVertexNameList& list) const override {
        list.Append(&vertices_[0]);
    }
    bool RefersTo(const TRefString& name) const override {
        return vertices_[0].GetPrimitiveName() == name;
    }
    // Follows renames in all five corners.
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;

    const TVertices& GetVertices() const { return vertices_; }

  private:
    TVertices vertices_;
};

// A pixel on the apparent outline of a round primitive; the reference names
// the primitive and the first of its seven quadric outputs.
class TSymbolicEllipsoidConstraint : public TSymbolicImageConstraint {
  public:
    static constexpr const char* kKindWord = "Ellipsoid";

    TSymbolicEllipsoidConstraint() = default;
    TSymbolicEllipsoidConstraint(double x, double y, const TVertexName& reference,
                                 const TRefString& photoName)
        : TSymbolicImageConstraint(x, y, photoName), reference_(reference) {}

    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const override;
    int KindCode() const override { return 1; }
    TRefString GetPrimitiveName() const override { return reference_.GetPrimitiveName(); }
    void AppendReferencedNames(TVertexNameList& list) const override {
        list.Append(&reference_);
    }
    bool RefersTo(const TRefString& name) const override {
        return reference_.GetPrimitiveName() == name;
    }
    // Follows renames of its primitive.
    void RenamePrimitive(const TRefString& oldName, const TRefString& newName) override;

    TVertexName GetReference() const { return reference_; }

  private:
    TVertexName reference_;
};

// ---- records of the "controls" block -------------------------------------------

// Longest kind word and longest name a pin record may hold (longer tokens
// fail with MPersistent::kErrTokenTooLong).
inline constexpr std::size_t kPinKindWordLength = 31;
inline constexpr std::size_t kPinNameLength = 511;
// A photograph's name is a file path and may be as long as the photograph's
// own record allows.
inline constexpr std::size_t kPinPhotoNameLength = kDocumentPathLength;

// An empty pin (position 0, empty names, output 0, glue kind 0) of the kind
// named |kindWord|; null for any other word.
std::unique_ptr<TSymbolicConstraint> CreateSymbolicConstraint(const char* kindWord);
// Reads one pin record whose kind word |kindWord| has been read already and
// answers the pin. An unknown kind word, a missing ";" and bad numbers are
// thrown as MPersistent::EError; nothing is left behind then.
std::unique_ptr<TSymbolicConstraint> ReadSymbolicConstraint(TStream& stream,
                                                            const char* kindWord);
// The "controls" block after its keyword: "{", then pin records until a "}"
// in the place of a kind word. Each pin read is added to |scene| with
// AddConstraint as soon as it is complete (pins before a failure stay).
void ReadControlsRecord(TStream& stream, TWorldScene& scene);
// "controls {", a line feed, one record per pin of |scene| in list order,
// "}" and a line feed.
void WriteControlsRecord(TStream& stream, TWorldScene& scene);
