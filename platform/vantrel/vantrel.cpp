// Start and stop of the controls library, hover glow and the routing of
// input to the controls.
#include "platform/vantrel/vantrel.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/talmo/platform.h"
#include "platform/talmo/timer.h"
#include "platform/vantrel/control.h"
#include "platform/vantrel/popupmenu.h"
#include "platform/vantrel/scrolling.h"
#include "platform/vantrel/tipmanager.h"
#include "platform/vantrel/window.h"
#include "talmoui/elsystem.h"
#include "talmoui/hocanvas.h"
#include "talmoui/talmoui.h"

// Keeps the library's shared state and routes the main loop's input to controls. Dispatch passes
// presses, moves and keys through the canvas, then uses the captured control, the control that
// last took a key or a search of the element tree to decide who gets the follow-up. Controls enter
// the live table through Remember and leave through Forget, which also clears each pointer held
// here, so the routing does not call a control that is gone. Initialize and Terminate must be
// paired, since both count.
unsigned long CTalmoVantrel::init_ = 0;
CControl* CTalmoVantrel::capture_ = nullptr;
CControl* CTalmoVantrel::keyControl_ = nullptr;
CControl* CTalmoVantrel::glowing_ = nullptr;
bool CTalmoVantrel::deglowed_ = false;
C2iVector CTalmoVantrel::deglowAt_;

namespace {

struct sVtClass {
    const char* type;
    CCFProc proc;
};

// The address of the type name, not its text, is the registry key, so registering and removing
// must both go through this table.
const sVtClass kVtClasses[] = {
    {kCControlResType, &CControl::RegistryP},
    {kCWindowResType, &CWindow::RegistryP},
    {kCDialogBoxResType, &CDialogBox::RegistryP},
    {kCScrollListResType, &CScrollList::RegistryP},
    {kCScrollBarResType, &CScrollBar::RegistryP},
    {kCGrooveResType, &CGroove::RegistryP},
    {kCPanelContainerResType, &CPanelContainer::RegistryP},
    {kCResizerResType, &CResizer::RegistryP},
};

// Live controls by their element's address; only looked up, never walked.
std::map<const CElement*, CControl*>& LiveControls() {
    // Built on first use, so it is ready even for a control created during static initialization.
    static std::map<const CElement*, CControl*> controls;
    return controls;
}

std::vector<CTipManager*>& TipManagers() {
    static std::vector<CTipManager*> managers;
    return managers;
}

}  // namespace

CPlatformData VtPlatformData_(const sTalmoEvent& event) {
    CPlatformData data;
    data.message = static_cast<long>(event.kind);
    data.wParam = event.vkey;
    data.lParam = static_cast<std::intptr_t>(event.character);
    data.modifiers = event.modifiers;
    data.eventLoc = C2iVector(event.x, event.y);
    return data;
}

unsigned char CTalmoVantrel::Initialize() {
    CTalmoUI::Initialize();
    // Only the first start registers the classes; later ones return 1 whatever the first one
    // returned.
    if (init_++ > 0) {
        return 1;
    }
    unsigned char all = 1;
    for (const sVtClass& c : kVtClasses) {
        if (!CTalmoUI::ercf->SubscribeToERCF(reinterpret_cast<std::intptr_t>(c.type),
                                             c.proc)) {
            // A failed class does not stop the others, and the start still counts, so Terminate is
            // due even after a return of 0.
            all = 0;
        }
    }
    return all;
}

void CTalmoVantrel::Terminate() {
    if (init_ == 0) {
        return;
    }
    // The classes leave the registry before the framework is stopped below, while the registry is
    // still there to be called.
    if (--init_ == 0) {
        for (const sVtClass& c : kVtClasses) {
            CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(c.type));
        }
        capture_ = nullptr;
        keyControl_ = nullptr;
        glowing_ = nullptr;
        deglowed_ = false;
    }
    CTalmoUI::Terminate();
}

