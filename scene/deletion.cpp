// The deleting commands on the selection and the deletion of the current
// photograph.
#include "scene/deletion.h"

#include "model/growarray.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/relations.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

// Answers whether the selection may be edited and deletes, from a scene, the selection's pins, the
// selected primitive or the current photograph. Each deletion saves an undo state before its first
// change, and returns without one if nothing is selected or no other photograph exists. The edit
// lock is read only in SelectionIsEditable; with currentPhotoOnly that test also needs an image
// pin of the selection in the current photograph.
bool SelectionIsEditable(const TWorldScene& scene, bool currentPhotoOnly) {
    const TPrimitive* selected = scene.GetSelectedPrimitive();
    if (scene.GetEditLocked() != 0 || selected == nullptr) return false;
    if (!currentPhotoOnly) return true;
    const TWorldImage* image = scene.GetCurrentImage();
    if (image == nullptr) return false;
    for (const TSymbolicConstraint* pin : scene.GetConstraints()) {
        if (pin->RefersTo(selected->GetName()) && pin->IsImagePin() &&
            pin->GetImageName() == image->GetNameRef()) {
            return true;
        }
    }
    return false;
}

void DeletePinsOfSelection(TWorldScene& scene, bool currentPhotoOnly) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    if (selected == nullptr) return;
    scene.SaveUndoState();
    TWorldImage* current = scene.GetCurrentImage();
    // Without a current photograph "only the current one" is none: a null
    // photograph would ask for the pins of every photograph.
    if (currentPhotoOnly && current == nullptr) return;
    scene.DeleteConstraintsOf(*selected, currentPhotoOnly ? current : nullptr);
    TGrowArray<std::uint32_t> vertices;
    // The pinned marks sit on each photograph's own object, apart from the constraints, so they
    // are cleared separately.
    for (TWorldImage* image : scene.GetImages()) {
        if (currentPhotoOnly && image != current) continue;
        TWorldObject* object = image->FindWorldObject(selected->GetName());
        if (object == nullptr) continue;
        // Starts afresh for each photograph, as vertex numbers belong to one object's outline.
        vertices.SetCount(0);
        object->CollectOutlineVertices(vertices);
        for (std::uint32_t vertex : vertices) {
            object->SetVertexFlags(vertex, TWorldObject::kPinnedVertex, false);
        }
    }
}

void DeleteSelection(TWorldScene& scene) {
    TPrimitive* selected = scene.GetSelectedPrimitive();
    if (selected == nullptr) return;
    scene.SaveUndoState();
    // Both calls take the primitive itself, so they must come before its removal; the pointer is
    // not used afterwards.
    RewireDependents(scene, *selected);
    DetachReadersOf(scene, *selected);
    scene.RemovePrimitive(selected);
    DeleteUnusedZBlocks(scene);
}

// The successor is the first other photograph in list order: with A, B, C and B current it is A,
// with A current it is B. A sole photograph is kept.
void TWorldScene::DeleteCurrentImage() {
    TWorldImage* previous = currentImage_;
    TWorldImage* next = nullptr;
    for (TWorldImage* image : images_) {
        if (image != previous) {
            next = image;
            break;
        }
    }
    if (previous == nullptr || next == nullptr) return;
    SaveUndoState();
    // The snapshot leaves the lists as they were: the pointers still hold.
    currentImage_ = next;
    // By now currentImage_ names the successor, so it never points at the removed photograph.
    RemoveImage(previous);
    TWorldCamera& camera = next->GetCamera();
    worldCamera_->SetEye(camera.GetEye());
    worldCamera_->SetAngles(camera.GetAngles());
    worldCamera_->SetFocalLength(camera.GetFocalLength());
    worldCamera_->SetCenter(camera.GetCenter());
}
