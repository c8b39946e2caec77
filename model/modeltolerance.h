// The global model tolerance: one length for the whole program, the
// thickness of flat primitives. It is 0.001 at start; the scene sets it to
// the diagonal of its bounding box divided by 10000 whenever it recomputes
// that box, so that flat parts keep a thickness in proportion to the model.
#pragma once

inline constexpr double kInitialModelTolerance = 0.001;

// The current tolerance; read where it is used, never cached.
double GetModelTolerance();
void SetModelTolerance(double tolerance);
