// The texts of the status line and of the beginner's guide: which entry of
// the "$engine strings" list describes what the pointer would do now, a kind
// of pin, or the next step with a small scene.
#pragma once

#include "model/uistring.h"

class TPrimitive;
class TSnapState;
class TSymbolicConstraint;
class TWorldScene;

// The word for |pin|'s kind: point pin, line pin, or any other pin.
TUIString GetPinKindName(const TSymbolicConstraint& pin);

// What a press or a release would do now: from the snap state, the
// primitive under the pointer and the selected one (either may be null) and
// the pin being dragged (null when none).
TUIString GetEditHint(const TSnapState& snap, const TPrimitive* under,
                      const TPrimitive* selected, const TSymbolicConstraint* dragged);

// The next step for a beginner; empty once the scene holds more than two
// photographs or more than four primitives.
TUIString GetGuideHint(TWorldScene& scene);
