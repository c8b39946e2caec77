// Deleting on the selection: the selected primitive with everything that
// only it used, or its pins (everywhere or in the current photograph only).
// Each command takes one undo snapshot before it changes anything and does
// nothing more without a selection. The current photograph's deletion is a
// member of the scene (TWorldScene::DeleteCurrentImage).
#pragma once

class TWorldScene;

// True when the scene is in edit mode, a primitive is selected and, with
// |currentPhotoOnly|, at least one image pin of the current photograph
// refers to it (false then without a current photograph).
bool SelectionIsEditable(const TWorldScene& scene, bool currentPhotoOnly);
// Deletes the selected primitive's pins, all of them or only those of the
// current photograph, and clears the pinned marks of its corners in the
// photographs concerned. With |currentPhotoOnly| and no current photograph
// nothing is deleted.
void DeletePinsOfSelection(TWorldScene& scene, bool currentPhotoOnly);
// Deletes the selected primitive: what stood on it keeps its place on a new
// "z" variable (RewireDependents), every other reader of its outputs holds
// their current values (DetachReadersOf), then the primitive goes with its
// texture edits, world objects, pins and the blocks only it used, and the
// z-plane blocks nobody stands on go too.
void DeleteSelection(TWorldScene& scene);