// --- glow ----------------------------------------------------------------------------

void CTalmoVantrel::SetGlowingControl(CControl* control) {
    if (glowing_ == control) {
        return;
    }
    CControl* before = glowing_;
    // Changed before the old control is told, so anything that runs inside SetGlowing already sees
    // the new one. Only the old glow is turned off here; the new control's is not turned on.
    glowing_ = control;
    if (before != nullptr && before->Glowing()) {
        before->SetGlowing(0, 1);
    }
}

void CTalmoVantrel::ForceDeglow(const C2iVector& desktopPoint) {
    deglowed_ = true;
    deglowAt_ = desktopPoint;
    if (glowing_ != nullptr) {
        CControl* was = glowing_;
        glowing_ = nullptr;
        was->SetGlowing(0, 1);
    }
}

bool CTalmoVantrel::GlowAllowedAt(const C2iVector& desktopPoint) {
    if (!deglowed_) {
        return true;
    }
    if (desktopPoint.x == deglowAt_.x && desktopPoint.y == deglowAt_.y) {
        return false;
    }
    // The question changes state: the first different point lifts the ban for good. After a deglow
    // at (50, 60), that point gives false, (51, 60) gives true, and from then on (50, 60) gives
    // true as well.
    deglowed_ = false;
    return true;
}

// --- routing -----------------------------------------------------------------------

namespace {

// The front-most control under |p| (in |e|'s parent's coordinates) in
// |e|'s subtree, |e| itself last.
CControl* VtControlUnder(CElement& e, const C2iVector& p) {
    // A hidden element, or one the point misses, rules out its whole subtree, including children
    // that reach beyond its edges.
    if (!e.Visible() || !e.Location().Contains(p)) {
        return nullptr;
    }
    const C2iVector local = e.ParentToLocal(p);
    if (CElSystem* sys = e.Descendency()) {
        // Entries are in ascending priority: the front-most is last.
        for (std::size_t i = sys->Count(); i-- > 0;) {
            auto* child = static_cast<CElement*>(sys->EntryAt(i).object);
            if (child == nullptr) {
                continue;
            }
            if (CControl* found = VtControlUnder(*child, local)) {
                return found;
            }
        }
    }
    // Reached only when no child matched. A plain element or a disabled control gives null, so the
    // search continues with what lies behind it and then with its parent.
    auto* control = dynamic_cast<CControl*>(&e);
    return control != nullptr && control->Enabled() ? control : nullptr;
}

}  // namespace

CControl* CTalmoVantrel::ControlAt(CElement& root, const C2iVector& desktopPoint) {
    // VtControlUnder wants the point in the coordinates of the root's parent. Without a parent, it
    // is converted to the root's own coordinates and then one step outward.
    const C2iVector inParent =
        root.Parent() ? root.Parent()->TalmoDesktopToLocal(desktopPoint)
                      : root.LocalToParent(root.TalmoDesktopToLocal(desktopPoint));
    return VtControlUnder(root, inParent);
}

CControl* CTalmoVantrel::LiveControl(const CElement* element) {
    const auto found = LiveControls().find(element);
    return found == LiveControls().end() ? nullptr : found->second;
}

void CTalmoVantrel::Remember(CControl* control) {
    // The key is the address of the CElement part, which is what LiveControl is asked with; Forget
    // must erase by the same conversion.
    LiveControls()[static_cast<const CElement*>(control)] = control;
}

void CTalmoVantrel::Forget(CControl* control) {
    LiveControls().erase(static_cast<const CElement*>(control));
    if (capture_ == control) {
        capture_ = nullptr;
    }
    if (keyControl_ == control) {
        keyControl_ = nullptr;
    }
    if (glowing_ == control) {
        glowing_ = nullptr;
    }
    for (CTipManager* manager : TipManagers()) {
        manager->Forget(control);
    }
}

