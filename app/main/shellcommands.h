// What the menus, the shortcuts and the heartbeat of the application ask of
// the parts around it: the document's editing and export commands, the main
// editing view, the panels and the information dialogs. The application
// reaches them only through this interface, so that each can be given as
// its part of the program comes, and tests can stand in for all of them.
//
// Each operation goes to the document, the main view, the panels or the
// dialogs of the running application; where the part it needs is absent
// (no main view, no dialog file) its command beeps and does nothing
// (answer 0) and its element is null.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/talmo/talmovalues.h"

class CElement;
class CModevaDoc;

// The commands of menu 6 that work on the selected primitive's parameters
// and on pins.
enum class eParameterCommand {
    kRotate90,
    kUnfixY,
    kUnfixO,
    kUnfixP,
    kDeletePins,
    kDeletePinsInPhotograph,
};

class CShellCommands {
  public:
    virtual ~CShellCommands();

    // ---- the document's commands (statuses: 0 success) ----------------------
    virtual long AddPhotograph(CModevaDoc& doc);
    virtual long DeleteSelection(CModevaDoc& doc);
    virtual bool CanDeleteSelection(CModevaDoc& doc);
    virtual long CloneSelection(CModevaDoc& doc, bool shift);
    // A primitive of |kind| (with |extra|), stacked on the selection or not.
    virtual long CreatePrimitive(CModevaDoc& doc, long kind, bool stacked, long extra);
    virtual bool CurrentPhotographOpens(CModevaDoc& doc);
    virtual long Parameter(CModevaDoc& doc, eParameterCommand command);
    virtual bool CanParameter(CModevaDoc& doc, eParameterCommand command);
    virtual long Solve(CModevaDoc& doc);
    // Extracts the textures at the quick or the final resolution.
    virtual long ExtractTextures(CModevaDoc& doc, bool final);
    virtual long ExportModel(CModevaDoc& doc, long format);
    virtual long AddKeyframe(CModevaDoc& doc, long position);
    virtual bool CanAddKeyframe(CModevaDoc& doc);
    virtual bool CanPlayAnimation(CModevaDoc& doc);
    virtual long ClearKeyframes(CModevaDoc& doc);
    virtual bool CanClearKeyframes(CModevaDoc& doc);
    virtual long ViewFromCurrentPhotograph(CModevaDoc& doc);

    // ---- the main view ----------------------------------------------------
    // The element of the main view hosted by the floating window; null when
    // there is none.
    virtual CElement* MainViewElement();
    // One pan step of the main view in |direction| (0 left, 1 right, 2 up,
    // 3 down), a zoom at its centre.
    virtual long PanStep(int direction);
    virtual long ZoomAtCenter(bool in);
    // Flushes the events and reloads the textures edited outside.
    virtual void ReloadEditedTexturesNow();

    // ---- the panels and dialogs -------------------------------------------
    // The floating window's element; null when there is none.
    virtual CElement* FloatingWindowElement();
    // Whether the floating window may take |location| (desktop coordinates).
    virtual bool IsWindoidPlacementFree(const CiRect& location);
    // The elements whose heartbeat the pointer over the main view stops:
    // the tool bar, the bottom panels, the camera palette, the photograph
    // browser and the status bar, those present.
    virtual std::vector<CElement*> HoverPanels();
    // The animation panel's selected keyframe; -1 for none or no panel.
    virtual long SelectedKeyframe();
    virtual long RemoveSelectedKeyframe();
    // The bottom panels show the animation panel.
    virtual long ShowAnimationPanel();
    virtual long PlayAnimation();
    // Runs the guide information dialog (|guide|) or the object information
    // dialog with the first button as default.
    virtual long RunInfoDialog(bool guide);
    // Runs the preferences dialog; its answer in |answer|.
    virtual long RunPreferencesDialog(std::uint32_t* answer);
    // Runs the image render dialog; on 'OK__' renders an image of the size
    // it leaves. Until that dialog comes: an image of the main view's size.
    virtual long RenderImage(CModevaDoc& doc);
    // Runs the animation render dialog; on 'OK__' writes the movie. Until
    // that dialog comes: a movie file of the main view's size.
    virtual long RenderAnimation(CModevaDoc& doc);
};
