// TWorldScene, the document model of the modeling tool. It owns the
// photographs, the primitives, the user's pins, the state object of shared
// variables named "global" and the free world camera; the function blocks
// that tie parameters together belong to it too, but are found by walking
// the primitives' parameter bindings rather than kept in a list.
//
//   TWorldScene
//     images      TWorldImage*          in the order of addition
//     primitives  TPrimitive*           sorted by name, descending bytes
//     constraints TSymbolicConstraint*  in the order of addition (removal
//                                       moves the last pin into the hole)
//     globals     TStateObject "global"
//     world camera, current photograph, selection, notification handler
//     key frames, texture edits
//     solver set-up   TSolverSetup   (scene/solversetup.h)
//     undo history    TUndoHistory   (scene/sceneundo.h)
//
// The queries (snapping searches, picking) live in scene/scenequeries.h;
// the operations of those parts stay members here, as thin calls.
//
// Every walk over the primitives (drawing, writing, world objects, solver
// variables) follows the list, that is descending name order. The scene is
// used on the program's one thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/box3d.h"
#include "model/growarray.h"
#include "model/owninglist.h"
#include "model/persistent.h"
#include "model/refstring.h"
#include "model/variableref.h"
#include "scene/keyframeinterpolator.h"
#include "scene/sceneundo.h"
#include "scene/textureedits.h"

class TDrawHandler;
class TFunctionBlock;
class TLine3D;
class TNotificationHandler;
class TPrimitive;
class TProgressBar;
class TSolverSetup;
class TStateObject;
class TSymbolicConstraint;
class TVector2D;
class TVector3D;
class TVertexName;
class TWorldCamera;
class TWorldImage;
class TDenseVector;
class TSparseMatrix;
struct TOwnedConstraintList;

class TWorldScene : public MPersistent {
  public:
    // The codes the scene and its editing operations send to the handler.
    enum eNotification : int {
        kNotifyUndoSnapshot = 0,       // an undo snapshot was taken
        kNotifyUndoRestored = 1,       // the contents came back from a snapshot
        kNotifyTexturePassStarts = 2,  // the texture extraction pass starts
        kNotifyQuarterTurn = 4,        // a primitive was turned by a quarter turn
        kNotifyGeometryChanged = 5,    // geometry or editing state: redraw
        kNotifyPlacingPrimitive = 6,   // a new primitive is about to be placed
        kNotifyTexturesChanged = 7,    // the textures changed
    };

    // Navigation mode (editLocked 1) until the document adopts the scene;
    // empty lists, no current photograph, selection or handler, a "global"
    // state object without variables, unit scale 1, the set-up marked dirty
    // and a new default world camera.
    TWorldScene();
    // Deletes, in order: the function blocks, the photographs, the
    // primitives, the pins, the "global" state object and the world camera.
    ~TWorldScene() override;
    TWorldScene(const TWorldScene&) = delete;
    TWorldScene& operator=(const TWorldScene&) = delete;

    // ---- mode, handler, plain state ----------------------------------------

    // 0: edit mode; 1: navigation mode, in which editing commands refuse to
    // run.
    std::uint32_t GetEditLocked() const { return editLocked_; }
    void SetEditLocked(std::uint32_t locked) { editLocked_ = locked; }
    // Observes |handler| (not owned; null clears it): its owner sets it and
    // clears it before the handler goes.
    void SetNotificationHandler(TNotificationHandler* handler) { handler_ = handler; }
    TNotificationHandler* GetNotificationHandler() const { return handler_; }
    // Sends |code| (an eNotification) to the handler; nothing without one.
    void Notify(int code);

