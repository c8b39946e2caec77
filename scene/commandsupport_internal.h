// What the creation, placement and contour commands need of the scene's
// relation machinery: tying a parameter of one primitive to another's, the
// rewiring of the readers of a primitive that is about to be replaced, and
// the common tail of every editing command.
#pragma once

#include <cstdint>

class TPrimitive;
class TStateObject;
class TWorldScene;

namespace commandsupport {

// Makes |b|'s parameter |i| read what |a|'s reads: when |a|'s parameter is
// bound to |globals| or to any port other than |a|'s own state object, |b|
// is bound to the same output; otherwise a new variable of |globals| named
// from "shared", holding |a|'s value, is bound to both, and frozen when the
// user (not the solver's set-up) had frozen |a|'s variable.
void ShareParameter(TPrimitive& a, TPrimitive& b, std::uint32_t i, TStateObject& globals);

// Makes every reader of |primitive|'s outputs (the parameters of the other
// primitives and the inputs of the scene's function blocks) independent of
// it: each reader is bound to a new variable of the scene's globals, named
// from "z" and holding the value it read. Used before |primitive| is
// replaced, so that nothing is left reading a deleted port.
void RewireDependents(TWorldScene& scene, TPrimitive& primitive);

// The tail of an editing command that changed geometry: the current
// photograph's world objects are rebuilt and the handler hears
// kNotifyGeometryChanged.
void GeometryChanged(TWorldScene& scene);

}  // namespace commandsupport
