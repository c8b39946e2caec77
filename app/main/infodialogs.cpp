// The information dialogs in the program.
#include "app/main/infodialogs.h"

#include "app/dialogs/guideinfodialog.h"
#include "app/dialogs/objectinfodialog.h"
#include "app/document/infodialoghost.h"
#include "app/main/modevaapp.h"

namespace {

// Made on the first call and kept until the program ends, so the dialogs can hold its address. The
// current document is looked up at each request, so a change of document needs no new host;
// without an application or document the answer is null.
CDocumentInfoHost& ProgramHost() {
    static CDocumentInfoHost host([]() -> CModevaDoc* {
        CModevaApp* app = CModevaApp::Get();
        return app != nullptr ? app->CurrentDoc() : nullptr;
    });
    return host;
}

}  // namespace

void CreateInfoDialogs(CResourceEnv* file, CElement* layer, CObjectInfoDialog*& object,
                       CGuideInfoDialog*& guide) {
    // Leaves both pointers and the host as they were.
    if (file == nullptr || layer == nullptr) {
        return;
    }
    MakeHiddenDialog(file, layer, "$d1 body", object);
    MakeHiddenDialog(file, layer, "$d2 body", guide);
    // Set even when a dialog could not be made.
    CPrimitiveInfoDialog::SetInfoHost(&ProgramHost());
}

void DestroyInfoDialogs(CElement* layer, CObjectInfoDialog*& object,
                        CGuideInfoDialog*& guide) {
    // Without a layer the dialogs are not destroyed here; the pointers and the host are still
    // cleared.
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
