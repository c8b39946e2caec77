// What the editing view's input handling asks of the program around it:
// the panels' interest in heartbeats (switched off while a press runs in
// the view), whether there is a status line to show the view's hint in,
// and the document commands that the double click and the pin menu run.
// The program installs its host once its interface stands; without one the
// view runs the commands on the scene itself and shows no hint.
#pragma once

#include "platform/talmo/talmovalues.h"

class CModevaDoc;
class CPopupMenu;

class MViewInputHost {
  public:
    virtual ~MViewInputHost();

    // Switches the panels' heartbeat interest on or off; |p| is the press
    // or release point in the view. Nothing by default.
    virtual void SetPanelsHeartbeatWanted(bool wanted, const C2iVector& p);
    // Whether the program has its status info element; false by default.
    virtual bool HasStatusInfo() const;
    // Runs the pin menu and answers the chosen item (CPopupMenu::Run).
    virtual long RunPinMenu(CPopupMenu& menu);

    // The world camera takes the current photograph's camera (eye, angles,
    // focal length, centre) and the views hear hint 4; nothing without a
    // current photograph. 0 or the views' status.
    virtual long ViewFromCurrentPhotograph(CModevaDoc& doc);
    // The selection's pins, in every photograph or (|currentPhotoOnly|) in
    // the current one; the main view's interaction is reset and refreshed.
    virtual long DeletePins(CModevaDoc& doc, bool currentPhotoOnly);
    // Deletes the selected primitive (nothing without one); the views hear
    // hint 21.
    virtual long DeleteSelection(CModevaDoc& doc);
};

// The host the views use (a default one until the program sets its own;
// null restores the default). Not owned.
void SetViewInputHost(MViewInputHost* host);
MViewInputHost& ViewInputHost();
