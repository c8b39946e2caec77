// The start-up's part of the photograph browser, the tool bar and the
// progress bar.
#include "app/panels/panelsetup.h"

#include "app/document/shellutil.h"
#include "app/document/talmodocument.h"
#include "app/panels/imagebrowser.h"
#include "app/panels/modevaprogress.h"
#include "app/panels/toolbar.h"
#include "platform/talmo/talmoerror.h"

namespace {

// The three numbers rank the tool bar above the browser and the progress bar above both;
// 0x7FFFFFFF is the largest value a 32-bit signed long can hold.
constexpr long kBrowserPriority = 0x5100;
constexpr long kToolBarPriority = 0x5300;
constexpr long kProgressPriority = 0x7FFFFFFF;

// Attaches |panel| to |layer| without a positioner and finishes its
// creation with |parms|; on a refusal to attach the panel is deleted and
// |kept| cleared.
template <class T>
long AttachPanel(CElement& layer, T*& kept, long priority, CExObject& parms) {
    // |kept| refers to the caller's own pointer, so clearing it after a refusal also clears the
    // application's field. TakeDownPhotographPanels then has no deleted panel to remove or
    // destroy.
    const long status = layer.AddDescendent(kept, priority, 0, nullptr, CExSysCreation());
    if (status != 0) {
        delete kept;
        kept = nullptr;
        return SetErr_(status);
    }
    // From here the layer holds the panel. When FinishCreate fails the panel is therefore not
    // deleted; it stays attached, and |kept| stays set so that the take-down can destroy it.
    kept->SetPositioner(nullptr, 1);
    return SetErr_(kept->FinishCreate(parms));
}

}  // namespace

long BuildPhotographPanels(CElement& layer, CResourceEnv* resources,
                           CElement& progressParent, CTxElement* statusText,
                           const sPhotographPanels& panels) {
    // A file that does not load is no error: the panel's pointer is left as it was and the
    // building goes on with the next panel.
    panels.browserFile = LoadElementResourceFile("|velmos|data", "ImageBrowser.dat");
    if (panels.browserFile != nullptr) {
        // An early return from here on leaves browserFile set, and TakeDownPhotographPanels
        // deletes it.
        TALMO_RETURN_IF_ERROR(
            CImageBrowser::Create(panels.browser, *panels.browserFile, "$body"));
        CExObject parms{CExObjCreate()};
        // The browser gets the address of its file, not the ownership: |panels| keeps the file,
        // which has to stay alive as long as the browser may use it.
        parms.SetUserData(CExObject::kUserData0,
                          reinterpret_cast<std::intptr_t>(panels.browserFile));
        TALMO_RETURN_IF_ERROR(
            AttachPanel(layer, panels.browser, kBrowserPriority, parms));
    }
    panels.toolBarFile = LoadElementResourceFile("|velmos|data", "ToolBar.dat");
    if (panels.toolBarFile != nullptr) {
        TALMO_RETURN_IF_ERROR(
            CToolBar::Create(panels.toolBar, *panels.toolBarFile, "$body"));
        CExObject parms{CExObjCreate()};
        TALMO_RETURN_IF_ERROR(
            AttachPanel(layer, panels.toolBar, kToolBarPriority, parms));
    }
    // Without the application's resources the building ends here with success, and the progress
    // pointer is not touched.
    if (resources == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(CModevaProgress::CreateAndSubscribe(panels.progress, *resources,
                                                              "$modeva progress bar"));
    const long status = progressParent.AddDescendent(panels.progress, kProgressPriority,
                                                     0, nullptr, CExSysCreation());
    // This follows the same rule as AttachPanel: a bar its parent refused is deleted and its
    // pointer cleared, so nobody else can reach it.
    if (status != 0) {
        delete panels.progress;
        panels.progress = nullptr;
        return SetErr_(status);
    }
    panels.progress->SetStatusText(statusText);
    return SetErr_(kTalmoNoErr);
}

// A refusal stops the sequence but does not undo it: when the tool bar is refused, the browser and
// |between| are already views. The take-down removes the browser and the tool bar only, since
// |between| is not part of |panels|.
long AttachPhotographPanels(CTalmoDocument& document, const sPhotographPanels& panels,
                            CTalmoView* between) {
    if (panels.browser != nullptr) {
        TALMO_RETURN_IF_ERROR(document.AddView(panels.browser));
    }
    if (between != nullptr) {
        TALMO_RETURN_IF_ERROR(document.AddView(between));
    }
    if (panels.toolBar != nullptr) {
        TALMO_RETURN_IF_ERROR(document.AddView(panels.toolBar));
    }
    return SetErr_(kTalmoNoErr);
}

// The order matters: first the document lets go of the views, then the elements are destroyed, and
// the files go last because the browser was given a pointer to its file. Every pointer ends up
// null, so a second call finds nothing to do.
void TakeDownPhotographPanels(CTalmoDocument* document, CElement* layer,
                              const sPhotographPanels& panels) {
    // A document outliving the panels must not keep them as views.
    if (document != nullptr) {
        if (panels.browser != nullptr) {
            document->RemoveView(panels.browser, 0);
        }
        if (panels.toolBar != nullptr) {
            document->RemoveView(panels.toolBar, 0);
        }
    }
    if (layer != nullptr) {
        if (panels.browser != nullptr) {
            layer->DestroyDescendent(panels.browser, 1, 0);
        }
        if (panels.toolBar != nullptr) {
            layer->DestroyDescendent(panels.toolBar, 1, 0);
        }
    }
    // The progress bar lives outside |layer|, so its parent is asked of the bar itself; a bar
    // without a parent is not destroyed here.
    if (panels.progress != nullptr && panels.progress->Parent() != nullptr) {
        panels.progress->Parent()->DestroyDescendent(panels.progress, 1, 0);
    }
    // The fields are references, so these assignments clear the application's own pointers.
    panels.browser = nullptr;
    panels.toolBar = nullptr;
    panels.progress = nullptr;
    delete panels.browserFile;
    panels.browserFile = nullptr;
    delete panels.toolBarFile;
    panels.toolBarFile = nullptr;
}
