// The image and animation render dialogs.
#include "app/dialogs/renderdialogs.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/talmo/mempool.h"
#include "platform/talmo/platform.h"
#include "platform/vantrel/popupmenu.h"
#include "scene/worldscene.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

// Asks for the pixel size of a render and keeps it as the texts on screen: a preparation fills the
// two sides from the main view, a click on a zone opens the one shared edit over it, and the end
// of that edit is checked, scaled and shown. Confirming the dialog then reads the shown texts back
// into the outputs, so nothing counts that was not shown first. Two dialogs build on this, one
// switching between tied and independent sides, the other adding the choice of an output module.
// Both reach the view, scene and movie maker through the single host pointer below. Their parts
// must be found before a preparation can write to them.
MRenderDialogHost* gRenderHost = nullptr;

// The scene's navigation mode.
constexpr std::uint32_t kSceneNavigationMode = 1;
// The pixels a side is read from: digits only.
constexpr const char* kSideDigits = "0123456789";
// The dimmed caption of a settings button that takes no clicks.
constexpr float kDimmedCaption = 0.3f;

// |format| with its first "%d" replaced by |a|, its second by |b| and
// "%%" by "%".
std::string FillSizeFormat(const char* format, long a, long b) {
    std::string out;
    int filled = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        // Looking one character ahead stays inside the string, because the last character is
        // followed by the terminator. A percent sign before anything else is copied as it stands.
        if (c[0] == '%' && c[1] == '%') {
            out += '%';
            ++c;
        } else if (c[0] == '%' && c[1] == 'd') {
            // The count decides the argument: the first "%d" takes |a|, and each later one takes
            // |b|.
            out += std::to_string(filled++ == 0 ? a : b);
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

long ShowNumber(CTxElement* text, long value) {
    return SetTextFitted(text, std::to_string(value).c_str());
}

// The whole number |text| shows; 0 when it shows none or one beyond 32 bits.
std::int32_t ShownNumber(const CTxElement* text) {
    const char* shown = text != nullptr ? text->TxDrawnText() : nullptr;
    if (shown == nullptr) {
        return 0;
    }
    // strtoll reports overflow only by setting errno and leaves it alone on success, so an old
    // value must be cleared first.
    errno = 0;
    const long long read = std::strtoll(shown, nullptr, 10);
    // The range is tested before the cast, so a text of 4294967297 gives 0 and does not wrap to 1.
    return errno == 0 && read >= INT32_MIN && read <= INT32_MAX
               ? static_cast<std::int32_t>(read)
               : 0;
}

}  // namespace

MRenderDialogHost::~MRenderDialogHost() = default;

// Only the pointer is kept, so the owner must set null or another host before its host is
// destroyed.
void SetRenderDialogHost(MRenderDialogHost* host) {
    gRenderHost = host;
}

MRenderDialogHost* RenderDialogHost() {
    return gRenderHost;
}

// The element is made only while |edit| is null. A later call keeps it and just renews the
// accepted characters and the notification.
long AttachDialogEdit(CModevaDialog& dialog, const char* name, const char* accepted,
                      void (*notify)(CTeCanvas*, long, void*), void* user,
                      CTeElement*& edit) {
    if (edit == nullptr) {
        if (dialog.ResEnv() == nullptr) {
            return SetErr_(kTalmoBadParameter);
        }
        CTeElement* made = nullptr;
        TALMO_RETURN_IF_ERROR(CTeElement::CreateFromRes(made, *dialog.ResEnv(), name));
        made->Hide(0);
        // In front of every other part of the dialog.
        const long added =
            dialog.AddDescendent(made, 0x3FFFFFFF, 0, nullptr, CExSysCreation());
        // Until the dialog has taken the element it belongs to this function, which must delete it
        // on failure. |edit| is assigned only after success, so it stays null after an error and a
        // later call can try again.
        if (added != 0) {
            delete made;
            return SetErr_(added);
        }
        edit = made;
    }
    edit->TeCanvas().SetAccepted(accepted);
    edit->SetEditNotify(notify, user);
    return SetErr_(kTalmoNoErr);
}

// The edit borrows the zone's place each time it opens, which lets one edit serve several zones.
// It is filled before it is shown, so it appears with the current text and not with that of its
// last use.
void OpenDialogEdit(CModevaDialog& dialog, CTeElement& edit, CElement& zone,
                    CTxElement& text) {
    // The zone's rectangle, through the desktop, in the dialog's own
    // coordinates (the edit's parent).
    const CiRect desktop = zone.LocalToTalmoDesktop(zone.LocalLocation());
    edit.SetLocation(dialog.TalmoDesktopToLocal(desktop), 0);
    const char* shown = text.TxDrawnText();
    edit.BeginTeEdit(0);
    edit.TeCanvas().TeSet(shown != nullptr ? shown : "", 1);
    edit.Show(1);
    edit.TeCanvas().TeResume();
}

// Visibility is part of the test, so an edit must still be showing when its end is notified;
// EndDialogEdit hides it only afterwards for that reason.
bool TakesEditEnd(CTeElement* edit, long what, bool dropping) {
    return edit != nullptr && edit->Visible() && what == CTeCanvas::kNotifyEnded &&
           !dropping;
}

bool EndDialogEdit(CTeElement* edit, bool keep, bool& dropping) {
    if (edit == nullptr || !edit->TeCanvas().Editing()) {
        return false;
    }
    // The flag has to be set before EndTeEdit, since the notification handler reads it to tell a
    // kept text from a dropped one. It is lowered again at once, or the next edit's text would be
    // dropped too.
    dropping = !keep;
    edit->EndTeEdit();
    dropping = false;
    edit->Hide(1);
    return true;
}

bool CopyEditText(CTeElement& edit, char* out, std::size_t block) {
    CMemBlock copy(32);
    // A |block| of 0 is refused here because the lines below write to out[block - 1].
    if (copy.Ptr() == nullptr || edit.TeCanvas().TeTextCopy(copy) != 0 || block == 0) {
        return false;
    }
    // strncpy leaves no terminator when the text fills the room, so the last byte is set by hand.
    // With a block of 32, at most 31 characters are kept.
    std::strncpy(out, static_cast<const char*>(copy.Ptr()), block - 1);
    out[block - 1] = '\0';
    return true;
}

// --- the shared part ------------------------------------------------------------------

CRenderSizeDialog::CRenderSizeDialog(const CElemCreate& creation)
    : CModevaDialog(creation) {}

// The edit's notification holds this object as its user pointer. It is taken back here so that an
// end of the edit during the rest of the destruction cannot call into a dialog that is already
// gone.
CRenderSizeDialog::~CRenderSizeDialog() {
    if (edit_ != nullptr) {
        edit_->SetEditNotify(nullptr, nullptr);
    }
}

// For a 640 x 480 view a typed width is multiplied by 480 / 640 = 0.75 and a typed height by 640 /
// 480 = 1.333. The guard also keeps a view of no size from dividing by zero; both sides then come
// out equal.
double CRenderSizeDialog::SideRatio(long width, long height, bool forWidth) {
    if (width <= 0 || height <= 0) {
        return 1.0;
    }
    return forWidth ? double(height) / double(width) : double(width) / double(height);
}

// |value| and |other| are written only on success, so a caller's numbers survive a refused text.
bool CRenderSizeDialog::TakeSide(const char* typed, double ratio, bool proportional,
                                 long& value, long& other) {
    if (typed == nullptr || typed[0] == '\0') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long read = std::strtoll(typed, &end, 10);
    if (end == typed) {
        // Text without digits counts as 0, which the lower limit then refuses.
        read = 0;
    }
    if (errno == ERANGE || read < kMinSide || read > kMaxSide) {
        return false;
    }
    // In a 640 x 480 view a width of 333 gives 249.75, hence 249. A width of 1 gives 0.75, hence
    // 0, and a height of 2000 gives 2666; both are refused when the sides are tied.
    const double follows = std::trunc(double(read) * ratio);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused as well.
    if (proportional && !(follows >= kMinSide && follows <= kMaxSide)) {
        return false;
    }
    value = long(read);
    // Without |proportional| the product has not been range checked, and converting a double that
    // does not fit a long is undefined. Anything not finite or from 1e9 up therefore becomes 0.
    other = std::isfinite(follows) && std::fabs(follows) < 1e9 ? long(follows) : 0;
    return true;
}

// The result is either |format| itself or a string constant, so it lives no longer than the
// argument does. Accepted are just the two sequences FillSizeFormat replaces.
const char* CRenderSizeDialog::CheckedSizeFormat(const char* format) {
    constexpr const char* kPlain = "%d x %d";
    if (format == nullptr || std::strlen(format) >= kFormatBytes) {
        return kPlain;
    }
    int conversions = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            continue;
        }
        // Both characters of a pair are stepped over, so "%d%%%d" counts as two conversions with a
        // percent sign between them. A lone percent sign at the end meets the terminator and falls
        // to the plain format.
        if (c[1] == '%') {
            ++c;
        } else if (c[1] == 'd') {
            ++conversions;
            ++c;
        } else {
            return kPlain;
        }
    }
    return conversions == 2 ? format : kPlain;
}

