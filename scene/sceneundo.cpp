// The undo history: whole-document snapshots in memory, written and read
// through the scene's document format.
#include "scene/sceneundo.h"

#include <utility>

#include "model/persisttext.h"
#include "scene/worldscene.h"

bool TUndoHistory::Save(TWorldScene& scene) {
    // The states that could have been redone go.
    snapshots_.resize(position_);
    if (position_ >= kMaxSnapshots) {
        snapshots_.erase(snapshots_.begin());
        --position_;
    }
    snapshots_.emplace_back();
    if (!WriteSnapshot(scene, position_)) return false;
    stamp_ = TakeChangeStamp();
    ++position_;
    return true;
}

bool TUndoHistory::Undo(TWorldScene& scene) {
    if (CanUndo() && position_ == snapshots_.size()) {
        // Saved, the current state can be redone; when it cannot be saved the
        // position already stands just past the state to go back to.
        if (Save(scene)) --position_;
    }
    if (position_ == 0 || !RestoreSnapshot(scene, position_ - 1)) return false;
    --position_;
    return true;
}

bool TUndoHistory::Redo(TWorldScene& scene) {
    if (!CanRedo() || !RestoreSnapshot(scene, position_ + 1)) return false;
    ++position_;
    return true;
}

bool TUndoHistory::WriteSnapshot(TWorldScene& scene, std::uint32_t index) {
    if (index >= snapshots_.size()) return false;
    snapshots_[index].reset();
    TStringStream stream;
    try {
        scene.Write(stream);
    } catch (MPersistent::EError) {
        return false;
    }
    snapshots_[index] = stream.DetachText();
    scene.Notify(TWorldScene::kNotifyUndoSnapshot);
    return true;
}

bool TUndoHistory::RestoreSnapshot(TWorldScene& scene, std::uint32_t index) {
    if (index >= snapshots_.size() || !snapshots_[index]) return false;
    auto restored = std::make_unique<TWorldScene>();
    restored->SetDocumentFolder(scene.GetDocumentFolder());
    TStringStream stream(snapshots_[index].get());
    try {
        restored->Read(stream);
    } catch (MPersistent::EError) {
        return false;
    }
    scene.TakeOver(*restored);
    restored.reset();
    scene.Notify(TWorldScene::kNotifyUndoRestored);
    return true;
}
