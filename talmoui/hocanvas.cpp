// The host canvas: its two roots, window events, the repaint driver with
// the framework pointer, the heartbeat and the throttled error reports;
// and its set-up from a "hoca" record.
#include "talmoui/hocanvas.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elrecords.h"

// Drives two element trees in one window: hoElement_ for the content and poElement_ for the
// pointer drawn over it. Events are turned into root coordinates and handed to the roots, and
// errors go to the application through Tell. Pointer moves choose and place a pointer element,
// then repaint the areas it leaves and enters; Repaint guards against nesting and RepaintDriver
// composes the two trees. Heartbeats reach a canvas only while it is on the subscription list,
// which needs an application object at construction. Creation from a resource builds a hidden
// canvas first and then applies the record to its roots.
const char kCHoCanvasResType[] = "hoca";

// Shared by all canvases: nonzero makes HandlePointer choose pointerBusy_ over pointerReady_.
unsigned char CElPointerState::busy = 0;
// Zero makes HandlePointer drop the pointer element it has chosen, so the canvas draws none.
unsigned char CElPointerState::talmoDraws = 1;
unsigned long CElPointerState::masks = 0;

// Codes 0 and 26 are the quiet ones: heartbeat and repaint results with these values are not
// reported.
unsigned char ElReportError_(long code) {
    return code != 0 && code != 26 ? 1 : 0;
}

namespace {

CHoCanvas::MilliSource& Source() {
    // A function-local static is built on first use, so it is ready even when called during the
    // set-up of other statics.
    static CHoCanvas::MilliSource source;
    return source;
}

// The canvases subscribed to the heartbeat, in subscription order.
std::vector<CHoCanvas*>& Subscribed() {
    static std::vector<CHoCanvas*> canvases;
    return canvases;
}

void Tell(long code) {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->Tell(code);
    }
}

void MaskPointer(CPlatformData& data) {
    // Counts the mask and marks the event as handled, which HandlePointer does when it has a
    // pointer element of its own on show or is in the middle of rendering one.
    ++CElPointerState::masks;
    data.pointerHandled = 1;
}

}  // namespace

std::uint64_t CHoCanvas::Ticks() {
    std::uint64_t ms;
    if (Source()) {
        ms = Source()();
    } else {
        ms = std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    }
    // Turns milliseconds into sixtieths of a second: 1000 ms gives 60 ticks, 16 ms gives 0 and 17
    // ms gives 1. Multiplying first keeps the fraction; dividing by 50 first would make the clock
    // step by 3 ticks.
    return ms * 3 / 50;
}

// Replaces the clock for all canvases; an empty function brings back the steady clock, as Ticks
// tests for one.
void CHoCanvas::SetMilliSource(MilliSource source) {
    Source() = std::move(source);
}

// --- construction --------------------------------------------------------------

CHoCanvas::CHoCanvas(const CiRect& location, const CElemCreate* create,
                     unsigned char show, unsigned long style, const CImVector* bkColor,
                     long spool)
    : CElCanvas(location, 0, style, bkColor, spool) {
    if (!IsValidCanvas()) {
        return;
    }
    CElemCreate copy =
        create ? *create
               : CElemCreate(CiRect(0, 0, location.Height(), location.Width()), 1, 1, 0);
    // Both roots are built hidden and shown at the end, so options, positioning and scaling are in
    // place before they appear. The caller's own visibility is read again from create.
    copy.SetVisible(0);
    const auto setUp = [](CHoElement& root) {
        root.SetOptions(15, 1);
        root.SetPositioning(C2Vector(0.0f, 0.0f), 1);
        root.SetScaling(C2Vector(1.0f, 1.0f), 1);
    };
    // The caller's name is replaced by the fixed root name; the other fields are carried over. The
    // pointer root is named the same way below.
    CElemCreate named(copy.Location(), copy.Visible(), copy.Active(), copy.Blitter(),
                      DefaultRootName(), copy.Class(), copy.Group());
    hoElement_ = new CHoElement(this, named);
    if (hoElement_ == nullptr || !hoElement_->IsValid()) {
        return;
    }
    setUp(*hoElement_);
    CElemCreate pointerNamed(copy.Location(), copy.Visible(), copy.Active(),
                             copy.Blitter(), DefaultPointerRootName(), copy.Class(),
                             copy.Group());
    poElement_ = new CPoElement(this, pointerNamed);
    if (poElement_ == nullptr || !poElement_->IsValid()) {
        return;
    }
    setUp(*poElement_);
    // Subscribing comes after both roots have proved valid, so a beat finds them set. Without an
    // application the canvas is not subscribed, and IsValid then answers 0.
    if (CAppl::appl_ != nullptr) {
        Subscribed().push_back(this);
        heartbeatSubscribed_ = 1;
    }
    if (IsValid() && show) {
        CElCanvas::Show(1);
    }
    if (create == nullptr || create->Visible()) {
        hoElement_->Show(1);
        poElement_->Show(1);
    }
}

