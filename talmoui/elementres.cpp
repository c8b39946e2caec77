// Setting elements up from their "elem" records: names, layout, flags, the
// children's environment, links, children, symbol tables and set-up
// procedures.
#include <string>

#include "platform/talmo/filesp.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"
#include "talmoui/element.h"
#include "talmoui/elrecords.h"
#include "talmoui/elsystem.h"
#include "talmoui/fragmentsys.h"
#include "talmoui/talmoui.h"

namespace {

// Element flag bits of the "elem" record.
enum : std::uint32_t {
    kElfShow = 1u << 0,
    kElfActive = 1u << 1,
    kElfBlitter = 1u << 2,
    kElfBlitterOpt = 1u << 3,
    // References follow one pattern here and below: one bit says the part exists, the ByName bit
    // selects the name over the id, and the OwnRef bit uses the reference of the \"elem\" record
    // itself.
    kElfChildren = 1u << 4,
    kElfChildrenByName = 1u << 5,
    kElfChildrenOwnRef = 1u << 6,
    kElfHitOnButton = 1u << 7,
    kElfHitOnKey = 1u << 8,
    kElfHitOnCustom = 1u << 9,
    kElfInvisibleBeats = 1u << 10,
    kElfResize = 1u << 11,
    kElfResize1 = 1u << 12,
    kElfResize2 = 1u << 13,
    kElfResize3 = 1u << 14,
    // SetupFromRes then skips the children. ConstructDescendents does not look at this bit, so a
    // later call builds them.
    kElfDeferChildren = 1u << 15,
    kElfSymbols = 1u << 16,
    kElfSymbolsByName = 1u << 17,
    kElfSymbolsOwnRef = 1u << 18,
    kElfPositioner = 1u << 19,
    kElfPositionerByName = 1u << 20,
    kElfPositionerOwnRef = 1u << 21,
    // Inverted: a clear bit includes the element's own rectangle in the resize, a set bit leaves
    // it out.
    kElfResize4Inverse = 1u << 22,
    kElfResize5 = 1u << 23,
    kElfPhysicalHits = 1u << 24,
    kElfHitOnPointer = 1u << 25,
    kElfSetup = 1u << 26,
    kElfSetupByName = 1u << 27,
    kElfSetupOwnRef = 1u << 28,
    kElfContainerMode = 1u << 29,
};
enum : std::uint32_t {
    // These belong to the record's separate linkFlags field and not to the flags above.
    kLinkPresent = 1u << 0,
    kLinkByName = 1u << 1,
    kLinkOwnRef = 1u << 2,
};

// A name of exactly 63 characters is accepted; 64 make SetupFromRes return error 16.
constexpr std::size_t kMaxEnvNameChars = 63;

// A loaded "elem" record with the id and name it was found under.
struct sLoadedElem {
    sElemRecord record;
    // Kept apart from the record because a lookup by name still has to yield an id: it is stored
    // for ConstructDescendents and used for own references.
    long foundId = 0;
    std::string foundName;
};

long LoadElem(CResourceEnv& env, long id, const char* name, sLoadedElem& out) {
    if (!env.IsValid()) {
        return SetErr_(env.Status());
    }
    long status = 0;
    const sResRecord* found = FindRecord_(env, kCElementResType, id, name, status);
    // The status has to be checked before the found record is used.
    TALMO_RETURN_IF_ERROR(status);
    TALMO_RETURN_IF_ERROR(SetErr_(DecodeElem(found->data, out.record)));
    out.foundId = found->id;
    out.foundName = found->name;
    return 0;
}

// The reference a record field pair or the record's own reference gives:
// by name when |byName|, else by id.
struct sRef {
    long id;
    const char* name;
};
// An own reference wins over the id and name fields: a record found under id 7 with ownRef set and
// byName clear gives id 7 whatever the field holds. The name pointer borrows from e or name, so
// the result must not outlive them.
sRef Choose(const sLoadedElem& e, bool byName, bool ownRef, long id,
            const std::string& name) {
    if (ownRef) {
        return byName ? sRef{0, e.foundName.c_str()} : sRef{e.foundId, nullptr};
    }
    return byName ? sRef{0, name.c_str()} : sRef{id, nullptr};
}

long ResizeFromFlags(CElement& element, std::uint32_t f) {
    return element.ResizeAroundDe((f & kElfResize1) != 0, (f & kElfResize2) != 0,
                                  (f & kElfResize3) != 0, (f & kElfResize4Inverse) == 0,
                                  (f & kElfResize5) != 0, 1, C2iVector(), C2iVector());
}

long BuildChildren(CElement& element, CResourceEnv& env, const sLoadedElem& e) {
    const std::uint32_t f = e.record.flags;
    const sRef ref =
        Choose(e, (f & kElfChildrenByName) != 0, (f & kElfChildrenOwnRef) != 0,
               e.record.esetId, e.record.esetName);
    // Children are built by a shared factory, which has to exist by now; without it the call ends
    // with error 15.
    if (CTalmoUI::ercf == nullptr) {
        return SetErr_(15);
    }
    return CTalmoUI::ercf->ConstructFromRes(&element, env, ref.id, ref.name);
}

}  // namespace

