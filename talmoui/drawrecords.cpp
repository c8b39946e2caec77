// The drawing elements' records: "coel" (160 bytes), "imel" (212) and
// "txel" (268), each read after its base class's records with the same id
// or name, field by field, big-endian, refused (2) when size, type or
// version is wrong. A missing record of a derived level keeps what the
// lower records set.
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"
#include "talmoui/txelement.h"

using namespace elrec;

// --- colour element ------------------------------------------------------------------

long CCoElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The base class goes first and its error ends the setup here, so no colour field is touched
    // when the lower record is refused.
    TALMO_RETURN_IF_ERROR(CElement::SetupFromRes(env, id, name));
    return WithRecord(
        this, env, kCCoElementResType, kCoelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
            // The range check stands before the first setter, so a record refused here changes
            // nothing at this level. Offsets 120 and 140 lie inside the two blocks that ShadowAt
            // reads below, 12 bytes in (108 + 12 and 128 + 12); 152 is the opacity.
            TALMO_RETURN_IF_ERROR(SetErr_(in.FloatsInRange({120, 140, 152})));
            // The flag word fills the last four bytes of the record, 156 to 159; each Bit(f, n)
            // below reads one switch from it.
            const std::uint32_t f = in.U32(156);
            SetSolidFill(Bit(f, 0), 1);
            SetFillColor(CImVector(in.U32(24)), 1);
            SetFillLayer(in.U32(104), 1);
            SetHasShadow(Bit(f, 1), 1);
            SetShadowData(ShadowAt(in, 108), 1);
            SetShadowLayer(in.U32(124), 1);
            SetHasGlow(Bit(f, 10), 1);
            SetGlowData(ShadowAt(in, 128), 1);
            SetGlowColor(CImVector(in.U32(144)), 1);
            SetGlowUseFillColor(Bit(f, 11), 1);
            SetGlowAuto(Bit(f, 12), 1);
            SetGlowLayer(in.U32(148), 1);
            // This has to follow the shadow and glow setters above, so that it runs with this
            // record's values in place rather than older ones.
            if (Bit(f, 2)) {
                TALMO_RETURN_IF_ERROR(SetupDeltasForShadowAndGlow(1));
            }
            SetOpacity(in.F32(152), 1);
            if (Bit(f, 3)) {
                // Bits 4 and 5 go into RefOf with both an id and a 32-byte name. A non-null Name()
                // picks the overload by name, otherwise the id is used; the other references in
                // these records follow the same pattern.
                const sRef r =
                    RefOf(found, Bit(f, 4), Bit(f, 5), in.I32(28), in.Text(32, 32));
                TALMO_RETURN_IF_ERROR(r.Name() ? SetIxColor(env, r.Name(), in.U32(64), 1)
                                               : SetIxColor(env, r.id, in.U32(64), 1));
                // This replaces the fill colour taken from offset 24 earlier. It is nested under
                // bit 3 because IxColor() is dereferenced without a test, which relies on
                // SetIxColor having just succeeded.
                if (Bit(f, 6)) {
                    SetFillColor(IxColor()->Color(), 1);
                }
            }
            // The setup procedure runs last, when every field of this record has been applied, and
            // its result becomes the result of the whole record.
            if (Bit(f, 7)) {
                return RunSetupProc(
                    this, env,
                    RefOf(found, Bit(f, 8), Bit(f, 9), in.I32(68), in.Text(72, 32)));
            }
            return 0;
        });
}

// The null name makes this a lookup by id; the overload below passes id 0 along with its name
// instead.
long CCoElement::CreateFromRes(CCoElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CCoElement::CreateFromRes(CCoElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CCoElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CCoElement>(kCCoElementResType, parms);
}
// The resource type, cast to an integer, is the registry key. Terminate has to pass the same key
// to remove the entry again.
unsigned char CCoElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCCoElementResType), &CCoElement::RegistryP);
}
unsigned char CCoElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCCoElementResType));
    return 1;
}

// --- image element -------------------------------------------------------------------

long CImElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The complete colour setup runs here, including a setup procedure named in the "coel" record,
    // so that procedure runs before this level has read any image field.
    TALMO_RETURN_IF_ERROR(CCoElement::SetupFromRes(env, id, name));
    return SetupFromRes_(env, id, name);
}