// Must succeed before Prepare, which writes to the texts found here without testing them for null.
long CRenderSizeDialog::FindSizeParts(const char* prefix) {
    const std::string p = prefix;
    if (FindByPathName((p + " window size").c_str(), windowSize_) != 0 ||
        windowSize_ == nullptr ||
        FindByPathName((p + " output width").c_str(), width_) != 0 || width_ == nullptr ||
        FindByPathName((p + " output height").c_str(), height_) != 0 ||
        height_ == nullptr ||
        FindByPathName((p + " output width edit zone").c_str(), widthZone_) != 0 ||
        widthZone_ == nullptr ||
        FindByPathName((p + " output height edit zone").c_str(), heightZone_) != 0 ||
        heightZone_ == nullptr) {
        return SetErr_(14);
    }
    // The window size line as the file gives it is the format of every
    // later one; a longer text than the room is cut.
    if (format_[0] == '\0') {
        // The format is taken only while none is stored, before Prepare replaces the text. Taken
        // later it would read something like "640 x 480" and hold no conversions. If the cut loses
        // a "%d", CheckedSizeFormat falls back to the plain format.
        const char* initial = windowSize_->TxDrawnText();
        std::strncpy(format_, initial != nullptr ? initial : "", kFormatBytes - 1);
        format_[kFormatBytes - 1] = '\0';
    }
    TALMO_RETURN_IF_ERROR(AttachDialogEdit(*this, (p + " text edit zone").c_str(),
                                           kSideDigits, &NotifyProc, this, edit_));
    for (CElement* zone : {widthZone_, heightZone_}) {
        // ZoneProc is static and gets only the zone, so each zone carries its text and its dialog.
        // The pointers are stored as exactly the types ZoneProc casts them back to; storing
        // another base or derived type could shift the address.
        zone->SetUserData(kUserData0, reinterpret_cast<std::intptr_t>(
                                          zone == widthZone_ ? width_ : height_));
        zone->SetUserData(kUserData1, reinterpret_cast<std::intptr_t>(this));
        zone->SetButton(&ZoneProc);
    }
    return SetErr_(kTalmoNoErr);
}