long CElement::CreateFromRes(CElement*& element, CResourceEnv& env, long id) {
    return CreateFromResWith(element, env, id, nullptr);
}

long CElement::CreateFromRes(CElement*& element, CResourceEnv& env, const char* name) {
    return CreateFromResWith(element, env, 0, name);
}

// The caller gets either a fully set up element or a null pointer together with the error; a
// partly set up one is deleted here.
long CElement::CreateFromResWith(CElement*& element, CResourceEnv& env, long id,
                                 const char* name) {
    element = new CElement(CElemCreate());
    if (element == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!element->IsValid()) {
        delete element;
        element = nullptr;
        return SetErr_(13);
    }
    const long result = element->SetupFromRes(env, id, name);
    if (result != 0) {
        delete element;
        element = nullptr;
    }
    return result;
}

// Resets the element and sets it up again from one record. A failure after loading returns at
// once, leaving the steps done so far in place and the final Show not reached.
long CElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    sLoadedElem e;
    // Loading comes before any change, so a missing or unreadable record leaves the element as it
    // was.
    TALMO_RETURN_IF_ERROR(LoadElem(env, id, name, e));
    const sElemRecord& r = e.record;
    const std::uint32_t f = r.flags;
    // Only the pointer is kept. The environment has to stay alive for as long as
    // ConstructDescendents may be called.
    lastSetupEnv_ = &env;
    lastSetupId_ = e.foundId;

    // The children go before the environment they may have been built from.
    DestroyDescendents();
    delete descendencyRes_;
    descendencyRes_ = nullptr;
    // An old positioner would otherwise still take part in the evaluations below.
    ResetPositioner(1);
    // Hidden until the very end, so that the setters below, which repaint only a visible element,
    // do not show intermediate states.
    Hide(1);

    // A record without a name of its own passes on the name it was found under.
    SetName(r.name.empty() ? e.foundName.c_str() : r.name.c_str());
    SetClass(r.klass.c_str());
    SetGroup(r.group.c_str());
    for (int i = 0; i < 4; ++i) {
        SetUserData(static_cast<EUserData>(i), r.userData[i]);
    }

    // With options 0 the record's rectangle is placed without the old options acting on it, which
    // also gives anchors their starting location.
    SetLocation_d(0, r.location, 1);
    SetOptions(r.options, 1);
    SetPositioning(r.positioning, 1);
    SetScaling(r.scaling, 1);
    SetOrigin(r.origin, 1);
    SetOriginMap(r.originMap, 1);
    SetPhDelta(r.phUpper, r.phLower, 1);
    // The setters above may each have evaluated the location again with only part of the layout in
    // place. Starting once more from the record's rectangle makes the result depend on the full
    // set.
    SetLocation(r.location, 1);
    SetRelativePriority(r.relativePriority, 1);
    wanted_ = r.wanted;

    SetBlitterOpt((f & kElfBlitterOpt) ? 1 : 0, 1);
    SetBlitterDirect(0, 1);
    if (f & kElfBlitter) {
        EnableBlitter(1);
    } else {
        DisableBlitter(1);
    }
    if (f & kElfActive) {
        Activate(1);
    } else {
        Deactivate(1);
    }
    SetHitOnButton((f & kElfHitOnButton) ? 1 : 0);
    SetHitOnKey((f & kElfHitOnKey) ? 1 : 0);
    SetHitOnPointer((f & kElfHitOnPointer) ? 1 : 0);
    SetHitOnCustom((f & kElfHitOnCustom) ? 1 : 0);
    SetInvisibleBeats((f & kElfInvisibleBeats) ? 1 : 0);
    SetPhysicalHits((f & kElfPhysicalHits) ? 1 : 0);
    SetContainerMode((f & kElfContainerMode) ? 1 : 0);

    // Children and the set-up procedure use this environment. Links, positioner and symbols are
    // looked up in env even when the record names another one for the children.
    CResourceEnv* childEnv = &env;
    if (!r.envName.empty()) {
        if (r.envName.size() > kMaxEnvNameChars) {
            return SetErr_(16);
        }
        TALMO_RETURN_IF_ERROR(SetupDescendencyResEnv(env, r.envName.c_str()));
        childEnv = descendencyRes_;
    }

    if (r.linkFlags & kLinkPresent) {
        const sRef ref =
            Choose(e, (r.linkFlags & kLinkByName) != 0, (r.linkFlags & kLinkOwnRef) != 0,
                   r.linkListId, r.linkListName);
        TALMO_RETURN_IF_ERROR(ref.name ? SetLink(env, ref.name, r.linkIndex, 0)
                                       : SetLink(env, ref.id, r.linkIndex, 0));
    }

    if (f & kElfPositioner) {
        const sRef ref =
            Choose(e, (f & kElfPositionerByName) != 0, (f & kElfPositionerOwnRef) != 0,
                   r.positionerId, r.positionerName);
        TALMO_RETURN_IF_ERROR(ref.name ? SetPositioner(env, ref.name, 1)
                                       : SetPositioner(env, ref.id, 1));
        // SetPositioner only stores the object, so the location is evaluated again here. The cast
        // selects the overload that starts from the current location.
        TALMO_RETURN_IF_ERROR(SetLocation(static_cast<unsigned char>(1)));
    }

    if ((f & kElfChildren) && !(f & kElfDeferChildren)) {
        TALMO_RETURN_IF_ERROR(BuildChildren(*this, *childEnv, e));
    }

    if (f & kElfSymbols) {
        const sRef ref = Choose(e, (f & kElfSymbolsByName) != 0,
                                (f & kElfSymbolsOwnRef) != 0, r.symbolsId, r.symbolsName);
        TALMO_RETURN_IF_ERROR(LinkSymbolReferenceTable(env, ref.id, ref.name));
    }

    // Has to follow the building of the children, because their areas are what is measured.
    if (f & kElfResize) {
        TALMO_RETURN_IF_ERROR(ResizeFromFlags(*this, f));
    }

    SetState0(r.state[0], 1);
    SetState1(r.state[1], 1);
    SetState2(r.state[2], 1);
    SetState3(r.state[3], 1);

    if (f & kElfSetup) {
        const sRef ref = Choose(e, (f & kElfSetupByName) != 0, (f & kElfSetupOwnRef) != 0,
                                r.setupId, r.setupName);
        CCFEntryParms parms;
        // The procedure receives the element and the children's environment as integers and has to
        // cast them back to those pointer types.
        parms.parm[0] = reinterpret_cast<std::intptr_t>(this);
        parms.parm[1] = reinterpret_cast<std::intptr_t>(childEnv);
        // Runs after children, symbols and states are in place but before the element is shown; an
        // error here keeps it hidden.
        TALMO_RETURN_IF_ERROR(CPdProc::call_(ref.id, ref.name, parms));
    }

    if (f & kElfShow) {
        Show(1);
    }
    return 0;
}

