// TUndoHistory, the scene's undo history: whole-document snapshots in
// memory, written and read through the scene's own document format, and a
// position among them.
//
//   snapshots  [s0] [s1] ... [s(position - 1)] | [s(position)] ...
//              states that can be undone to     states that can be redone
//
// The scene holds one; its undo operations are thin calls of these.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/changestamp.h"

class TWorldScene;

class TUndoHistory {
  public:
    // The history keeps at most this many snapshots, so at most one less
    // can be undone.
    static constexpr std::uint32_t kMaxSnapshots = 11;

    // As the scene's SaveUndoState, Undo, Redo, WriteUndoSnapshot and
    // RestoreUndoSnapshot, which document them.
    bool Save(TWorldScene& scene);
    bool Undo(TWorldScene& scene);
    bool Redo(TWorldScene& scene);
    bool WriteSnapshot(TWorldScene& scene, std::uint32_t index);
    bool RestoreSnapshot(TWorldScene& scene, std::uint32_t index);

    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ + 1 < snapshots_.size(); }
    std::uint32_t GetPosition() const { return position_; }
    std::uint32_t GetCount() const {
        return static_cast<std::uint32_t>(snapshots_.size());
    }
    // The text of snapshot |index| (below the count), or null for an empty
    // slot.
    const char* GetSnapshot(std::uint32_t index) const {
        return snapshots_.at(index).get();
    }
    // The stamp taken with the latest snapshot.
    TChangeStamp GetStamp() const { return stamp_; }

  private:
    std::vector<std::unique_ptr<char[]>> snapshots_;  // null: a failed write
    std::uint32_t position_ = 0;
    TChangeStamp stamp_ = 0;
};
