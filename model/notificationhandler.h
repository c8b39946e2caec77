// TNotificationHandler, the observer through which the modeling core reaches
// its host. The scene owns exactly one handler and deletes it with itself;
// the shell's document implements it. The codes the core sends are listed
// with the scene.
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
