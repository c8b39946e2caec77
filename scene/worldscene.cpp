// The scene: its lists and their order, adding, removing, renaming and
// deleting, unique names, the function-block walk, the bounding box with the
// global model tolerance, the change stamp, the take-over of a scene's
// contents, and the thin members over the solver set-up and the queries.
#include "scene/worldscene.h"
#include "drawing/visitor/drawhandler.h"
#include "model/densevector.h"
#include "model/line3d.h"
#include "model/sparsematrix.h"
#include "scene/constraints/vertexref.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/documentname.h"
#include "model/functionblock.h"
#include "model/modeltolerance.h"
#include "model/notificationhandler.h"
#include "model/primitives/primitive.h"
#include "model/primitives/worldobject.h"
#include "model/stateobject.h"
#include "scene/camera/worldcamera.h"
#include "scene/scenelist_internal.h"
#include "scene/scenequeries.h"
#include "scene/solversetup.h"
#include "scene/symbolicconstraint.h"
#include "scene/worldimage.h"

namespace {

// A primitive's diagonal is divided by this to give the model tolerance.
constexpr double kToleranceDivisor = 10000;

// Compares addresses, not contents, in a linear scan. The callers use it while the blocks
// concerned still exist, so an address identifies one block.
bool Contains(const TGrowArray<TFunctionBlock*>& list, const TFunctionBlock* block) {
    return std::find(list.begin(), list.end(), block) != list.end();
}

// Decimal numbers of any length, as digit strings without leading zeros
// ("0" for zero), so that a long run of digits in a name never overflows.
std::string CanonicalNumber(const char* digits) {
    while (*digits == '0') ++digits;
    // "007" gives "7". For "000", and also for an empty string, the loop ends at the terminator
    // and the answer is "0", so a name without a number counts as zero.
    return *digits == '\0' ? std::string("0") : std::string(digits);
}

bool NumberLess(const std::string& a, const std::string& b) {
    // Without leading zeros the shorter number is the smaller one, so "9" comes before "10". At
    // equal length the order of the characters is the numeric order. Both arguments must come from
    // CanonicalNumber or NumberPlusOne.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Adds one from the last digit backwards: a 9 becomes 0 and carries on to the left, and the first
// other digit absorbs the carry, so "199" becomes "200".
std::string NumberPlusOne(std::string n) {
    for (auto it = n.rbegin(); it != n.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return n;
        }
        *it = '0';
    }
    // Reached when the digits were all nines: "99" has become "00" and the carry makes it "100".
    return "1" + n;
}

}  // namespace

TWorldScene::TWorldScene()
    : globals_(std::make_unique<TStateObject>()),
      setup_(std::make_unique<TSolverSetup>()) {
    globals_->SetName("global");
    worldCamera_ = std::make_unique<TWorldCamera>();
}

TWorldScene::~TWorldScene() {
    // The contents go first because DeleteContents still walks the primitives' bindings, and the
    // ports these lead to must exist until then.
    DeleteContents();
    globals_.reset();
    worldCamera_.reset();
}

void TWorldScene::DeleteContents() {
    // Has to run while the primitives are still there, since the walk starts from them. Blocks
    // that were bound but not yet in blocks_ would otherwise have no owner to delete them.
    AdoptFunctionBlocks();
    blocks_.Clear();
    images_.Clear();
    primitives_.Clear();
    constraints_.Clear();
    // These two pointers own nothing and refer into the lists just cleared, so they must not
    // outlive them.
    currentImage_ = nullptr;
    selectedPrimitive_ = nullptr;
}

void TWorldScene::AdoptFunctionBlocks() {
    TGrowArray<TFunctionBlock*> reached;
    CollectFunctionBlocks(reached);
    std::uint32_t index = 0;
    for (TFunctionBlock* block : reached) {
        // Appending makes the scene the owner, so a block already in the list must be skipped or
        // it would be deleted twice. It also makes repeated calls harmless: a second one finds
        // nothing to add. A block bound to a primitive must have no other owner.
        if (!FindPointerInList(blocks_, block, index)) {
            blocks_.Append(std::unique_ptr<TFunctionBlock>(block));
        }
    }
}

