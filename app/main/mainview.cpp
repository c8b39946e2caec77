// The main editing view in the interface, and the start document.
#include "app/main/mainview.h"

#include <filesystem>
#include <system_error>

#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/panels/windoid.h"
#include "app/view/modevaview.h"
#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"

namespace {

// The view's element name, by which it is found again.
constexpr const char* kViewName = "$view";
// In front of what else the layer holds.
constexpr long kViewPriority = 0x3FFFFFFF;

std::string& StartPath() {
    static std::string path;
    return path;
}

// Lists |view| among the current document's observers (once).
long AttachView(CModevaApp& app, CModevaView* view) {
    CModevaDoc* document = app.CurrentDoc();
    if (document == nullptr || view == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    for (std::size_t i = 0; i < document->ViewCount(); ++i) {
        if (document->View(i) == view) {
            return SetErr_(kTalmoNoErr);
        }
    }
    return SetErr_(document->AddView(view));
}

// A new empty document, observed by the application and the view, which
// are told that it came.
long ShowNewDocument(CModevaApp& app, CModevaView* view) {
    TALMO_RETURN_IF_ERROR(app.NewDocument());
    TALMO_RETURN_IF_ERROR(AttachView(app, view));
    return app.AttachViews(1);
}

// The view centred in |layer|, following the preferences, observing the
// current document, its first frame rendered.
long PlaceViewInLayer(CModevaApp& app, CElement& layer) {
    const CiRect area = layer.LocalLocation();
    const long left = area.left + (area.Width() - kMainViewWidth) / 2;
    const long top = area.top + (area.Height() - kMainViewHeight) / 2;
    const CiRect at(top, left, top + kMainViewHeight, left + kMainViewWidth);
    auto* view =
        new CModevaView(CElemCreate(at, 1, 1, 0, kViewName, nullptr, nullptr), nullptr);
    if (view == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!view->IsValid()) {
        delete view;
        return SetErr_(kTalmoMemory);
    }
    long status = layer.AddDescendent(view, kViewPriority, 0, nullptr, CExSysCreation());
    if (status != 0) {
        delete view;
        return SetErr_(status);
    }
    view->SetPrefs(&app.Prefs());
    status = AttachView(app, view);
    if (status == 0) {
        CExObject parms{CExObjCreate()};
        status = view->FinishCreate(parms);
    }
    if (status != 0) {
        if (CModevaDoc* document = app.CurrentDoc()) {
            document->RemoveView(view, 0);
        }
        layer.DestroyDescendent(view, 1, 0);
        return SetErr_(status);
    }
    return SetErr_(kTalmoNoErr);
}

}  // namespace

void SetStartDocumentPath(const char* path) {
    StartPath().clear();
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    StartPath() = error ? std::string(path) : absolute.string();
}

const std::string& StartDocumentPath() {
    return StartPath();
}

CModevaView* FindMainView(CModevaApp& app) {
    if (auto* window = dynamic_cast<CWindoid*>(app.WindoidElement())) {
        return window->View();
    }
    CElement* layer = app.StandardLayer();
    if (layer == nullptr) {
        return nullptr;
    }
    CElement* found = nullptr;
    if (layer->FindByPathName(kViewName, found) != 0) {
        return nullptr;
    }
    return dynamic_cast<CModevaView*>(found);
}

long PlaceMainView(CModevaApp& app) {
    CElement* layer = app.StandardLayer();
    if (layer == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    // The floating window holds the view; without its file the view sits
    // in the layer itself.
    if (FindMainView(app) == nullptr) {
        TALMO_RETURN_IF_ERROR(PlaceViewInLayer(app, *layer));
    }
    if (!StartDocumentPath().empty()) {
        return OpenDocumentAtStart(app, StartDocumentPath());
    }
    return SetErr_(kTalmoNoErr);
}

long OpenDocumentAtStart(CModevaApp& app, const std::string& path) {
    CFileSp file;
    if (file.Set(path.c_str()) != 0) {
        return ShowNewDocument(app, FindMainView(app));
    }
    // The menu's command: a file it cannot read leaves a new empty document.
    TALMO_RETURN_IF_ERROR(app.OpenDocumentCommand(&file));
    return AttachView(app, FindMainView(app));
}
