// The element model: construction, destruction, states, handler defaults,
// the blit image and repaint requests.
#include "talmoui/element.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/positioner.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elsystem.h"
#include "talmoui/talmoui.h"

// Runs an element's life and the state its handlers and repaints depend on. A registry request of
// this record type builds an element through CreateFromRes. State changes send an element message
// through CustomMsg to Custom_, which runs the bound procedure or falls back to the hit flag, and
// a failing status stops the change's repaint request. The blit image is made lazily: the setters
// only drop it or ask for a repaint, and ValidateBlitImage sizes it when BlitImage asks.
const char kCElementResType[] = "elem";

CElemCreate::CElemCreate(const CiRect& location, unsigned char visible,
                         unsigned char active, unsigned char blitter, const char* name,
                         const char* klass, const char* group)
    : CExObjCreate(name, klass, group),
      location_(location),
      visible_(visible),
      active_(active),
      blitter_(blitter) {}

CElemCreate::~CElemCreate() = default;

// Creating an element with the visible flag set sends no shown message and requests no repaint;
// those come only from a later change.
CElement::CElement(const CElemCreate& c)
    : CExObject(c),
      location_(c.Location()),
      visible_(c.Visible()),
      active_(c.Active()),
      blitter_(c.Blitter()) {}

// The notifications go out before anything is deleted, so a handler can still reach the children
// and the link. Virtual calls made here resolve to CElement's own versions, because the derived
// part is already gone; a derived class's overrides don't see these messages. An invalid element
// skips the notifications but still frees what it owns.
CElement::~CElement() {
    if (IsValid()) {
        if (visible_) {
            visible_ = 0;
            hiding_ = 1;
            if (SendElementMsg(kElMsgHidden) == 0) {
                Invalidated_(1);
            }
            hiding_ = 0;
        }
        CElement* handled = nullptr;
        CCFEntryParms parms;
        parms.category = kElementCategory;
        parms.message = kElMsgDestroyed;
        Custom_(handled, C2iVector(), parms);
    }
    delete descendency_;
    descendency_ = nullptr;
    delete descendencyRes_;
    descendencyRes_ = nullptr;
    delete positioner_;
    positioner_ = nullptr;
    delete blitImage_;
    blitImage_ = nullptr;
    delete link_;
    link_ = nullptr;
    // The target belongs to the tree, not to this element, so the pointer is only cleared.
    linkTarget_ = nullptr;
}

unsigned char CElement::Initialize() {
    // The key is the address of the array, not its text, so Terminate must pass the same array to
    // remove the entry.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCElementResType), &CElement::RegistryP);
}

unsigned char CElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCElementResType));
    return 1;
}

long CElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    if (parms == nullptr || parms->category != 0 || parms->message != 0) {
        return 0;
    }
    auto* request = reinterpret_cast<CConstructR*>(parms->parm[0]);
    if (request == nullptr || !SameRecordType_(request->recordType, kCElementResType)) {
        return 0;
    }
    request->element = nullptr;
    request->result =
        request->byName
            ? CreateFromRes(request->element, *request->environment, request->recordName)
            : CreateFromRes(request->element, *request->environment, request->recordId);
    // 1 means the request was for this type, even when creation failed; the failure is reported in
    // the request's result.
    return 1;
}

unsigned char CElement::IsValid() const {
    if (!CExObject::IsValid()) {
        return 0;
    }
    // A part that is absent doesn't count against the element, but one that exists and is broken
    // makes the whole element invalid.
    if ((blitImage_ && !blitImage_->IsValid()) ||
        (lastSetupEnv_ && !lastSetupEnv_->IsValid()) ||
        (descendency_ && !descendency_->IsValid()) ||
        (descendencyRes_ && !descendencyRes_->IsValid())) {
        return 0;
    }
    return 1;
}

long CElement::Category() const {
    return kElementCategory;
}
long CElement::Identity() const {
    return kElementCategory;
}

