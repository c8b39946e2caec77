// The animation settings dialog.
#include "app/dialogs/animationsettingsdialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialogs/renderdialogs.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/popupmenu.h"
#include "scene/worldscene.h"
#include "talmoui/teelement.h"
#include "talmoui/txelement.h"

namespace {

// Edits a duration and a frame rate and keeps the results as plain values for the caller to read.
// FinishCreate finds the elements and hangs procedures on them, and Prepare loads the scene's
// values and shows them. A click on the duration zone opens the edit, whose end notification leads
// through Commit and TakeDuration to the stored value. The frame rate goes from the pop-up through
// ChooseFrameRate, where menu item numbers and list indexes are the same. Nothing here writes back
// to the scene.
constexpr const char* kRateList = "$d9 frame rate";

}  // namespace

// The click procedures are given an element and no dialog, so they reach the dialog through this
// pointer; the one constructed last holds it.
CAnimationSettingsDialog* CAnimationSettingsDialog::instance_ = nullptr;

CAnimationSettingsDialog::CAnimationSettingsDialog(const CElemCreate& creation)
    : CModevaDialog(creation) {
    instance_ = this;
}

CAnimationSettingsDialog::~CAnimationSettingsDialog() {
    if (edit_ != nullptr) {
        // The edit was given this dialog as its callback argument; unhooking it keeps a late
        // notification from reaching a destroyed object.
        edit_->SetEditNotify(nullptr, nullptr);
    }
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CAnimationSettingsDialog::CreateFromRes(CAnimationSettingsDialog*& out,
                                             CResourceEnv* env, const char* name) {
    return CreateDialogFromRes(out, env, name, false);
}

bool CAnimationSettingsDialog::TakeDuration(const char* typed, float& seconds) {
    if (typed == nullptr) {
        return false;
    }
    std::string text = typed;
    CIntlSupport::ConvertFromIntlRadix(text.data());
    float read = 0;
    if (std::sscanf(text.c_str(), "%f", &read) != 1) {
        read = 0;
    }
    // The %f format also reads inf and nan, which the finite test drops. "2.5x" gives 2.5, "abc"
    // gives 0 and is refused, 1000000 is still accepted, and seconds is left untouched on refusal.
    if (!std::isfinite(read) || read <= 0 || double(read) > kLongestDuration) {
        return false;
    }
    seconds = read;
    return true;
}

std::string CAnimationSettingsDialog::DurationShown(float seconds) {
    char shown[48];
    // 2.5 becomes "2.50". The largest float takes 39 digits, so sign, point, decimals and
    // terminator bring it to 44 characters, within the 48.
    std::snprintf(shown, sizeof shown, "%3.2f", double(seconds));
    CIntlSupport::ConvertToIntlRadix(shown);
    return shown;
}

long CAnimationSettingsDialog::FinishCreate(CExObject& parms) {
    BindButton(0, kDialogOk, "$d9 apply button", nullptr);
    BindButton(1, kDialogCancel, "$d9 cancel button", nullptr);
    CElement* popup = nullptr;
    if (FindByPathName("$d9 animation duration", durationText_) != 0 ||
        durationText_ == nullptr ||
        FindByPathName("$d9 animation duration editzone", durationZone_) != 0 ||
        durationZone_ == nullptr ||
        FindByPathName("$d9 frame rate", frameRateText_) != 0 ||
        frameRateText_ == nullptr ||
        FindByPathName("$d9 frame rate popup arrow", popup) != 0 || popup == nullptr) {
        return SetErr_(14);
    }
    // Digits and both separators: the locale's is turned into the
    // program's when the text is read.
    const std::string accepted = std::string("0123456789.") + CIntlSupport::Radix();
    TALMO_RETURN_IF_ERROR(AttachDialogEdit(*this, "$d9 text edit zone", accepted.c_str(),
                                           &NotifyProc, this, edit_));
    // ZoneProc reads this pointer back to know which text the edit is opened on.
    durationZone_->SetUserData(kUserData0,
                               reinterpret_cast<std::intptr_t>(durationText_));
    durationZone_->SetButton(&ZoneProc);
    popup->SetButton(&PopupProc);
    SetBroadcastDraggingMessage(0);
    return CModevaDialog::FinishCreate(parms);
}

std::string CAnimationSettingsDialog::RateUnit() const {
    if (ResEnv() == nullptr) {
        return "";
    }
    CIxString unit("", 0, kRateList, *ResEnv());
    return unit.Text();
}

long CAnimationSettingsDialog::Prepare() {
    MRenderDialogHost* host = RenderDialogHost();
    // Without a host or a scene, the values already held stay and are shown again.
    if (TWorldScene* scene = host != nullptr ? host->Scene() : nullptr) {
        const TKeyframeInterpolator& keyframes = scene->GetKeyframes();
        duration_ = static_cast<float>(keyframes.GetDuration());
        frameRate_ = keyframes.GetFrameRate();
    }
    TALMO_RETURN_IF_ERROR(SetTextFitted(durationText_, DurationShown(duration_).c_str()));
    const std::string rate = std::to_string(frameRate_) + RateUnit();
    return SetTextFitted(frameRateText_, rate.c_str());
}

long CAnimationSettingsDialog::ZoneProc(CElement* zone, CElement*&, const C2iVector&,
                                        CPlatformData&) {
    CAnimationSettingsDialog* dialog = instance_;
    auto* text = reinterpret_cast<CTxElement*>(zone->UserData(kUserData0));
    if (dialog != nullptr && dialog->edit_ != nullptr && text != nullptr) {
        OpenDialogEdit(*dialog, *dialog->edit_, *zone, *text);
    }
    return 0;
}

void CAnimationSettingsDialog::NotifyProc(CTeCanvas*, long what, void* user) {
    auto* dialog = static_cast<CAnimationSettingsDialog*>(user);
    if (dialog != nullptr && TakesEditEnd(dialog->edit_, what, dialog->dropping_)) {
        dialog->Commit();
    }
}

void CAnimationSettingsDialog::Commit() {
    char typed[32];
    // An empty edit leaves the duration as it was without a beep, while "0" beeps. In both cases
    // the shown text is not rewritten.
    if (!CopyEditText(*edit_, typed, sizeof typed) || typed[0] == '\0') {
        return;
    }
    float seconds = 0;
    if (!TakeDuration(typed, seconds)) {
        TalmoBeep_();
        return;
    }
    // The value is kept unrounded: after 0.004 is typed, the text shows "0.00" but duration_ still
    // holds about 0.004.
    duration_ = seconds;
    SetTextFitted(durationText_, DurationShown(duration_).c_str());
}

long CAnimationSettingsDialog::ChooseFrameRate(long item) {
    if (ResEnv() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    CIxText list(*ResEnv(), kRateList, -1);
    // Text 0 is the unit, so with four entries items 1 to 3 are taken; 0, 4 or a failed SetIndex
    // changes nothing.
    if (item < 1 || item >= long(list.entries_) || list.SetIndex(item) != 0) {
        return SetErr_(kTalmoNoErr);
    }
    const std::string shown = std::string(list.Text()) + RateUnit();
    const long rate = std::strtol(list.Text(), nullptr, 10);
    // The text goes first: if setting it fails, frameRate_ keeps the old rate.
    TALMO_RETURN_IF_ERROR(SetTextFitted(frameRateText_, shown.c_str()));
    frameRate_ = static_cast<std::int32_t>(rate);
    return SetErr_(kTalmoNoErr);
}

void CAnimationSettingsDialog::FillFrameRateMenu(CPopupMenu& menu) const {
    if (ResEnv() == nullptr) {
        return;
    }
    CIxText list(*ResEnv(), kRateList, -1);
    const std::string unit = RateUnit();
    for (unsigned long i = 1; i < list.entries_; ++i) {
        list.SetIndex(long(i));
        const std::string item = std::string(list.Text()) + unit;
        // The check mark compares the number at the start of the text; a current rate missing from
        // the list leaves nothing checked.
        menu.AppendItem(item.c_str(), 1,
                        std::strtol(list.Text(), nullptr, 10) == frameRate_ ? 1 : 0);
    }
}

long CAnimationSettingsDialog::PopupProc(CElement* popup, CElement*& handled,
                                         const C2iVector&, CPlatformData&) {
    handled = popup;
    CAnimationSettingsDialog* dialog = instance_;
    if (dialog == nullptr) {
        return 0;
    }
    CPopupMenu menu;
    dialog->FillFrameRateMenu(menu);
    const long chosen = menu.Run();
    return chosen >= 1 ? dialog->ChooseFrameRate(chosen) : 0;
}

void CAnimationSettingsDialog::EndEdits(bool keep) {
    EndDialogEdit(edit_, keep, dropping_);
}

long CAnimationSettingsDialog::Key(CElement*& handled, CPlatformData& data) {
    return KeyThroughEdit(edit_, handled, data);
}