long CRenderSizeDialog::Prepare() {
    long width = 0;
    long height = 0;
    // A host may have written to the sides and still return false, so both are set back to 0.
    // ZoneProc does the same.
    if (gRenderHost == nullptr || !gRenderHost->MainViewSize(width, height)) {
        width = 0;
        height = 0;
    }
    // Only the shown line is filled in; |format_| keeps its conversions for the next preparation.
    // Both sides are also overwritten with the view's size, so a size typed earlier does not carry
    // over.
    TALMO_RETURN_IF_ERROR(SetTextFitted(
        windowSize_, FillSizeFormat(CheckedSizeFormat(format_), width, height).c_str()));
    TALMO_RETURN_IF_ERROR(ShowNumber(width_, width));
    return ShowNumber(height_, height);
}

long CRenderSizeDialog::ZoneProc(CElement* zone, CElement*&, const C2iVector&,
                                 CPlatformData&) {
    auto* dialog = reinterpret_cast<CRenderSizeDialog*>(zone->UserData(kUserData1));
    auto* text = reinterpret_cast<CTxElement*>(zone->UserData(kUserData0));
    if (dialog == nullptr || dialog->edit_ == nullptr || text == nullptr) {
        return 0;
    }
    // The other side follows in the proportions of the view as it is now.
    long width = 0;
    long height = 0;
    if (gRenderHost == nullptr || !gRenderHost->MainViewSize(width, height)) {
        width = 0;
        height = 0;
    }
    // The clicked zone settles the direction: for a height, |other_| is the width text and the
    // ratio is width / height. Both are kept until the edit ends, so a view resized meanwhile does
    // not alter this edit.
    const bool forWidth = zone == dialog->widthZone_;
    dialog->other_ = forWidth ? dialog->height_ : dialog->width_;
    dialog->ratio_ = SideRatio(width, height, forWidth);
    OpenDialogEdit(*dialog, *dialog->edit_, *zone, *text);
    dialog->editing_ = text;
    return 0;
}

