// The document commands of the panels.
#include "app/panels/panelcommands.h"

#include <cstdint>

#include "app/document/shellutil.h"
#include "model/refstring.h"
#include "platform/talmo/talmoerror.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"

namespace {

// These wrappers give the document's member functions the plain function-pointer shape of the
// table, with the document as an explicit first argument.
long SetCurrentPhotographCommand(CModevaDoc& doc, TWorldImage* photograph) {
    return doc.SetCurrentPhotograph(photograph);
}

long ViewFromCurrentPhotographCommand(CModevaDoc& doc) {
    return doc.ViewFromCurrentPhotograph();
}

long ExtractTexturesCommand(CModevaDoc& doc, bool quality) {
    return doc.ExtractTextures(quality);
}

long AddPhotographCommand(CModevaDoc& doc) {
    return doc.AddPhotograph();
}

long DeleteCurrentPhotographCommand(CModevaDoc& doc) {
    return doc.DeleteCurrentPhotograph();
}

// The working table is a copy of the defaults made on the first call, so replacing entries in it
// never alters what DefaultPanelCommands returns.
sPanelCommands& Table() {
    static sPanelCommands table = DefaultPanelCommands();
    return table;
}

}  // namespace

const sPanelCommands& DefaultPanelCommands() {
    // The entries fill sPanelCommands by position. The view, add and delete commands share one
    // signature, so swapping them would still compile and call the wrong one.
    static const sPanelCommands commands{
        SetCurrentPhotographCommand, ViewFromCurrentPhotographCommand,
        ExtractTexturesCommand, AddPhotographCommand, DeleteCurrentPhotographCommand};
    return commands;
}

sPanelCommands& PanelCommands() {
    return Table();
}

// A null document and a document of another class both come out as null, so callers need only one
// test.
CModevaDoc* PanelDocument() {
    return dynamic_cast<CModevaDoc*>(ApplicationDocument());
}
