// The program's object and guide information dialogs: made hidden in the
// modal layer from the dialog file, and given the way to the current
// document.
#pragma once

#include "platform/talmo/talmoerror.h"
#include "talmoui/element.h"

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

// Makes a dialog of class |T| for |body| of |file| (read on its first run),
// hidden, as a child of |layer|; |dialog| stays null when that fails.
template <class T>
void MakeHiddenDialog(CResourceEnv* file, CElement* layer, const char* body, T*& dialog) {
    if (T::CreateFromRes(dialog, file, body) != 0) {
        dialog = nullptr;
        return;
    }
    dialog->Hide(1);
    if (layer->AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr, CExSysCreation()) != 0) {
        delete dialog;
        dialog = nullptr;
    }
}