// ---- mode and handler --------------------------------------------------------

void TWorldScene::Notify(int code) {
    if (handler_) handler_->Notify(code);
}

// ---- lists and lookup ----------------------------------------------------------

TWorldImage* TWorldScene::NextImage(std::uint32_t& cursor) const {
    return NextInList(images_, cursor);
}

TPrimitive* TWorldScene::NextPrimitive(std::uint32_t& cursor) const {
    return NextInList(primitives_, cursor);
}

TSymbolicConstraint* TWorldScene::NextConstraint(std::uint32_t& cursor) const {
    return NextInList(constraints_, cursor);
}

bool TWorldScene::FindImageIndex(const TRefString& name, std::uint32_t& index) const {
    return FindInList(
        images_, [&](const TWorldImage* image) { return image->GetNameRef() == name; },
        index);
}

TWorldImage* TWorldScene::FindImage(const TRefString& name) const {
    std::uint32_t index = 0;
    return FindImageIndex(name, index) ? images_[index] : nullptr;
}

// On a miss the index holds the last place probed, or is untouched for an empty list; it is not an
// insertion point. In the list Wall, Roof, Box, looking for Wall probes 1 first; Wall is larger
// than Roof, so high becomes 1 and place 0 is found.
bool TWorldScene::FindPrimitiveIndex(const TRefString& name, std::uint32_t& index) const {
    // The list is in descending order: a larger name lies nearer the front.
    std::uint32_t low = 0;
    std::uint32_t high = primitives_.GetCount();
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        index = middle;
        const int order = name.Compare(primitives_[middle]->GetName());
        if (order == 0) return true;
        if (order > 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return false;
}

TPrimitive* TWorldScene::FindPrimitive(const TRefString& name) const {
    std::uint32_t index = 0;
    return FindPrimitiveIndex(name, index) ? primitives_[index] : nullptr;
}

void TWorldScene::SetWorldCamera(std::unique_ptr<TWorldCamera> camera) {
    // A null argument gives a default camera, because GetChangeStamp follows this pointer without
    // testing it.
    worldCamera_ = camera ? std::move(camera) : std::make_unique<TWorldCamera>();
}

std::uint32_t TWorldScene::CountImagePins(const TWorldImage* image) const {
    // Null stands for the current photograph, and without one the count is 0. Pins are matched by
    // the photograph's name, not by its address.
    const TWorldImage* target = image != nullptr ? image : currentImage_;
    if (target == nullptr) return 0;
    std::uint32_t count = 0;
    for (const TSymbolicConstraint* pin : constraints_) {
        if (pin->IsImagePin() && pin->GetImageName() == target->GetNameRef()) ++count;
    }
    return count;
}

// ---- adding --------------------------------------------------------------------

bool TWorldScene::AddImage(std::unique_ptr<TWorldImage> image) {
    // On a refusal the image is destroyed, since the argument was taken by value; the caller does
    // not get it back.
    if (!image || !IsDocumentName(image->GetNameRef())) return false;
    // File names are looked up relative to the scene's folder, so each image entering the scene is
    // given it; TakeOver does the same for the images it receives.
    image->SetBaseFolder(documentFolder_);
    images_.Append(std::move(image));
    changeStamp_ = TakeChangeStamp();
    return true;
}

// The name is tested before anything changes, so a refusal leaves the scene as it was but destroys
// the primitive passed in. An accepted one is placed by InsertPrimitive, which also takes the
// stamp and marks the solver set-up.
bool TWorldScene::AddPrimitive(std::unique_ptr<TPrimitive> primitive) {
    if (!primitive || !IsPrimitiveName(primitive->GetName())) return false;
    InsertPrimitive(std::move(primitive));
    return true;
}

void TWorldScene::InsertPrimitive(std::unique_ptr<TPrimitive> primitive) {
    // Before the first primitive whose name is smaller, found by bisection
    // (the names before it are all at least as large).
    const std::uint32_t count = primitives_.GetCount();
    std::uint32_t at = 0;
    std::uint32_t end = count;
    while (at < end) {
        const std::uint32_t middle = at + (end - at) / 2;
        // With Wall, Box in the list, Roof is first compared with Box, which is smaller, so end
        // becomes 1; then Wall is larger and at becomes 1, giving Wall, Roof, Box. Because
        // equality also moves on, a namesake lands behind those already there.
        if (primitives_[middle]->GetName().Compare(primitive->GetName()) >= 0) {
            at = middle + 1;
        } else {
            end = middle;
        }
    }
    primitives_.Insert(at, std::move(primitive));
    changeStamp_ = TakeChangeStamp();
    setup_->SetDirty(true);
}

void TWorldScene::AddConstraint(std::unique_ptr<TSymbolicConstraint> pin) {
    if (!pin) return;
    constraints_.Append(std::move(pin));
    changeStamp_ = TakeChangeStamp();
    setup_->SetDirty(true);
}

// ---- removing pins and photographs ---------------------------------------------

void TWorldScene::RemoveConstraint(TSymbolicConstraint* pin) {
    if (pin == nullptr) return;
    std::uint32_t index = 0;
    // Keeps the pin alive to the end of the function, because MarkPinnedVertex still reads it
    // after it has left the list. A pin the scene does not hold is unmarked too, but not deleted.
    std::unique_ptr<TSymbolicConstraint> removed;
    if (FindPointerInList(constraints_, pin, index)) {
        removed = constraints_.ReleaseMovingLast(index);
    }
    MarkPinnedVertex(*pin, false);
    setup_->SetDirty(true);
}

// Follows the names from the pin to its photograph and on to the world object there. A pin without
// a vertex, an unknown photograph or a primitive with no world object in it ends the call quietly,
// since there is nothing to mark.
void TWorldScene::MarkPinnedVertex(const TSymbolicConstraint& pin, bool pinned) {
    TVertexName corner;
    if (!pin.GetPinnedVertex(corner)) return;
    TWorldImage* image = FindImage(pin.GetImageName());
    TWorldObject* object =
        image != nullptr ? image->FindWorldObject(corner.GetPrimitiveName()) : nullptr;
    if (object == nullptr) return;
    const std::uint32_t vertex = corner.GetCornerNumber();
    object->SetVertexFlags(vertex, TWorldObject::kPinnedVertex, pinned);
    if (pinned) {
        // The vertex's present point is passed to the pin, and the pin's answer is stored as the
        // new point. Unpinning clears the flag alone and leaves the point where it is.
        TVector2D position = object->GetVertexImagePoint(vertex);
        object->SetVertexImagePoint(vertex, pin.GetImagePosition(position));
    }
}

void TWorldScene::RemoveImage(TWorldImage* image) {
    if (image == nullptr) return;
    std::uint32_t index = 0;
    // Holds the photograph until its pins are gone, because its name is read from it below, after
    // it has left the list.
    std::unique_ptr<TWorldImage> removed;
    if (FindPointerInList(images_, image, index)) removed = images_.Release(index);
    if (currentImage_ == image) {
        // The current photograph must be one the scene holds, so the first remaining one takes
        // over, or none when the list is empty.
        currentImage_ = images_.GetCount() > 0 ? images_[0] : nullptr;
    }
    // Each deletion moves the last pin into the hole, which is examined next.
    const TRefString name = image->GetName();
    for (std::uint32_t i = 0; i < constraints_.GetCount();) {
        const TSymbolicConstraint* pin = constraints_[i];
        if (pin->IsImagePin() && pin->GetImageName() == name) {
            // The returned owner is dropped at once, which deletes the pin. The index stays put
            // here because another pin may now be at this place.
            constraints_.ReleaseMovingLast(i);
        } else {
            ++i;
        }
    }
    removed.reset();
    setup_->SetDirty(true);  // the photograph's camera leaves the solve too
    changeStamp_ = TakeChangeStamp();
}

// Without an image, all constraints that refer to the primitive go, whether they are image pins or
// not. With an image, just the image pins on that photograph go and the primitive's other
// constraints stay.
void TWorldScene::DeleteConstraintsOf(const TPrimitive& primitive,
                                      const TWorldImage* image) {
    const TRefString name = primitive.GetName();
    constraints_.DeleteIf([&](const TSymbolicConstraint* pin) {
        return pin->RefersTo(name) &&
               (image == nullptr ||
                (pin->IsImagePin() && pin->GetImageName() == image->GetNameRef()));
    });
    setup_->SetDirty(true);
}

// ---- deleting and renaming primitives ------------------------------------------

void TWorldScene::DeletePrimitive(TPrimitive* primitive) {
    if (primitive == nullptr) return;
    std::uint32_t index = 0;
    // Not the scene's: the world objects, pins and blocks under its name
    // belong to a namesake and stay.
    if (!FindPointerInList(primitives_, primitive, index)) return;
    DeleteVictim(primitive, nullptr);
}

// With no namesake in the scene this is a plain insertion. Otherwise the old primitive goes with
// its world objects and pins, while texture edits filed under the name are left for the new one;
// RemovePrimitive is the call that drops them.
bool TWorldScene::ReplacePrimitive(std::unique_ptr<TPrimitive> primitive) {
    if (!primitive || !IsPrimitiveName(primitive->GetName())) return false;
    TPrimitive* victim = FindPrimitive(primitive->GetName());
    if (victim == nullptr) {
        InsertPrimitive(std::move(primitive));
    } else {
        DeleteVictim(victim, std::move(primitive));
    }
    return true;
}

void TWorldScene::DeleteVictim(TPrimitive* victim,
                               std::unique_ptr<TPrimitive> replacement) {
    // A copy, since the victim is destroyed before this function ends.
    const TRefString name = victim->GetName();
    if (selectedPrimitive_ == victim) selectedPrimitive_ = nullptr;
    for (TWorldImage* image : images_) {
        if (TWorldObject* object = image->FindWorldObject(name)) {
            image->DeleteWorldObject(object);
        }
    }
    DeleteConstraintsOf(*victim, nullptr);

    // The victim's blocks must belong to the scene before the snapshot and before the victim goes,
    // so that they are still there to be compared and can be deleted through blocks_ at the end.
    AdoptFunctionBlocks();
    TGrowArray<TFunctionBlock*> before;
    CollectFunctionBlocks(before);
    std::uint32_t index = 0;
    // Dropping the released owner destroys the victim here, so the pointer must not be followed
    // any more.
    if (FindPointerInList(primitives_, victim, index)) primitives_.Release(index);
    if (replacement) InsertPrimitive(std::move(replacement));
    // The replacement's blocks are the scene's from now on.
    AdoptFunctionBlocks();

    // The blocks no remaining primitive reaches were the victim's alone.
    // Every one of them goes, also when the replacement brought as many new
    // blocks as the victim left behind.
    TGrowArray<TFunctionBlock*> after;
    CollectFunctionBlocks(after);
    // With A and B reached before and B and C after, just A is deleted: B is shared and C is new.
    // A block that was unreached before as well is in neither list and stays.
    blocks_.DeleteIf([&](const TFunctionBlock* block) {
        return Contains(before, block) && !Contains(after, block);
    });
    changeStamp_ = TakeChangeStamp();
}

void TWorldScene::RemovePrimitive(TPrimitive* primitive) {
    // The texture edits of a primitive the scene does not hold belong to a
    // namesake and stay.
    std::uint32_t index = 0;
    // The edits are removed first because the name is read from the primitive, which
    // DeletePrimitive then destroys.
    if (primitive != nullptr && FindPointerInList(primitives_, primitive, index)) {
        textureEdits_.RemoveObject(primitive->GetName());
    }
    DeletePrimitive(primitive);
}

void TWorldScene::RemovePrimitiveByName(const TRefString& name) {
    if (TPrimitive* primitive = FindPrimitive(name)) RemovePrimitive(primitive);
}

// False means the new name is not acceptable. A call with nothing to do, such as a null primitive,
// its present name or a primitive the scene does not hold, changes nothing and still answers true.
bool TWorldScene::RenamePrimitive(TPrimitive* primitive, const TRefString& newName) {
    if (!IsPrimitiveName(newName)) return false;
    std::uint32_t index = 0;
    if (primitive == nullptr || newName.IsEmpty() || newName == primitive->GetName() ||
        !FindPointerInList(primitives_, primitive, index)) {
        return true;
    }
    const TRefString oldName = primitive->GetName();
    // The primitive leaves the list before its name changes, because both searches bisect on names
    // in descending order. Renaming it in place would leave it where FindPrimitiveIndex might not
    // look. InsertPrimitive then finds the new place.
    std::unique_ptr<TPrimitive> renamed = primitives_.Release(index);
    primitive->SetName(newName);
    if (TStateObject* state = primitive->GetStateObject()) state->SetName(newName);
    InsertPrimitive(std::move(renamed));
    // Pins, world objects and texture edits refer to the primitive by name, not by pointer, so
    // each must be changed along with it or it would lose its primitive.
    for (TSymbolicConstraint* pin : constraints_) pin->RenamePrimitive(oldName, newName);
    for (TWorldImage* image : images_) {
        for (std::uint32_t i = 0; i < image->GetObjectCount(); ++i) {
            TWorldObject* object = image->GetObject(i);
            if (object->GetName() == oldName) object->SetName(newName);
        }
    }
    textureEdits_.RenameObject(oldName, newName);
    return true;
}

// Takes one more than the highest number in use after the same prefix. For "Box7" in a scene with
// Box, Box3 and Box12 the prefix is "Box", the numbers are 0, 3 and 12, and the answer is "Box13".
TRefString TWorldScene::MakeUniqueName(const TRefString& base) const {
    const TRefString prefix = base.StripTrailing("0123456789");
    const std::size_t length = prefix.GetLength();
    bool found = false;
    std::string highest = "0";
    for (const TPrimitive* primitive : primitives_) {
        const TRefString& name = primitive->GetName();
        if (std::strncmp(name.CharPointer(), prefix.CharPointer(), length) != 0) continue;
        const char* rest = name.CharPointer(length);
        // Set before the digits are examined, so a name such as "Boxer" also counts as a use of
        // the prefix "Box". If it is the sole match, the highest number stays 0 and the answer is
        // "Box1".
        found = true;
        if (rest[std::strspn(rest, "0123456789")] != '\0') continue;  // counts as 0
        const std::string number = CanonicalNumber(rest);
        if (NumberLess(highest, number)) highest = number;
    }
    // When no name starts with the prefix, the bare prefix is returned, without the digits the
    // base may have carried.
    if (!found) return prefix;
    return prefix + NumberPlusOne(highest).c_str();
}

// ---- walking and geometry ------------------------------------------------------

void TWorldScene::Draw(TDrawHandler& handler) {
    for (TPrimitive* primitive : primitives_) primitive->Draw(handler);
}

const TBox3D& TWorldScene::GetBoundingBox() const {
    // A stored stamp of 0 means the box was not computed yet; that is why at least 1 is stored
    // below, even in a scene whose stamp is still 0. A box stored at stamp 5 is reused until some
    // part reports 6 or more.
    if (boundingBoxStamp_ != 0 && GetChangeStamp() <= boundingBoxStamp_) {
        return boundingBox_;
    }
    // Starts inside out, so the first point added becomes both minimum and maximum.
    TBox3D box(TVector3D(1e30, 1e30, 1e30), TVector3D(-1e30, -1e30, -1e30));
    bool holdsPoints = false;
    for (TPrimitive* primitive : primitives_) {
        const TBox3D part = primitive->GetBoundingBox();
        // A primitive without vertices answers the box it starts from, with
        // its minimum above its maximum: it holds no point and must not
        // stretch the scene's box (and so the tolerance) out to 1e30.
        const TVector3D low = part.GetMin(), high = part.GetMax();
        if (low.x > high.x || low.y > high.y || low.z > high.z) continue;
        box.Extend(low);
        box.Extend(high);
        holdsPoints = true;
    }
    // With no points the inside-out box must not escape: its size would be meaningless in
    // UpdateModelTolerance.
    boundingBox_ = holdsPoints ? box : TBox3D::Zero;
    // Any later change takes a stamp above this one.
    boundingBoxStamp_ = std::max<TChangeStamp>(GetChangeStamp(), 1);
    return boundingBox_;
}

void TWorldScene::UpdateModelTolerance() const {
    // The tolerance follows the size of the scene: a box of 30 by 40 by 0 has a diagonal of 50 and
    // gives 0.005. The value is global, so although this member is const, it affects code outside
    // this scene.
    SetModelTolerance(GetBoundingBox().GetSize().Length() / kToleranceDivisor);
}

// Primitives, cameras and photographs can be changed directly, without a call on the scene. Taking
// the largest of their stamps and the scene's own makes such changes visible, and the cached
// bounding box relies on it.
TChangeStamp TWorldScene::GetChangeStamp() const {
    TChangeStamp stamp = changeStamp_;
    for (const TPrimitive* primitive : primitives_) {
        stamp = std::max(stamp, primitive->GetChangeStamp());
    }
    stamp = std::max(stamp, worldCamera_->GetChangeStamp());
    for (const TWorldImage* image : images_) {
        stamp = std::max(stamp, image->GetChangeStamp());
    }
    return stamp;
}

void TWorldScene::UpdateWorldObjects(bool currentOnly) {
    for (TWorldImage* image : images_) {
        // If there is no current photograph, no image matches and nothing is updated in this mode.
        if (currentOnly && image != currentImage_) continue;
        for (TPrimitive* primitive : primitives_) image->UpdateWorldObject(*primitive);
    }
}

void TWorldScene::CollectFunctionBlocks(TGrowArray<TFunctionBlock*>& list) const {
    // Whatever the caller had in the list is discarded, so a snapshot to be kept needs a list of
    // its own.
    list.SetCount(0);
    // Depth first with an explicit stack (a block before its inputs, inputs
    // in order), so that a long chain of blocks cannot exhaust the call
    // stack; a block is expanded only when first met, which also ends any
    // cycle of bindings.
    TGrowArray<TPort*> pending;
    for (TPrimitive* primitive : primitives_) {
        TStateObject* own = primitive->GetStateObject();
        TFunctionBlock* block = primitive->GetFunctionBlock();
        // The primitive's own block is consulted here just for its input count. It enters the list
        // if some binding leads to it, not merely because the primitive has it.
        if (own == nullptr || block == nullptr) continue;
        const std::uint32_t n = std::min(own->GetCount(), block->GetInputCount());
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t output = 0;
            TPort* port = nullptr;
            primitive->GetParameterBinding(i, output, port);
            // A parameter bound to the primitive's own state object leads to no other block, so
            // there is nothing to follow.
            if (port == nullptr || port == own) continue;
            pending.Append(port);
            while (pending.GetCount() > 0) {
                TPort* next = pending[pending.GetCount() - 1];
                pending.SetCount(pending.GetCount() - 1);
                auto* reached = dynamic_cast<TFunctionBlock*>(next);
                // Ports that are not function blocks end their branch here. So do blocks already
                // listed, which keeps the result free of duplicates.
                if (reached == nullptr || Contains(list, reached)) continue;
                list.Append(reached);
                // The stack gives back the last entry first, so the inputs are pushed in reverse.
                // For inputs A and B, B is pushed and then A; A and all it newly reaches are
                // listed before B.
                for (std::uint32_t j = reached->GetInputCount(); j-- > 0;) {
                    TPort* input = nullptr;
                    reached->GetInputBinding(j, output, input);
                    if (input != nullptr) pending.Append(input);
                }
            }
        }
    }
}