unsigned char CElement::ProInvalid() const {
    // Hide clears the visible flag before it sends its message, so the parent's hiding mark is
    // what still lets a child's repaint request through during that time.
    return parent_ != nullptr && (parent_->Visible() || parent_->hiding_) ? 1 : 0;
}

long CElement::SendElementMsg(long message, std::intptr_t parm) {
    CCFEntryParms parms;
    parms.category = kElementCategory;
    parms.message = message;
    parms.parm[0] = parm;
    return CustomMsg(parms);
}

long CElement::CustomMsg(CCFEntryParms& parms) {
    // Whoever takes the message is dropped here; callers see only the status.
    CElement* handled = nullptr;
    return Custom_(handled, C2iVector(), parms);
}

// --- handler defaults ------------------------------------------------------

long CElement::Button_(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    // A bound procedure replaces the default completely: the hit flag is then ignored, and the
    // procedure must set the handled element itself. The key, pointer and custom defaults follow
    // the same rule.
    if (button_ != nullptr) {
        return button_(this, handled, point, data);
    }
    if (hitOnButton_) {
        handled = this;
    }
    return 0;
}

long CElement::Key_(CElement*& handled, CPlatformData& data) {
    if (key_ != nullptr) {
        return key_(this, handled, data);
    }
    if (hitOnKey_) {
        handled = this;
    }
    return 0;
}

long CElement::Pointer_(CElement*& handled, const C2iVector& point, CPlatformData& data) {
    if (pointer_ != nullptr) {
        return pointer_(this, handled, point, data);
    }
    if (hitOnPointer_) {
        handled = this;
    }
    return 0;
}

long CElement::Custom_(CElement*& handled, const C2iVector& point, CCFEntryParms& parms) {
    if (custom_ != nullptr) {
        return custom_(this, handled, point, parms);
    }
    if (hitOnCustom_) {
        handled = this;
    }
    return 0;
}

long CElement::Heartbeat_(const C2iVector& point) {
    return heartbeat_ ? heartbeat_(this, point) : 0;
}

long CElement::Render_(unsigned long layer, CImage* image) {
    return render_ ? render_(this, layer, image) : 0;
}

// --- states ----------------------------------------------------------------

long CElement::Show(unsigned char update) {
    if (visible_) {
        return 0;
    }
    // The flag is set before the message, so the handler already sees a visible element. If the
    // handler fails, the element stays visible but no repaint is requested.
    visible_ = 1;
    TALMO_RETURN_IF_ERROR(SendElementMsg(kElMsgShown));
    return update ? Invalidated_(1) : 0;
}

long CElement::Hide(unsigned char update) {
    if (!visible_) {
        return 0;
    }
    visible_ = 0;
    hiding_ = 1;
    long result = SendElementMsg(kElMsgHidden);
    if (result == 0 && update) {
        result = Invalidated_(1);
    }
    // Reached on failure too, so the mark can't outlast the call; an early return above would
    // leave children's requests passing through a hidden element.
    hiding_ = 0;
    return result;
}