// Only an end whose text is wanted leads to Commit; other notifications and a dropped edit leave
// the shown sides alone.
void CRenderSizeDialog::NotifyProc(CTeCanvas*, long what, void* user) {
    auto* dialog = static_cast<CRenderSizeDialog*>(user);
    if (dialog != nullptr && TakesEditEnd(dialog->edit_, what, dialog->dropping_)) {
        dialog->Commit();
    }
}

void CRenderSizeDialog::Commit() {
    char typed[32];
    if (editing_ == nullptr || !CopyEditText(*edit_, typed, sizeof typed)) {
        return;
    }
    long value = 0;
    long other = 0;
    // A refused text beeps and returns before anything is shown, so both sides keep their last
    // accepted values.
    if (!TakeSide(typed, ratio_, Proportional(), value, other)) {
        TalmoBeep_();
        return;
    }
    // The parsed number is shown, not the typed characters, so "0320" becomes "320".
    ShowNumber(editing_, value);
    if (Proportional() && other_ != nullptr) {
        ShowNumber(other_, other);
    }
}

void CRenderSizeDialog::EndEdits(bool keep) {
    // |editing_| is cleared only after the edit has ended, because Commit needs it while the end
    // is being notified.
    if (EndDialogEdit(edit_, keep, dropping_)) {
        editing_ = nullptr;
    }
}

long CRenderSizeDialog::Key(CElement*& handled, CPlatformData& data) {
    return KeyThroughEdit(edit_, handled, data);
}

// The outputs come from the shown texts, so a typed side counts only once Commit has shown it.
// Other codes leave the outputs untouched.
long CRenderSizeDialog::Stop(std::uint32_t code) {
    if (code == kDialogOk) {
        outputWidth_ = ShownNumber(width_);
        outputHeight_ = ShownNumber(height_);
    }
    return CModevaDialog::Stop(code);
}

// --- the image render dialog
// -------------------------------------------------------------

CImageRenderDialog* CImageRenderDialog::instance_ = nullptr;

CImageRenderDialog::CImageRenderDialog(const CElemCreate& creation)
    : CRenderSizeDialog(creation) {
    instance_ = this;
}