// ---- taking over ------------------------------------------------------------------

void TWorldScene::TakeOver(TWorldScene& other) {
    // Without this test a scene taking over itself would delete its own contents first.
    if (&other == this) return;
    DeleteContents();
    globals_ = std::move(other.globals_);
    // The other scene stays usable: it gets a new globals object and camera under the same set-up
    // as in the constructor. The old ones move without changing address, so bindings to them stay
    // valid.
    other.globals_ = std::make_unique<TStateObject>();
    other.globals_->SetName("global");
    worldCamera_ = std::move(other.worldCamera_);
    other.worldCamera_ = std::make_unique<TWorldCamera>();
    setup_->TakeOver(*other.setup_);

    // The lists move over; |other| is left with empty ones.
    other.AdoptFunctionBlocks();
    // The other scene adopted its reachable blocks just before, while it still had its primitives
    // to start the walk from. After the moves below that walk would find nothing.
    blocks_ = std::move(other.blocks_);
    images_ = std::move(other.images_);
    // The photographs still carry the other scene's folder, so they are given this scene's, which
    // is not taken over.
    for (TWorldImage* image : images_) image->SetBaseFolder(documentFolder_);
    primitives_ = std::move(other.primitives_);
    constraints_ = std::move(other.constraints_);
    currentImage_ = other.currentImage_;
    selectedPrimitive_ = other.selectedPrimitive_;
    editLocked_ = other.editLocked_;
    keyframes_.TakeOver(other.keyframes_);
    textureEdits_.TakeOver(other.textureEdits_);

    // The photograph and the primitive behind these pointers belong to this scene now. If the
    // other kept them, deleting here would leave it with dangling pointers.
    other.currentImage_ = nullptr;
    other.selectedPrimitive_ = nullptr;
}