// Builds the children again from the record last used for set-up. Without destroyFirst, the new
// ones are added to those already there.
long CElement::ConstructDescendents(unsigned char destroyFirst, unsigned char resize) {
    if (destroyFirst) {
        DestroyDescendents();
    }
    // An element with no remembered environment has no record to build from; this counts as
    // success, although the old children may already be gone.
    if (lastSetupEnv_ == nullptr) {
        return 0;
    }
    const unsigned char wasVisible = visible_;
    Hide(1);
    sLoadedElem e;
    // The record is loaded afresh by id, also when the set-up went by name.
    long result = LoadElem(*lastSetupEnv_, lastSetupId_, nullptr, e);
    if (result == 0) {
        const std::uint32_t f = e.record.flags;
        CResourceEnv* childEnv = descendencyRes_ ? descendencyRes_ : lastSetupEnv_;
        bool built = true;
        if (f & kElfChildren) {
            result = BuildChildren(*this, *childEnv, e);
            built = result == 0;
        }
        // The resize is skipped when building failed, so that the element does not shrink around a
        // partial set of children.
        if (resize && (f & kElfResize) && built) {
            result = ResizeFromFlags(*this, f);
        }
    }
    // Visibility is restored on failure too, which is why errors are collected in result and not
    // returned at once.
    if (wasVisible) {
        Show(1);
    }
    return result;
}