long CImElement::SetupFromRes_(CResourceEnv& env, long id, const char* name) {
    return WithRecord(
        this, env, kCImElementResType, kImelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
            // As in the colour record, the floats are checked before anything is set. 144 and 148
            // are the origin map, 168 and 188 lie 12 bytes into the shadow and glow blocks at 156
            // and 176, and 200 is the opacity.
            TALMO_RETURN_IF_ERROR(SetErr_(in.FloatsInRange({144, 148, 168, 188, 200})));
            const std::uint32_t f = in.U32(208);
            SetImLogicalOrigin(C2iVector(in.I32(136), in.I32(140)), 1);
            SetImLogicalOriginMap(C2Vector(in.F32(144), in.F32(148)), 1);
            SetImLayer(in.U32(152), 1);
            SetImHasShadow(Bit(f, 6), 1);
            SetImShadowOnPhysical(Bit(f, 7), 1);
            SetImShadowData(ShadowAt(in, 156), 1);
            SetImShadowLayer(in.U32(172), 1);
            SetImHasGlow(Bit(f, 23), 1);
            SetImGlowOnPhysical(Bit(f, 24), 1);
            SetImGlowData(ShadowAt(in, 176), 1);
            SetImGlowColor(CImVector(in.U32(192)), 1);
            SetImGlowUseFillColor(Bit(f, 25), 1);
            SetImGlowAuto(Bit(f, 26), 1);
            SetImGlowLayer(in.U32(196), 1);
            SetImUseAlpha(Bit(f, 8), 1);
            SetImAutoDestroy(Bit(f, 5));
            SetImOpacity(in.F32(200), 1);
            // The byte just before the flag word is read as signed and cast back, so a stored 0x80
            // is read as -128 and arrives as 128.
            SetImOpacityTest(static_cast<unsigned char>(in.I8(207)));
            SetImAutoTile(Bit(f, 16), 1);
            SetImAutoTint(Bit(f, 17), 1);
            // Both fit switches stay off while the image is loaded and the element resized. The
            // record's own values, bits 18 and 19, are applied only after load() has returned.
            SetImFitH(0, 1);
            SetImFitV(0, 1);
            // Loading is a lambda of its own so that its early error returns leave only this step;
            // the fit switches after the call are still set when it fails.
            const auto load = [&]() -> long {
                if (Bit(f, 0)) {
                    const sRef r =
                        RefOf(found, Bit(f, 4), Bit(f, 1), in.I32(24), in.Text(28, 32));
                    TALMO_RETURN_IF_ERROR(
                        r.Name()
                            ? SetImage(env, r.Name(), Bit(f, 2), Bit(f, 3), 1, 1, 1, 1)
                            : SetImage(env, r.id, Bit(f, 2), Bit(f, 3), 1, 1, 1, 1));
                    // Reached only after SetImage succeeded, so madeImage_ takes the image that
                    // this record has just installed.
                    madeImage_ = image_;
                }
                // This follows the direct image of bit 0. With bits 11 and 14 both set, the
                // SetImage call without a resource reference runs second and has the last word on
                // the image.
                if (Bit(f, 11)) {
                    const std::string listName = in.Text(64, 32);
                    const sRef r =
                        RefOf(found, Bit(f, 12), Bit(f, 13), in.I32(60), listName);
                    TALMO_RETURN_IF_ERROR(r.Name()
                                              ? SetIxImage(env, r.Name(), in.U32(96), 1)
                                              : SetIxImage(env, r.id, in.U32(96), 1));
                    if (Bit(f, 14)) {
                        TALMO_RETURN_IF_ERROR(SetImage(1, 1, 1, 1));
                    }
                }
                // The blank image is a fallback: it is made only if neither source above left an
                // image. Its size comes from the element's location, with a negative extent raised
                // to 0, so a width of -5 gives 0.
                if (Image() == nullptr && Bit(f, 15)) {
                    const long w = std::max(Location().Width(), 0L);
                    const long h = std::max(Location().Height(), 0L);
                    auto* blank = new CImage(CImCreation(CAppl::appl_->SpoolSys(), w, h),
                                             CImParms());
                    if (blank == nullptr) {
                        return SetErr_(kTalmoMemory);
                    }
                    // The element has not been given the image yet, so it must be deleted here
                    // before the error is returned.
                    if (!blank->IsValid()) {
                        delete blank;
                        return SetErr_(kTalmoBadParameter);
                    }
                    // Without alpha the blank image gets the defined fill 0xFF000000; with alpha
                    // its pixels stay as the constructor left them.
                    if (!ImUseAlpha()) {
                        blank->SetIVs(CImVector(0xFF000000u));
                    }
                    TALMO_RETURN_IF_ERROR(SetImage(blank, 0, 1, 1, 1, 1));
                    madeImage_ = blank;
                }
                // Resizing waits until all three image sources have been tried, so it measures the
                // final image.
                if (Bit(f, 9)) {
                    TALMO_RETURN_IF_ERROR(
                        ResizeAroundIm(Bit(f, 10), 1, 1, C2iVector(), C2iVector()));
                }
                return 0;
            };
            const long loaded = load();
            SetImFitH(Bit(f, 18), 1);
            SetImFitV(Bit(f, 19), 1);
            // The load error is passed on only now, after the fit switches are restored, and it
            // keeps the setup procedure below from running.
            TALMO_RETURN_IF_ERROR(loaded);
            if (Bit(f, 20)) {
                return RunSetupProc(
                    this, env,
                    RefOf(found, Bit(f, 21), Bit(f, 22), in.I32(100), in.Text(104, 32)));
            }
            return 0;
        });
}

