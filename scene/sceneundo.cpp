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
    variables_.SetCount(other.variables_.GetCount());
    for (std::uint32_t i = 0; i < variables_.GetCount(); ++i) {
        variables_[i] = other.variables_[i];
    }

    images_.SetCount(other.images_.GetCount());
    for (std::uint32_t i = 0; i < images_.GetCount(); ++i) images_[i] = other.images_[i];
    primitives_.SetCount(other.primitives_.GetCount());
    for (std::uint32_t i = 0; i < primitives_.GetCount(); ++i) {
        primitives_[i] = other.primitives_[i];
    }
    constraints_.SetCount(other.constraints_.GetCount());
    for (std::uint32_t i = 0; i < constraints_.GetCount(); ++i) {
        constraints_[i] = other.constraints_[i];
    }
    currentImage_ = other.currentImage_;
    selectedPrimitive_ = other.selectedPrimitive_;
    editLocked_ = other.editLocked_;
    keyframes_.TakeOver(other.keyframes_);
    textureEdits_.TakeOver(other.textureEdits_);

    other.images_.SetCount(0);
    other.primitives_.SetCount(0);
    other.constraints_.SetCount(0);
    other.currentImage_ = nullptr;
    other.selectedPrimitive_ = nullptr;
    setupDirty_ = true;
}
