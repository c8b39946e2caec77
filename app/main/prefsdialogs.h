// The program's preferences dialog and colour chooser: made hidden in the
// modal layer from the dialog file, linked to the preferences, the windows
// the reset puts back and the floating window's swatches.
#pragma once

#include <cstdint>

class CColorChooser;
class CElement;
class CImElement;
class CPreferencesDialog;
class CResourceEnv;

// Makes both of |file| as children of |layer| (the chooser read at once,
// the dialog on its first run); one that cannot be made stays null.
void CreatePreferenceDialogs(CResourceEnv* file, CElement* layer,
                             CPreferencesDialog*& preferences, CColorChooser*& chooser);
// Takes them down again (both null after it).
void DestroyPreferenceDialogs(CElement* layer, CPreferencesDialog*& preferences,
                              CColorChooser*& chooser);
// Runs the preferences dialog: its answer; without the dialog a beep and
// 'CNCL'.
std::uint32_t RunPreferencesDialog();
// Runs the colour chooser over |swatch|: its answer, and on 'OK__' the
// colour picked in |packed|; without the chooser a beep and 'CNCL'.
std::uint32_t ChooseSwatchColor(CImElement* swatch, std::uint32_t& packed);