    TWorldImage* GetCurrentImage() const { return currentImage_; }
    // |image| should be one of the scene's photographs, or null.
    void SetCurrentImage(TWorldImage* image) { currentImage_ = image; }
    TPrimitive* GetSelectedPrimitive() const { return selectedPrimitive_; }
    void SetSelectedPrimitive(TPrimitive* primitive) { selectedPrimitive_ = primitive; }
    // The shared variables of relations between primitives.
    TStateObject& GetGlobals() { return *globals_; }
    // The folder of the document's file, against which the photographs'
    // relative names resolve (PhotoPath): the open and save commands set it
    // from the file's path, made absolute at once so that a later change of
    // the current folder does not move it; empty for a document without a
    // file. Photographs added later take it too. When it moves (a save into
    // another folder, or the first save), a photograph named relatively is
    // renamed to the absolute path it named (against the current folder
    // while there was no document folder), so that it names the same file.
    void SetDocumentFolder(const std::string& folder);
    const std::string& GetDocumentFolder() const { return documentFolder_; }
    // The calibration of model units.
    double GetUnitScale() const { return unitScale_; }
    void SetUnitScale(double scale) { unitScale_ = scale; }
    // The camera key frames of animations.
    TKeyframeInterpolator& GetKeyframes() { return keyframes_; }
    // The faces whose textures went out to an outside image editor.
    TTextureEdits& GetTextureEdits() { return textureEdits_; }
    const TTextureEdits& GetTextureEdits() const { return textureEdits_; }
    // Set whenever primitives or pins change, so that the solver set-up is
    // rebuilt; the set-up clears it.
    bool IsSetupDirty() const;
    void SetSetupDirty(bool dirty);

    // ---- lists and lookup --------------------------------------------------

    std::uint32_t ImageCount() const { return images_.GetCount(); }
    std::uint32_t PrimitiveCount() const { return primitives_.GetCount(); }
    std::uint32_t ConstraintCount() const { return constraints_.GetCount(); }
    // Element |i| (below the count) of each list.
    TWorldImage* GetImage(std::uint32_t i) const { return images_[i]; }
    TPrimitive* GetPrimitive(std::uint32_t i) const { return primitives_[i]; }
    TSymbolicConstraint* GetConstraint(std::uint32_t i) const { return constraints_[i]; }
    // The lists themselves, for walks (they yield observing pointers).
    const TOwningList<TWorldImage>& GetImages() const { return images_; }
    const TOwningList<TPrimitive>& GetPrimitives() const { return primitives_; }
    const TOwningList<TSymbolicConstraint>& GetConstraints() const {
        return constraints_;
    }

    // The starting cursor of an iteration: 1 when the list is not empty,
    // else 0. Then: while (T* item = Next...(cursor)) use item.
    std::uint32_t HasImages() const { return images_.GetCount() > 0 ? 1 : 0; }
    std::uint32_t HasPrimitives() const { return primitives_.GetCount() > 0 ? 1 : 0; }
    std::uint32_t HasConstraints() const { return constraints_.GetCount() > 0 ? 1 : 0; }
    TWorldImage* NextImage(std::uint32_t& cursor) const;
    TPrimitive* NextPrimitive(std::uint32_t& cursor) const;
    TSymbolicConstraint* NextConstraint(std::uint32_t& cursor) const;

    // Linear search of the photographs by name: true and |index| when found.
    bool FindImageIndex(const TRefString& name, std::uint32_t& index) const;
    TWorldImage* FindImage(const TRefString& name) const;
    // Binary search of the sorted primitives: true and |index| when found;
    // on false |index| is left at the last probed position.
    bool FindPrimitiveIndex(const TRefString& name, std::uint32_t& index) const;
    TPrimitive* FindPrimitive(const TRefString& name) const;

    // The free world camera; the scene always has one.
    TWorldCamera& GetWorldCamera() { return *worldCamera_; }
    // Deletes the previous world camera and owns |camera|; null installs a
    // new default one.
    void SetWorldCamera(std::unique_ptr<TWorldCamera> camera);

    // The number of image pins in |image| (null: the current photograph); 0
    // when there is no such photograph.
    std::uint32_t CountImagePins(const TWorldImage* image) const;

    // ---- adding and removing -------------------------------------------------

    // Appends the photograph and takes a new change stamp; the current
    // photograph stays. Refused when the photograph's name cannot be
    // carried by a document: false, the scene unchanged and |image| deleted.
    bool AddImage(std::unique_ptr<TWorldImage> image);
    // Inserts the primitive before the first one whose name is smaller (so
    // after every primitive of the same name), takes a new change stamp and
    // marks the set-up dirty. Refused when the name cannot be carried by a
    // document: false, the scene unchanged and |primitive| deleted.
    bool AddPrimitive(std::unique_ptr<TPrimitive> primitive);
    // Appends the pin, takes a new change stamp, marks the set-up dirty.
    void AddConstraint(std::unique_ptr<TSymbolicConstraint> pin);

