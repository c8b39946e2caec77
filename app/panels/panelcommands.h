// The document commands the tool bar and the photograph browser call,
// reached through one table so that the program (or a test) can put its
// own in place. The table starts with the document's commands.
#pragma once

#include "app/document/modevadoc.h"

class TWorldImage;

struct sPanelCommands {
    // Makes |photograph| the scene's current one; the views hear
    // kHintPhotoCurrent with a pointer to its name.
    long (*setCurrentPhotograph)(CModevaDoc& doc, TWorldImage* photograph);
    // Puts the world camera on the current photograph's.
    long (*viewFromCurrentPhotograph)(CModevaDoc& doc);
    // Pulls the textures from the photographs (|quality|: the final pass).
    long (*extractTextures)(CModevaDoc& doc, bool quality);
    // Asks for a photograph and adds it.
    long (*addPhotograph)(CModevaDoc& doc);
    // Deletes the current photograph when another one remains; the views
    // hear kHintPhotoDeleted with a pointer to its name.
    long (*deleteCurrentPhotograph)(CModevaDoc& doc);
};

// The table in use.
sPanelCommands& PanelCommands();
// The table the program starts with.
const sPanelCommands& DefaultPanelCommands();

// Puts |commands| in place for the lifetime of the object.
class CPanelCommandsScope {
  public:
    explicit CPanelCommandsScope(const sPanelCommands& commands)
        : previous_(PanelCommands()) {
        PanelCommands() = commands;
    }
    ~CPanelCommandsScope() { PanelCommands() = previous_; }
    CPanelCommandsScope(const CPanelCommandsScope&) = delete;
    CPanelCommandsScope& operator=(const CPanelCommandsScope&) = delete;

  private:
    sPanelCommands previous_;
};

// The application's document when it is the program's; null otherwise.
CModevaDoc* PanelDocument();