CHoCanvas::~CHoCanvas() {
    // The canvas leaves the list before its roots go, so a later BeatAll does not reach a deleted
    // canvas.
    if (heartbeatSubscribed_) {
        auto& list = Subscribed();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        heartbeatSubscribed_ = 0;
    }
    // Dropped before the pointer tree is deleted, since the current pointer may be an element of
    // that tree.
    pointer_ = nullptr;
    delete poElement_;
    poElement_ = nullptr;
    delete hoElement_;
    hoElement_ = nullptr;
}

unsigned char CHoCanvas::IsValid() const {
    return IsValidCanvas() && heartbeatSubscribed_ && hoElement_ && poElement_ ? 1 : 0;
}

long CHoCanvas::SetTalmoPointerReady(CElement* e) {
    pointerReady_ = e;
    return 0;
}
long CHoCanvas::SetTalmoPointerBusy(CElement* e) {
    pointerBusy_ = e;
    return 0;
}
// The path is looked up under the pointer root. When it is not found the error is returned and the
// earlier ready pointer stays.
long CHoCanvas::SetTalmoPointerReady(const char* path) {
    CElement* found = nullptr;
    TALMO_RETURN_IF_ERROR(poElement_->FindByPathName(path, found));
    pointerReady_ = found;
    return 0;
}
long CHoCanvas::SetTalmoPointerBusy(const char* path) {
    CElement* found = nullptr;
    TALMO_RETURN_IF_ERROR(poElement_->FindByPathName(path, found));
    pointerBusy_ = found;
    return 0;
}

void CHoCanvas::Show(unsigned char update) {
    CElCanvas::Show(update);
}

long CHoCanvas::Notification(CCFEntryParms&, CElement*) {
    return 0;
}

long CHoCanvas::Custom(CElement*& handled, const C2iVector& point, CCFEntryParms& parms) {
    return hoElement_->Custom(handled, point, parms);
}

// --- events ------------------------------------------------------------------

long CHoCanvas::HandleButtonDown(CPlatformData* data) {
    // Cleared before the tests, so an ignored event does not leave the element of the previous one
    // behind.
    lastHandled_ = nullptr;
    if (data == nullptr || !heartbeatSubscribed_ || !Visible() ||
        !hoElement_->Wanted(CElement::kWantsButton) || !hoElement_->Visible()) {
        return 0;
    }
    data->AttachCanvas(this);
    CElement* handled = nullptr;
    // The location goes from desktop to canvas coordinates and then into those of the root, which
    // its Button expects.
    const C2iVector point =
        hoElement_->ParentToLocal(TalmoDesktopToLocal(data->EventLoc()));
    const long error = hoElement_->Button(handled, point, *data);
    if (error != 0) {
        Tell(error);
    }
    lastHandled_ = handled;
    // An error has been told but does not decide the answer: 26 says an element took the event, 0
    // that none did.
    return handled ? 26 : 0;
}

long CHoCanvas::HandleKeyDown(CPlatformData* data) {
    lastHandled_ = nullptr;
    // Unlike a button press, a key press does not need the root to be visible, only the canvas.
    if (data == nullptr || !heartbeatSubscribed_ || !Visible() ||
        !hoElement_->Wanted(CElement::kWantsKey)) {
        return 0;
    }
    data->AttachCanvas(this);
    CElement* handled = nullptr;
    const long error = hoElement_->Key(handled, *data);
    if (error != 0) {
        Tell(error);
    }
    lastHandled_ = handled;
    return handled ? 26 : 0;
}

