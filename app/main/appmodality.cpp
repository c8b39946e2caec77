// The application's modal phases as the document's views hear them: the
// outermost phase's beginning and end are told with hints 202 and 203, so
// that the main view, which draws straight to the screen, lets the modal
// layer's dialogs show over it meanwhile.
#include "app/main/modevaapp.h"

#include "app/document/modevadoc.h"

void CModevaApp::BeginModality() {
    const bool outermost = Modality() == 0;
    CTalmoApp::BeginModality();
    if (outermost && document_ != nullptr) {
        document_->UpdateAllViews(kHintModalBegan, 0, 0, 0, 0, nullptr);
    }
}

void CModevaApp::EndModality() {
    CTalmoApp::EndModality();
    if (Modality() == 0 && document_ != nullptr) {
        document_->UpdateAllViews(kHintModalEnded, 0, 0, 0, 0, nullptr);
    }
}