long CElement::Activate(unsigned char update) {
    if (active_) {
        return 0;
    }
    active_ = 1;
    TALMO_RETURN_IF_ERROR(SendElementMsg(kElMsgActivated));
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::Deactivate(unsigned char update) {
    if (!active_) {
        return 0;
    }
    active_ = 0;
    TALMO_RETURN_IF_ERROR(SendElementMsg(kElMsgDeactivated));
    return update && visible_ ? Invalidated_(1) : 0;
}

// Unlike Show or Activate, the message goes out before the value is stored: the handler sees the
// old state and gets the new value as parameter, and its error vetoes the change. SetState2(5, 1)
// sends message 9 + 2 = 11 with parameter 5. The index isn't checked and must be 0 to 3.
long CElement::SetState(int which, signed char value, unsigned char update) {
    if (state_[which] == value) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(SendElementMsg(kElMsgState0 + which, value));
    state_[which] = value;
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::SetState0(signed char v, unsigned char u) {
    return SetState(0, v, u);
}
long CElement::SetState1(signed char v, unsigned char u) {
    return SetState(1, v, u);
}
long CElement::SetState2(signed char v, unsigned char u) {
    return SetState(2, v, u);
}
long CElement::SetState3(signed char v, unsigned char u) {
    return SetState(3, v, u);
}

long CElement::SetWanted(EWantsMessage bits, unsigned char on) {
    // From the initial mask 0x10001, switching kWantsKey on gives 0x10003; switching kWantsButton
    // off then gives 0x10002.
    wanted_ = on ? (wanted_ | bits) : (wanted_ & ~static_cast<unsigned long>(bits));
    return 0;
}

unsigned char CElement::Wanted(EWantsMessage bits) const {
    // With several bits combined, one match is enough.
    return (wanted_ & bits) ? 1 : 0;
}

unsigned char CElement::Transparent(CiRect& area) {
    area = CiRect();
    return 1;
}

// --- blit image --------------------------------------------------------------

long CElement::EnableBlitter(unsigned char update) {
    if (blitter_) {
        return 0;
    }
    blitter_ = 1;
    return update && visible_ ? Invalidated_(0) : 0;
}

long CElement::DisableBlitter(unsigned char update) {
    if (!blitter_) {
        return 0;
    }
    blitter_ = 0;
    ResetBlitImage();
    return update && visible_ ? Invalidated_(0) : 0;
}

long CElement::SetBlitterOpt(unsigned char value, unsigned char update) {
    if (blitterOpt_ == value) {
        return 0;
    }
    blitterOpt_ = value;
    // This option decides whether the image covers the full or the clipped area, so the old image
    // is dropped.
    ResetBlitImage();
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::SetBlitterDirect(unsigned char value, unsigned char update) {
    if (blitterDirect_ == value) {
        return 0;
    }
    blitterDirect_ = value;
    return update && visible_ ? Invalidated_(1) : 0;
}

long CElement::ResetBlitImage() {
    delete blitImage_;
    blitImage_ = nullptr;
    return 0;
}

// A null image can come with status 0, when the blitter is off or the area is empty, so callers
// must test both.
long CElement::BlitImage(CImage*& image) {
    const long result = ValidateBlitImage();
    image = blitImage_;
    return result;
}

long CElement::DirectBlitImage(CImage*& image, C2iVector&, CiRect&) {
    image = nullptr;
    return 14;
}

long CElement::ValidateBlitImage() {
    if (!blitter_) {
        return ResetBlitImage();
    }
    CiRect wanted = PhLocation();
    // With the option on, only the part the ancestors leave visible gets pixels: a 100 by 40 area
    // clipped to 70 by 40 needs a 70 by 40 image.
    if (blitterOpt_ && parent_ != nullptr) {
        wanted = parent_->ClipPh(wanted, nullptr);
    }
    // Only the size decides, so an element that moves without changing size keeps its image and
    // just has the origin set again below.
    const bool keep = blitImage_ != nullptr && !wanted.IsEmpty() &&
                      wanted.Width() == blitImage_->Width() &&
                      wanted.Height() == blitImage_->Height();
    if (!keep) {
        ResetBlitImage();
        if (wanted.IsEmpty()) {
            return 0;
        }
        // The image's memory comes from the application's spool system, so none can be made
        // without an application.
        if (CAppl::appl_ == nullptr) {
            return SetErr_(15);
        }
        blitImage_ = new CImage(
            CImCreation(CAppl::appl_->SpoolSys(), wanted.Width(), wanted.Height()),
            CImParms());
        if (blitImage_ == nullptr) {
            return SetErr_(kTalmoMemory);
        }
        if (!blitImage_->IsValid()) {
            ResetBlitImage();
            return SetErr_(13);
        }
    }
    // Clipping may have cut off the top or left, so the origin is taken from the clipped rectangle
    // and not assumed to be the element's corner.
    const CiRect local = ParentToLocal(wanted);
    blitOrigin_ = {local.left, local.top};
    // The image's logical coordinates are the element's local ones.
    blitImage_->SetLogicalOrigin(blitOrigin_);
    blitImage_->ResetActiveArea();
    return 0;
}
