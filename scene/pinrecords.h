// What the scene document asks of the pins beyond their records: a check of
// the corners they name against the primitives read.
#pragma once

#include "scene/symbolicconstraint.h"

class TWorldScene;

// True unless the pin names a corner (or an outline) beyond the outputs of a
// primitive the scene holds; such a pin would address values that do not
// exist, so the reader drops it. Pins naming primitives the scene does not
// hold pass: they stay harmless until the names resolve.
bool PinCornersFit(const TSymbolicConstraint& pin, const TWorldScene& scene);
