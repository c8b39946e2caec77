// The editing view's host in the program.
#include "app/main/viewhost.h"

#include "app/document/modevadoc.h"
#include "app/main/modevaapp.h"
#include "app/view/viewinputhost.h"

namespace {

// Passes the editing view's requests on: heartbeats and the status query go to the running
// application, looked up afresh on each call, while the commands go to the document passed in and
// hand back its result.
class CProgramViewHost : public MViewInputHost {
  public:
    void SetPanelsHeartbeatWanted(bool wanted, const C2iVector& p) override {
        // Without an application the request is dropped.
        if (CModevaApp* app = CModevaApp::Get()) {
            app->SetPanelsHeartbeatWanted(wanted, p);
        }
    }
    bool HasStatusInfo() const override {
        const CModevaApp* app = CModevaApp::Get();
        return app != nullptr && app->StatusInfo() != nullptr;
    }
    long ViewFromCurrentPhotograph(CModevaDoc& doc) override {
        return doc.ViewFromCurrentPhotograph();
    }
    long DeletePins(CModevaDoc& doc, bool currentPhotoOnly) override {
        return currentPhotoOnly ? doc.DeletePinsInPhotograph() : doc.DeletePins();
    }
    long DeleteSelection(CModevaDoc& doc) override { return doc.DeleteSelection(); }
};

CProgramViewHost& Host() {
    // Built on first use and kept until the process exits, so the pointer given to
    // SetViewInputHost stays valid until it is removed.
    static CProgramViewHost host;
    return host;
}

}  // namespace

void InstallProgramViewHost() {
    SetViewInputHost(&Host());
}

void RemoveProgramViewHost() {
    SetViewInputHost(nullptr);
}
