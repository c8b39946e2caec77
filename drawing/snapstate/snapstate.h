// TSnapState, the snapping state of the photo view: the corner, edge, pin
// or glue the pointer is over, the primitive under it, and the key and
// button flags of the pointer. The shell's view fills it on every pointer
// move; the overlay drawing and the edit interactor read it.
#pragma once

#include <cstdint>
#include <memory>

#include "model/refstring.h"
#include "model/vector2d.h"
#include "scene/constraints/vertexref.h"

class TSymbolicConstraint;

// What is snapped, from the least to the most specific.
enum eSnapKind : std::uint32_t {
    kSnapNothing = 0,
    kSnapCorner = 1,
    kSnapEdge = 2,
    kSnapPin = 3,
};

class TSnapState {
  public:
    TSnapState() = default;
    virtual ~TSnapState() { Clear(); }
    TSnapState(const TSnapState&) = delete;
    TSnapState& operator=(const TSnapState&) = delete;

    // Forgets the corners, pin, glue and primitive name; flags and points stay.
    void Clear();
    // Forgets both corners only (nothing near enough was found).
    void ClearCorners();
    // Stores the three key flags; glue latched follows the glue key while the
    // button is down and drops when the button is up.
    void SetFlags(bool caps, bool addPoint, bool glueKey);

    eSnapKind SnapKind() const;
    // Assign the snapped corner(s); meaningful for kinds 1 and 2.
    void GetFirstVertex(TVertexName& first) const;
    void GetVertices(TVertexName& first, TVertexName& second) const;
    void GetSnapPosition(TVector2D& position) const { position = snapPosition_; }
    TSymbolicConstraint* SnappedObject() const { return pin_; }
    TSymbolicConstraint* Glue() const { return glue_; }
    TVector2D GetImagePoint() const { return imagePoint_; }
    TRefString GetPrimitiveName() const { return name_; }

    // What the snap found; the corners are copied.
    void SetCorner(const TVertexName& first);
    void SetEdge(const TVertexName& first, const TVertexName& second,
                 const TVector2D& snapPosition);
    void SetPin(TSymbolicConstraint* pin) { pin_ = pin; }
    void SetGlue(TSymbolicConstraint* glue) { glue_ = glue; }
    void SetPrimitiveName(const TRefString& name) { name_ = name; }
    void SetImagePoint(const TVector2D& p) { imagePoint_ = p; }

    bool IsGlueLatched() const { return glueLatched_; }
    bool IsSolo() const { return solo_; }
    void SetSolo(bool solo) { solo_ = solo; }
    bool IsButtonDown() const { return buttonDown_; }
    void SetButtonDown(bool down) { buttonDown_ = down; }
    bool IsCaps() const { return caps_; }
    bool IsAddPoint() const { return addPoint_; }
    bool IsGlueKey() const { return glueKey_; }

  private:
    std::unique_ptr<TVertexName> firstCorner_;
    std::unique_ptr<TVertexName> secondCorner_;
    TSymbolicConstraint* pin_ = nullptr;   // not owned
    TSymbolicConstraint* glue_ = nullptr;  // not owned
    TVector2D snapPosition_;
    TRefString name_;
    bool glueLatched_ = false;
    bool solo_ = false;
    bool buttonDown_ = false;
    bool caps_ = false;
    bool addPoint_ = false;
    bool glueKey_ = false;
    TVector2D imagePoint_;
};