// ---- solver set-up ---------------------------------------------------------------

bool TWorldScene::IsSetupDirty() const {
    return setup_->IsDirty();
}

void TWorldScene::SetSetupDirty(bool dirty) {
    setup_->SetDirty(dirty);
}

void TWorldScene::UpdateFreeParameters(const TSymbolicConstraint* pin) {
    setup_->UpdateFreeParameters(*this, pin);
}

void TWorldScene::CollectFreeVariables(TVariableList& list) {
    // Called on the class and not on setup_, so the list is gathered from the scene handed over.
    // The same holds for InstantiateConstraints below.
    TSolverSetup::CollectFreeVariables(*this, list);
}

std::uint32_t TWorldScene::InstantiateConstraints(TOwnedConstraintList& constraints) {
    return TSolverSetup::InstantiateConstraints(*this, constraints);
}

void TWorldScene::SetUpProblem() {
    setup_->SetUp(*this);
}

std::vector<std::uint32_t> TWorldScene::ColumnsOfRows(
    const std::vector<std::uint32_t>& rows) const {
    return setup_->ColumnsOfRows(rows);
}

std::uint32_t TWorldScene::CollectSolveVariables(TVariableList& out,
                                                 const TSymbolicConstraint* pin,
                                                 TPrimitive* primitive,
                                                 std::uint32_t limit) {
    return setup_->CollectSolveVariables(*this, out, pin, primitive, limit);
}

