// The preferences dialog.
#include "app/prefs/preferencesdialog.h"

#include <cstring>
#include <string>

#include "platform/talmo/modality.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/popupmenu.h"
#include "talmoui/imelement.h"
#include "talmoui/txelement.h"

// Edits the preferences through working copies: Prepare loads them from prefs_, the pop-up, browse
// and reset buttons change them and redraw the texts, and Stop writes them back when the code is
// kDialogOk. The button callbacks are static and carry no dialog of their own, so they reach it
// through instance_, which the constructor sets and the destructor clears. SetPrefs and a
// successful FinishCreate have to come before Prepare, which needs both the preferences and the
// elements found by path.
CPreferencesDialog* CPreferencesDialog::instance_ = nullptr;

namespace {

// The dialog's own messages in the dialog file.
constexpr const char* kMessages = "$d5 messages";
constexpr long kPathTooLong = 0;

// The pop-up's items, from 1, and the texts of the list, from 0, by format.
constexpr std::int32_t kItemFormats[] = {CPreferencesDialog::kFormatTiff,
                                         CPreferencesDialog::kFormatJpeg,
                                         CPreferencesDialog::kFormatBmp};

// Copies |text| into |out| (|size| bytes), cut before a character that
// does not fit whole.
void CopyCut(const char* text, char* out, std::size_t size) {
    // The size must be at least 1, as one byte is kept for the terminator.
    std::size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        // Here text[n] is the first byte left out; if it is a UTF-8 continuation byte, the cut
        // falls inside a character and moves back to its lead byte, which is dropped too. With
        // size 4 and the bytes 'a' 'b' C3 A9 'd', n goes from 5 to 3, sees A9, moves to 2, sees C3
        // and stops, leaving "ab".
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

CPreferencesDialog::CPreferencesDialog(const CElemCreate& creation)
    : CModevaDialog(creation) {
    // The dialog constructed last receives the button callbacks.
    instance_ = this;
}

CPreferencesDialog::~CPreferencesDialog() {
    // A newer dialog may have registered itself since, and its entry must survive this destructor.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CPreferencesDialog::CreateFromRes(CPreferencesDialog*& out, CResourceEnv* env,
                                       const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

// For the formats the pop-up offers, the text index is the item less one, so this order has to
// match kItemFormats. It is not a full inverse of ItemFormat: PICT shows text 2, while item 3
// gives BMP.
long CPreferencesDialog::FormatText(std::int32_t format) {
    switch (format) {
        case kFormatTiff:
            return 0;
        case kFormatJpeg:
            return 1;
        case kFormatBmp:
        case kFormatPict:
            return 2;
        default:
            return -1;
    }
}

// The bound 3 is the length of kItemFormats and must grow with it; 0 and -1 fall outside and give
// -1.
std::int32_t CPreferencesDialog::ItemFormat(long item) {
    return item >= 1 && item <= 3 ? kItemFormats[item - 1] : -1;
}

long CPreferencesDialog::CheckValueProc(CControl* box, CElement*&) {
    // The box shows its second image while it is checked.
    return box->SetImage(box->GetValue(0) == 1.0 ? 1ul : 0ul, 0, 1, 1, 1);
}

long CPreferencesDialog::FinishCreate(CExObject& parms) {
    TALMO_RETURN_IF_ERROR(BindButton(0, kDialogOk, "$d5 apply button", nullptr));
    TALMO_RETURN_IF_ERROR(BindButton(1, kDialogCancel, "$d5 cancel button", nullptr));
    // A lookup counts only with both a 0 result and an element, so the members can be used without
    // further checks once all seven have passed.
    const auto find = [this](const char* path, auto*& found) {
        return FindByPathName(path, found) == 0 && found != nullptr;
    };
    if (!find("$d5 2D editor", editor_) || !find("$d5 2D format", format_) ||
        !find("$d5 maintainW button", maintainWindows_) ||
        !find("$d5 activeG button", activeGuide_) ||
        !find("$d5 2D format popup", popup_) || !find("$d5 browse button", browse_) ||
        !find("$d5 reset button", reset_)) {
        return SetErr_(14);
    }
    // The text the dialog file gives this element is the no-editor text; it has to be saved now,
    // because RefreshTexts later overwrites it.
    const char* shown = editor_->TxDrawnText();
    CopyCut(shown != nullptr ? shown : "", noEditor_, sizeof noEditor_);
    popup_->SetButton(&PopupProc);
    browse_->SetButton(&BrowseProc);
    reset_->SetButton(&ResetProc);
    // Their first image is the face of a push button.
    for (CElement* button : {popup_, browse_, reset_}) {
        if (auto* face = dynamic_cast<CImElement*>(button)) {
            face->SetImage(0ul, 0, 1, 1, 1);
        }
    }
    for (CControl* box : {maintainWindows_, activeGuide_}) {
        box->SetTwoState(1);
        box->SetValueProc(&CheckValueProc);
    }
    SetBroadcastDraggingMessage(0);
    return CModevaDialog::FinishCreate(parms);
}

void CPreferencesDialog::SetBoxes(bool maintain, bool guide) {
    maintainWindows_->SetValue(maintain ? 1.0 : 0.0, 0, 1, 1);
    activeGuide_->SetValue(guide ? 1.0 : 0.0, 0, 1, 1);
    // A box whose value did not change still shows it.
    CElement* none = nullptr;
    CheckValueProc(maintainWindows_, none);
    CheckValueProc(activeGuide_, none);
}

long CPreferencesDialog::Prepare() {
    if (prefs_ == nullptr || editor_ == nullptr) {
        return SetErr_(kTalmoNotReady);
    }
    // A reset that was cancelled in an earlier run must not be carried out by this run's OK.
    resetRequested_ = 0;
    editorLocation_ = prefs_->EditorLocation();
    textureFormat_ = prefs_->TextureEditFormat();
    SetBoxes(prefs_->MaintainWindows(), prefs_->ActiveGuide());
    return RefreshTexts();
}

long CPreferencesDialog::RefreshTexts() {
    const std::string path = editorLocation_.ExistingPath();
    // Only the shown text falls back when the file is gone; editorLocation_ keeps its path, and OK
    // writes that path back.
    SetTextFitted(editor_, path.empty() ? noEditor_ : path.c_str());
    // Starts empty, so a format without a text, such as Photoshop with n = -1, clears what the
    // element showed before.
    char text[256] = {};
    const long n = FormatText(textureFormat_);
    if (n >= 0) {
        LoadIndexedString(ResEnv(), formatList_, n, text, sizeof text);
    }
    SetTextFitted(format_, text);
    return SetErr_(kTalmoNoErr);
}

void CPreferencesDialog::ChooseFormatItem(long item) {
    const std::int32_t format = ItemFormat(item);
    // Leaving here keeps the copy as it was, so a dismissed menu does not turn PICT into the BMP
    // it is shown as.
    if (format < 0) {
        return;
    }
    textureFormat_ = format;
    RefreshTexts();
}

void CPreferencesDialog::Browse() {
    bool chosen = false;
    CEditorLocation location = ask_ ? ask_(chosen) : CEditorLocation::Ask(chosen);
    if (!chosen) {
        return;
    }
    // The preferences file keeps the path whole or not at all: a path cut
    // to fit could name another program.
    if (location.GetPath().size() >= CEditorLocation::kPathBytes) {
        // Returning before the assignment keeps the earlier editor. The longest path accepted has
        // kPathBytes - 1 bytes.
        char text[512];
        LoadIndexedString(ResEnv(), kMessages, kPathTooLong, text, sizeof text);
        CPlatform::NotifyError(text);
        return;
    }
    editorLocation_ = location;
    RefreshTexts();
}

void CPreferencesDialog::Reset() {
    // Colours and window places have no copies here; this flag alone stands for them until Stop
    // sees OK.
    resetRequested_ = 1;
    SetBoxes(true, true);
    editorLocation_ = CEditorLocation();
    textureFormat_ = kFormatJpeg;
    RefreshTexts();
}

long CPreferencesDialog::PopupProc(CElement* e, CElement*& handled, const C2iVector&,
                                   CPlatformData&) {
    handled = e;
    CPreferencesDialog* dialog = instance_;
    if (dialog == nullptr || dialog->ResEnv() == nullptr) {
        return 0;
    }
    CIxText texts(*dialog->ResEnv(), dialog->formatList_, -1);
    CPopupMenu menu(texts, 0);
    // The menu is built from the same list as the format texts, and its answer needs no check
    // here, since ChooseFormatItem drops whatever is not an item.
    dialog->ChooseFormatItem(menu.Run());
    return 0;
}

long CPreferencesDialog::BrowseProc(CElement* e, CElement*& handled, const C2iVector&,
                                    CPlatformData&) {
    handled = e;
    if (instance_ != nullptr) {
        instance_->Browse();
    }
    return 0;
}

long CPreferencesDialog::ResetProc(CElement* e, CElement*& handled, const C2iVector&,
                                   CPlatformData&) {
    handled = e;
    if (instance_ != nullptr) {
        instance_->Reset();
    }
    return 0;
}

void CPreferencesDialog::ResetColorsAndWindows() {
    const CPointerBusy busy;
    // Cleared once acted on, so the request is served a single time.
    resetRequested_ = 0;
    prefs_->SetBackgroundColor(CModevaPrefs::DefaultBackgroundColor(), false);
    prefs_->SetOutlineColor(CModevaPrefs::DefaultOutlineColor(), false);
    prefs_->SetSelectionColor(CModevaPrefs::DefaultSelectionColor(), false);
    prefs_->SetShadowColor(CModevaPrefs::DefaultShadowColor(), false);
    prefs_->SetStressColor(CModevaPrefs::DefaultStressColor(), false);
    // Just the last setter passes true, so the views are told once, after all six colours are in
    // place; a colour added here belongs before it.
    prefs_->SetConstraintColor(CModevaPrefs::DefaultConstraintColor(), true);
    if (places_) {
        // The places are asked for now, not when the reset button was clicked, so they fit the
        // windows as they are at OK.
        for (const sDefaultPlace& place : places_()) {
            if (place.window != nullptr) {
                place.window->SetLocation(place.place, 1);
            }
        }
    }
}

long CPreferencesDialog::Stop(std::uint32_t code) {
    if (code == kDialogOk && prefs_ != nullptr && maintainWindows_ != nullptr) {
        prefs_->SetMaintainWindows(maintainWindows_->GetValue(0) == 1.0, true);
        prefs_->SetActiveGuide(activeGuide_->GetValue(0) == 1.0, true, true);
        prefs_->SetEditorLocation(editorLocation_);
        prefs_->SetTextureEditFormat(textureFormat_);
        if (resetRequested_ != 0) {
            ResetColorsAndWindows();
        }
    }
    return CModevaDialog::Stop(code);
}