long CTalmoVantrel::Dispatch(CHoCanvas& canvas, const sTalmoEvent& event) {
    CPlatformData data = VtPlatformData_(event);
    const C2iVector at(event.x, event.y);
    switch (event.kind) {
        case eTalmoEvent::kButtonDown: {
            for (CTipManager* manager : TipManagers()) {
                manager->HideTip();
            }
            // An earlier hold must not survive into a new press.
            capture_ = nullptr;
            const long taken = canvas.HandleButtonDown(&data);
            // A control that tracked on its own has seen the release.
            CControl* control = LiveControl(canvas.LastHandled());
            // The control is looked up by address because it may have been destroyed while
            // handling the press. It is captured only if the button is still down: when the
            // release was already consumed during the press, no ButtonUp would come to end the
            // hold.
            if (taken == 26 && control != nullptr && !control->UseOwnTracking() &&
                CPlatform::ButtonDown()) {
                capture_ = control;
            }
            return taken;
        }
        case eTalmoEvent::kButtonUp: {
            CControl* control = capture_;
            // Released before the call, so ButtonUp runs with no capture and may set a new one.
            capture_ = nullptr;
            if (control == nullptr) {
                return 0;
            }
            const long error = control->ButtonUp(control->TalmoDesktopToLocal(at));
            // Zero from the control means success and is reported as 26, taken; an error code is
            // passed on unchanged.
            return error != 0 ? error : 26;
        }
        case eTalmoEvent::kPointerMove: {
            canvas.HandlePointer(&data);
            // The holding control gets the moves even when the pointer is outside it. Without a
            // hold, the result of the control under the pointer is returned as it is, so a plain
            // hover gives 0 and not 26.
            if (capture_ != nullptr) {
                const long error = capture_->MouseMove(capture_->TalmoDesktopToLocal(at));
                return error != 0 ? error : 26;
            }
            if (CControl* under = ControlAt(*canvas.HoElement(), at)) {
                return under->MouseMove(under->TalmoDesktopToLocal(at));
            }
            return 0;
        }
        case eTalmoEvent::kRButtonDown: {
            CControl* under = ControlAt(*canvas.HoElement(), at);
            if (under == nullptr) {
                return 0;
            }
            const long error = under->RButtonDown(under->TalmoDesktopToLocal(at));
            return error != 0 ? error : 26;
        }
        case eTalmoEvent::kKeyDown: {
            const long taken = canvas.HandleKeyDown(&data);
            CControl* control = LiveControl(canvas.LastHandled());
            if (taken == 26 && control != nullptr) {
                // A key nobody took leaves the previous control in place.
                keyControl_ = control;
            }
            return taken;
        }
        case eTalmoEvent::kKeyUp:
            if (keyControl_ != nullptr) {
                // The key control is kept after the release, so further releases go to it until
                // another control takes a key or it is forgotten.
                const long error = keyControl_->KeyUp();
                return error != 0 ? error : 26;
            }
            return 0;
        default:
            return 0;
    }
}

void CTalmoVantrel::Beat(CHoCanvas& canvas) {
    CCFEntryParms tick;
    CHoCanvas::Heartbeat(&canvas, &tick, nullptr);
    int x = 0;
    int y = 0;
    CPlatform::PointerLoc(&x, &y);
    // A copy, so that a manager added or removed during the loop does not invalidate the
    // iteration.
    const std::vector<CTipManager*> managers = TipManagers();
    for (CTipManager* manager : managers) {
        manager->Beat(C2iVector(x, y), CTimer::MilliSeconds());
    }
}

void CTalmoVantrel::AddTipManager(CTipManager* manager) {
    TipManagers().push_back(manager);
}

void CTalmoVantrel::RemoveTipManager(CTipManager* manager) {
    auto& all = TipManagers();
    // Removing a manager that is not in the list does nothing.
    all.erase(std::remove(all.begin(), all.end(), manager), all.end());
}
