// The element framework's stored records. Any bytes decode as an "eset"
// or "elem" record or are refused with the record status, never read past
// their end. Bytes that read as a resource container are then built into
// an element tree as a program would: the set with id 1 (and the one named
// "root") under a host canvas, with the controls' classes registered; the
// tree gets presses, drags, keys and a heartbeat through the controls'
// event routing, is repainted, and is torn down with the canvas. The seeds
// are containers the resource compiler made (scripts/fuzz.sh).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/rescontainer.h"
#include "platform/talmo/resourceenv.h"
#include "platform/vantrel/vantrel.h"
#include "talmoui/elrecords.h"
#include "talmoui/hocanvas.h"
#include "talmoui/talmoui.h"

namespace {

constexpr int kCanvasWidth = 96;
constexpr int kCanvasHeight = 64;

// Elements are placed within this many pixels of the canvas, image-effect
// elements scaled at most this much: larger ones cost only memory (their
// blank images, caches and shadows), which the records may ask for.
constexpr std::int32_t kCoordLimit = 1024;
constexpr float kScaleLimit = 16.0f;

std::int32_t BigEndian32(const std::string& s, std::size_t at) {
    return std::int32_t(std::uint32_t(std::uint8_t(s[at])) << 24 |
                        std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
                        std::uint32_t(std::uint8_t(s[at + 2])) << 8 |
                        std::uint32_t(std::uint8_t(s[at + 3])));
}

bool WithinLimits(const std::vector<sResRecord>& records) {
    for (const sResRecord& r : records) {
        if (r.type == FourCC_("elem") && r.data.size() == kElemRecordBytes) {
            for (std::size_t at = 384; at < 400; at += 4) {
                const std::int32_t v = BigEndian32(r.data, at);
                if (v < -kCoordLimit || v > kCoordLimit) {
                    return false;
                }
            }
        }
        if (r.type == FourCC_("diel") && r.data.size() == 180) {
            const CRecordReader in(r.data);
            const float scale = in.F32(164);
            if (!(scale >= -kScaleLimit && scale <= kScaleLimit)) {
                return false;
            }
        }
    }
    return true;
}

sTalmoEvent Event(eTalmoEvent kind, std::uint32_t time, int x, int y, int vkey = 0,
                  std::uint32_t character = 0) {
    sTalmoEvent e;
    e.kind = kind;
    e.time = time;
    e.x = x;
    e.y = y;
    e.vkey = vkey;
    e.character = character;
    return e;
}

void BuildAndDrive(CResourceEnv& env) {
    const CImVector bk(0xFF808080u);
    CHoCanvas canvas(CiRect{0, 0, kCanvasHeight, kCanvasWidth}, nullptr, 1,
                     CElCanvas::kStyleDefault, &bk, 0);
    if (!canvas.IsValid()) {
        return;
    }
    CElement* root = canvas.HoElement();
    // Refusals are answers like any other: what was built before one stays.
    CTalmoUI::ElRegistry().ConstructFromRes(root, env, 1, nullptr);
    CTalmoUI::ElRegistry().ConstructFromRes(root, env, "root");
    const sTalmoEvent events[] = {
        Event(eTalmoEvent::kPointerMove, 10, 20, 20),
        Event(eTalmoEvent::kButtonDown, 20, 20, 20),
        Event(eTalmoEvent::kPointerMove, 30, 50, 40),
        Event(eTalmoEvent::kButtonUp, 40, 50, 40),
        Event(eTalmoEvent::kButtonDown, 50, 70, 10),
        Event(eTalmoEvent::kButtonUp, 60, 70, 10),
        Event(eTalmoEvent::kKeyDown, 70, 0, 0, kVkTab),
        Event(eTalmoEvent::kKeyDown, 80, 0, 0, 'A', 'a'),
        Event(eTalmoEvent::kKeyUp, 90, 0, 0, 'A', 'a'),
        Event(eTalmoEvent::kKeyDown, 100, 0, 0, kVkReturn),
        Event(eTalmoEvent::kRButtonDown, 110, 30, 30),
        Event(eTalmoEvent::kRButtonUp, 120, 30, 30),
    };
    for (const sTalmoEvent& e : events) {
        CTalmoVantrel::Dispatch(canvas, e);
    }
    CTalmoVantrel::Beat(canvas);
    canvas.Repaint(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The exact bytes on the heap, so that a read past them is seen.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<sEsetEntry> entries;
    const long eset = DecodeEset(bytes, entries);
    FUZZ_CHECK(eset == 0 || eset == kTalmoBadRecord);
    sElemRecord record;
    const long elem = DecodeElem(bytes, record);
    FUZZ_CHECK(elem == 0 || elem == kTalmoBadRecord);
    if (elem == 0) FUZZ_CHECK(size >= kElemRecordBytes);

    std::vector<sResRecord> records;
    std::string why;
    if (CResContainer::Parse(bytes.data(), bytes.size(), records, why) != 0 ||
        !WithinLimits(records)) {
        return 0;
    }
    // One application and one start of the controls for the whole run.
    static CAppl* appl = new CAppl();
    static const bool started = CTalmoVantrel::Initialize() != 0;
    FUZZ_CHECK(appl != nullptr && started);
    CResourceEnv env(bytes.data(), bytes.size());
    if (env.IsValid()) {
        BuildAndDrive(env);
    }
    return 0;
}
