// The document commands of the panels.
#include "app/panels/panelcommands.h"

#include <cstdint>

#include "app/document/shellutil.h"
#include "model/refstring.h"
#include "platform/talmo/talmoerror.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

long SetCurrentPhotographCommand(CModevaDoc& doc, TWorldImage* photograph) {
    if (photograph == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    doc.Scene().SetCurrentImage(photograph);
    const TRefString name = photograph->GetNameRef();
    return doc.UpdateAllViews(kHintPhotoCurrent, reinterpret_cast<std::intptr_t>(&name),
                              0, 0, 0, nullptr);
}

long NothingYet(CModevaDoc& doc) {
    (void)doc;
    return SetErr_(kTalmoNoErr);
}

long ExtractNothingYet(CModevaDoc& doc, bool quality) {
    (void)doc;
    (void)quality;
    return SetErr_(kTalmoNoErr);
}

long DeleteCurrentPhotographCommand(CModevaDoc& doc) {
    TWorldScene& scene = doc.Scene();
    TWorldImage* current = scene.GetCurrentImage();
    if (current == nullptr || scene.ImageCount() < 2) {
        return SetErr_(kTalmoNoErr);
    }
    if (MMainView* view = doc.MainView()) {
        view->ResetInteraction();
    }
    const TRefString name = current->GetNameRef();
    scene.DeleteCurrentImage();
    doc.UpdateAllViews(kHintPhotoDeleted, reinterpret_cast<std::intptr_t>(&name), 0, 0, 0,
                       nullptr);
    return SetErr_(kTalmoNoErr);
}

sPanelCommands& Table() {
    static sPanelCommands table = DefaultPanelCommands();
    return table;
}

}  // namespace

const sPanelCommands& DefaultPanelCommands() {
    static const sPanelCommands commands{SetCurrentPhotographCommand, NothingYet,
                                         ExtractNothingYet, NothingYet,
                                         DeleteCurrentPhotographCommand};
    return commands;
}

sPanelCommands& PanelCommands() {
    return Table();
}

CModevaDoc* PanelDocument() {
    return dynamic_cast<CModevaDoc*>(ApplicationDocument());
}
