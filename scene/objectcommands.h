// The commands of the object menu and the object information dialog on the
// selected primitive: cloning with everything that drives its parameters,
// freeing frozen parameters, the quarter turn, taking a stacked primitive
// off its base, and the queries that tell the shell whether each is
// available. Every command takes one undo snapshot before it changes
// anything and does nothing without a selection.
#pragma once

#include "model/refstring.h"

class TWorldScene;

// The quarter turn and the full turn of SelectionRotate90, as these
// ten-digit values.
inline constexpr double kQuarterTurnAngle = 1.570796327;
inline constexpr double kFullTurnAngle = 6.283185308;

// |name| followed by "_c", or |name| itself when it holds "_c" anywhere.
TRefString AppendCloneSuffix(const TRefString& name);

// Clones the selected primitive with the function blocks and the variables
// of G its parameters read (copies, bound as the source's are; other ports
// are shared), moves the clone by a quarter of the source's box in x and y,
// ties its shape (and with |shareOrientation| its three angles) to the
// source's through G, copies the glues that lie wholly on the source, and
// selects the clone. Answers false, the scene unchanged, when the clone
// cannot be added.
bool CloneSelection(TWorldScene& scene, bool shareOrientation);
// Edit mode and a selection.
bool SelectionCanDelete(const TWorldScene& scene);
// Clears every frozen flag of the selected primitive's own variables.
void SelectionUnfixP(TWorldScene& scene);
bool SelectionCanUnfixP(const TWorldScene& scene);
// Clears the frozen flags of those of alpha, beta and gamma that read the
// primitive's own variables.
void SelectionUnfixO(TWorldScene& scene);
bool SelectionCanUnfixO(const TWorldScene& scene);
// Clears the frozen flag of the own variable Z0.
void SelectionUnfixY(TWorldScene& scene);
// A selection whose Z0 reads its own variable, frozen.
bool SelectionCanUnfixY(const TWorldScene& scene);
// Adds a quarter turn to alpha: to its own variable or the constant of the
// add-constant block it reads, each modulo the full turn (the sign kept), or
// through a new add-constant block over whatever else alpha read. Then the
// geometry changed and kNotifyQuarterTurn.
void SelectionRotate90(TWorldScene& scene);
// A selection that no pin of the scene refers to.
bool SelectionCanRotate90(const TWorldScene& scene);
// A selection whose Z0 reads a z-plane block (it stands on something).
bool SelectionIsStacked(const TWorldScene& scene);
// Takes the selected stacked primitive off its base: each parameter that
// reads its z-plane block reads its own variable again, holding the current
// value; the block goes when nothing else reads it.
void SelectionUnstack(TWorldScene& scene);