long CHoCanvas::HandlePointer(CPlatformData* data) {
    if (data == nullptr || !heartbeatSubscribed_) {
        return 0;
    }
    // While a repaint runs, the pointer is neither chosen nor moved, as that would start a nested
    // repaint; the event is only masked if a pointer is on show.
    if (rendering_) {
        if (pointer_ != nullptr) {
            MaskPointer(*data);
        }
        return 0;
    }
    const C2iVector point = TalmoDesktopToLocal(data->EventLoc());
    const CiRect area = Local().Intersect(poElement_->PhLocation());
    // Stays null when the canvas or the pointer is hidden or the point is outside the area, so a
    // pointer on show is then taken away by PoRender.
    CElement* newPointer = nullptr;
    if (Visible() && !(CAppl::appl_ && CAppl::appl_->PointerHidden()) &&
        area.Contains(point)) {
        data->AttachCanvas(this);
        if (hoElement_->Wanted(CElement::kWantsPointer) && hoElement_->Visible()) {
            CElement* handled = nullptr;
            const long error =
                hoElement_->Pointer(handled, hoElement_->ParentToLocal(point), *data);
            if (error != 0) {
                Tell(error);
            }
        }
        // Read after the content has had the event, so a busy state set by one of its handlers
        // already shows in this move.
        newPointer = CElPointerState::busy ? pointerBusy_ : pointerReady_;
        if (poElement_->Wanted(CElement::kWantsPointer) && poElement_->Visible()) {
            CElement* handled = nullptr;
            const long error =
                poElement_->Pointer(handled, poElement_->ParentToLocal(point), *data);
            if (error != 0) {
                Tell(error);
            }
        }
        // Tested after both roots ran, because a handler may claim the pointer by setting
        // pointerHandled.
        if (!CElPointerState::talmoDraws || data->pointerHandled) {
            newPointer = nullptr;
        }
    }
    // A change of element needs the old one hidden and both places painted; the same element only
    // has to move.
    if (newPointer != pointer_) {
        PoRender(newPointer, point);
    } else {
        PoRerender(point);
    }
    if (pointer_ != nullptr) {
        MaskPointer(*data);
    }
    return 0;
}

long CHoCanvas::PoRender(CElement* newPointer, const C2iVector& point) {
    CiRect old;
    if (pointer_ != nullptr) {
        // The old area must be taken before the element is hidden and pointer_ changes, as it is
        // what has to be painted over.
        old = pointer_->Translate(pointer_->LocalPhLocation(), nullptr);
        pointer_->Hide(0);
    }
    // Set before the repaints below, because RepaintDriver reads pointer_ to decide whether to
    // compose a pointer.
    pointer_ = newPointer;
    poElement_->SetMustRender(1);
    if (newPointer == nullptr) {
        Repaint(&old);
        return 0;
    }
    newPointer->Hide(0);
    // This is where the element's local origin now lies on the canvas. Moving by point - hot puts
    // it on the event: with hot (10, 10) and point (40, 30) the location shifts by (30, 20).
    const C2iVector hot = newPointer->Translate(C2iVector(), nullptr);
    TALMO_RETURN_IF_ERROR(newPointer->SetLocation(
        newPointer->Location().Offset(point - hot), static_cast<unsigned char>(0)));
    const CiRect now = newPointer->Translate(newPointer->LocalPhLocation(), nullptr);
    newPointer->Show(0);
    // Overlapping areas are painted once as their union, so the shared part is not painted twice:
    // (0, 0, 16, 16) and (8, 8, 24, 24) give (0, 0, 24, 24). Separate ones are painted singly,
    // sparing the space between them.
    if (old.Overlaps(now)) {
        const CiRect both = old.Union(now);
        Repaint(&both);
    } else {
        Repaint(&old);
        Repaint(&now);
    }
    return 0;
}

