// The colour chooser.
#include "app/dialogs/colorchooser.h"

#include "app/dialogs/modevadialog.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmocursor.h"
#include "platform/talmo/timer.h"
#include "talmoui/imelement.h"

// Lets the user pick a colour from a palette image with the pointer, in one of two ways chosen by
// how long the button stays down. After a quick click the chooser stays open, Heartbeat samples
// the palette and Button or Key ends it; a longer press is followed by Track until release. Both
// ways sample through PickAt, which also recolours the swatch, and both end in Stop, which forgets
// the swatch. SetSwatch is therefore needed before each Run that should show one.
CColorChooser* CColorChooser::instance_ = nullptr;

namespace {

constexpr auto kChooserInput = CElement::EWantsMessage(
    CElement::kWantsHeartbeat | CElement::kWantsButton | CElement::kWantsKey);

std::function<void()>& Presenter() {
    static std::function<void()> present;
    return present;
}

// The pointer as the program's cursor 1000 + |shape|, the arrow when the
// resources lack it.
void ShowPointerShape(long shape) {
    if (CAppl* appl = CAppl::appl_) {
        if (appl->SetCursor(shape == 0 ? kCursorArrow : 1000 + shape) != 0) {
            appl->SetCursor(kCursorArrow);
        }
    }
}

}  // namespace

CColorChooser::CColorChooser(const CElemCreate& creation) : CDialogBox(creation) {
    instance_ = this;
}

CColorChooser::~CColorChooser() {
    if (palette_ != nullptr && palette_->Image() != nullptr) {
        palette_->Image()->Purge();
    }
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CColorChooser::CreateFromRes(CColorChooser*& out, CResourceEnv* env,
                                  const char* name) {
    return CreateDialogFromRes(out, env, name, true);
}

void CColorChooser::SetPresenter(std::function<void()> present) {
    Presenter() = std::move(present);
}

long CColorChooser::FinishCreate(CExObject& parms) {
    TALMO_RETURN_IF_ERROR(CDialogBox::FinishCreate(parms));
    if (FindByPathName("$d7 color palette", palette_) != 0 || palette_ == nullptr) {
        // Kept null on failure because the destructor, PickAt and Button test it before use.
        palette_ = nullptr;
        return SetErr_(14);
    }
    SetBroadcastDraggingMessage(0);
    return SetErr_(kTalmoNoErr);
}

void CColorChooser::SetSwatch(CImElement* swatch) {
    swatch_ = swatch;
}

// Answers the low 24 bits: 0xFF102030 is given as 0x00102030. A null out is handed back as it
// came.
std::uint32_t* CColorChooser::GetColor(std::uint32_t* out) const {
    if (out != nullptr) {
        *out = colour_ & 0x00FFFFFFu;
    }
    return out;
}

void CColorChooser::Place() {
    if (swatch_ == nullptr || Parent() == nullptr) {
        CenterOnScreen(1);
        return;
    }
    const CiRect own = swatch_->LocalLocation();
    const C2iVector corner(own.right, own.bottom);
    // The swatch's corner in the standard layer, which lies over the modal
    // layer the chooser is in; without it, through the desktop into the
    // chooser's parent.
    CElement* top = this;
    while (top->Parent() != nullptr) {
        top = top->Parent();
    }
    CElement* layer = nullptr;
    if (top->FindByPathName("$desktop|$standard layer", layer) == 0 && layer != nullptr) {
        SetLocation(swatch_->Translate(corner, layer), 1);
        return;
    }
    SetLocation(Parent()->TalmoDesktopToLocal(swatch_->LocalToTalmoDesktop(corner)), 1);
}

std::uint32_t CColorChooser::Run(std::uint32_t) {
    if (CAppl::appl_ == nullptr || Running() || Prepare() != 0) {
        return kDialogCancel;
    }
    CAppl& appl = *CAppl::appl_;
    SetWanted(kChooserInput, 1);
    // Place needs swatch_, which Stop clears, so it comes before the branches below that can stop.
    Place();
    ShowPointerShape(kPipetteShape);

    const std::uint32_t pressed = CTimer::MilliSeconds();
    bool held = CPlatform::ButtonDown();
    // Waits for the release or until more than kClickMs have gone by; held then tells a click from
    // a drag.
    while (held && CTimer::MilliSeconds() - pressed <= kClickMs) {
        held = CPlatform::ButtonStillDown();
    }
    if (appl.Loop()->Quitting()) {
        Stop(kDialogCancel);
    } else if (!held) {
        // A plain click: the chooser stays open until a click or Escape.
        if (Start(0) != 0) {
            // A failed start still goes through Stop, which takes back the input flags and the
            // pointer shape set above.
            Stop(kDialogCancel);
        }
    } else {
        // Track polls the button itself and does not go through Start, so modality and visibility
        // are set here.
        appl.BeginModality();
        Show(1);
        Stop(Track());
    }
    return StopCode() != 0 ? StopCode() : kDialogCancel;
}

std::uint32_t CColorChooser::Track() {
    while (CPlatform::ButtonStillDown()) {
        Pick();
        // Track holds control until the release, so anything to be shown meanwhile goes through
        // the presenter.
        if (Presenter()) {
            Presenter()();
        }
    }
    if (CAppl::appl_->Loop()->Quitting() || palette_ == nullptr) {
        return kDialogCancel;
    }
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    // The release point decides: a colour picked earlier stays in colour_ even when the release
    // was off the palette and the answer is cancel.
    return OnPalette(palette_->TalmoDesktopToLocal(C2iVector(x, y))) ? kDialogOk
                                                                     : kDialogCancel;
}

long CColorChooser::Stop(std::uint32_t code) {
    swatch_ = nullptr;
    SetWanted(kChooserInput, 0);
    const long status = CDialogBox::Stop(code);
    ShowPointerShape(0);
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->SetPointerReady();
    }
    return SetErr_(status);
}

