// The information dialogs in the program.
#include "app/main/infodialogs.h"

#include "app/dialogs/guideinfodialog.h"
#include "app/dialogs/objectinfodialog.h"
#include "app/document/infodialoghost.h"
#include "app/main/modevaapp.h"

namespace {

CDocumentInfoHost& ProgramHost() {
    static CDocumentInfoHost host([]() -> CModevaDoc* {
        CModevaApp* app = CModevaApp::Get();
        return app != nullptr ? app->CurrentDoc() : nullptr;
    });
    return host;
}

template <class T>
void MakeHidden(CResourceEnv* file, CElement* layer, const char* body, T*& dialog) {
    if (T::CreateFromRes(dialog, file, body) != 0) {
        return;
    }
    dialog->Hide(1);
    if (layer->AddDescendent(dialog, 0x3FFFFFFF, 0, nullptr, CExSysCreation()) != 0) {
        delete dialog;
        dialog = nullptr;
    }
}

}  // namespace

void CreateInfoDialogs(CResourceEnv* file, CElement* layer, CObjectInfoDialog*& object,
                       CGuideInfoDialog*& guide) {
    if (file == nullptr || layer == nullptr) {
        return;
    }
    MakeHidden(file, layer, "$d1 body", object);
    MakeHidden(file, layer, "$d2 body", guide);
    CPrimitiveInfoDialog::SetInfoHost(&ProgramHost());
}

void DestroyInfoDialogs(CElement* layer, CObjectInfoDialog*& object,
                        CGuideInfoDialog*& guide) {
    if (layer != nullptr) {
        for (CElement* dialog :
             {static_cast<CElement*>(object), static_cast<CElement*>(guide)}) {
            if (dialog != nullptr) {
                layer->DestroyDescendent(dialog, 1, 0);
            }
        }
    }
    object = nullptr;
    guide = nullptr;
    CPrimitiveInfoDialog::SetInfoHost(nullptr);
}