long CHoCanvas::PoRerender(const C2iVector& point) {
    if (pointer_ == nullptr) {
        return 0;
    }
    const C2iVector hot = pointer_->Translate(C2iVector(), nullptr);
    // The same shift as in PoRender, but with the update argument set, as no explicit repaint
    // follows here.
    return pointer_->SetLocation(pointer_->Location().Offset(point - hot),
                                 static_cast<unsigned char>(1));
}

// --- heartbeat ---------------------------------------------------------------

long CHoCanvas::Heartbeat(CHoCanvas* canvas, const CCFEntryParms* parms, CCFEntryData*) {
    if (canvas == nullptr || parms == nullptr || parms->message != 0) {
        return 0;
    }
    CHoElement* root = canvas->hoElement_;
    if (!root->Wanted(CElement::kWantsHeartbeat) ||
        !(root->Visible() || root->InvisibleBeats())) {
        return 0;
    }
    const unsigned long now = Ticks();
    // The delay is in ticks: with hbMinDelay_ at 6, beats less than 100 ms after the last accepted
    // one are dropped.
    if (now - canvas->hbLastTime_ < canvas->hbMinDelay_) {
        return 0;
    }
    canvas->hbLastTime_ = now;
    int x = 0;
    int y = 0;
    if (CAppl::appl_ != nullptr) {
        CPlatform::PointerLoc(&x, &y);
    }
    const C2iVector point =
        root->ParentToLocal(canvas->TalmoDesktopToLocal(C2iVector(x, y)));
    const long error = root->Heartbeat(point);
    if (ElReportError_(error)) {
        if (now - canvas->errLastTime_ >= canvas->errMinDelay_) {
            Tell(error);
        }
        // Moved on even when nothing is told, so errors that keep coming closer together than
        // errMinDelay_ are told once and then stay quiet until a long enough gap.
        canvas->errLastTime_ = now;
    }
    return 0;
}

void CHoCanvas::BeatAll() {
    const std::vector<CHoCanvas*> canvases = Subscribed();
    CCFEntryParms tick;
    for (CHoCanvas* canvas : canvases) {
        Heartbeat(canvas, &tick, nullptr);
    }
}

// --- repaint -----------------------------------------------------------------

void CHoCanvas::ReportRepaintError(long error) {
    // Shares errLastTime_ with Heartbeat, so a recent heartbeat error also holds back a repaint
    // report, and the reverse.
    if (!ElReportError_(error)) {
        return;
    }
    const unsigned long now = Ticks();
    if (now - errLastTime_ >= errMinDelay_) {
        Tell(error == kTalmoMemory ? kElTellRepaintMemory : kElTellRepaintFailed);
    }
    errLastTime_ = now;
}

unsigned char CHoCanvas::Repaint(const CiRect* area) {
    if (!Visible() || hoElement_ == nullptr) {
        return 1;
    }
    // The area is cut to the canvas; an empty rest ends here, which lets PoRender pass an old area
    // that was never set.
    const CiRect r = area ? Local().Intersect(*area) : Local();
    if (r.IsEmpty()) {
        return 1;
    }
    // The roots' rendering and blitting lists belong to the running repaint and would be reset by
    // a second one, so a nested call is told and dropped.
    if (rendering_) {
        Tell(kElTellNestedRepaint);
        return 1;
    }
    rendering_ = 1;
    const long error = RepaintDriver(r);
    // Cleared before the report, so a repaint started while the error is told is not taken for a
    // nested one.
    rendering_ = 0;
    if (error != 0) {
        ReportRepaintError(error);
    }
    return 1;
}

