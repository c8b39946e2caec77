// The text-edit element: the edit shown through the text element, and the
// "teel" record (28 bytes).
#include "talmoui/teelement.h"

#include <algorithm>
#include <cmath>

#include "platform/talmo/talmoerror.h"
#include "platform/talmo/timer.h"
#include "talmoui/classrecords.h"

using namespace elrec;

// Shows a running text edit through a text element, and sets its options from a "teel" resource
// record. Keys arrive through Key_ or straight through TeKey and go to edit_, whose change
// notification leads to ShowEdit, which hands the shown string to the text element and invalidates
// it. Heartbeat_ only flips caretOn_, the blink state that CaretArea and Render read. While the
// edit runs, Render paints selection, text and caret itself; otherwise the base class draws.
// BeginTeEdit has to come first, since keys and blinking are ignored until the edit runs.
const char kCTeElementResType[] = "teel";

namespace {
constexpr std::size_t kTeelBytes = 28;
}  // namespace

CTeElement::CTeElement(const CElemCreate& creation) : CTxElement(creation) {
    // The edit keeps a bare pointer to this element, which works because the element can be
    // neither copied nor assigned. ShowEdit runs before the owner's callback, so an owner that
    // reads the element there finds the new text; other notifications go to the owner alone.
    edit_.SetNotify(
        [](CTeCanvas* canvas, long what, void* user) {
            auto* self = static_cast<CTeElement*>(user);
            if (what == CTeCanvas::kNotifyChanged) {
                self->ShowEdit();
            }
            if (self->ownerNotify_) {
                self->ownerNotify_(canvas, what, self->ownerUser_);
            }
        },
        this);
}

CTeElement::~CTeElement() {
    // Cuts the callback first, so that nothing the edit reports during teardown reaches a
    // half-destroyed element.
    edit_.SetNotify(nullptr, nullptr);
    if (IsValid()) {
        Hide(1);
    }
}

long CTeElement::Identity() const {
    return kTeElementIdentity;
}

// Keeps the word for later queries and passes each part on to the edit. For example, 0x00100001
// gives several lines, no masking and a limit of 0x10, or 16 bytes.
void CTeElement::SetTeOptions(unsigned long v) {
    options_ = v;
    edit_.SetSeveralLines((v & kTeOptSeveralLines) != 0);
    edit_.SetMasked((v & kTeOptMasked) != 0);
    edit_.SetLimit(TeOptLimit(v));
}

long CTeElement::BeginTeEdit(std::size_t limit) {
    const char* shown = TxDrawnText();
    edit_.TeBegin(shown ? shown : "", limit != 0 ? limit : TeOptLimit(options_));
    // Without these wants the element would not ask for the messages behind Key_ and Heartbeat_.
    // EndTeEdit leaves them set, which is why both handlers test Editing() first.
    SetWanted(EWantsMessage(kWantsKey | kWantsHeartbeat), 1);
    RestartBlink();
    ShowEdit();
    return 0;
}

void CTeElement::EndTeEdit() {
    edit_.TeEnd();
    if (Visible()) {
        Invalidated(1);
    }
}

// A refused key returns false with the blink untouched, so Key_ can offer it to the base class.
// Text changes are already shown through the notification; the redraw here covers keys that change
// no text.
bool CTeElement::TeKey(const sTalmoEvent& event) {
    if (!edit_.Key(event)) {
        return false;
    }
    RestartBlink();
    if (Visible()) {
        Invalidated(1);  // the caret or the selection moved
    }
    return true;
}

void CTeElement::RestartBlink() {
    caretOn_ = true;
    blinkStart_ = CTimer::MilliSeconds();
}

long CTeElement::Key_(CElement*& handled, CPlatformData& data) {
    if (edit_.Editing()) {
        sTalmoEvent event;
        event.kind = static_cast<eTalmoEvent>(data.message);
        event.vkey = static_cast<int>(data.wParam);
        event.character = static_cast<std::uint32_t>(data.lParam);
        event.modifiers = data.modifiers;
        if (TeKey(event)) {
            handled = this;
            return 0;
        }
    }
    return CTxElement::Key_(handled, data);
}

