// The library's own drivers of its interactive paths, installed when the
// library starts and replaceable through the hooks they fill: the plug-in
// chooser's popup (the menus the chooser builds, listed over the
// application's canvas and worked like the framework's menus), the colour
// chooser (a popup of named colours) and the mail form (a keyboard form
// drawn over the canvas, as the framework's file dialogs are).
//
// They show something only in a program with a window (the framework's SDL
// back end); without one they answer as an absent driver does: nothing
// chosen, cancelled, the form cannot be shown.
#pragma once

#include <cstdint>
#include <map>

#include "platform/talmo/menumodel.h"
#include "rastrel/mailsender.h"

namespace rsdrivers {

// Fills every hook that is still empty.
void InstallDefaults();

// Whether the application shows a window, so that a driver can show itself.
bool Windowed();

// The chooser's popup: the top menu |key| of |menus| with its submenus'
// items listed after their titles; answers the command number chosen, 0
// for none.
long TrackPopup(int key, const std::map<int, CMenu>& menus, int x, int y);

// The colour chooser: a popup of named colours, the one equal to |rgb|
// marked; false when nothing was chosen.
bool PickColour(std::int16_t rgb[3]);

// The mail form: To, Subject and Text lines typed into (Tab moves on,
// Return sends, Escape cancels); answers the button, -1 without a window.
int RunMailForm(sMailForm& form);

}  // namespace rsdrivers