const TVariableList& TWorldScene::GetSolverVariables() const {
    // Handed on by reference, not copied, so the answer is tied to the scene's set-up object and a
    // caller who needs it longer must copy it.
    return setup_->GetVariables();
}

const TSparseMatrix* TWorldScene::GetJacobian() const {
    return setup_->GetJacobian();
}

const TDenseVector* TWorldScene::GetResiduals() const {
    return setup_->GetResiduals();
}

const std::vector<std::uint32_t>& TWorldScene::GetColumnCounts() const {
    return setup_->GetColumnCounts();
}

// ---- queries -------------------------------------------------------------------

double TWorldScene::FindNearestVertex(const TVector2D& point, TVertexName& hit,
                                      bool skipSelected) const {
    // The query receives the whole scene and reports the vertex through the hit argument, while
    // the return value is the number it computes.
    return scenequeries::FindNearestVertex(*this, point, hit, skipSelected);
}

double TWorldScene::FindNearestVertexOf(const TVector2D& point, TVertexName& hit,
                                        const TPrimitive& primitive) const {
    return scenequeries::FindNearestVertexOf(*this, point, hit, primitive);
}

double TWorldScene::FindNearestEdge(const TVector2D& point, TVertexName& first,
                                    TVertexName& second, bool skipSelected) const {
    return scenequeries::FindNearestEdge(*this, point, first, second, skipSelected);
}