CImageRenderDialog::~CImageRenderDialog() {
    // A newer dialog may have registered itself since, and its entry must survive the end of an
    // older one.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CImageRenderDialog::CreateFromRes(CImageRenderDialog*& out, CResourceEnv* env,
                                       const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

long CImageRenderDialog::FinishCreate(CExObject& parms) {
    BindButton(0, kDialogOk, "$d3 render button", nullptr);
    BindButton(1, kDialogCancel, "$d3 cancel button", nullptr);
    CTxElement* title = nullptr;
    if (FindByPathName("$d3 title", title) != 0 || title == nullptr ||
        FindByPathName("$d3 output size caption", sizeCaption_) != 0 ||
        sizeCaption_ == nullptr ||
        FindByPathName("$d3 render button|$d3 render button caption", renderCaption_) !=
            0 ||
        renderCaption_ == nullptr) {
        return SetErr_(14);
    }
    // SetMode changes the title through TitleText, so the title has to be handed over here first.
    SetTitleElement(title);
    TALMO_RETURN_IF_ERROR(FindSizeParts("$d3"));
    SetBroadcastDraggingMessage(0);
    return CModevaDialog::FinishCreate(parms);
}

long CImageRenderDialog::Prepare() {
    TALMO_RETURN_IF_ERROR(CRenderSizeDialog::Prepare());
    // Cleared at each preparation, so a cancelled run leaves 0 x 0 and not the size of an earlier
    // confirmed one.
    SetOutputs(0, 0);
    return SetErr_(kTalmoNoErr);
}

long CImageRenderDialog::SetMode1() {
    return SetMode(1);
}

long CImageRenderDialog::SetMode2() {
    return SetMode(2);
}

long CImageRenderDialog::SetMode(long mode) {
    // The texts changed below are null until the dialog has been set up, so this must come first.
    TALMO_RETURN_IF_ERROR(SetupOnce());
    mode_ = mode;
    // Modes count from 1 and the text lists from 0: mode 1 shows text 0, mode 2 text 1.
    const unsigned long n = mode == 1 ? 0 : 1;
    for (CTxElement* text : {TitleText(), sizeCaption_, renderCaption_}) {
        TALMO_RETURN_IF_ERROR(text->SetTxTextIndex(n, 1, 1, 1, 1, 1));
        TALMO_RETURN_IF_ERROR(text->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector()));
    }
    return SetErr_(kTalmoNoErr);
}

// --- the animation render dialog
// -----------------------------------------------------------

CAnimationRenderDialog* CAnimationRenderDialog::instance_ = nullptr;

CAnimationRenderDialog::CAnimationRenderDialog(const CElemCreate& creation)
    : CRenderSizeDialog(creation) {
    instance_ = this;
}

CAnimationRenderDialog::~CAnimationRenderDialog() {
    // As in the image dialog, only the dialog's own registration is withdrawn.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CAnimationRenderDialog::CreateFromRes(CAnimationRenderDialog*& out,
                                           CResourceEnv* env, const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

long CAnimationRenderDialog::FinishCreate(CExObject& parms) {
    BindButton(0, kDialogOk, "$d4 render button", nullptr);
    BindButton(1, kDialogCancel, "$d4 cancel button", nullptr);
    TALMO_RETURN_IF_ERROR(FindSizeParts("$d4"));
    if (FindByPathName("$d4 output module popup", modulePopup_) != 0 ||
        modulePopup_ == nullptr ||
        FindByPathName("$d4 output module", moduleText_) != 0 || moduleText_ == nullptr ||
        moduleText_->TxText() == nullptr ||
        FindByPathName("$d4 settings button", settings_) != 0 || settings_ == nullptr ||
        settings_->FindByPathName("$d4 settings button caption", settingsCaption_) != 0 ||
        settingsCaption_ == nullptr) {
        return SetErr_(14);
    }
    modulePopup_->SetButton(&PopupProc);
    // The module's name, beside the pop-up, opens it too.
    modulePopup_->SetPhysicalHits(1);
    settings_->SetButton(&SettingsProc);
    // List order and module values run opposite ways: the movie has value 1 but is text 0, the
    // still images have value 0 but are text 1.
    TALMO_RETURN_IF_ERROR(ShowModule(module_ == kMovie ? 0 : 1));
    UpdateSettingsButton();
    SetBroadcastDraggingMessage(0);
    return CModevaDialog::FinishCreate(parms);
}

// A true result also means that the host is not null, which SettingsProc relies on.
bool CAnimationRenderDialog::SettingsAvailable() const {
    return module_ == kMovie && gRenderHost != nullptr &&
           gRenderHost->MovieOutputAvailable();
}

// Must be called after each change of |module_|; clicks and dimming are switched together so that
// the look matches the behaviour.
void CAnimationRenderDialog::UpdateSettingsButton() {
    const bool available = SettingsAvailable();
    settings_->SetWanted(kWantsButton, available ? 1 : 0);
    settingsCaption_->SetTxOpacity(available ? 1.0f : kDimmedCaption, 1);
}

long CAnimationRenderDialog::ShowModule(unsigned long n) {
    TALMO_RETURN_IF_ERROR(moduleText_->SetTxTextIndex(n, 1, 1, 1, 1, 1));
    TALMO_RETURN_IF_ERROR(moduleText_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector()));
    // Up to the name's right end.
    const long reach = moduleText_->Location().right - modulePopup_->Location().right;
    return modulePopup_->SetPhDelta(C2iVector(0, 0), C2iVector(reach > 0 ? reach : 0, 0),
                                    1);
}