    // Takes |pin| out of the list, moving the last pin into its place;
    // clears the mark a point pin left on its corner in its photograph's
    // world object; deletes the pin and marks the set-up dirty. No stamp. A
    // pin the scene does not hold stays its owner's; only the mark and the
    // dirty set-up follow.
    void RemoveConstraint(TSymbolicConstraint* pin);
    // The mark a point pin leaves on its corner in the world object of its
    // primitive in its photograph: |pinned| sets flag kPinnedVertex and
    // moves the corner to the pin's image position; otherwise the flag is
    // cleared. Nothing happens for other pins, or when the photograph or
    // the world object does not exist.
    void MarkPinnedVertex(const TSymbolicConstraint& pin, bool pinned);
    // Takes |image| out of the list (order kept); when it was current, the
    // first remaining photograph becomes current (none when none remains);
    // deletes the image pins of that photograph, then the photograph, and
    // takes a new change stamp. A photograph the scene does not hold stays
    // its owner's, but its name's image pins go all the same.
    void RemoveImage(TWorldImage* image);
    // Deletes every pin that refers to |primitive|'s name, or with |image|
    // only the image pins of that photograph among them; the other pins keep
    // their order. Marks the set-up dirty.
    void DeleteConstraintsOf(const TPrimitive& primitive, const TWorldImage* image);
    // Deletes |primitive| with its world objects, its pins and the function
    // blocks only it used, and takes a new change stamp. A primitive the
    // scene does not hold stays its owner's and touches nothing of a
    // namesake's.
    void DeletePrimitive(TPrimitive* primitive);
    // |primitive| takes the place of the scene's primitive of the same name,
    // which is deleted as DeletePrimitive deletes (the blocks that only it
    // used go, the ones the newcomer is bound to stay); without such a
    // primitive it is simply added. Refused when the name cannot be carried
    // by a document: false, the scene unchanged and |primitive| deleted.
    bool ReplacePrimitive(std::unique_ptr<TPrimitive> primitive);
    // Removes the primitive's texture edits, then DeletePrimitive.
    void RemovePrimitive(TPrimitive* primitive);
    // RemovePrimitive of FindPrimitive(|name|); nothing for an unknown name.
    void RemovePrimitiveByName(const TRefString& name);
    // Gives one of the scene's primitives |newName| (also its state
    // object's name), puts it back in order and passes the rename on to the
    // pins, to every photograph's world objects and to the texture edits
    // (whose file names follow the new name). Nothing happens for a
    // null primitive, one the scene does not hold, an empty name or the
    // current name. Refused (false, nothing changes) when the name cannot be
    // carried by a document; true otherwise. Whether the name is unused is
    // not checked: callers pass one from MakeUniqueName or checked by the
    // user interface.
    bool RenamePrimitive(TPrimitive* primitive, const TRefString& newName);
    // A name for a new primitive: |base| without its trailing digits (the
    // prefix), followed by one more than the largest number that follows the
    // prefix in a primitive's name (a non-numeric rest counts as 0, an empty
    // one as 0); the prefix alone when no name begins with it. Numbers of
    // any length are handled ("Box01" counts as 1).
    TRefString MakeUniqueName(const TRefString& base) const;

    // ---- walking and geometry ------------------------------------------------

    // Every primitive's Draw with |handler|, in list order.
    void Draw(TDrawHandler& handler);
    // The box around every primitive's box, recomputed only when the scene
    // changed since; the zero box without primitives.
    const TBox3D& GetBoundingBox() const;
    // Sets the global model tolerance to the diagonal of GetBoundingBox() /
    // 10000. The solver calls it before every slice.
    void UpdateModelTolerance() const;
    // The largest of the scene's own stamp and the stamps of every
    // primitive, the world camera and every photograph. Pins take no part.
    TChangeStamp GetChangeStamp() const override;
    // Rebuilds every primitive's world object in every photograph, or only
    // in the current one when |currentOnly|.
    void UpdateWorldObjects(bool currentOnly);
    // Empties |list|, then lists every function block the primitives'
    // parameters reach, once each, depth first (a block before its inputs),
    // in primitive order and parameter order. State objects and primitives
    // end the walk.
    void CollectFunctionBlocks(TGrowArray<TFunctionBlock*>& list) const;

