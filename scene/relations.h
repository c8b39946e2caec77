// Relations between primitives and their undoing. A relation is no object of
// its own: two primitives are related when a parameter of each reads the
// same variable of the scene's "global" state object G (rotational: alpha,
// concentric: X0), or when one primitive's base height Z0 is driven by a
// z-plane block that reads the other's top (stacked):
//
//   base B  --top-->  TZPlaneBlock.Z0 --.
//   G.s     -------->  TZPlaneBlock.s   +--> X, Y, Z --> P.X0, P.Y0, P.Z0
//   G.t     -------->  TZPlaneBlock.t --'
//
// The top of a polyhedron is one of its vertex outputs. The top of a sphere
// is twice its radius, a product block over its "R" variable in G; the top
// of a cylinder is its "H" variable in G itself. Both are found back through
// the base's own bindings.
//
// The rewiring keeps the rest of the scene consistent when a primitive goes:
// whatever stood on it keeps its place and height on a new "z" variable, and
// every other reader of its outputs holds their current values in G.
#pragma once

#include <cstdint>

#include "model/growarray.h"

class TPort;
class TPrimitive;
class TStateObject;
class TWorldScene;
class TZPlaneBlock;

// Parameter |i| of |b| follows |a|'s from now on: both read the port output
// |a|'s parameter read, or, when that was |a|'s own variable, a new variable
// of |globals| named from "shared" holding its value (frozen when the user
// had frozen |a|'s). No undo snapshot, no notification.
void ShareParameter(TPrimitive& a, TPrimitive& b, std::uint32_t i, TStateObject& globals);

// The primitive other than |p| whose parameter |i| reads the same variable
// of G as |p|'s: the last such one after |p| in list order, else the last
// one before it; null when |p|'s parameter does not read G or nobody shares.
TPrimitive* FindSharedParameterPartner(std::uint32_t i, TWorldScene& scene,
                                       TPrimitive& p);
// FindSharedParameterPartner of alpha (parameter 0).
TPrimitive* GetRotationalRelation(TWorldScene& scene, TPrimitive& p);
// FindSharedParameterPartner of X0 (parameter 3).
TPrimitive* GetConcentricRelation(TWorldScene& scene, TPrimitive& p);
// The primitive |p| stands on: the base whose top the z-plane block driving
// |p|'s Z0 reads, or null. A sphere or cylinder base is found among
// |scene|'s primitives (first in list order); without |scene| only a base
// the block reads directly is found.
TPrimitive* GetStackedRelation(const TWorldScene* scene, TPrimitive& p);

// True when |p| stands on |b| directly or through a chain of stacked
// primitives; |block| is then the z-plane block of the chain member that
// stands directly on |b|. Chain members that are spheres or cylinders are
// found through |scene| (may be null). A chain that loops ends the search.
bool IsStackedOn(TPrimitive& p, TPrimitive& b, TZPlaneBlock*& block,
                 const TWorldScene* scene = nullptr);
// Appends to |blocks|, without repeats, the z-plane blocks through which
// primitives stand on |b| (one per chain), scanning the primitives in list
// order and skipping |b|; true when |blocks| is not empty.
bool CollectStackBlocks(TWorldScene& scene, TPrimitive& b,
                        TGrowArray<TZPlaneBlock*>& blocks);
// Makes everything that stands on |b| independent of it: one new "z"
// variable of G holds the height of |b|'s top, and each block that stood on
// |b| either goes (its readers bound to its sources) or reads the variable.
// Nothing happens when nothing stands on |b|.
void RewireDependents(TWorldScene& scene, TPrimitive& b);
// Binds every remaining reader of |b|'s outputs (a parameter of another
// primitive, an input of a block another primitive reaches) to a new
// variable of G holding the output's current value, one variable per output
// read; answers how many variables were made. After it |b| can go without
// leaving a binding to it.
std::uint32_t DetachReadersOf(TWorldScene& scene, TPrimitive& b);
// Deletes every z-plane block whose output Z no primitive parameter reads;
// the parameters that read its X or Y read its s or t source instead.
void DeleteUnusedZBlocks(TWorldScene& scene);

// The top a primitive stacked on |s| stands on: (|port|, |output|). For a
// polyhedron its highest vertex's z output (the last of equally high ones);
// for a sphere a product block of a frozen 2.0 and its radius, for a cylinder
// its height, each through a variable of G. A radius or height that already
// reads another port (G, a block) keeps reading it and is reused: stacking
// twice on one sphere or cylinder never strands the first stacked primitive
// on a variable its base no longer reads. A new product block belongs to the
// scene through the binding the caller makes to it at once. False, nothing
// changed, for a primitive without a top (no vertices).
bool MakeStackTop(TWorldScene& scene, TPrimitive& s, TPort*& port, std::uint32_t& output);
