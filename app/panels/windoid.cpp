/*
 * Runs the window around the scene view: it finds the parts of the title bar and guide zone, binds
 * their procedures and keeps them in step with the document and preferences. Create only builds
 * the window from its resource; FinishCreate must follow before the parts can be used. Changes
 * arrive as hints in Update, which repaints the controls and the guide. Clicks arrive in static
 * procedures, which reach the window through one shared pointer. Preferences, dialogs and the
 * placement check come from a shared set of links, which is tested before use because its entries
 * may be empty.
 */
#include "app/panels/windoid.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/document/modevadoc.h"
#include "app/interaction/hints.h"
#include "app/panels/bevelframe.h"
#include "app/prefs/modevaprefs.h"
#include "app/view/modevaview.h"
#include "model/primitives/line.h"
#include "model/primitives/primitive.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/ixcolor.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "scene/worldscene.h"
#include "talmoui/coelement.h"
#include "talmoui/txelement.h"

// The window that the static element procedures act on; null while there is none.
CWindoid* CWindoid::windoid_ = nullptr;

namespace {

constexpr long kWindoidNullArgument = 16;
constexpr long kWindoidNotValid = 13;
// The longest pause between the two clicks of a double click on the size.
constexpr std::uint32_t kSizeDoubleClickMs = 400;
// The guide text is laid out this much narrower than the window.
constexpr long kGuideMargin = 45;
// The priority of the view among the window's parts: in front of all.
constexpr long kViewPriority = 0x3FFFFFFF;
// The answer of a dialog's OK button.
constexpr std::uint32_t kAnswerOk = 0x4F4B5F5Fu;  // 'OK__'
// Opacities of the solo and information buttons, available and not.
constexpr float kAvailable = 0.3f;
constexpr float kUnavailable = 0.1f;
// The back panel's opacity while the window moves.
constexpr float kTrackingOpacity = 0.1f;

// The element messages the view wants, in the order they are asked for.
constexpr unsigned long kViewWants[] = {2, 16, 2048, 64, 256, 512, 1024, 128};

// Built at the first call, so the links can be set at any time, even before a window exists. All
// windows share them.
sWindoidLinks& TheLinks() {
    static sWindoidLinks links;
    return links;
}

// |text| into |field| of |bytes|, cut on a character boundary.
void CopyBounded(char* field, std::size_t bytes, const char* text) {
    CIntlSupport::CopyString(field, text != nullptr ? text : "", bytes);
}

// The integer conversion starting after the '%' at |p| ("-05d", "i"): its
// flags and width, and the character after it; null when it is not one.
const char* ReadIntConversion(const char* p, bool& left, bool& zero, int& width) {
    left = false;
    zero = false;
    width = 0;
    for (; *p == '-' || *p == '0'; ++p) {
        (*p == '-' ? left : zero) = true;
    }
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits == 2) {
            return nullptr;  // widths stay below 100
        }
        width = width * 10 + (*p - '0');
    }
    return *p == 'd' || *p == 'i' ? p + 1 : nullptr;
}

// Null for a null document and for one of another kind, so callers need only one test.
CModevaDoc* ModevaDoc(CTalmoDocument* document) {
    return dynamic_cast<CModevaDoc*>(document);
}

}  // namespace

// Replaces the whole set: a link left empty in the argument is empty afterwards. FinishCreate
// hands the preferences to the view, so they should be set before it runs.
void CWindoid::SetLinks(sWindoidLinks links) {
    TheLinks() = std::move(links);
}

const sWindoidLinks& CWindoid::Links() {
    return TheLinks();
}

CWindoid::CWindoid(const CElemCreate& creation) : CWindow(creation) {
    windoid_ = this;
}

CWindoid::~CWindoid() {
    if (windoid_ == this) {
        // A newer window may have taken the place; its entry must stay.
        windoid_ = nullptr;
    }
    for (CImElement*& disk : disks_) {
        if (disk != nullptr && disk->Image() != nullptr) {
            disk->Image()->Purge();
        }
        disk = nullptr;
    }
    // The frame goes before the back panel, which unbinds it.
    delete frame_;
    frame_ = nullptr;
}