    // ---- solver set-up (TSolverSetup) -------------------------------------------
    //
    // The columns of the solve are the free variables in this order: the
    // "global" state object's (unbounded), every primitive's in list order,
    // every photograph's camera's in photograph order. The rows are the pins'
    // numeric constraints in pin order, KindCode() rows each; a pin that
    // cannot be instantiated keeps its rows as dead ones. A Jacobian entry
    // counts for a column above TSolverSetup::kSignificantEntry.

    // Decides which camera and primitive parameters stay frozen in the
    // coming solves, from the pins per photograph and per primitive and the
    // pins of the primitives |pin| (dragged; may be null) involves. Marks the
    // set-up dirty.
    void UpdateFreeParameters(const TSymbolicConstraint* pin);
    // Empties |list| and fills it with the free variables in column order.
    void CollectFreeVariables(TVariableList& list);
    // Deletes what |constraints| holds, then fills it with one numeric
    // constraint per pin in pin order (a dead placeholder of KindCode() rows
    // for a pin that cannot be instantiated) and answers the count.
    std::uint32_t InstantiateConstraints(TOwnedConstraintList& constraints);
    // Rebuilds the variables, the Jacobian, the residuals and the column
    // counts when the set-up is dirty, over a temporary state vector; clears
    // the dirty mark.
    void SetUpProblem();
    // Of the Jacobian rows |rows| (indices past the last row are ignored):
    // every column that at least one and fewer than
    // TSolverSetup::kCrowdedColumn of them touch, in ascending order.
    std::vector<std::uint32_t> ColumnsOfRows(
        const std::vector<std::uint32_t>& rows) const;
    // Rebuilds the set-up if needed and fills |out| with the variables of one
    // solve around |pin| or, without one, |primitive| (both may be null): up
    // to |limit| variables that occur in the pins' rows; with few variables
    // all of them but one held shape variable of an unrelated primitive.
    // Answers the count, which may exceed |limit| when the pin's
    // neighbourhood alone is larger.
    std::uint32_t CollectSolveVariables(TVariableList& out,
                                        const TSymbolicConstraint* pin,
                                        TPrimitive* primitive, std::uint32_t limit);

    // The set-up as SetUpProblem left it: the variables in column order, one
    // row per residual value, and per column the number of rows it occurs in.
    const TVariableList& GetSolverVariables() const;
    const TSparseMatrix* GetJacobian() const;
    const TDenseVector* GetResiduals() const;
    const std::vector<std::uint32_t>& GetColumnCounts() const;

    // ---- snapping queries -------------------------------------------------------
    //
    // Searches in pixels of the current photograph for what lies nearest to
    // |point|. Each answers the smallest distance, or kNothingNear when
    // nothing was found (always so without a current photograph), and writes
    // its hits only when something was found. Of equally near candidates the
    // first met wins: world objects in the photograph's order, then corners
    // and edges in their world object's order, pins in the scene's order.

    static constexpr double kNothingNear = 1.0e30;

    // The nearest corner with an image position; |hit| names it by its
    // primitive and 3 x the corner number. With |skipSelected| the selected
    // primitive's corners are passed over.
    double FindNearestVertex(const TVector2D& point, TVertexName& hit,
                             bool skipSelected) const;
    // The same over the corners of |primitive| only.
    double FindNearestVertexOf(const TVector2D& point, TVertexName& hit,
                               const TPrimitive& primitive) const;
    // The nearest visible edge, measured along the perpendicular and only
    // where its foot lies strictly inside the edge (near the ends the corner
    // search takes over; an edge of zero length is never found). |first| and
    // |second| name its two corners.
    double FindNearestEdge(const TVector2D& point, TVertexName& first,
                           TVertexName& second, bool skipSelected) const;
    // The same over the edges of |primitive| only.
    double FindNearestEdgeOf(const TVector2D& point, TVertexName& first,
                             TVertexName& second, const TPrimitive& primitive) const;
    // The nearest image pin lying in |image|; |found| is set to null first.
    // With |excludeSelected| the pins of the selected primitive are passed
    // over; without it only they count (so nothing is found without a
    // selection).
    double FindNearestPin(const TVector2D& point, const TWorldImage& image,
                          TSymbolicConstraint*& found, bool excludeSelected) const;
    // The nearest image pin of |primitive| lying in |image|.
    double FindNearestPinOf(const TVector2D& point, const TWorldImage& image,
                            TSymbolicConstraint*& found,
                            const TPrimitive& primitive) const;

