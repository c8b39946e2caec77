// Value-bound and behaviour elements: the default value procedures, the
// procedure table, the behaviours and the "pael" (180 bytes) and "seel"
// (100 bytes) records.
#include "talmoui/paelement.h"

#include <cstring>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"

using namespace elrec;

// Implements a text element bound to one value and, on top of it, an element with a button
// behaviour. The methods that read and write the value either hand over to a bound procedure or
// fall back to the kept parameter. Loading from records runs in a fixed order: terminate the old
// binding, read the text chain, store the parameters, link the procedures, set the value up, and
// then, for the behaviour element, install the behaviour. Both classes register through
// CTalmoUI::ercf under the address of their type string, so these two arrays also serve as
// identities.
const char kCPaElementResType[] = "pael";
const char kCSeElementResType[] = "seel";

namespace {

// The flags are the last field read from each record: 176 + 4 = 180 bytes here, and 96 + 4 = 100
// for "seel".
constexpr std::size_t kPaelBytes = 180;
constexpr std::size_t kSeelBytes = 100;

// Copies at most 63 characters of |in| and the NUL into |out|.
void CopyParm(char* out, const char* in) {
    std::size_t n = 0;
    if (in != nullptr) {
        // The bound is tested before the character is read, so at most in[0] to in[62] are
        // touched; n ends at 63 or less, and the NUL lands at out[63] at the latest. A null source
        // gives an empty string.
        while (n + 1 < kPaTextBytes && in[n] != '\0') {
            ++n;
        }
        std::memcpy(out, in, n);
    }
    out[n] = '\0';
}

}  // namespace

// --- value element -------------------------------------------------------------------

CPaElement::CPaElement(const CElemCreate& creation) : CTxElement(creation) {}

// The terminate procedure receives an element whose derived part is already destroyed; the kept
// parameters and the text element beneath are still alive.
CPaElement::~CPaElement() {
    // Virtual calls here reach this class's own forms only.
    CPaElement::DynTerminate_();
}

long CPaElement::Identity() const {
    return kPaElementIdentity;
}

void CPaElement::GetTParm(char* out) const {
    if (out != nullptr) {
        CopyParm(out, tParm_);
    }
}

void CPaElement::SetTParm(const char* text) {
    CopyParm(tParm_, text);
}

long CPaElement::DynSetup_() {
    return setup_ ? setup_(this) : 0;
}
long CPaElement::DynTerminate_() {
    return terminate_ ? terminate_(this) : 0;
}
long CPaElement::DynGetR_(float& r) {
    if (getR_) {
        return getR_(this, r);
    }
    GetRParm(r);
    return 0;
}
long CPaElement::DynSetR_(float r) {
    // With a procedure bound, the kept parameter is not written here, so GetRParm still gives the
    // old value unless the procedure stores the new one itself. The integer and text forms work
    // the same way.
    if (setR_) {
        return setR_(this, r);
    }
    SetRParm(r);
    return 0;
}
long CPaElement::DynGetI_(long& i) {
    if (getI_) {
        return getI_(this, i);
    }
    GetIParm(i);
    return 0;
}
long CPaElement::DynSetI_(long i) {
    if (setI_) {
        return setI_(this, i);
    }
    SetIParm(i);
    return 0;
}
long CPaElement::DynGetT_(char* out) {
    if (getT_) {
        return getT_(this, out);
    }
    // Only the fallback checks for null; a bound procedure receives the pointer as it came.
    if (out == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    GetTParm(out);
    return 0;
}
long CPaElement::DynSetT_(const char* in) {
    if (setT_) {
        // The procedure type takes a writable pointer although the caller's text is const, so a
        // bound procedure must only read it.
        return setT_(this, const_cast<char*>(in));
    }
    SetTParm(in);
    return 0;
}

long CPaElement::LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name) {
    static constexpr std::uint32_t kTypes[8] = {kSymPaSetup, kSymPaTerminate, kSymPaGetR,
                                                kSymPaSetR,  kSymPaGetI,      kSymPaSetI,
                                                kSymPaGetT,  kSymPaSetT};
    return LinkTable(env, id, name, kTypes, 8, [this](long i, CFragProc proc) {
        // The case numbers are positions in kTypes, so both must change together: entry 2 is
        // kSymPaGetR and goes to SetDynGetR. Each cast must restore the procedure's real
        // signature, because calling through another function type is undefined.
        switch (i) {
            case 0:
                SetDynSetup(reinterpret_cast<CPaProc>(proc));
                break;
            case 1:
                SetDynTerminate(reinterpret_cast<CPaProc>(proc));
                break;
            case 2:
                SetDynGetR(reinterpret_cast<CPaGetRProc>(proc));
                break;
            case 3:
                SetDynSetR(reinterpret_cast<CPaSetRProc>(proc));
                break;
            case 4:
                SetDynGetI(reinterpret_cast<CPaGetIProc>(proc));
                break;
            case 5:
                SetDynSetI(reinterpret_cast<CPaSetIProc>(proc));
                break;
            case 6:
                SetDynGetT(reinterpret_cast<CPaGetTProc>(proc));
                break;
            default:
                SetDynSetT(reinterpret_cast<CPaSetTProc>(proc));
                break;
        }
    });
}

long CPaElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // Runs while the old procedures are still bound. They stay bound until replaced, so a
    // terminate procedure must bear a second call, for instance from the destructor after a load
    // that failed.
    TALMO_RETURN_IF_ERROR(SetErr_(DynTerminate()));
    TALMO_RETURN_IF_ERROR(CTxElement::SetupFromRes(env, id, name));
    sFound found;
    const long status =
        FindDrawRecord(env, kCPaElementResType, kPaelBytes, id, name, found);
    // Without a "pael" record the element keeps its parameters and bindings, and DynSetup is not
    // called.
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    const CRecordReader in(found.bytes);
    // The parameters are stored before DynSetup runs, so the set-up procedure can read them. The
    // text is at most 63 characters from offset 104, ending before the integer at 168.
    SetRParm(in.F32(96));
    SetIParm(in.I32(100));
    SetTParm(in.Text(104, kPaTextBytes - 1).c_str());
    SetData0(in.I32(168));
    SetData1(in.I32(172));
    const std::uint32_t f = in.U32(176);
    // Bits 0 to 2 belong to the procedure table (id at 24, name at 28) and bits 3 to 5 to the
    // final procedure (id at 60, name at 64). Flags of 9, bits 0 and 3, thus link a table and run
    // a procedure.
    if (Bit(f, 0)) {
        const std::string tableName = in.Text(28, 32);
        const sRef r = RefOf(found, Bit(f, 1), Bit(f, 2), in.I32(24), tableName);
        TALMO_RETURN_IF_ERROR(CPaElement::LinkSymbolReferenceTable(env, r.id, r.Name()));
    }
    // Comes after linking so that a newly bound set-up procedure is the one called; with bit 0
    // clear, a procedure bound earlier is called instead.
    TALMO_RETURN_IF_ERROR(SetErr_(DynSetup()));
    if (Bit(f, 3)) {
        const std::string procName = in.Text(64, 32);
        return RunSetupProc(this, env,
                            RefOf(found, Bit(f, 4), Bit(f, 5), in.I32(60), procName));
    }
    return 0;
}

long CPaElement::CreateFromRes(CPaElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CPaElement::CreateFromRes(CPaElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CPaElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CPaElement>(kCPaElementResType, parms);
}
unsigned char CPaElement::Initialize() {
    // The key is the address of the array, not its characters, so Terminate has to pass the same
    // array to remove the entry.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCPaElementResType), &CPaElement::RegistryP);
}
unsigned char CPaElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCPaElementResType));
    return 1;
}

// --- behaviour element ---------------------------------------------------------------

CSeElement::CSeElement(const CElemCreate& creation) : CPaElement(creation) {}
CSeElement::~CSeElement() = default;

long CSeElement::Identity() const {
    return kSeElementIdentity;
}
long CSeElement::Category() const {
    return kSeElementIdentity;
}