long CWindoid::Create(CWindoid*& out, CResourceEnv* env, const char* name) {
    out = nullptr;
    if (env == nullptr) {
        return SetErr_(kWindoidNullArgument);
    }
    auto* window = new CWindoid(CElemCreate());
    if (window == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!window->IsValid()) {
        delete window;
        return SetErr_(kWindoidNotValid);
    }
    // Named with its class so that the base set-up runs directly. The caller's pointer is set only
    // after this succeeds, so it stays null after a failure.
    const long status = window->CWindow::SetupFromRes(*env, 0, name);
    if (status != 0) {
        delete window;
        return SetErr_(status);
    }
    out = window;
    return SetErr_(kTalmoNoErr);
}

// ---- finding the parts ---------------------------------------------------------

long CWindoid::FindPart(const char* path, CElement*& out) const {
    out = nullptr;
    const long status = const_cast<CWindoid*>(this)->FindByPathName(path, out);
    if (status != 0) {
        return SetErr_(status);
    }
    return SetErr_(out == nullptr ? kTalmoNothingFound : kTalmoNoErr);
}

template <class T>
long CWindoid::FindPartAs(CElement* under, const char* path, T*& out) const {
    out = nullptr;
    CElement* found = nullptr;
    const long status = under != nullptr
                            ? under->FindByPathName(path, found)
                            : const_cast<CWindoid*>(this)->FindByPathName(path, found);
    if (status != 0) {
        return SetErr_(status);
    }
    out = dynamic_cast<T*>(found);
    // An element of another kind than the window needs is missing to it.
    return SetErr_(out == nullptr ? kTalmoNothingFound : kTalmoNoErr);
}

// Finds and binds every part, and stops at the first one missing with its error. The order
// matters: the view comes before the size text, which is measured from it, and each text that
// serves as a format or default is copied before anything rewrites it.
long CWindoid::FinishCreate(CExObject& parms) {
    (void)parms;
    defaultLocation_ = Location();

    // 1. The back panel and its frame.
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$view back 1", backPanel_));
    backPanel_->SetSolidFill(0, 0);
    frame_ = new (std::nothrow) CBevelFrame(backPanel_);
    if (frame_ == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (CResourceEnv* env = ResEnv()) {
        CIxColor colours(*env, "customFrame", 0xFFFFFFFFul);
        if (colours.IsValid()) {
            frame_->SetColors(&colours);
        }
    }

    // 2. The view, in front of every other part.
    CModevaView* view = nullptr;
    TALMO_RETURN_IF_ERROR(CModevaView::CreateFromRes(view, ResEnv(), "$view"));
    const long added = AddDescendent(view, kViewPriority, 0, nullptr, CExSysCreation());
    if (added != 0) {
        // The window has not taken the view, so it is deleted here; view_ is set only once the
        // view has been added.
        delete view;
        return SetErr_(added);
    }
    view_ = view;
    if (Links().prefs != nullptr) {
        view_->SetPrefs(Links().prefs);
    }
    CExObject viewParms{CExObjCreate()};
    TALMO_RETURN_IF_ERROR(view_->FinishCreate(viewParms));
    for (unsigned long bit : kViewWants) {
        view_->SetWanted(CElement::EWantsMessage(bit), 1);
    }

    // 3. The resizer resizes this window.
    CResizer* resizer = nullptr;
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$resizer", resizer));
    resizer->SetResizesWindow(1);

    // 4. The title and the size.
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$title bar|$title", title_));
    // Kept for SetTitle, which shows it again when it is given no text.
    CopyBounded(resourceTitle_, sizeof resourceTitle_, title_->TxDrawnText());
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$title bar|$size", size_));
    size_->SetButton(SizeButtonProc);
    // The text in the resource is the format. It must be copied before UpdateSizeText replaces it
    // with numbers.
    CopyBounded(sizeFormat_, sizeof sizeFormat_, size_->TxDrawnText());
    UpdateSizeText();

    // 5. The solo button, the information button, the current primitive and
    // its list.
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$title bar|$solo button", soloButton_));
    soloButton_->SetButton(SoloButtonProc);
    soloButton_->Show(1);
    TALMO_RETURN_IF_ERROR(FindPartAs(soloButton_, "$solo mode caption", soloCaption_));
    TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, "$title bar|$primitive info", infoButton_));
    infoButton_->SetButton(PrimitiveInfoButtonProc);
    infoButton_->Show(1);
    TALMO_RETURN_IF_ERROR(
        FindPartAs(nullptr, "$title bar|$current primitive", currentPrimitive_));
    currentPrimitive_->Show(1);
    TALMO_RETURN_IF_ERROR(
        FindPartAs(nullptr, "$title bar|$popup arrow", primitivePopup_));
    primitivePopup_->SetButton(PrimitiveMenuProc);
    primitivePopup_->SetPhysicalHits(1);
    // The name field's first text is what it shows later whenever no primitive is selected.
    CopyBounded(noPrimitiveText_, sizeof noPrimitiveText_,
                currentPrimitive_->TxDrawnText());

    // 6. The display options.
    const char* const options[3] = {"$title bar|$shadows option",
                                    "$title bar|$background image option",
                                    "$title bar|$stress display option"};
    CControl* found[3] = {};
    for (int i = 0; i < 3; ++i) {
        TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, options[i], found[i]));
        found[i]->SetButton(DisplayOptionProc);
    }
    // Reordered to shadows, stress, background, the order in which UpdateControls lists the
    // values; found[] holds stress and background the other way round.
    options_[0] = found[0];
    options_[1] = found[2];
    options_[2] = found[1];

    // 7. The colour swatches.
    for (int n = 0; n < 6; ++n) {
        char path[40];
        std::snprintf(path, sizeof path, "$title bar|$disk %d", n + 1);
        CImElement* disk = nullptr;
        TALMO_RETURN_IF_ERROR(FindPartAs(nullptr, path, disk));
        disk->SetButton(ColorDiskProc);
        // ColorDiskProc reads both back: the number picks the colour, and the pointer is the
        // swatch handed to the colour chooser.
        disk->SetUserData(kUserData0, n);
        disk->SetUserData(kUserData1, reinterpret_cast<std::intptr_t>(disk));
        // Stored before the colour is set, because SetDiskColor finds the swatch through this
        // array.
        disks_[n] = disk;
        SetDiskColor(n, DiskColor(n));
    }

    // 8. The guide zone.
    CElement* zone = nullptr;
    TALMO_RETURN_IF_ERROR(FindPart("$active guide zone", zone));
    guideZone_ = zone;
    CElement* close = nullptr;
    TALMO_RETURN_IF_ERROR(FindPartAs(zone, "$close active guide", close));
    close->SetButton(CloseGuideProc);
    TALMO_RETURN_IF_ERROR(FindPartAs(zone, "$active guide text", guideText_));
    // Starts from the state in the resource, so that EndTracking restores the right one even
    // before any preference has been applied.
    guideShown_ = guideZone_->Visible();
    RefitGuideText();
    return SetErr_(kTalmoNoErr);
}