long CImElement::CreateFromRes(CImElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CImElement::CreateFromRes(CImElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CImElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CImElement>(kCImElementResType, parms);
}
unsigned char CImElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCImElementResType), &CImElement::RegistryP);
}
unsigned char CImElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCImElementResType));
    return 1;
}

// --- text element --------------------------------------------------------------------

long CTxElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // This call works through the colour and image levels as well, so the records apply in the
    // order "coel", "imel", "txel", and each level's setup procedure runs before the next level's
    // record is read.
    TALMO_RETURN_IF_ERROR(CImElement::SetupFromRes(env, id, name));
    return WithRecord(
        this, env, kCTxElementResType, kTxelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
            // These are checked before any text field changes: 204 and 208 are the logical origin,
            // 228 and 248 lie 12 bytes into the blocks at 216 and 236, and 260 is the opacity.
            TALMO_RETURN_IF_ERROR(SetErr_(in.FloatsInRange({204, 208, 228, 248, 260})));
            const std::uint32_t f = in.U32(264);
            SetTxLogicalOrigin(C2Vector(in.F32(204), in.F32(208)), 1, 1, 1);
            SetTxLayer(in.U32(212), 1);
            SetTxHasShadow(Bit(f, 8), 1);
            SetTxShadowOnPhysical(Bit(f, 9), 1);
            SetTxShadowData(ShadowAt(in, 216), 1);
            SetTxShadowLayer(in.U32(232), 1);
            SetTxHasGlow(Bit(f, 15), 1);
            SetTxGlowOnPhysical(Bit(f, 16), 1);
            SetTxGlowData(ShadowAt(in, 236), 1);
            SetTxGlowColor(CImVector(in.U32(252)), 1);
            SetTxGlowUseFillColor(Bit(f, 17), 1);
            SetTxGlowAuto(Bit(f, 18), 1);
            SetTxGlowLayer(in.U32(256), 1);
            SetTxOpacity(in.F32(260), 1);
            SetTxDestructString(Bit(f, 1));
            if (Bit(f, 0)) {
                // At most 63 characters: the field always ends with a NUL.
                const std::string text = in.Text(24, 63);
                // The size follows the 64-byte text field (24 + 64 = 88). A value equal to
                // kTxMinSizeLimit passes, a larger one is refused before the string is set; the
                // fields applied above keep their new values.
                if (in.U32(88) > kTxMinSizeLimit) {
                    return SetErr_(kTalmoBadRecord);
                }
                TALMO_RETURN_IF_ERROR(
                    SetTxLocalString(text.c_str(), in.U32(88), 1, 1, 1, 1));
                madeString_ = string_;
            }
            // Bits 0 and 2 are tested independently. If both are set, the inline string is set
            // first and this text from a resource second.
            if (Bit(f, 2)) {
                const sRef r =
                    RefOf(found, Bit(f, 3), Bit(f, 4), in.I32(92), in.Text(96, 32));
                TALMO_RETURN_IF_ERROR(r.Name()
                                          ? SetTxText(env, r.Name(), in.U32(128), 1, 1)
                                          : SetTxText(env, r.id, in.U32(128), 1, 1));
            }
            if (Bit(f, 5)) {
                const sRef r =
                    RefOf(found, Bit(f, 6), Bit(f, 7), in.I32(132), in.Text(136, 32));
                TALMO_RETURN_IF_ERROR(r.Name() ? SetTxStyle(env, r.Name(), 1, 1, 1, 1)
                                               : SetTxStyle(env, r.id, 1, 1, 1, 1));
            }
            // Text and style are both set by now, so the resize works with the final string in its
            // final style.
            if (Bit(f, 10)) {
                TALMO_RETURN_IF_ERROR(
                    ResizeAroundTx(Bit(f, 11), 1, 1, C2iVector(), C2iVector()));
            }
            // Any failure above has already returned, so the procedure meets only a fully applied
            // text record.
            if (Bit(f, 12)) {
                return RunSetupProc(
                    this, env,
                    RefOf(found, Bit(f, 13), Bit(f, 14), in.I32(168), in.Text(172, 32)));
            }
            return 0;
        });
}

long CTxElement::CreateFromRes(CTxElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CTxElement::CreateFromRes(CTxElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CTxElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CTxElement>(kCTxElementResType, parms);
}
unsigned char CTxElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCTxElementResType), &CTxElement::RegistryP);
}
// The key must match the one used in Initialize; the result is 1 whatever the removal does.
unsigned char CTxElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCTxElementResType));
    return 1;
}