// Chooses between two ways to paint r. When the current pointer does not touch it, the content is
// rendered and blitted directly. Otherwise the content is rendered without blitting, and
// RenderPointer finishes the job for the shared part p.
long CHoCanvas::RepaintDriver(const CiRect& r) {
    hoElement_->ResetRenderingList();
    hoElement_->ResetBlittingList();
    poElement_->ResetRenderingList();
    poElement_->ResetBlittingList();
    CiRect p;
    if (pointer_ != nullptr) {
        p = pointer_->Translate(pointer_->LocalPhLocation(), nullptr).Intersect(r);
    }
    if (p.IsEmpty()) {
        TALMO_RETURN_IF_ERROR(hoElement_->RenderArea(r, hoElement_->MustRender()));
        return hoElement_->RenderBlitEntries(nullptr);
    }
    // Read before the set-up and cleared only after RenderDirect succeeds; an earlier error
    // returns without clearing it, so the content is not marked as rendered.
    const unsigned char must = hoElement_->MustRender();
    TALMO_RETURN_IF_ERROR(hoElement_->RenderSetup(r));
    TALMO_RETURN_IF_ERROR(
        hoElement_->RenderDirect(r, hoElement_->RenderingList().Count(), must));
    hoElement_->SetMustRender(0);
    const CiRect whole = pointer_->Translate(pointer_->LocalPhLocation(), nullptr);
    // The corner is that of the whole pointer, not of p: for a pointer at (10, 10) and an area
    // starting at (20, 20), p starts at (20, 20) while the pointer's image still starts at (10,
    // 10).
    return poElement_->RenderPointer(p, whole.TopLeft());
}

long CHoCanvas::RepaintNoPointer(const CiRect& r) {
    const unsigned char must = hoElement_->MustRender();
    TALMO_RETURN_IF_ERROR(hoElement_->RenderSetup(r));
    TALMO_RETURN_IF_ERROR(
        hoElement_->RenderDirect(r, hoElement_->RenderingList().Count(), must));
    hoElement_->SetMustRender(0);
    return hoElement_->RenderBlitEntries(nullptr);
}

