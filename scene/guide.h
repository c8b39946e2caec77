// Guide calibration: a line primitive whose length "L" (parameter 6) the
// user gives in his own units, either to set the scene's unit (model units
// per unit the user sees) or to hold the model to that length and solve.
#pragma once

class TPrimitive;
class TWorldScene;

// The guide's length parameter.
inline constexpr unsigned kGuideLengthParameter = 6;
// Solver slices a calibration runs at most.
inline constexpr unsigned kGuideSolveSlices = 20;

// Freezes the variable the guide's L reads when it is the guide's own or one
// of G. With |setUnit| the unit scale becomes |length| / L and nothing else
// changes; otherwise that variable becomes |length| / the unit scale, the
// handler hears code 6 (a guide changed its length) and a solver around the guide runs
// until it converges, at most 20 slices. No undo snapshot. Refused (false, nothing
// changed) for a length that is not a positive finite number, for L = 0 with |setUnit|,
// and, without it, when L reads neither the guide's own variable nor G's (then nothing
// could take the length).
bool CalibrateGuide(TWorldScene& scene, TPrimitive& guide, double length, bool setUnit);
// The guide's L times the unit scale: its length in the user's units.
double GuideLength(const TWorldScene& scene, TPrimitive& guide);