long CAnimationRenderDialog::Prepare() {
    TALMO_RETURN_IF_ERROR(CRenderSizeDialog::Prepare());
    const bool movies = gRenderHost != nullptr && gRenderHost->MovieOutputAvailable();
    // The module is chosen afresh at each preparation, so an earlier choice does not carry over.
    module_ = movies ? kMovie : kStillImages;
    TALMO_RETURN_IF_ERROR(ShowModule(movies ? 0 : 1));
    UpdateSettingsButton();
    return SetErr_(kTalmoNoErr);
}

// The scene is switched and told of it only when it is not yet in navigation mode. Run does not
// put the earlier mode back afterwards.
std::uint32_t CAnimationRenderDialog::Run(std::uint32_t defaultItem) {
    TWorldScene* scene = gRenderHost != nullptr ? gRenderHost->Scene() : nullptr;
    if (scene != nullptr && scene->GetEditLocked() != kSceneNavigationMode) {
        scene->SetEditLocked(kSceneNavigationMode);
        scene->Notify(TWorldScene::kNotifyGeometryChanged);
    }
    return CRenderSizeDialog::Run(defaultItem);
}

long CAnimationRenderDialog::ChooseModule(long item) {
    CIxText* list = moduleText_ != nullptr ? moduleText_->TxText() : nullptr;
    // Items count from 1, so 0, negative numbers and those past the list are ignored without an
    // error.
    if (list == nullptr || item < 1 || item > long(list->entries_)) {
        return SetErr_(kTalmoNoErr);
    }
    if (item == 1 && (gRenderHost == nullptr || !gRenderHost->MovieOutputAvailable())) {
        return SetErr_(kTalmoNoErr);
    }
    // The text is changed before |module_|, so a failure here leaves the stored choice as it was.
    // Item 2 shows text 1 and selects the still images.
    TALMO_RETURN_IF_ERROR(ShowModule(static_cast<unsigned long>(item - 1)));
    module_ = item == 1 ? kMovie : kStillImages;
    UpdateSettingsButton();
    return SetErr_(kTalmoNoErr);
}

void CAnimationRenderDialog::FillModuleMenu(CPopupMenu& menu) const {
    CIxText* list = moduleText_ != nullptr ? moduleText_->TxText() : nullptr;
    if (list == nullptr) {
        return;
    }
    const bool movies = gRenderHost != nullptr && gRenderHost->MovieOutputAvailable();
    // The list hands out only the text at its current index, so the loop has to move that index.
    // It is remembered here and restored at the end; otherwise the dialog's own text would be left
    // on the last entry.
    const long current = list->Index();
    for (unsigned long i = 0; i < list->entries_; ++i) {
        list->SetIndex(long(i));
        menu.AppendItem(list->Text(), i != 0 || movies ? 1 : 0, long(i) == current);
    }
    list->SetIndex(current);
}

long CAnimationRenderDialog::PopupProc(CElement* popup, CElement*& handled,
                                       const C2iVector&, CPlatformData&) {
    handled = popup;
    CAnimationRenderDialog* dialog = instance_;
    if (dialog == nullptr) {
        return 0;
    }
    CPopupMenu menu;
    dialog->FillModuleMenu(menu);
    const long chosen = menu.Run();
    // A result below 1 means no item was picked, and the module stays.
    return chosen >= 1 ? dialog->ChooseModule(chosen) : 0;
}

long CAnimationRenderDialog::SettingsProc(CElement* button, CElement*& handled,
                                          const C2iVector&, CPlatformData&) {
    handled = button;
    CAnimationRenderDialog* dialog = instance_;
    // Availability is tested again at the click, which also guards the use of the host below.
    if (dialog != nullptr && dialog->SettingsAvailable()) {
        gRenderHost->EditMovieSettings();
    }
    return 0;
}
