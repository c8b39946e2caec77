// TNotificationHandler, the observer through which the modeling core reaches
// its host. The shell's document implements it; the scene only observes it:
// the document sets itself as the scene's handler and clears it before it
// goes. The codes the core sends are listed with the scene.
#pragma once

#include "model/refstring.h"

class TUIString;  // the interface string (model/uistring.h)

class TNotificationHandler {
  public:
    virtual ~TNotificationHandler() = default;
    // Something happened in the core; |code| says what.
    virtual void Notify(int code) = 0;
    // The core asks the host to show |message| to the user.
    virtual void ShowMessage(const TUIString& message) = 0;
    // The document's title without its extension ".3dv"; the base answers
    // an empty text.
    virtual TRefString DocumentName() { return TRefString(); }
    // The folder of the document's file; the base answers an empty text.
    virtual TRefString DocumentFolder() { return TRefString(); }
};
