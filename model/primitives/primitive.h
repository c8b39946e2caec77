// TPrimitive, the parametric 3D object the user places over the photographs
// (a box, a roof, a sphere ...). A primitive is a port whose outputs are its
// function block's outputs; the block computes them from inputs that start
// bound to the primitive's own state object:
//
//   state object variable i --> block input i --> block outputs = primitive outputs
//   (pose: 0 .. 5, shape parameters: 6 ..)
//
// Rebinding input i to another port (a variable shared between primitives)
// takes parameter i out of the primitive's own free variables. The kinds own
// the state object and the block; the base reaches them through
// GetStateObject and GetFunctionBlock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/visitor/drawhandler.h"
#include "model/box3d.h"
#include "model/persistent.h"
#include "model/port.h"
#include "model/primitives/texturecuts.h"
#include "model/refstring.h"
#include "model/variableref.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

class TFunctionBlock;
class TPolygon2D;
class TProgressBar;
class TStateObject;
class TWorldCamera;
class TWorldObject;

class TPrimitive : public TPort, public MPersistent {
  public:
    // The pose variables, in front of the shape parameters.
    static constexpr std::uint32_t kAlpha = 0;  // turn about z, applied last
    static constexpr std::uint32_t kBeta = 1;   // turn about x, applied second
    static constexpr std::uint32_t kGamma = 2;  // turn about z, applied first
    static constexpr std::uint32_t kX0 = 3;
    static constexpr std::uint32_t kY0 = 4;
    static constexpr std::uint32_t kZ0 = 5;
    // The number of pose variables in front of the shape parameters.
    static constexpr std::uint32_t kPoseCount = 6;

    // Type id 0 (the kind's constructor sets its own), change stamp 0.
    explicit TPrimitive(const TRefString& name);
    ~TPrimitive() override;
    TPrimitive(const TPrimitive&) = delete;
    TPrimitive& operator=(const TPrimitive&) = delete;

    const TRefString& GetName() const override { return name_; }
    void SetName(const TRefString& name) { name_ = name; }
    std::uint32_t GetTypeId() const { return typeId_; }

    // A new primitive of the same kind named |name| with this one's
    // parameters (CopyPrimitiveParameters).
    virtual std::unique_ptr<TPrimitive> Clone(const TRefString& name) = 0;
    virtual TBox3D GetBoundingBox() = 0;
    // Reports the faces to |handler|: BeginObject, one face call per face,
    // EndObject.
    virtual void Draw(TDrawHandler& handler) = 0;
    // Cuts the texture pieces of |face| from the photographs in which it is
    // seen. |photographs|, |outlines| (the face's outline in each) and
    // |cameras| run in parallel; a photograph pixel shows the face where its
    // top byte is |id|. Answers the piece set, or null for no texture. The
    // base cuts nothing and answers null.
    virtual std::unique_ptr<TPieceSet> ExtractFaceTexture(
        std::uint8_t id, std::uint32_t face, const std::vector<TPixels*>& photographs,
        const std::vector<const TPolygon2D*>& outlines,
        const std::vector<TWorldCamera*>& cameras, TProgressBar& progress);
    // Merges the pieces of |pieces| into a new texture image, or null; the
    // set is consumed. The base answers null.
    virtual std::unique_ptr<TPixels> BlendFaceTexture(std::unique_ptr<TPieceSet> pieces,
                                                      TProgressBar& progress);
    // Gives |face| the texture |image| (null: none) in |owner|'s texture set.
    // The base keeps no textures and does nothing.
    virtual void SetFaceAttachment(TDrawHandler& owner, std::uint32_t face,
                                   TPixels* image);
    // The texture id |face| reports to |owner|; the base answers 0.
    virtual TTextureId GetFaceAttachment(TDrawHandler& owner, std::uint32_t face);
    virtual TVector3D GetWorldVertex(std::uint32_t i) = 0;
    virtual std::uint32_t GetFaceId(std::uint32_t face) = 0;
    virtual std::uint32_t GetFaceCount() = 0;
    // Whether |face| opens a new group of faces for the visibility pass; the
    // base makes the primitive one group (true for face 0 only).
    virtual bool StartsVisibilityGroup(std::uint32_t face);
    // Freezes parameters for a solve with |pinCount| pins, |dragPinCount|
    // of them dragged, while the primitive is |dragged| or not.
    virtual void SetParametersFrozen(std::uint32_t pinCount, std::uint32_t dragPinCount,
                                     bool dragged) = 0;
    // Appends the primitive's free variables with their bounds to |list| and
    // answers how many were appended. Pose variables are unbounded; shape
    // parameters stay within d / 60 .. 5 d, d the bounding box's diagonal.
    // Variables frozen or bound to another port are left out.
    virtual std::uint32_t CollectFreeVariables(TVariableList& list);
    // 0.5 to the power of the number of shape parameters whose value is
    // below 0.1 in magnitude (1 when none is).
    virtual double GetStressFactor();
    // The primitive as seen through |camera|; a new object owned by the
    // caller.
    virtual std::unique_ptr<TWorldObject> CreateWorldObject(TWorldCamera& camera) = 0;
    // Where texture point (|u|, |v|) of |face| lies in |camera|'s image; the
    // base maps nothing, answers false and leaves |imagePoint| alone.
    virtual bool MapTexturePointToImage(TWorldCamera& camera, std::uint32_t face,
                                        double u, double v, TVector2D& imagePoint);
    virtual TStateObject* GetStateObject() = 0;
    virtual std::uint32_t GetVertexCount() = 0;
    virtual TFunctionBlock* GetFunctionBlock() = 0;