    // ---- picking through the scene ----------------------------------------------

    // The nearest point where |ray| meets a face turned towards its origin,
    // in front of the origin, with its primitive in |hit|; with
    // |ignoreSelected| the selected primitive is passed over. Without a hit
    // |hit| is null and the answer is the ray's origin.
    TVector3D PickPoint(const TLine3D& ray, TPrimitive*& hit, bool ignoreSelected);
    // True when |ray| hits a face of |primitive| as PickPoint counts hits.
    bool RayHitsPrimitive(const TLine3D& ray, const TPrimitive* primitive);

    // ---- textures (scene/textureextraction.cpp, scene/visibility.cpp,
    //      scene/scenetextures.cpp) ----------------------------------------------

    // Gives the faces their textures for |handler|: a z-buffer pass per
    // batch of 127 visibility ids into every pinned photograph, each face's
    // pieces cut from the photographs that see it and blended, the results
    // stored as JPEG files (quality 99) named "<primitive>-<face>.jpg" in
    // the folder "<document> Cache" (|keepCache|: existing files are reused
    // and kept) or "<document> Temp" (removed at the end), then loaded and
    // attached. The working folder is the document's own folder again
    // afterwards, on every path out. A face whose file name would leave the
    // folder or exceed 255 characters gets no texture.
    void ExtractTextures(TDrawHandler& handler, TProgressBar& progress, bool keepCache);
    // One z-buffer pass of the whole scene into |photograph|'s pixels,
    // numbering visibility ids from face |j0| of primitive |i0| on.
    // Cancels |progress| when the depth buffer cannot be had.
    void RenderVisibilityIds(TWorldImage& photograph, std::uint32_t i0, std::uint32_t j0,
                             TProgressBar& progress);
    // Every face of every primitive loses its texture in |handler|'s set.
    void ClearFaceTextures(TDrawHandler& handler);
    // Hands every face's texture of |handler|'s set to |handler| (the
    // primitives' texture lookup with it), primitives in list order.
    void RegisterTextures(TDrawHandler& handler);
    // True when the texture edits hold any entry.
    bool HasTextureEdits() const;
    // Takes an undo snapshot, forgets every texture edit, releases the face
    // textures |handler| holds and notifies kNotifyTexturesChanged.
    void ReloadTextures(TDrawHandler& handler);

    // ---- the document ----------------------------------------------------------

    // Writes the whole scene document: version, the global variables (when
    // there are any), every primitive in list order, the function blocks and
    // the parameter wiring (when there are any), the world camera, the pins,
    // every photograph, the selection, the calibration, the key frames and
    // the texture edits (when there are any). Failures, among them a value
    // or a name the document cannot carry back, are thrown as
    // MPersistent::EError; the stream may then hold a partial text.
    bool Write(TStream& stream) override;
    // Reads records in any order until the stream ends, appending to what the
    // scene holds; then makes the first photograph current and the first
    // primitive selected where the document named none, builds the world
    // objects and marks the pinned corners. Every problem is thrown as an
    // MPersistent::EError code; what was read before it stays in the scene.
    bool Read(TStream& stream) override;

    // ---- undo history (TUndoHistory) ---------------------------------------------

    // The history keeps at most this many whole-document snapshots, so at
    // most one less can be undone.
    static constexpr std::uint32_t kMaxUndoSnapshots = TUndoHistory::kMaxSnapshots;