long CElement::SetupDescendencyResEnv(CResourceEnv& /*env*/, const char* name) {
    // A name without the leading "|" is taken as one inside the data
    // folders too; either way the framework's resolution refuses names that
    // would leave them.
    const std::string path = name[0] == '|' ? std::string(name) : "|" + std::string(name);
    auto* opened = new CResourceEnv(CFileSp(path.c_str()));
    if (opened == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    // The new environment is checked before the current one is replaced, so a failure keeps the
    // old one in use.
    if (!opened->IsValid()) {
        // The status has to be read before the object holding it is deleted.
        const long status = opened->Status();
        delete opened;
        return SetErr_(status);
    }
    delete descendencyRes_;
    descendencyRes_ = opened;
    return 0;
}

long CElement::LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name) {
    // Entry 3 binds nothing.
    static constexpr std::uint32_t kTypes[7] = {kSymButton,    kSymKey,    kSymPointer, 0,
                                                kSymHeartbeat, kSymCustom, kSymRender};
    // The index given to the callback is the position in kTypes, so the order of the table and the
    // case numbers must be changed together. A mismatch would cast a procedure to the wrong
    // signature.
    return elrec::LinkTable(env, id, name, kTypes, 7, [this](long i, CFragProc proc) {
        switch (i) {
            case 0:
                SetButton(reinterpret_cast<CElButtonProc>(proc));
                break;
            case 1:
                SetKey(reinterpret_cast<CElKeyProc>(proc));
                break;
            case 2:
                SetPointer(reinterpret_cast<CElPointerProc>(proc));
                break;
            case 4:
                SetHeartbeat(reinterpret_cast<CElHeartbeatProc>(proc));
                break;
            case 5:
                SetCustom(reinterpret_cast<CElCustomProc>(proc));
                break;
            case 6:
                SetRender(reinterpret_cast<CElRenderProc>(proc));
                break;
            default:
                break;
        }
    });
}

// Returns 15 and an id of 0 when no environment is remembered, even if SetLastSetupId has stored
// an id.
long CElement::LastSetupId(long& id) const {
    id = lastSetupEnv_ ? lastSetupId_ : 0;
    return lastSetupEnv_ ? 0 : 15;
}

long CElement::LastSetupResEnv(CResourceEnv*& env) const {
    env = lastSetupEnv_;
    return lastSetupEnv_ ? 0 : 15;
}

// Changes which record ConstructDescendents will load next; nothing is rebuilt here.
long CElement::SetLastSetupId(long id) {
    lastSetupId_ = id;
    return 0;
}

// The pointer is borrowed. Null makes ConstructDescendents build nothing and the two getters above
// return 15.
long CElement::SetLastSetupResEnv(CResourceEnv* env) {
    lastSetupEnv_ = env;
    return 0;
}
