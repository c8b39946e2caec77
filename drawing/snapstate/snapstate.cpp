// TSnapState: the snap kind, the latching of glue and the recorded snap.
#include "drawing/snapstate/snapstate.h"

// Holds the snap as owned corner copies and borrowed constraint pointers, and works out the kind
// from which of them are set instead of storing it. A pin outranks the corners, so a later
// SetCorner or SetEdge stays hidden until the pin is reset.
void TSnapState::Clear() {
    firstCorner_.reset();
    secondCorner_.reset();
    pin_ = nullptr;
    glue_ = nullptr;
    name_ = "";
}

void TSnapState::ClearCorners() {
    firstCorner_.reset();
    secondCorner_.reset();
}

void TSnapState::SetFlags(bool caps, bool addPoint, bool glueKey) {
    caps_ = caps;
    addPoint_ = addPoint;
    glueKey_ = glueKey;
    // Reads the flag left by SetButtonDown, so call that first. Button down with the key up takes
    // neither branch and keeps the latch.
    if (!buttonDown_) {
        glueLatched_ = false;
    } else if (glueKey_) {
        glueLatched_ = true;
    }
}

eSnapKind TSnapState::SnapKind() const {
    if (pin_ != nullptr) return kSnapPin;
    if (secondCorner_ != nullptr) return kSnapEdge;
    if (firstCorner_ != nullptr) return kSnapCorner;
    return kSnapNothing;
}

void TSnapState::GetFirstVertex(TVertexName& first) const {
    // Without a corner the caller's variable keeps its old value.
    if (firstCorner_ != nullptr) first = *firstCorner_;
}

void TSnapState::GetVertices(TVertexName& first, TVertexName& second) const {
    if (firstCorner_ != nullptr) first = *firstCorner_;
    if (secondCorner_ != nullptr) second = *secondCorner_;
}

void TSnapState::SetCorner(const TVertexName& first) {
    firstCorner_ = std::make_unique<TVertexName>(first);
    // A leftover second corner would still report an edge.
    secondCorner_.reset();
}

void TSnapState::SetEdge(const TVertexName& first, const TVertexName& second,
                         const TVector2D& snapPosition) {
    firstCorner_ = std::make_unique<TVertexName>(first);
    secondCorner_ = std::make_unique<TVertexName>(second);
    snapPosition_ = snapPosition;
}