// The element's button procedure receives a plain element: it hands the
// event on to the behaviour procedure with the behaviour element's type.
long CSeElement::ButtonTrampoline(CElement* element, CElement*& handled,
                                  const C2iVector& point, CPlatformData& data) {
    auto* self = dynamic_cast<CSeElement*>(element);
    // An element of another type, or one without a procedure, leaves the event alone: the answer
    // is 0 and handled is not touched.
    if (self == nullptr || self->seButton_ == nullptr) {
        return 0;
    }
    return self->seButton_(self, handled, point, data);
}

long CSeElement::SetSeBehavior(CSeButtonProc proc, unsigned char update) {
    // The first installed procedure stays until SetSeBehavior_ changes the code; until then a
    // further call neither replaces it nor repaints.
    if (behavior_ == kSeBehaviorNone) {
        return 0;
    }
    seButton_ = proc;
    SetButton(&CSeElement::ButtonTrampoline);
    TALMO_RETURN_IF_ERROR(SetWanted(kStopsButton, 0));
    // Written only after SetWanted has succeeded, so a call that failed there can be repeated.
    behavior_ = kSeBehaviorNone;
    return update && Visible() ? Invalidated_(1) : 0;
}

long CSeElement::CallBehavior(CResourceEnv* env, long id, const char* name,
                              CCFEntryParms* parms, unsigned char update) {
    // Unlike the overload that takes a procedure, this does not look at the behaviour code or set
    // the button procedure; that is left to the procedure called.
    TALMO_RETURN_IF_ERROR(SetErr_(CallSetupProc(this, env, id, name, parms)));
    return update && Visible() ? Invalidated_(1) : 0;
}

long CSeElement::SetSeBehavior(CIxText& procedureName, CCFEntryParms* parms,
                               unsigned char update) {
    return CallBehavior(nullptr, 0, procedureName.Text(), parms, update);
}
long CSeElement::SetSeBehavior(CResourceEnv& env, long id, CCFEntryParms* parms,
                               unsigned char update) {
    return CallBehavior(&env, id, nullptr, parms, update);
}
long CSeElement::SetSeBehavior(CResourceEnv& env, const char* name, CCFEntryParms* parms,
                               unsigned char update) {
    // A null name would reach CallBehavior as id 0 without a name, which is the form the id
    // overload uses.
    if (name == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    return CallBehavior(&env, 0, name, parms, update);
}

long CSeElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The value is fully set up before any behaviour is installed, and a failure there ends the
    // load.
    TALMO_RETURN_IF_ERROR(CPaElement::SetupFromRes(env, id, name));
    sFound found;
    const long status =
        FindDrawRecord(env, kCSeElementResType, kSeelBytes, id, name, found);
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    const CRecordReader in(found.bytes);
    const std::uint32_t f = in.U32(96);
    // The bits are arranged differently from "pael": bits 3 to 5 go with the behaviour at 24 and
    // 28, and bits 0 to 2 with the final procedure at 60 and 64. The behaviour comes first, so the
    // final procedure finds it in place.
    if (Bit(f, 3)) {
        const std::string procName = in.Text(28, 32);
        const sRef r = RefOf(found, Bit(f, 4), Bit(f, 5), in.I32(24), procName);
        // A reference that carries a name is looked up by name, otherwise by id; the update
        // argument of 1 repaints a visible element.
        TALMO_RETURN_IF_ERROR(r.Name() ? SetSeBehavior(env, r.Name(), nullptr, 1)
                                       : SetSeBehavior(env, r.id, nullptr, 1));
    }
    if (Bit(f, 0)) {
        const std::string procName = in.Text(64, 32);
        return RunSetupProc(this, env,
                            RefOf(found, Bit(f, 1), Bit(f, 2), in.I32(60), procName));
    }
    return 0;
}

long CSeElement::CreateFromRes(CSeElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CSeElement::CreateFromRes(CSeElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CSeElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CSeElement>(kCSeElementResType, parms);
}
unsigned char CSeElement::Initialize() {
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCSeElementResType), &CSeElement::RegistryP);
}
unsigned char CSeElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCSeElementResType));
    return 1;
}