bool CColorChooser::OnPalette(const C2iVector& local) const {
    const CiRect own = palette_->LocalLocation();
    // Right and bottom count as inside: with left 0 and right 99, x = 99 is on the palette and x =
    // 100 is not.
    return local.x >= own.left && local.x <= own.right && local.y >= own.top &&
           local.y <= own.bottom;
}

void CColorChooser::Pick() {
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    PickAt(C2iVector(x, y));
}

void CColorChooser::PickAt(const C2iVector& desktop) {
    if (palette_ == nullptr) {
        return;
    }
    const C2iVector local = palette_->TalmoDesktopToLocal(desktop);
    if (!OnPalette(local)) {
        return;
    }
    const CiRect own = palette_->LocalLocation();
    const long column = local.x - own.left;
    const long row = local.y - own.top;
    std::uint32_t picked = 0;
    if (CImage* image = palette_->Image()) {
        image->SetActiveArea(image->TotalArea());
        CImNavigator navigator(*image, 0);
        // A point past the image's pixels, a missing image or a navigator that is not held gives
        // 0, and that 0 is taken as the colour.
        if (navigator.IsHeld() && column < navigator.Width() &&
            row < navigator.Height()) {
            picked = CImFastNavigator(navigator).At(column, row);
        }
    }
    colour_ = picked;
    if (swatch_ != nullptr && swatch_->Image() != nullptr) {
        swatch_->Image()->SetIVsRGB(CImVector(colour_));
        swatch_->Invalidated(1);
    }
}

long CColorChooser::ProButton(unsigned char& takes, const C2iVector&, CPlatformData&) {
    // The point is not looked at, so a click off the palette can be taken too and reach Button as
    // a cancel.
    takes = Visible() && Wanted(kWantsButton) ? 1 : 0;
    return 0;
}

long CColorChooser::Button(CElement*& handled, const C2iVector& point, CPlatformData&) {
    handled = this;
    // |point| is in the chooser's coordinates, where the palette's
    // location lies.
    const CiRect on = palette_ != nullptr ? palette_->Location() : CiRect();
    const bool inside = palette_ != nullptr && point.x >= on.left &&
                        point.x <= on.right && point.y >= on.top && point.y <= on.bottom;
    // Nothing is sampled here: an accepting click keeps the colour that PickAt stored last.
    return Stop(inside ? kDialogOk : kDialogCancel);
}

long CColorChooser::Key(CElement*& handled, CPlatformData& data) {
    handled = this;
    // Each key is claimed, but only the press of Escape acts; its release and other keys do
    // nothing.
    if (data.wParam == kVkEscape &&
        data.message == static_cast<long>(eTalmoEvent::kKeyDown)) {
        return Stop(kDialogCancel);
    }
    return 0;
}

long CColorChooser::Heartbeat(const C2iVector&) {
    if (Visible()) {
        Pick();
    }
    return 0;
}