double TWorldScene::FindNearestEdgeOf(const TVector2D& point, TVertexName& first,
                                      TVertexName& second,
                                      const TPrimitive& primitive) const {
    return scenequeries::FindNearestEdgeOf(*this, point, first, second, primitive);
}

double TWorldScene::FindNearestPin(const TVector2D& point, const TWorldImage& image,
                                   TSymbolicConstraint*& found,
                                   bool excludeSelected) const {
    return scenequeries::FindNearestPin(*this, point, image, found, excludeSelected);
}

double TWorldScene::FindNearestPinOf(const TVector2D& point, const TWorldImage& image,
                                     TSymbolicConstraint*& found,
                                     const TPrimitive& primitive) const {
    return scenequeries::FindNearestPinOf(*this, point, image, found, primitive);
}

TVector3D TWorldScene::PickPoint(const TLine3D& ray, TPrimitive*& hit,
                                 bool ignoreSelected) {
    return scenequeries::PickPoint(*this, ray, hit, ignoreSelected);
}

bool TWorldScene::RayHitsPrimitive(const TLine3D& ray, const TPrimitive* primitive) {
    return scenequeries::RayHitsPrimitive(*this, ray, primitive);
}

// ---- blocks of the editing commands ----------------------------------------------

void TWorldScene::CollectOwnedFunctionBlocks(TGrowArray<TFunctionBlock*>& list) {
    // Adopting first makes sure that each block in the list is owned by blocks_, the one list
    // DeleteUnreachedBlocks deletes from.
    AdoptFunctionBlocks();
    CollectFunctionBlocks(list);
}

// The second half of an edit: the candidates are collected before it, the bindings are changed,
// and then this call deletes those no primitive reaches any more. With candidates A and B and just
// B still reached, A goes. Unreached blocks outside the candidates stay, and pointers to deleted
// ones in the caller's list must not be followed.
void TWorldScene::DeleteUnreachedBlocks(const TGrowArray<TFunctionBlock*>& candidates) {
    TGrowArray<TFunctionBlock*> reached;
    CollectFunctionBlocks(reached);
    blocks_.DeleteIf([&](const TFunctionBlock* block) {
        return Contains(candidates, block) && !Contains(reached, block);
    });
    // Taken even when no block was deleted, so each call counts as a change and asks for a new
    // solver set-up.
    changeStamp_ = TakeChangeStamp();
    setup_->SetDirty(true);
}