// Renders the content root alone, without the pointer, and blits into the image instead of the
// window. Only the part shared by the image's active area and the canvas is drawn; if there is
// none the answer is 0 and the image is left alone.
long CHoCanvas::RasterizeOnto(CImage* image) {
    if (image == nullptr || hoElement_ == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    const CiRect area = image->LogicalActiveArea().Intersect(Local());
    if (area.IsEmpty()) {
        return 0;
    }
    CSgAcSaver saver(*image);
    hoElement_->ResetBlittingList();
    const unsigned char must = hoElement_->MustRender();
    TALMO_RETURN_IF_ERROR(hoElement_->RenderSetup(area));
    TALMO_RETURN_IF_ERROR(
        hoElement_->RenderDirect(area, hoElement_->RenderingList().Count(), must));
    hoElement_->SetMustRender(0);
    return hoElement_->RenderBlitEntries(image);
}

unsigned char CHoCanvas::Resize(const C2iVector& size, unsigned char update) {
    if (!CElCanvas::Resize(size, update)) {
        return 0;
    }
    // This overload takes only the update flag: the roots place themselves anew for the canvas's
    // new size without painting yet.
    long error = hoElement_->SetLocation(static_cast<unsigned char>(0));
    if (error == 0) {
        error = poElement_->SetLocation(static_cast<unsigned char>(0));
    }
    if (error != 0) {
        Tell(error);
        return 0;
    }
    // What was rendered for the old size no longer fits, so both roots are marked for the next
    // repaint.
    hoElement_->SetMustRender(1);
    poElement_->SetMustRender(1);
    return 1;
}

// --- the "hoca" record ---------------------------------------------------------

namespace {

// The 24-byte header, four 4-byte numbers, two 32-byte names, two 4-byte layer counts, two 64-byte
// paths and the flags at 232 must match the offsets in DecodeHoca.
constexpr std::size_t kHocaBytes = 236;

struct sHocaRecord {
    std::int32_t rootSetupId = 0;
    std::string rootSetupName;
    std::uint32_t rootLayers = 0;
    std::int32_t pointerSetupId = 0;
    std::string pointerSetupName;
    std::uint32_t pointerLayers = 0;
    std::string readyPointerPath;
    std::string busyPointerPath;
    // Bit 0x01 asks for the content root's set-up, with 0x02 for by name and 0x04 for the canvas's
    // own id or name. Bits 0x08, 0x10 and 0x20 say the same for the pointer root.
    std::uint32_t setupFlags = 0;
};

long DecodeHoca(const std::string& bytes, sHocaRecord& r) {
    // The exact size is checked first, so the fixed offsets below lie inside the record.
    if (bytes.size() != kHocaBytes) {
        return kElRecordRefused;
    }
    const CRecordReader in(bytes);
    if (!in.HeaderIs(kCHoCanvasResType)) {
        return kElRecordRefused;
    }
    r.rootSetupId = in.I32(24);
    r.rootSetupName = in.Text(28, 32);
    r.rootLayers = in.U32(60);
    r.pointerSetupId = in.I32(64);
    r.pointerSetupName = in.Text(68, 32);
    r.pointerLayers = in.U32(100);
    r.readyPointerPath = in.Text(104, 64);
    r.busyPointerPath = in.Text(168, 64);
    r.setupFlags = in.U32(232);
    return 0;
}

}  // namespace

long CHoCanvas::ApplyLayers(CHoElement& root, unsigned long layers) {
    return root.SetLayers(layers, 1);
}

long CHoCanvas::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    long status = 0;
    const sResRecord* found = FindRecord_(env, kCHoCanvasResType, id, name, status);
    if (found == nullptr) {
        // A canvas without a record is allowed: it keeps what the constructor set, and the answer
        // is 0. Other failures are passed on.
        return status == kTalmoNoResource ? 0 : SetErr_(status);
    }
    sHocaRecord r;
    TALMO_RETURN_IF_ERROR(SetErr_(DecodeHoca(found->data, r)));
    const std::uint32_t f = r.setupFlags;
    // Set-up of one root from the record the flags choose.
    const auto setUp = [&](CHoElement& root, unsigned shift, std::int32_t ownId,
                           const std::string& ownName) -> long {
        // Flags 0x18 with shift 3 give 3: bit 0x02 is set and 0x04 is not, so the pointer root is
        // set up by its own name from the record.
        const bool byName = (f >> shift) & 0x02;
        const bool canvasRef = (f >> shift) & 0x04;
        const long useId = canvasRef ? id : ownId;
        const char* useName = canvasRef ? name : ownName.c_str();
        if (byName) {
            // A canvas looked up by id has a null name here; the empty string keeps the call in
            // its by-name form.
            return root.SetupFromRes(env, 0, useName ? useName : "");
        }
        return root.SetupFromRes(env, useId, nullptr);
    };
    long result = ApplyLayers(*hoElement_, r.rootLayers);
    if (result == 0 && (f & 0x01)) {
        result = setUp(*hoElement_, 0, r.rootSetupId, r.rootSetupName);
    }
    // Applied even when the content root failed, but the first error is the one answered.
    const long pointerLayers = ApplyLayers(*poElement_, r.pointerLayers);
    if (result == 0) {
        result = pointerLayers;
    }
    if (result == 0 && (f & 0x08)) {
        result = setUp(*poElement_, 3, r.pointerSetupId, r.pointerSetupName);
    }
    // The paths are looked up under the pointer root, so this must follow its set-up. An empty
    // path leaves the pointer as it was.
    if (result == 0 && !r.readyPointerPath.empty()) {
        result = SetTalmoPointerReady(r.readyPointerPath.c_str());
    }
    if (result == 0 && !r.busyPointerPath.empty()) {
        result = SetTalmoPointerBusy(r.busyPointerPath.c_str());
    }
    return result;
}

namespace {

long MakeCanvas(CHoCanvas*& out, CResourceEnv& env, long id, const char* name) {
    out = nullptr;
    auto* canvas = new CHoCanvas(CiRect(), nullptr, 0, CElCanvas::kStyleDefault, nullptr,
                                 0x3fffffff);
    if (canvas == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // Catches a canvas whose window or roots failed, and one built without an application; its
    // roots must exist before SetupFromRes uses them.
    if (!canvas->IsValid()) {
        delete canvas;
        return SetErr_(13);
    }
    // On failure the half-built canvas is deleted and out stays null; on success the caller owns a
    // canvas that is not yet shown.
    const long result = canvas->SetupFromRes(env, id, name);
    if (result != 0) {
        delete canvas;
        return result;
    }
    out = canvas;
    return 0;
}

}  // namespace

long CHoCanvas::CreateFromRes(CHoCanvas*& out, CResourceEnv& env, long id) {
    return MakeCanvas(out, env, id, nullptr);
}

long CHoCanvas::CreateFromRes(CHoCanvas*& out, CResourceEnv& env, const char* name) {
    return MakeCanvas(out, env, 0, name);
}