long CTeElement::Heartbeat_(const C2iVector& point) {
    // With a start at 1000, a beat at 1499 does nothing and one at 1500 hides the caret. The next
    // period counts from the current time, so a late beat flips the caret once instead of catching
    // up on missed periods.
    if (edit_.Editing() && CTimer::MilliSeconds() - blinkStart_ >= kBlinkMs) {
        caretOn_ = !caretOn_;
        blinkStart_ = CTimer::MilliSeconds();
        if (Visible()) {
            TALMO_RETURN_IF_ERROR(Invalidated(1));
        }
    }
    return CTxElement::Heartbeat_(point);
}

void CTeElement::ShowEdit() {
    // The shown text is a local copy the element owns: the bullets of a
    // masked edit, never its text.
    SetTxLocalString(edit_.Shown().c_str(), 0, 1, 1, 1, 1);
    SetTxDestructString(1);
    if (Visible()) {
        Invalidated(1);
    }
}

long CTeElement::LineHeight() const {
    const CFoStyle* style = TxStyle();
    return style != nullptr ? style->Ascent() + style->Descent() : 0;
}

// Needs a style whenever the line isn't empty, and for the ascent in any case; CaretArea and
// Render check for one before calling.
C2iVector CTeElement::ShownPoint(const std::string& line, std::size_t offset,
                                 long lineIndex) {
    const CFoStyle* style = TxStyle();
    const C2Vector origin(TxLogicalOrigin().x,
                          TxLogicalOrigin().y + float(lineIndex * LineHeight()));
    long x = std::lround(origin.x);
    if (!line.empty()) {
        // The whole line's left edge is the base and the prefix adds only its width. An empty line
        // has no bounds to measure, so it keeps the rounded origin.
        x = style->Bounds(line.c_str(), origin).left;
        if (offset > 0) {
            const CiRect prefix = style->Bounds(line.substr(0, offset).c_str(), origin);
            x += prefix.right - prefix.left;
        }
    }
    // The logical origin lies on the baseline, so subtracting the ascent gives the line's top.
    return C2iVector(x, std::lround(origin.y) - style->Ascent());
}

CiRect CTeElement::CaretArea() {
    if (!CaretShown() || TxStyle() == nullptr) {
        return CiRect();
    }
    const std::string shown = edit_.Shown();
    const std::size_t at = edit_.ShownOffset(edit_.Caret());
    // Looks for the line feed before the caret, so a caret standing right on a line feed still
    // belongs to the line it ends. In "ab\ncd" with the caret at 4, the feed is found at 2, the
    // line starts at 3, its index is 1 and the offset within it is 1. A caret at 0 is handled
    // apart, because the search would otherwise accept a leading line feed.
    const std::size_t lineStart = shown.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from =
        at == 0 || lineStart == std::string::npos ? 0 : lineStart + 1;
    const long index = long(std::count(shown.begin(), shown.begin() + long(from), '\n'));
    const std::size_t end = shown.find('\n', from);
    const std::string line =
        shown.substr(from, end == std::string::npos ? end : end - from);
    const C2iVector p = ShownPoint(line, at - from, index);
    return CiRect(p.y, p.x, p.y + LineHeight(), p.x + 1);
}

long CTeElement::TextAlpha() const {
    // Rounds to the nearest step: an opacity of 0.5 gives 127.5 + 0.5, so 128.
    return long(std::trunc(double(TxOpacity()) * 255.0 + 0.5));
}

long CTeElement::DrawLines(CImage& target) {
    CFoStyle* style = TxStyle();
    const std::string shown = edit_.Shown();
    // The lines in the style's colour at the text's opacity, as one line is.
    const CImVector kept = style->Color();
    style->SetColor(
        CImVector((kept.value & 0x00FFFFFFu) | (std::uint32_t(TextAlpha()) << 24)));
    // The loop is a method of its own because it returns early on a failed draw; this way the
    // style's colour is put back on failure too.
    const long drawn = DrawLinesIn(*style, shown, target);
    style->SetColor(kept);
    return drawn;
}

