// The information dialogs' host over the document.
#include "app/document/infodialoghost.h"

#include <utility>

#include "app/document/modevadoc.h"
#include "scene/objectcommands.h"
#include "scene/worldscene.h"

// Serves the information dialogs by asking the stored callback for the current document on every
// call, so the host keeps no document pointer that could go stale when another one takes its
// place. With no document, each call does nothing or answers null, 0 or an empty string. Otherwise
// the calls go on to the document, its scene or its main view, and a selection command changes the
// scene first and tells the views afterwards.
CDocumentInfoHost::CDocumentInfoHost(std::function<CModevaDoc*()> document)
    : document_(std::move(document)) {}

TWorldScene* CDocumentInfoHost::Scene() {
    CModevaDoc* document = document_();
    return document != nullptr ? &document->Scene() : nullptr;
}

void CDocumentInfoHost::ResetInteraction() {
    CModevaDoc* document = document_();
    if (MMainView* view = document != nullptr ? document->MainView() : nullptr) {
        view->ResetInteraction();
    }
}

void CDocumentInfoHost::RunSelectionCommand(eSelectionCommand command) {
    CModevaDoc* document = document_();
    if (document == nullptr) {
        return;
    }
    TWorldScene& scene = document->Scene();
    switch (command) {
        case kCommandRotate90:
            SelectionRotate90(scene);
            break;
        case kCommandUnfixY:
            SelectionUnfixY(scene);
            break;
        case kCommandUnfixO:
            SelectionUnfixO(scene);
            break;
        case kCommandUnfixP:
            SelectionUnfixP(scene);
            break;
    }
    // Sent after the switch, so a view that reads the scene while handling the hint finds the
    // command's result.
    document->UpdateAllViews(kHintParametersChanged, 0, 0, 0, 0, nullptr);
}

long CDocumentInfoHost::UpdateAllViews(long hint) {
    CModevaDoc* document = document_();
    return document != nullptr ? document->UpdateAllViews(hint, 0, 0, 0, 0, nullptr) : 0;
}

std::string CDocumentInfoHost::TextureEditsFolder() {
    CModevaDoc* document = document_();
    if (document == nullptr) {
        return std::string();
    }
    document->EnterDocumentFolder();
    document->Name();  // DocumentName follows the name built last
    std::string folder = document->DocumentFolder().CharPointer();
    folder += document->DocumentName().CharPointer();
    return folder + " Edits/";
}