// ---- the window ------------------------------------------------------------------

long CWindoid::SetTitle(const char* text) {
    TALMO_RETURN_IF_ERROR(CWindow::SetTitle(text));
    if (title_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    const char* shown = text;
    if (shown == nullptr) {
        // With no resource title to return to, the title bar keeps its present text.
        if (resourceTitle_[0] == '\0') {
            return SetErr_(kTalmoNoErr);
        }
        shown = resourceTitle_;
    }
    TALMO_RETURN_IF_ERROR(title_->SetTxLocalString(shown, 0, 1, 1, 1, 1));
    return title_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

long CWindoid::SetLocation(const CiRect& r, unsigned char redraw) {
    // The base moves the window first, since the guide's wrap and the size text are both worked
    // out from the new rectangle.
    TALMO_RETURN_IF_ERROR(CWindow::SetLocation(r, redraw));
    RefitGuideText();
    UpdateSizeText();
    return SetErr_(kTalmoNoErr);
}

void CWindoid::RefitGuideText() {
    if (guideText_ == nullptr) {
        return;
    }
    // A window 445 wide gives a wrap width of 400.
    guideWrap_ = Location().Width() - kGuideMargin;
    guideText_->TxChanged(1, 1, 1);
    guideText_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

// Begins a drag or resize: the view and guide are hidden and the back panel is made faint.
// EndTracking undoes all three, so the two calls belong together.
long CWindoid::StartTracking() {
    if (backPanel_ != nullptr) {
        backPanel_->SetOpacity(kTrackingOpacity, 1);
    }
    if (view_ != nullptr) {
        view_->Hide(1);
    }
    if (guideZone_ != nullptr && guideZone_->Visible()) {
        guideZone_->Hide(1);
        // Remembered because the zone is now hidden, and EndTracking could not tell from it
        // whether to show it again.
        guideShown_ = 1;
    }
    // The place EndTracking goes back to when the new one is refused.
    trackingStart_ = Location();
    if (Links().present) {
        Links().present();
    }
    return 0;
}

long CWindoid::DoTracking() {
    CWindow::DoTracking();
    // Keeps the numbers in the title bar current while the window is being dragged, not just at
    // the end.
    UpdateSizeText();
    if (Links().present) {
        Links().present();
    }
    return 0;
}

long CWindoid::EndTracking() {
    const sWindoidLinks& links = Links();
    // Settled before the guide text is wrapped, so the text is fitted to the final width and not
    // to a refused one. Without a placement check, any place is accepted.
    if (links.placementFree && !links.placementFree(Location())) {
        SetLocation(trackingStart_, 1);
    }
    if (guideText_ != nullptr) {
        guideWrap_ = Location().Width() - kGuideMargin;
        guideText_->ResetTxShadow();
        guideText_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    }
    if (view_ != nullptr) {
        view_->Show(1);
        view_->Redraw();
    }
    if (guideZone_ != nullptr && guideShown_) {
        guideZone_->Show(1);
    }
    if (backPanel_ != nullptr) {
        backPanel_->SetOpacity(1.0f, 1);
    }
    return 0;
}

// ---- texts -----------------------------------------------------------------------

bool CWindoid::IsSizeFormat(const char* format) {
    if (format == nullptr) {
        return false;
    }
    int conversions = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        bool left = false;
        bool zero = false;
        int width = 0;
        p = ReadIntConversion(p + 1, left, zero, width);
        if (p == nullptr) {
            return false;
        }
        ++conversions;
    }
    return conversions == 2;
}

void CWindoid::FormatSize(const char* format, long width, long height, char* out,
                          std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    // Any other format, null included, is replaced by width and height around a multiplication
    // sign, written as two UTF-8 bytes.
    if (!IsSizeFormat(format)) {
        char plain[64];
        std::snprintf(plain, sizeof plain, "%ld \xC3\x97 %ld", width, height);
        CIntlSupport::CopyString(out, plain, bytes);
        return;
    }
    // The format is walked here, never handed to printf: only the two
    // conversions it was checked to hold are filled.
    std::size_t at = 0;
    const long values[2] = {width, height};
    int next = 0;
    const auto put = [&](const char* text, std::size_t n) {
        // One byte is always held back for the closing null, so the index never passes the last
        // byte. What does not fit is dropped; with 8 bytes, "1024 x 768" is cut to "1024 x ".
        const std::size_t room = bytes - 1 - at;
        const std::size_t take = n < room ? n : room;
        std::memcpy(out + at, text, take);
        at += take;
    };
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            put(p, 1);
            ++p;
        } else if (p[1] == '%') {
            put("%", 1);
            p += 2;
        } else {
            bool left = false;
            bool zero = false;
            int w = 0;
            // Cannot be null here, since IsSizeFormat has read the same conversion with the same
            // function.
            p = ReadIntConversion(p + 1, left, zero, w);
            char number[128];
            const int n =
                left   ? std::snprintf(number, sizeof number, "%-*ld", w, values[next])
                : zero ? std::snprintf(number, sizeof number, "%0*ld", w, values[next])
                       : std::snprintf(number, sizeof number, "%*ld", w, values[next]);
            put(number, n > 0 ? std::size_t(n) : 0);
            ++next;
        }
    }
    // A cut may have split a character: end on a boundary.
    out[CIntlSupport::CharBoundary(out, at)] = '\0';
}

