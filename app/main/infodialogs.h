// The program's object and guide information dialogs: made hidden in the
// modal layer from the dialog file, and given the way to the current
// document.
#pragma once

class CElement;
class CGuideInfoDialog;
class CObjectInfoDialog;
class CResourceEnv;

// Makes both dialogs of |file| (read on their first run) as children of
// |layer|; a dialog that cannot be made stays null.
void CreateInfoDialogs(CResourceEnv* file, CElement* layer, CObjectInfoDialog*& object,
                       CGuideInfoDialog*& guide);
// Takes them down again (both null after it).
void DestroyInfoDialogs(CElement* layer, CObjectInfoDialog*& object,
                        CGuideInfoDialog*& guide);
