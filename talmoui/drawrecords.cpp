// The drawing elements' records: "coel" (160 bytes), "imel" (212) and
// "txel" (268), each read after its base class's records with the same id
// or name, field by field, big-endian, refused (2) when size, type or
// version is wrong. A missing record of a derived level keeps what the
// lower records set.
#include <string>

#include "platform/talmo/appl.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elguards.h"
#include "talmoui/elrecords.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace {

constexpr std::size_t kCoelBytes = 160;
constexpr std::size_t kImelBytes = 212;
constexpr std::size_t kTxelBytes = 268;

bool Bit(std::uint32_t flags, int bit) {
    return (flags >> bit) & 1u;
}

// A record found under an id or a name, with the id and name it carries.
struct sFound {
    std::string bytes;
    long id = 0;
    std::string name;
};

// 0 and the record, 6 when there is none, 2 when it is refused.
long FindDrawRecord(CResourceEnv& env, const char* type, std::size_t size, long id,
                    const char* name, sFound& out) {
    long status = 0;
    const sResRecord* found = FindRecord_(env, type, id, name, status);
    if (found == nullptr) {
        return status;
    }
    const CRecordReader in(found->data);
    if (found->data.size() != size || !in.HeaderIs(type)) {
        return SetErr_(kElRecordRefused);
    }
    out.bytes = found->data;
    out.id = found->id;
    out.name = found->name;
    return 0;
}

// A reference of a record: by name or id, or the record's own.
struct sRef {
    long id;
    const char* name;
};
sRef RefOf(const sFound& f, bool byName, bool own, long id, const std::string& name) {
    if (own) {
        return byName ? sRef{0, f.name.c_str()} : sRef{f.id, nullptr};
    }
    return byName ? sRef{0, name.c_str()} : sRef{id, nullptr};
}

CShadowData ShadowAt(const CRecordReader& in, std::size_t at) {
    CShadowData d;
    d.offset = C2iVector(in.I32(at), in.I32(at + 4));
    d.spread = in.I32(at + 8);
    d.density = in.F32(at + 12);
    d.kind = 0;
    return d;
}

long RunSetupProc(CElement* element, CResourceEnv& env, const sRef& ref) {
    CFragmentSys* sys = CFragmentSys::Current();
    if (sys == nullptr) {
        return SetErr_(kNoFragmentSystem);
    }
    CFragProc proc = nullptr;
    TALMO_RETURN_IF_ERROR(ref.name ? sys->ResolveFromSRT(ref.name, kSymSetup, proc)
                                   : sys->ResolveById(ref.id, kSymSetup, proc));
    CCFEntryParms parms;
    parms.parm[0] = reinterpret_cast<std::intptr_t>(element);
    parms.parm[1] = reinterpret_cast<std::intptr_t>(&env);
    return reinterpret_cast<CElSetupProc>(proc)(parms);
}

// The common frame: find the record (missing: nothing to do), hide the
// element while |apply| runs, show it again.
template <class Apply>
long WithRecord(CElement* element, CResourceEnv& env, const char* type, std::size_t size,
                long id, const char* name, Apply apply) {
    sFound found;
    const long status = FindDrawRecord(env, type, size, id, name, found);
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    CElHider hider(element, 1);
    return apply(CRecordReader(found.bytes), found);
}

template <class T>
long CreateDrawing(T*& out, CResourceEnv& env, long id, const char* name) {
    out = new T(CElemCreate());
    if (out == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!out->IsValidElement()) {
        delete out;
        out = nullptr;
        return SetErr_(13);
    }
    const long result = out->SetupFromRes(env, id, name);
    if (result != 0) {
        delete out;
        out = nullptr;
    }
    return result;
}

template <class T>
long RegistryFor(const char* type, const CCFEntryParms* parms) {
    if (parms == nullptr || parms->category != 0 || parms->message != 0) {
        return 0;
    }
    auto* request = reinterpret_cast<CConstructR*>(parms->parm[0]);
    if (request == nullptr || !SameRecordType_(request->recordType, type)) {
        return 0;
    }
    T* made = nullptr;
    request->result =
        request->byName
            ? T::CreateFromRes(made, *request->environment, request->recordName)
            : T::CreateFromRes(made, *request->environment, request->recordId);
    request->element = made;
    return 1;
}

}  // namespace

// --- colour element ------------------------------------------------------------------

long CCoElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    TALMO_RETURN_IF_ERROR(CElement::SetupFromRes(env, id, name));
    return WithRecord(
        this, env, kCCoElementResType, kCoelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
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
            if (Bit(f, 2)) {
                TALMO_RETURN_IF_ERROR(SetupDeltasForShadowAndGlow(1));
            }
            SetOpacity(in.F32(152), 1);
            if (Bit(f, 3)) {
                const sRef r =
                    RefOf(found, Bit(f, 4), Bit(f, 5), in.I32(28), in.Text(32, 32));
                TALMO_RETURN_IF_ERROR(r.name ? SetIxColor(env, r.name, in.U32(64), 1)
                                             : SetIxColor(env, r.id, in.U32(64), 1));
                if (Bit(f, 6)) {
                    SetFillColor(IxColor()->Color(), 1);
                }
            }
            if (Bit(f, 7)) {
                return RunSetupProc(
                    this, env,
                    RefOf(found, Bit(f, 8), Bit(f, 9), in.I32(68), in.Text(72, 32)));
            }
            return 0;
        });
}

long CCoElement::CreateFromRes(CCoElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CCoElement::CreateFromRes(CCoElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CCoElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CCoElement>(kCCoElementResType, parms);
}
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
    TALMO_RETURN_IF_ERROR(CCoElement::SetupFromRes(env, id, name));
    return WithRecord(
        this, env, kCImElementResType, kImelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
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
            SetImOpacityTest(static_cast<unsigned char>(in.I8(207)));
            SetImAutoTile(Bit(f, 16), 1);
            SetImAutoTint(Bit(f, 17), 1);
            SetImFitH(0, 1);
            SetImFitV(0, 1);
            const auto load = [&]() -> long {
                if (Bit(f, 0)) {
                    const sRef r =
                        RefOf(found, Bit(f, 4), Bit(f, 1), in.I32(24), in.Text(28, 32));
                    TALMO_RETURN_IF_ERROR(
                        r.name ? SetImage(env, r.name, Bit(f, 2), Bit(f, 3), 1, 1, 1, 1)
                               : SetImage(env, r.id, Bit(f, 2), Bit(f, 3), 1, 1, 1, 1));
                }
                if (Bit(f, 11)) {
                    // Indexed image lists are not offered by the core.
                    return SetErr_(15);
                }
                if (Image() == nullptr && Bit(f, 15)) {
                    const long w = std::max(Location().Width(), 0L);
                    const long h = std::max(Location().Height(), 0L);
                    auto* blank = new CImage(CImCreation(CAppl::appl_->SpoolSys(), w, h),
                                             CImParms());
                    if (blank == nullptr) {
                        return SetErr_(kTalmoMemory);
                    }
                    if (!blank->IsValid()) {
                        delete blank;
                        return SetErr_(13);
                    }
                    if (!ImUseAlpha()) {
                        blank->SetIVs(CImVector(0xFF000000u));
                    }
                    TALMO_RETURN_IF_ERROR(SetImage(blank, 0, 1, 1, 1, 1));
                }
                if (Bit(f, 9)) {
                    TALMO_RETURN_IF_ERROR(
                        ResizeAroundIm(Bit(f, 10), 1, 1, C2iVector(), C2iVector()));
                }
                return 0;
            };
            const long loaded = load();
            SetImFitH(Bit(f, 18), 1);
            SetImFitV(Bit(f, 19), 1);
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
    TALMO_RETURN_IF_ERROR(CImElement::SetupFromRes(env, id, name));
    return WithRecord(
        this, env, kCTxElementResType, kTxelBytes, id, name,
        [&](const CRecordReader& in, const sFound& found) -> long {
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
                TALMO_RETURN_IF_ERROR(
                    SetTxLocalString(text.c_str(), in.U32(88), 1, 1, 1, 1));
            }
            if (Bit(f, 2)) {
                const sRef r =
                    RefOf(found, Bit(f, 3), Bit(f, 4), in.I32(92), in.Text(96, 32));
                TALMO_RETURN_IF_ERROR(r.name ? SetTxText(env, r.name, in.U32(128), 1, 1)
                                             : SetTxText(env, r.id, in.U32(128), 1, 1));
            }
            if (Bit(f, 5)) {
                const sRef r =
                    RefOf(found, Bit(f, 6), Bit(f, 7), in.I32(132), in.Text(136, 32));
                TALMO_RETURN_IF_ERROR(r.name ? SetTxStyle(env, r.name, 1, 1, 1, 1)
                                             : SetTxStyle(env, r.id, 1, 1, 1, 1));
            }
            if (Bit(f, 10)) {
                TALMO_RETURN_IF_ERROR(
                    ResizeAroundTx(Bit(f, 11), 1, 1, C2iVector(), C2iVector()));
            }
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
unsigned char CTxElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCTxElementResType));
    return 1;
}