void CWindoid::UpdateSizeText() {
    if (size_ == nullptr || view_ == nullptr) {
        return;
    }
    // The size shown is the view's, not the window's, so the title bar and guide zone are not
    // counted.
    const CiRect r = view_->Location();
    char text[64];
    FormatSize(sizeFormat_, r.right - r.left, r.bottom - r.top, text, sizeof text);
    const char* shown = size_->TxDrawnText();
    // An unchanged text is left alone, which spares a new layout on every tracking step.
    if (shown != nullptr && std::strcmp(shown, text) == 0) {
        return;
    }
    size_->SetTxLocalString(text, 0, 1, 1, 1, 1);
    size_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

long CWindoid::UpdateGuideText() {
    CModevaDoc* doc = ModevaDoc(Doc());
    if (guideText_ == nullptr || doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The hint is kept in a local for the whole function because the texts compared and set below
    // point into it.
    const TUIString hint = GetGuideHint(doc->Scene());
    const char* shown = guideText_->TxDrawnText();
    const bool shownEmpty = shown == nullptr || shown[0] == '\0';
    if (hint.IsEmpty()) {
        if (shownEmpty) {
            return SetErr_(kTalmoNoErr);
        }
        TALMO_RETURN_IF_ERROR(guideText_->SetTxLocalString("", 0, 1, 1, 1, 1));
    } else {
        if (!shownEmpty && std::strcmp(shown, hint.GetText()) == 0) {
            return SetErr_(kTalmoNoErr);
        }
        TALMO_RETURN_IF_ERROR(
            guideText_->SetTxLocalString(hint.GetText(), 0, 1, 1, 1, 1));
    }
    return guideText_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

// Shows the selected primitive's name, or the resource's text for none, and lets the information
// button take clicks only while something is selected.
void CWindoid::UpdateCurrentPrimitive() {
    CModevaDoc* doc = ModevaDoc(Doc());
    if (doc == nullptr || currentPrimitive_ == nullptr || infoButton_ == nullptr) {
        return;
    }
    const TPrimitive* current = doc->Scene().GetSelectedPrimitive();
    const char* want =
        current != nullptr ? current->GetName().CharPointer() : noPrimitiveText_;
    const char* shown = currentPrimitive_->TxDrawnText();
    if (shown == nullptr || std::strcmp(shown, want) != 0) {
        currentPrimitive_->SetTxLocalString(want, 0, 1, 1, 1, 1);
        currentPrimitive_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    }
    infoButton_->SetImOpacity(current != nullptr ? kAvailable : kUnavailable, 1);
    infoButton_->SetWanted(kWantsButton, current != nullptr ? 1 : 0);
}

// The display options follow the preferences and are set even without a document. Everything after
// them needs the document's scene and is left as it was when there is none.
void CWindoid::UpdateControls() {
    if (CModevaPrefs* prefs = Links().prefs) {
        const bool values[3] = {CModevaPrefs::Shadows(), CModevaPrefs::StressDisplay(),
                                prefs->BackgroundImage()};
        for (int i = 0; i < 3; ++i) {
            if (options_[i] != nullptr) {
                options_[i]->SetValue(values[i] ? 1.0 : 0.0, 0, 1, 1);
            }
        }
    }
    CModevaDoc* doc = ModevaDoc(Doc());
    if (doc == nullptr) {
        return;
    }
    const std::uint32_t count = doc->Scene().PrimitiveCount();
    if (soloButton_ != nullptr) {
        const bool solo = Links().prefs != nullptr && Links().prefs->SoloMode();
        // The button's user data 0 is the state its next click flips.
        soloButton_->SetUserData(kUserData0, solo ? 1 : 0);
        if (count >= 2) {
            // Solo is offered only from two primitives on. With fewer, the button is dimmed and
            // takes no clicks, though the preference itself is not changed.
            if (soloCaption_ != nullptr) {
                soloCaption_->SetTxTextIndex(solo ? 1 : 0, 0, 0, 1, 1, 1);
                soloCaption_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
            }
            soloButton_->SetImOpacity(kAvailable, 1);
            soloButton_->SetWanted(kWantsButton, 1);
        } else {
            soloButton_->SetImOpacity(kUnavailable, 1);
            soloButton_->SetWanted(kWantsButton, 0);
        }
    }
    // Must come before the arrow is placed: it may change the name and so the width measured
    // below.
    UpdateCurrentPrimitive();
    if (primitivePopup_ != nullptr) {
        if (count >= 1) {
            const long nameWidth =
                currentPrimitive_ != nullptr ? currentPrimitive_->Location().Width() : 0;
            // Puts the arrow just after the name: a name 60 wide gives the offset 64, 3.
            primitivePopup_->SetPhDelta(C2iVector(), C2iVector(nameWidth + 4, 3), 1);
            primitivePopup_->Show(1);
        } else {
            primitivePopup_->Hide(1);
        }
    }
    PaintDisks();
}

// The window's height and the view's lower right offset change by the same amount in opposite
// directions. With a zone 40 high, showing it moves the window's bottom from 326 to 366 and lowers
// the offset by 40. Without resizing, only the offset changes and the view gives up the space.
void CWindoid::ShowActiveGuide(bool show, bool resizeWindow) {
    if (guideZone_ == nullptr || view_ == nullptr) {
        return;
    }
    // Repeating the present state must do nothing, or the offset and the window would move by the
    // zone's height once more.
    if ((guideZone_->Visible() != 0) == show) {
        return;
    }
    CiRect r = Location();
    const long h = guideZone_->Location().Height();
    CPositioner* positioner = view_->Positioner();
    if (show) {
        if (resizeWindow) {
            r.bottom += h;
        }
        if (positioner != nullptr) {
            positioner->LowerRightOffset().y -= float(h);
        }
        guideZone_->Show(0);
        guideShown_ = 1;
    } else {
        if (resizeWindow) {
            r.bottom -= h;
        }
        if (positioner != nullptr) {
            positioner->LowerRightOffset().y += float(h);
        }
        guideZone_->Hide(0);
        guideShown_ = 0;
    }
    if (resizeWindow) {
        // The whole window is laid out again when its rectangle changed; otherwise only the view
        // has to take up its new offset.
        SetLocation(r, 1);
    } else {
        view_->SetLocation(static_cast<unsigned char>(1));
    }
    UpdateSizeText();
}

// ---- swatches --------------------------------------------------------------------

std::uint32_t CWindoid::DiskColor(int n) const {
    const CModevaPrefs* prefs = Links().prefs;
    switch (n) {
        case 0:
            return prefs != nullptr ? prefs->BackgroundColor()
                                    : CModevaPrefs::DefaultBackgroundColor();
        case 1:
            return CModevaPrefs::OutlineColor();
        case 2:
            return CModevaPrefs::SelectionColor();
        case 3:
            return CModevaPrefs::StressColor();
        case 4:
            return CModevaPrefs::ShadowColor();
        default:
            return CModevaPrefs::ConstraintColor();
    }
}

long CWindoid::SetDiskColor(int n, std::uint32_t packed) {
    // The number is not checked here: callers pass 0 to 5. A swatch without an image is skipped
    // and counts as a success.
    CImElement* disk = disks_[n];
    if (disk == nullptr || disk->Image() == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TALMO_RETURN_IF_ERROR(disk->Image()->SetIVsRGB(CImVector(packed)));
    return disk->Invalidated(1);
}

void CWindoid::PaintDisks() {
    for (int n = 0; n < 6; ++n) {
        SetDiskColor(n, DiskColor(n));
    }
}

// ---- the observer ------------------------------------------------------------------

long CWindoid::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                      std::intptr_t d) {
    (void)b;
    (void)c;
    (void)d;
    switch (hint) {
        case kHintRefresh:
        case kHintPrimitiveCreated:
        case kHintPrimitiveDeleted:
            UpdateControls();
            break;
        case kHintDocumentClosing:
            // Null brings back the title from the resource.
            SetTitle(nullptr);
            return 0;
        case kHintDocumentSaved:
        case kHintDocumentOpened: {
            UpdateControls();
            CTalmoDocument* doc = Doc();
            SetTitle(doc != nullptr ? doc->Name() : nullptr);
            break;
        }
        case kHintTexturesChanged:
            UpdateCurrentPrimitive();
            break;
        case kHintPrefsChanged2:
        case kHintPrefsValue: {
            const bool guide =
                Links().prefs != nullptr ? Links().prefs->ActiveGuide() : GuideShown();
            ShowActiveGuide(guide, a != 0);
            UpdateControls();
            break;
        }
        default:
            break;
    }
    UpdateGuideText();
    return 0;
}

// ---- the element procedures ----------------------------------------------------------

long CWindoid::SizeButtonProc(CElement* e, CElement*& handled, const C2iVector& /*point*/,
                              CPlatformData& /*data*/) {
    handled = e;
    CWindoid* w = windoid_;
    if (w == nullptr) {
        return 0;
    }
    const std::uint32_t now = CTimer::MilliSeconds();
    if (!w->clickPending_) {
        w->clickPending_ = 1;
        w->firstClickMs_ = now;
        return 0;
    }
    w->clickPending_ = 0;
    if (now - w->firstClickMs_ > kSizeDoubleClickMs) {
        return 0;
    }
    const sWindoidLinks& links = Links();
    if (!links.renderSize) {
        TalmoBeep_();
        return 0;
    }
    long width = 0;
    long height = 0;
    // The dialog fills in both numbers; they are used only when it was left with OK.
    if (links.renderSize(width, height) == kAnswerOk) {
        w->ResizeViewTo(width, height);
    }
    return 0;
}

void CWindoid::ResizeViewTo(long width, long height) {
    if (view_ == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // The chrome is what the window holds beside the view: 4 x 26 pixels,
    // and the guide zone's height more while it shows.
    const CiRect now = Location();
    const CiRect inner = view_->Location();
    // The size asked for is the view's, so the present difference between window and view is
    // added. The window keeps its centre: at 300, 200 with 404 x 326 and a view of 400 x 300,
    // asking for 800 x 600 gives 804 x 626 at 100, 50.
    const long wantW = width + (now.Width() - inner.Width());
    const long wantH = height + (now.Height() - inner.Height());
    const float dw = (float(now.Width()) - float(wantW)) * 0.5f;
    const float dh = (float(now.Height()) - float(wantH)) * 0.5f;
    CiRect r = now;
    r.left = long(float(now.left) + dw);
    r.top = long(float(now.top) + dh);
    r.right = r.left + wantW;
    r.bottom = r.top + wantH;
    const sWindoidLinks& links = Links();
    // Asked before anything moves, so a refused size leaves the window as it was.
    if (links.placementFree && !links.placementFree(r)) {
        TalmoBeep_();
        return;
    }
    SetLocation(r, 1);
    UpdateSizeText();
}

long CWindoid::SoloButtonProc(CElement* e, CElement*& handled, const C2iVector& /*point*/,
                              CPlatformData& /*data*/) {
    handled = e;
    CWindoid* w = windoid_;
    CModevaPrefs* prefs = Links().prefs;
    if (w == nullptr || prefs == nullptr) {
        return 0;
    }
    // The new state is the opposite of the one noted in the button, which UpdateControls keeps
    // equal to the preference.
    const std::intptr_t solo = e->UserData(kUserData0) != 0 ? 0 : 1;
    e->SetUserData(kUserData0, solo);
    TALMO_RETURN_IF_ERROR(prefs->SetSoloMode(solo != 0, true));
    if (w->soloCaption_ != nullptr) {
        // Uses the same text index as UpdateControls: 1 while solo is on, 0 while it is off.
        w->soloCaption_->SetTxTextIndex(static_cast<unsigned long>(solo), 0, 0, 1, 1, 1);
        w->soloCaption_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    }
    return 0;
}

long CWindoid::PrimitiveInfoButtonProc(CElement* e, CElement*& handled,
                                       const C2iVector& /*point*/,
                                       CPlatformData& /*data*/) {
    handled = e;
    CWindoid* w = windoid_;
    CModevaDoc* doc = w != nullptr ? ModevaDoc(w->Doc()) : nullptr;
    TPrimitive* current = doc != nullptr ? doc->Scene().GetSelectedPrimitive() : nullptr;
    if (current == nullptr) {
        return 0;
    }
    if (!Links().primitiveInfo) {
        TalmoBeep_();
        return 0;
    }
    // The dialog is told only whether the primitive is a line; which one it is, the callee must
    // find from the selection.
    return Links().primitiveInfo(dynamic_cast<TLinePrimitive*>(current) != nullptr);
}

// Lists the scene's primitives by name, selects the one chosen and tells all views. The choice
// goes back to a primitive through its name, not its position in the menu.
long CWindoid::PrimitiveMenuProc(CElement* e, CElement*& handled,
                                 const C2iVector& /*point*/, CPlatformData& /*data*/) {
    handled = e;
    CWindoid* w = windoid_;
    CModevaDoc* doc = w != nullptr ? ModevaDoc(w->Doc()) : nullptr;
    if (doc == nullptr) {
        return 0;
    }
    TWorldScene& scene = doc->Scene();
    CPopupMenu menu;
    for (std::uint32_t i = 0; i < scene.PrimitiveCount(); ++i) {
        menu.AppendItem(scene.GetPrimitive(i)->GetName().CharPointer(), 1, 0);
    }
    const long chosen = menu.Run();
    // Zero or less means that nothing was chosen, so the selection stays.
    if (chosen <= 0) {
        return 0;
    }
    const char* name = menu.GetItemText(chosen);
    TPrimitive* primitive =
        name != nullptr ? scene.FindPrimitive(TRefString(name)) : nullptr;
    // A name that finds nothing changes nothing (it would deselect).
    if (primitive == nullptr) {
        return 0;
    }
    scene.SetSelectedPrimitive(primitive);
    // This window's own Update answers the refresh hint by rewriting the name, so nothing is
    // redrawn here.
    return doc->UpdateAllViews(kHintRefresh, 0, 0, 0, 0, nullptr);
}

long CWindoid::DisplayOptionProc(CElement* e, CElement*& handled,
                                 const C2iVector& /*point*/, CPlatformData& /*data*/) {
    handled = e;
    CModevaPrefs* prefs = Links().prefs;
    if (prefs == nullptr) {
        return 0;
    }
    // The numbers come from the element file. They follow neither the order in options_ nor that
    // of UpdateControls: 2 is the background image and 3 the stress display. Only the preference
    // is flipped here; the control's value is set by UpdateControls.
    switch (e->UserData(kUserData0)) {
        case 1:
            return prefs->SetShadows(!CModevaPrefs::Shadows(), true);
        case 2:
            return prefs->SetBackgroundImage(!prefs->BackgroundImage(), true);
        case 3:
            return prefs->SetStressDisplay(!CModevaPrefs::StressDisplay(), true);
        default:
            return 0;
    }
}

long CWindoid::ColorDiskProc(CElement* e, CElement*& handled, const C2iVector& /*point*/,
                             CPlatformData& /*data*/) {
    handled = e;
    CWindoid* w = windoid_;
    CModevaPrefs* prefs = Links().prefs;
    if (w == nullptr || prefs == nullptr) {
        return 0;
    }
    const auto n = int(e->UserData(kUserData0));
    // The number indexes the table of defaults below, so a swatch outside 0 to 5 is ignored.
    if (n < 0 || n > 5) {
        return 0;
    }
    // Must keep the order of DiskColor and of the setters below, or a reset would give a swatch
    // another colour's default.
    static constexpr std::uint32_t (*kDefaults[6])() = {
        &CModevaPrefs::DefaultBackgroundColor, &CModevaPrefs::DefaultOutlineColor,
        &CModevaPrefs::DefaultSelectionColor,  &CModevaPrefs::DefaultStressColor,
        &CModevaPrefs::DefaultShadowColor,     &CModevaPrefs::DefaultConstraintColor};
    // Shared by the reset and the chooser, so both store a colour in the same way. After the range
    // check, the default case can only be 5.
    const auto store = [&](std::uint32_t packed) -> long {
        switch (n) {
            case 0:
                prefs->SetBackgroundColor(packed, true);
                return 0;
            case 1:
                return prefs->SetOutlineColor(packed, true);
            case 2:
                return prefs->SetSelectionColor(packed, true);
            case 3:
                return prefs->SetStressColor(packed, true);
            case 4:
                return prefs->SetShadowColor(packed, true);
            default:
                return prefs->SetConstraintColor(packed, true);
        }
    };
    // With the option key down, a click restores the default colour without asking.
    if (CPlatform::OptionDown()) {
        return store(kDefaults[n]());
    }
    if (!Links().chooseColor) {
        TalmoBeep_();
        return 0;
    }
    auto* swatch = reinterpret_cast<CImElement*>(e->UserData(kUserData1));
    // Goes in as the colour the chooser starts from and comes back as the one picked.
    std::uint32_t packed = w->DiskColor(n);
    if (Links().chooseColor(swatch, packed) == kAnswerOk) {
        return store(packed);
    }
    // The chooser may have painted the swatch: it shows the colour kept.
    return w->SetDiskColor(n, w->DiskColor(n));
}

long CWindoid::CloseGuideProc(CElement* e, CElement*& handled, const C2iVector& /*point*/,
                              CPlatformData& /*data*/) {
    handled = e;
    CModevaPrefs* prefs = Links().prefs;
    if (prefs == nullptr) {
        return 0;
    }
    // Changes only the preference. The zone itself is hidden by ShowActiveGuide, when a preference
    // hint reaches Update.
    return prefs->SetActiveGuide(false, true, true);
}
