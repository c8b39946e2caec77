// What the object and guide information dialogs share: the selected
// primitive's name (editable: another primitive's name or one a document
// cannot carry is refused with a beep), its three relations to other
// primitives, four one-shot actions (a quarter turn, unfixing the base
// height, the orientation, all parameters) shown as toggles that take
// clicks only when the action is possible, and the confirmation, which
// renames the primitive and runs the chosen actions.
//
// The dialogs sit below the document in the program's layers, so what
// they need of the document and its main view comes through
// MInfoDialogHost, which the program gives them.
//
// A toggle carries its caption as user data 1 and its state (1 on, 0 off)
// as user data 3: the caption shows at full opacity when the toggle is on
// and dimmed when it is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/dialogs/modevadialog.h"

class CTeCanvas;
class CTeElement;
class TPrimitive;
class TWorldScene;

// The selection commands the dialogs run, in the order they run them.
enum eSelectionCommand : int {
    kCommandRotate90 = 0,
    kCommandUnfixY = 1,
    kCommandUnfixO = 2,
    kCommandUnfixP = 3,
};

class MInfoDialogHost {
  public:
    virtual ~MInfoDialogHost();
    // The current document's scene; null without a document.
    virtual TWorldScene* Scene() = 0;
    // The main view drops its interactor, its snap targets and its solver.
    virtual void ResetInteraction() = 0;
    // The document command on the selected primitive: it saves an undo
    // state, changes the scene and tells the views.
    virtual void RunSelectionCommand(eSelectionCommand command) = 0;
    // Every view of the document hears |hint|: 0 or the first failure.
    virtual long UpdateAllViews(long hint) = 0;
    // The folder of the document's texture edit files, ending in '/'
    // (relative to the current folder when the document has no file).
    virtual std::string TextureEditsFolder() = 0;
};

class CPrimitiveInfoDialog : public CModevaDialog {
  public:
    static constexpr int kToggles = 4;
    // The no-relation text's room, its terminator included.
    static constexpr std::size_t kNoRelationBytes = 32;

    ~CPrimitiveInfoDialog() override;

    // The host both dialogs use (null: none; the dialogs then show nothing
    // and change nothing).
    static void SetInfoHost(MInfoDialogHost* host) { host_ = host; }
    static MInfoDialogHost* InfoHost() { return host_; }

    long Key(CElement*& handled, CPlatformData& data) override;
    // Fills the dialog from the selected primitive: 15 without one.
    long Prepare() override;
    // With "OK__": under the busy pointer, hides the dialog and applies the
    // name and the toggles that are on; then stops.
    long Stop(std::uint32_t code) override;
    // The dialog's run, then every view hears hint 0; a failure of that is
    // answered instead of the dialog's code.
    std::uint32_t Run(std::uint32_t defaultItem) override;

    CTxElement* NameText() const { return name_; }
    CTxElement* RelationText(int n) const {
        return n >= 0 && n < 3 ? relations_[n] : nullptr;
    }
    CElement* Toggle(int n) const {
        return n >= 0 && n < kToggles ? toggles_[n] : nullptr;
    }
    bool ToggleOn(int n) const;
    // The caption's opacity of an untaken action.
    float DimmedOpacity() const { return dimmed_; }
    const char* NoRelationText() const { return noRelation_; }
    // The edit of the name and the zone that opens it.
    CTeElement* NameEdit() const { return edits_[0].edit; }
    CElement* NameZone() const { return edits_[0].zone; }

    // A zone's press: the edit whose zone it is opens over it on the text
    // the zone shows.
    static long ZoneProc(CElement* zone, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);

  protected:
    // An edit: the canvas element, the text element it edits, the zone that
    // opens it and the longest text it takes (0: the record's limit).
    struct sEdit {
        CTeElement* edit = nullptr;
        CTxElement* text = nullptr;
        CElement* zone = nullptr;
        std::size_t limit = 0;
    };

    // |prefix| starts every element name ("$d1 "); |dimmed| is the caption
    // opacity of a toggle that is off.
    CPrimitiveInfoDialog(const CElemCreate& creation, const char* prefix, float dimmed);

    // Finds the shared elements, binds the buttons, the toggles and the name
    // edit (|nameEdit| is its record, |nameLimit| its limit); 14 for a
    // missing element, 9 without memory.
    // |toggleProc| is the toggles' button procedure.
    long FinishShared(const char* nameEdit, std::size_t nameLimit,
                      CElButtonProc toggleProc);
    // Makes edit |n| from the record |record| for |text|, opened by |zone|.
    long MakeEdit(int n, const char* record, CTxElement* text, CElement* zone,
                  std::size_t limit);
    // Finds |name| (after the prefix) under the dialog: 14 when missing.
    template <class T>
    long Find(const char* name, T*& found) {
        found = nullptr;
        const std::string path = prefix_ + name;
        if (FindByPathName(path.c_str(), found) != 0 || found == nullptr) {
            return SetErr_(14);
        }
        return SetErr_(kTalmoNoErr);
    }

    // The typed text of edit |n| was taken: the dialog checks and shows it.
    virtual void Commit(int n, const char* typed);
    // The dialog's own part of the confirmation, after the name and the
    // toggles; ChangesMore says whether it will change the scene.
    virtual bool ChangesMore() { return false; }
    virtual void ApplyMore(TWorldScene&, TPrimitive&) {}

    void EndEdits(bool keep) override;
    // The selected primitive of the host's scene, or null.
    static TPrimitive* Selected(TWorldScene*& scene);
    // The toggle procedure with this dialog's dimmed opacity.
    static long FlipToggle(CElement* toggle, CElement*& handled, float dimmed);

    static constexpr int kEdits = 2;
    sEdit edits_[kEdits];

  private:
    static void NotifyProc(CTeCanvas* canvas, long what, void* user);
    void CommitName(const char* typed);
    void Apply();

    static MInfoDialogHost* host_;
    const std::string prefix_;
    const float dimmed_;
    CTxElement* name_ = nullptr;
    CTxElement* relations_[3] = {};  // concentric, stacked, rotational
    CElement* toggles_[kToggles] = {};
    char noRelation_[kNoRelationBytes] = {};
    bool dropping_ = false;
};

// Renames |primitive| of |scene| to |name| (TWorldScene::RenamePrimitive)
// and gives the files of its texture edits in |folder| their new names
// (the old names stay too, for an undone rename); a name already taken is
// never overwritten: that edit keeps its old file instead. Answers whether
// the primitive carries |name| afterwards.
bool RenamePrimitiveWithEdits(TWorldScene& scene, TPrimitive& primitive,
                              const std::string& name, const std::string& folder);