long CTeElement::DrawLinesIn(CFoStyle& style, const std::string& shown, CImage& target) {
    long index = 0;
    // The <= gives an empty text one pass and a trailing line feed a last empty line. After the
    // final line, from becomes size + 1 and the loop ends.
    for (std::size_t from = 0; from <= shown.size(); ++index) {
        std::size_t end = shown.find('\n', from);
        if (end == std::string::npos) {
            end = shown.size();
        }
        const std::string line = shown.substr(from, end - from);
        const C2Vector origin(TxLogicalOrigin().x,
                              TxLogicalOrigin().y + float(index * LineHeight()));
        TALMO_RETURN_IF_ERROR(style.Draw(line.c_str(), origin, target));
        from = end + 1;
    }
    return 0;
}

long CTeElement::Render(unsigned long layer, CImage* target) {
    if (target == nullptr || layer != TxLayer() || !edit_.Editing() ||
        TxStyle() == nullptr) {
        return CTxElement::Render(layer, target);
    }
    // Skips CTxElement::Render, which would draw the text before the selection band could be
    // placed behind it.
    TALMO_RETURN_IF_ERROR(CImElement::Render(layer, target));
    const CiRect inside = target->LogicalActiveArea().Intersect(LocalLocation());
    if (inside.IsEmpty()) {
        return 0;
    }
    CSgAcSaver restrict(*target, inside.Offset(-target->LogicalOrigin()));
    // The selection, behind the text: a band per line it covers.
    if (edit_.HasSelection()) {
        const std::string shown = edit_.Shown();
        const std::size_t a = edit_.ShownOffset(edit_.SelStart());
        const std::size_t b = edit_.ShownOffset(edit_.SelEnd());
        long index = 0;
        for (std::size_t from = 0; from <= shown.size(); ++index) {
            std::size_t end = shown.find('\n', from);
            if (end == std::string::npos) {
                end = shown.size();
            }
            if (b >= from && a <= end && a != b) {
                const std::string line = shown.substr(from, end - from);
                const C2iVector p = ShownPoint(line, std::max(a, from) - from, index);
                const C2iVector q = ShownPoint(line, std::min(b, end) - from, index);
                const CiRect band(p.y, p.x, p.y + LineHeight(), std::max(q.x, p.x + 1));
                CSgAcSaver onBand(*target, band.Offset(-target->LogicalOrigin()));
                TALMO_RETURN_IF_ERROR(target->BlendIVs(128, CImVector(0xFF3874D8u)));
            }
            from = end + 1;
        }
    }
    TALMO_RETURN_IF_ERROR(edit_.SeveralLines() ? DrawLines(*target)
                                               : TxRendering(layer, target));
    const CiRect caret = CaretArea();
    if (!caret.IsEmpty()) {
        CSgAcSaver onCaret(*target, caret.Offset(-target->LogicalOrigin()));
        const long alpha = TextAlpha();
        // An opaque caret overwrites the pixels; a translucent one is blended at the same alpha as
        // the text.
        TALMO_RETURN_IF_ERROR(alpha >= 255 ? target->SetIVs(TxStyle()->Color())
                                           : target->BlendIVs(alpha, TxStyle()->Color()));
    }
    return 0;
}

long CTeElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CTxElement::SetupFromRes(env, id, name));
    return WithRecord(this, env, kCTeElementResType, kTeelBytes, id, name,
                      [this](const CRecordReader& in, const sFound&) -> long {
                          // The options are the last four bytes of the 28-byte record, at offset
                          // 24. They go through SetTeOptions so that the edit is configured as
                          // well as the stored word.
                          SetTeOptions(in.U32(24));
                          return 0;
                      });
}

long CTeElement::CreateFromRes(CTeElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CTeElement::CreateFromRes(CTeElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CTeElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CTeElement>(kCTeElementResType, parms);
}
unsigned char CTeElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCTeElementResType), &CTeElement::RegistryP);
}
unsigned char CTeElement::Terminate() {
    // Must pass the same pointer that Initialize subscribed with, since that value is the
    // registration's key.
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCTeElementResType));
    return 1;
}
