// The information dialogs' way to the program's document: its scene, its
// main view, the object commands on the selection with the views told
// (hint 50), the views' updates and the folder of its texture edit files.
#pragma once

#include <functional>
#include <string>

#include "app/dialogs/primitiveinfodialog.h"

class CModevaDoc;

class CDocumentInfoHost : public MInfoDialogHost {
  public:
    // |document| answers the current document (null: none).
    explicit CDocumentInfoHost(std::function<CModevaDoc*()> document);

    TWorldScene* Scene() override;
    void ResetInteraction() override;
    void RunSelectionCommand(eSelectionCommand command) override;
    long UpdateAllViews(long hint) override;
    // The document's folder (entered first, so that the folder of a
    // document without a file, which is relative, is found from it), then
    // the document name followed by " Edits/".
    std::string TextureEditsFolder() override;

  private:
    std::function<CModevaDoc*()> document_;
};
