// Pins as the scene holds them: the user's statements that a corner or edge
// of a primitive lies at a place in a photograph, that two primitives touch
// or that two corners are a given distance apart. A pin names primitives and
// photographs only by name and corners by output index, never by pointer, so
// it survives editing, saving and undo; the scene passes renames on to it.
//
//   TWorldScene --owns--> TSymbolicConstraint (one per pin, list order)
//                            names: primitive(s) --TVertexName--> corner
//                                   photograph (image pins only)
//                         --Instantiate(scene)--> TConstraint (one solve)
//
// The six kinds (point, line, glue, measurement, circle, ellipsoid) are in
// scene/symbolicpins.h with their records in the "controls" block.
#pragma once

#include <cstdint>
#include <memory>

#include "model/growarray.h"
#include "model/persistent.h"
#include "model/refstring.h"
#include "model/vector2d.h"
#include "scene/constraints/constraint.h"
#include "scene/constraints/vertexref.h"

class TWorldScene;

// The pins' references as AppendReferencedNames lists them: pointers to the
// pin's own fields, valid while the pin lives.
using TVertexNameList = TGrowArray<const TVertexName*>;

class TSymbolicConstraint : public MPersistent {
  public:
    ~TSymbolicConstraint() override = default;

    // Read and Write (from MPersistent) handle the pin's record in the
    // "controls" block; Write puts out the kind word too, Read starts after
    // it. Failures are thrown as MPersistent::EError.

    // The numeric constraint of the pin over the scene's current primitives
    // and cameras, owned by the caller; null when a photograph or primitive
    // the pin names is missing or a corner lies outside its primitive. When
    // not null it has KindCode() rows.
    virtual std::unique_ptr<TConstraint> Instantiate(TWorldScene& scene) const = 0;
    // The number of residual rows the pin contributes to the solve.
    virtual int KindCode() const = 0;
    // True when the pin lies in a photograph; the base answers true.
    virtual bool IsImagePin() const { return true; }
    // The photograph's name; the base answers the empty text.
    virtual TRefString GetImageName() const { return TRefString(); }
    // Writes the pin's pixel position into |position| and answers it; kinds
    // without a position leave |position| as given.
    virtual TVector2D GetImagePosition(TVector2D& position) const = 0;
    // Moves the pin's pixel position; takes no change stamp. The base does
    // nothing.
    virtual void SetImagePosition(double /*x*/, double /*y*/) {}
    // The (first) primitive the pin names; the base answers the empty text.
    virtual TRefString GetPrimitiveName() const { return TRefString(); }
    // Appends one reference per primitive the pin involves; the base appends
    // nothing.
    virtual void AppendReferencedNames(TVertexNameList& /*list*/) const {}
    // True when the pin names the primitive |name|.
    virtual bool RefersTo(const TRefString& name) const = 0;
    // Replaces |oldName| by |newName| in the pin's references; the base does
    // nothing.
    virtual void RenamePrimitive(const TRefString& /*oldName*/,
                                 const TRefString& /*newName*/) {}
    // The corner a point pin holds in its photograph: writes it into
    // |vertex| and answers true. The scene marks that corner in the
    // photograph's world object (and clears the mark when the pin goes). The
    // base, and every kind but the point pin, answers false.
    virtual bool GetPinnedVertex(TVertexName& /*vertex*/) const { return false; }
};
