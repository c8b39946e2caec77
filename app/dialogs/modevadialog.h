// The common base of the program's modal dialogs. A dialog is an element
// tree of the dialog file ("Dialogs.dat"): a body whose buttons, labels and
// text zones are found by name. The base gives it up to three push buttons
// with four-character result codes, a default button the keyboard moves
// (Tab and Right forward, Left back) and presses (Enter), Escape, Y and N
// for the cancel, yes and no buttons, a title, labels from the file's list
// "$d6 buttons labels", a set-up from the file on first use, and Run, which
// shows the dialog modally and answers the code of the button that ended
// it.
//
// A button carries its result code as user data 0 and its dialog as user
// data 3; it shows image 1 of its image list while it is the default
// button, image 0 otherwise.
#pragma once

#include <cstdint>

#include "platform/talmo/mainloop.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmovalues.h"
#include "platform/vantrel/window.h"

class CTeElement;
class CTxElement;

// The dialogs' answers.
inline constexpr std::uint32_t kDialogYes = FourCC_("YES_");
inline constexpr std::uint32_t kDialogNo = FourCC_("NO__");
inline constexpr std::uint32_t kDialogCancel = FourCC_("CNCL");
inline constexpr std::uint32_t kDialogOk = FourCC_("OK__");

// Puts |text| into |element| and fits the element around it; 0 for a null
// element.
long SetTextFitted(CTxElement* element, const char* text);

class CModevaDialog : public CDialogBox {
  public:
    static constexpr int kButtons = 3;

    explicit CModevaDialog(const CElemCreate& creation);
    ~CModevaDialog() override;

    // Every key but AltGr's is the dialog's (its children get none through
    // the tree): Tab, Right and Left move the default button, Enter presses
    // it, Escape presses the cancel button, Y and N the yes and no buttons.
    long Key(CElement*& handled, CPlatformData& data) override;
    // Switches the drag broadcasts off, makes this the dialog of every
    // present button, asks for keys and makes button 0 the default.
    long FinishCreate(CExObject& parms) override;
    // Sets the dialog up on first use (0 without showing anything when that
    // fails), makes |defaultItem| the default button, prepares, centres
    // and runs the dialog modally; the code that stopped it.
    std::uint32_t Run(std::uint32_t defaultItem) override;
    long Stop(std::uint32_t code) override;
    // Text |n| of "$d6 buttons labels" as the title.
    long SetTitleFromList(unsigned long n) override;
    long SetTitle(const char* text) override;

    // Reads the dialog from its own name in its resource environment, then
    // FinishCreate, once: later calls answer 0 at once.
    long SetupOnce();
    bool NeedsSetup() const { return needsSetup_ != 0; }

    // Finds button |n| by |buttonPath| under the dialog and binds its press
    // to DialogButtonProc, its label by |labelPath| under the button (each
    // path may be null); then SetButton(n, true, code). 14 for a path that
    // names nothing.
    long BindButton(int n, std::uint32_t code, const char* buttonPath,
                    const char* labelPath);
    // Gives button |n| its code (a "CNCL", "YES_" or "NO__" code makes it
    // the cancel, yes or no button) and shows or hides it; button 0 is not
    // hidden (1). A missing button: 0, nothing done.
    long SetButton(int n, bool show, std::uint32_t code);
    // The code alone.
    long SetButtonCode(int n, std::uint32_t code);
    // Text |n| of "$d6 buttons labels" into |element|: 1 when the list is
    // not there, the lookup's status when it has no text |n|.
    long SetButtonLabels(CTxElement* element, unsigned long n);
    // A bound button's press: stops its dialog with the button's code.
    static long DialogButtonProc(CElement* button, CElement*& handled,
                                 const C2iVector& point, CPlatformData& data);
    // Moves the default to the next present button (hidden ones count).
    long MoveDefaultButton(bool forward);

    CElement* Button(int n) const {
        return n >= 0 && n < kButtons ? buttons_[n] : nullptr;
    }
    CTxElement* Label(int n) const {
        return n >= 0 && n < kButtons ? labels_[n] : nullptr;
    }
    CTxElement* TitleText() const { return title_; }
    int DefaultIndex() const { return defaultIndex_; }
    int CancelIndex() const { return cancelIndex_; }
    int YesIndex() const { return yesIndex_; }
    int NoIndex() const { return noIndex_; }
    // The code of button |n|; 0 for a missing one.
    std::uint32_t ButtonCode(int n) const;

  protected:
    // Ends a running text edit: with |keep| the typed text is taken, else
    // dropped. The base has none.
    virtual void EndEdits(bool keep);
    void SetTitleElement(CTxElement* title) { title_ = title; }
    void ClearNeedsSetup() { needsSetup_ = 0; }
    // Shows button |n| highlighted or plain.
    void Highlight(int n, bool on);
    // Presses button |n| when it is present.
    long Press(int n);
    // A key while |edit| (may be null) runs and shows: the edit takes what
    // it uses; Return, Tab and Escape end the edits (Escape dropping what
    // was typed) and, but for Tab, go on to the dialog's Key, as every key
    // does when no edit runs.
    long KeyThroughEdit(CTeElement* edit, CElement*& handled, CPlatformData& data);

  private:
    unsigned char needsSetup_ = 1;
    CTxElement* title_ = nullptr;
    CElement* buttons_[kButtons] = {};
    CTxElement* labels_[kButtons] = {};
    int cancelIndex_ = 1;
    int yesIndex_ = 2;
    int noIndex_ = 2;
    int defaultIndex_ = 0;
};

// Makes a dialog of class |T| for the body |name| of |env|: 9 without
// memory; with |setUp| it is read from the resource at once, otherwise it
// only keeps the name and the environment and is read on its first run. A
// set-up failure or an invalid element deletes it (|out| null) and answers
// 13.
template <class T>
long CreateDialogFromRes(T*& out, CResourceEnv* env, const char* name, bool setUp) {
    out = new T(CElemCreate());
    if (out == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    long status = out->IsValid() && env != nullptr ? 0 : 13;
    if (status == 0 && setUp) {
        status = out->CDialogBox::SetupFromRes(*env, 0, name) == 0 ? 0 : 13;
    } else if (status == 0) {
        out->SetName(name);
        out->SetResEnv(env);
    }
    if (status != 0) {
        delete out;
        out = nullptr;
    }
    return SetErr_(status);
}