    // The primitive record of the scene text. Write puts out the kind's
    // keyword, the name, "{", the state object's record and "}"; kinds with
    // values of their own after the name write them in their own Write. Read
    // starts at "{": a name token only while the primitive has none, then
    // "}" at once or the keyword "state", the state record and "}". Failures
    // are thrown as MPersistent::EError; a state record that adds variables
    // beyond the block's inputs is one (kErrStructure).
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    // The kind's header values between the name and "{" of the record (a
    // point count, a flag ...); the base writes none.
    virtual void WriteHeaderValues(TStream& stream);

    // Never older than the current change stamp: a primitive counts as
    // changed by the latest change of any solvable value.
    TChangeStamp GetChangeStamp() const override;

    // Parameter |i| reads output |outputIndex| of |port| from now on; the
    // variable is marked shared unless |port| is the own state object. No
    // stamp moves.
    void BindParameter(std::uint32_t i, std::uint32_t outputIndex, TPort* port);
    // The binding of parameter |i|; |port| is null while unbound.
    void GetParameterBinding(std::uint32_t i, std::uint32_t& outputIndex, TPort*& port);
    // The value parameter |i| takes through its binding (0 while unbound).
    double GetParameterValue(std::uint32_t i);
    bool IsConsistent() const { return true; }

  protected:
    // Appends every variable that is neither frozen nor bound to another
    // port: pose variables unbounded, shape parameters within |shapeLower|
    // .. |shapeUpper|. Answers how many were appended.
    std::uint32_t AppendFreeVariables(TVariableList& list, double shapeLower,
                                      double shapeUpper);
    // Names the pose variables of |state| "alpha", "beta", "gamma", "X0",
    // "Y0", "Z0".
    static void NamePoseVariables(TStateObject& state);
    // Set once by the kind's constructor from the registry.
    void SetTypeId(std::uint32_t typeId) { typeId_ = typeId; }

  private:
    std::uint32_t typeId_ = 0;
    TRefString name_;
};

// Copies every variable's flag word and value of |source|'s state object to
// |destination|'s (which must have at least as many variables) and answers
// |destination|. Bindings are not copied.
TPrimitive& CopyPrimitiveParameters(TPrimitive& source, TPrimitive& destination);
