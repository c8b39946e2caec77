// The undo history: whole-document snapshots in memory, and the take-over of
// a scene rebuilt from one.
#include <utility>

#include "model/persisttext.h"
#include "scene/worldscene.h"

bool TWorldScene::SaveUndoState() {
    // The states that could have been redone go.
    undoSnapshots_.resize(undoPosition_);
    if (undoPosition_ >= kMaxUndoSnapshots) {
        undoSnapshots_.erase(undoSnapshots_.begin());
        --undoPosition_;
    }
    undoSnapshots_.emplace_back();
    if (!WriteUndoSnapshot(undoPosition_)) return false;
    undoStamp_ = TakeChangeStamp();
    ++undoPosition_;
    return true;
}

bool TWorldScene::Undo() {
    if (CanUndo() && undoPosition_ == undoSnapshots_.size()) {
        // Saved, the current state can be redone; when it cannot be saved the
        // position already stands just past the state to go back to.
        if (SaveUndoState()) --undoPosition_;
    }
    if (undoPosition_ == 0 || !RestoreUndoSnapshot(undoPosition_ - 1)) return false;
    --undoPosition_;
    return true;
}

bool TWorldScene::Redo() {
    if (!CanRedo() || !RestoreUndoSnapshot(undoPosition_ + 1)) return false;
    ++undoPosition_;
    return true;
}

bool TWorldScene::WriteUndoSnapshot(std::uint32_t index) {
    if (index >= undoSnapshots_.size()) return false;
    undoSnapshots_[index].reset();
    TStringStream stream;
    try {
        Write(stream);
    } catch (MPersistent::EError) {
        return false;
    }
    undoSnapshots_[index] = stream.DetachText();
    Notify(kNotifyUndoSnapshot);
    return true;
}

bool TWorldScene::RestoreUndoSnapshot(std::uint32_t index) {
    if (index >= undoSnapshots_.size() || !undoSnapshots_[index]) return false;
    auto restored = std::make_unique<TWorldScene>();
    TStringStream stream(undoSnapshots_[index].get());
    try {
        restored->Read(stream);
    } catch (MPersistent::EError) {
        return false;
    }
    TakeOver(*restored);
    restored.reset();
    Notify(kNotifyUndoRestored);
    return true;
}

void TWorldScene::TakeOver(TWorldScene& other) {
    if (&other == this) return;
    DeleteContents();
    globals_ = std::move(other.globals_);
    other.globals_ = std::make_unique<TStateObject>();
    other.globals_->SetName("global");
    other.GetWorldCamera();
    worldCamera_ = std::move(other.worldCamera_);
    jacobian_ = std::move(other.jacobian_);
    residuals_ = std::move(other.residuals_);
    variables_ = other.variables_;

    // The lists move over; |other| is left with empty ones.
    images_ = std::move(other.images_);
    primitives_ = std::move(other.primitives_);
    constraints_ = std::move(other.constraints_);
    currentImage_ = other.currentImage_;
    selectedPrimitive_ = other.selectedPrimitive_;
    editLocked_ = other.editLocked_;
    keyframes_.TakeOver(other.keyframes_);
    textureEdits_.TakeOver(other.textureEdits_);

    other.currentImage_ = nullptr;
    other.selectedPrimitive_ = nullptr;
    setupDirty_ = true;
}