    // Records the current scene as the state before the edit that follows,
    // dropping the states that could have been redone and, when the history
    // is full, the oldest one. False when the scene could not be written:
    // the edit that follows is then not undoable, the history stays usable.
    bool SaveUndoState() { return undo_.Save(*this); }
    bool CanUndo() const { return undo_.CanUndo(); }
    bool CanRedo() const { return undo_.CanRedo(); }
    // Steps back one state; at the end of the history the current state is
    // saved first so that Redo can return to it. Callers test CanUndo first.
    // False, the scene and the position unchanged, when the snapshot cannot
    // be read.
    bool Undo() { return undo_.Undo(*this); }
    // Steps forward one state; false when CanRedo is false or the snapshot
    // cannot be read.
    bool Redo() { return undo_.Redo(*this); }
    // Writes the scene into snapshot slot |index| (below the count) and
    // notifies kNotifyUndoSnapshot; false, and the slot empty, when the
    // writing fails.
    bool WriteUndoSnapshot(std::uint32_t index) {
        return undo_.WriteSnapshot(*this, index);
    }
    // Rebuilds the scene from snapshot slot |index| and notifies
    // kNotifyUndoRestored; false, and the scene unchanged, when the slot is
    // empty or cannot be read.
    bool RestoreUndoSnapshot(std::uint32_t index) {
        return undo_.RestoreSnapshot(*this, index);
    }
    // Moves |other|'s function blocks, photographs, primitives, pins, global
    // variables, world camera, solver variables, Jacobian and residuals,
    // current photograph, selection, mode, key frames and texture edits into
    // this scene, deleting this scene's own and marking the set-up dirty;
    // |other| is left empty. The undo history, the handler and the unit
    // scale stay as they are.
    void TakeOver(TWorldScene& other);
    std::uint32_t GetUndoPosition() const { return undo_.GetPosition(); }
    std::uint32_t GetUndoSnapshotCount() const { return undo_.GetCount(); }
    // The text of snapshot |index|, or null for an empty slot.
    const char* GetUndoSnapshot(std::uint32_t index) const {
        return undo_.GetSnapshot(index);
    }
    // The stamp taken with the latest snapshot; the document counts as
    // modified while it is newer than the stamp recorded at open or save.
    TChangeStamp GetUndoStamp() const { return undo_.GetStamp(); }

    // ---- editing commands (scene/deletion.cpp, scene/objectcommands.cpp) --------

    // Deletes the current photograph with its pins after an undo snapshot:
    // the first other photograph becomes current and the free world camera
    // takes its camera's eye, angles, focal length and centre. Nothing
    // happens without a current photograph or without another one.
    void DeleteCurrentImage();
    // The common tail of the editing commands: rebuilds the world objects of
    // the current photograph, then notifies kNotifyGeometryChanged.
    void GeometryChanged();
    // Takes every function block the bindings reach into the scene's keeping,
    // then lists them as CollectFunctionBlocks does. Commands that rebind
    // parameters take this list first and hand it to DeleteUnreachedBlocks
    // afterwards.
    void CollectOwnedFunctionBlocks(TGrowArray<TFunctionBlock*>& list);
    // Deletes each block of |candidates| (from CollectOwnedFunctionBlocks)
    // that no binding of a primitive reaches any more, also through other
    // blocks; the others stay. Marks the set-up dirty.
    void DeleteUnreachedBlocks(const TGrowArray<TFunctionBlock*>& candidates);

  private:
    class TDocumentReader;
    class TDocumentWriter;

    // Deletes the function blocks, photographs, primitives and pins and
    // empties their lists.
    void DeleteContents();
    // Inserts into the sorted list without any check.
    void InsertPrimitive(std::unique_ptr<TPrimitive> primitive);
    // DeletePrimitive's steps for |victim|, one of the scene's primitives;
    // |replacement| (or null) is added in its place.
    void DeleteVictim(TPrimitive* victim, std::unique_ptr<TPrimitive> replacement);
    // Takes every block the primitives' bindings reach into blocks_, once.
    void AdoptFunctionBlocks();

    std::uint32_t editLocked_ = 1;
    std::unique_ptr<TWorldCamera> worldCamera_;  // never null
    TOwningList<TWorldImage> images_;
    TOwningList<TPrimitive> primitives_;         // descending names
    TWorldImage* currentImage_ = nullptr;        // one of images_, or null
    TPrimitive* selectedPrimitive_ = nullptr;    // one of primitives_, or null
    TNotificationHandler* handler_ = nullptr;    // observed
    mutable TBox3D boundingBox_;                 // cache of GetBoundingBox
    mutable TChangeStamp boundingBoxStamp_ = 0;  // 0: not computed
    std::unique_ptr<TStateObject> globals_;
    TOwningList<TSymbolicConstraint> constraints_;
    // The function blocks the scene owns: every block its primitives'
    // bindings reach is adopted here before any walk that deletes blocks.
    TOwningList<TFunctionBlock> blocks_;
    double unitScale_ = 1.0;
    std::string documentFolder_;  // absolute, or empty
    TKeyframeInterpolator keyframes_;
    TTextureEdits textureEdits_;
    std::unique_ptr<TSolverSetup> setup_;  // never null
    TUndoHistory undo_;
};
