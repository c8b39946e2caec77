// Rooms and room sets: entering and leaving with their messages, switching
// rooms by name, and the "rmel" (100 bytes) and "rsel" (132 bytes) records.
#include "talmoui/rmelement.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/classrecords.h"
#include "talmoui/elsystem.h"
#include "talmoui/hocanvas.h"

using namespace elrec;

// Moves visitors in and out of rooms and lets a room set switch between the rooms below it. A room
// counts its visitors, and each step is framed by two messages, an even number before and the next
// odd one after; an error from the first stops the step. To switch, GoTo_ asks the old room's
// CanLeave and the new room's CanEnter before it calls Leave and Enter, and current_ remembers the
// room entered. SetupFromRes takes flags and handlers from the records, first those of the base
// class, and a room set then enters its first room.
const char kCRmElementResType[] = "rmel";
const char kCRsElementResType[] = "rsel";

namespace {

// Both records end with a 32-bit word of flags: 96 + 4 = 100 and 128 + 4 = 132.
constexpr std::size_t kRmelBytes = 100;
constexpr std::size_t kRselBytes = 132;

}  // namespace

CRmElement::CRmElement(const CElemCreate& creation) : CElement(creation) {}
CRmElement::~CRmElement() = default;

long CRmElement::Identity() const {
    return kRoomCategory;
}

CRsElement* CRmElement::Administrator() const {
    // Null when the room has no parent or its parent is not a room set.
    return dynamic_cast<CRsElement*>(Parent());
}

// The receiver finds the sending room in parm[0]. The category is a parameter because a room set
// numbers its own messages from 0 as well.
long CRmElement::SendRoomMsg(long category, long message) {
    CCFEntryParms parms;
    parms.category = category;
    parms.message = message;
    parms.parm[0] = reinterpret_cast<std::intptr_t>(this);
    return SetErr_(CustomMsg(parms));
}

// Without a handler the answer is 0, which lets the visitor pass; the three methods below do
// likewise.
long CRmElement::CanEnter_(CCFEntryParms& parms) {
    return canEnter_ ? canEnter_(this, parms) : 0;
}
long CRmElement::CanLeave_(CCFEntryParms& parms) {
    return canLeave_ ? canLeave_(this, parms) : 0;
}
long CRmElement::Enter_(CCFEntryParms& parms) {
    return enter_ ? enter_(this, parms) : 0;
}
long CRmElement::Leave_(CCFEntryParms& parms) {
    return leave_ ? leave_(this, parms) : 0;
}

// Any of the three steps can refuse by answering an error, and message 1 goes out only after the
// handler has agreed. No counter changes here.
long CRmElement::CanEnter(CCFEntryParms& parms) {
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomCategory, 0));
    TALMO_RETURN_IF_ERROR(SetErr_(CanEnter_(parms)));
    return SendRoomMsg(kRoomCategory, 1);
}

long CRmElement::CanLeave(CCFEntryParms& parms) {
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomCategory, 2));
    TALMO_RETURN_IF_ERROR(SetErr_(CanLeave_(parms)));
    return SendRoomMsg(kRoomCategory, 3);
}

long CRmElement::Enter(CCFEntryParms& parms) {
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomCategory, 4));
    // The visitor counts from here on, so an error from message 4 leaves the counters alone while
    // a later one returns with the visitor counted. visitors_ falls again in Leave; visits_ only
    // grows.
    ++visitors_;
    ++visits_;
    // Contents that are already there are kept, so a second visitor does not build them again.
    if (constructOnEnter_ && Descendency() == nullptr) {
        TALMO_RETURN_IF_ERROR(ConstructDescendents(1, 1));
    }
    TALMO_RETURN_IF_ERROR(Enter_(parms));
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomCategory, 5));
    // Only the first visitor starts modality and shows the room; Leave undoes both when the last
    // one goes.
    if (visitors_ == 1) {
        if (modal_ && CAppl::appl_ != nullptr) {
            CAppl::appl_->BeginModality();
        }
        if (showOnEnter_) {
            Show(1);
        }
    }
    return 0;
}

long CRmElement::Leave(CCFEntryParms& parms) {
    if (visitors_ == 0) {
        return SetErr_(kTalmoEmptyRoom);
    }
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomCategory, 6));
    // The count has not been lowered yet, so 1 means that the last visitor is leaving. Hiding and
    // ending modality run in the reverse order of Enter.
    if (visitors_ == 1) {
        if (hideOnLeave_) {
            Hide(1);
        }
        if (modal_ && CAppl::appl_ != nullptr) {
            CAppl::appl_->EndModality();
        }
    }
    long result = Leave_(parms);
    // The visitor is gone even if Leave_ answered an error; that error is only passed on, and it
    // keeps message 7 from being sent.
    --visitors_;
    if (result == 0) {
        result = SendRoomMsg(kRoomCategory, 7);
    }
    // The contents go last, so that the handler and the receivers of message 7 still find them.
    if (destroyOnLeave_ && visitors_ == 0) {
        DestroyDescendents();
    }
    return result;
}

long CRmElement::LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name) {
    // The order of the types must match the cases below, because the index passed to the lambda is
    // the position in this table.
    static constexpr std::uint32_t kTypes[4] = {kSymCanEnter, kSymCanLeave, kSymEnter,
                                                kSymLeave};
    return LinkTable(env, id, name, kTypes, 4, [this](long i, CFragProc proc) {
        const auto p = reinterpret_cast<CRmProc>(proc);
        switch (i) {
            case 0:
                SetCanEnter(p);
                break;
            case 1:
                SetCanLeave(p);
                break;
            case 2:
                SetEnter(p);
                break;
            default:
                SetLeave(p);
                break;
        }
    });
}

long CRmElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The element's own part is set up first. A missing room record is then no error: the room
    // just keeps its present settings.
    TALMO_RETURN_IF_ERROR(CElement::SetupFromRes(env, id, name));
    sFound found;
    const long status =
        FindDrawRecord(env, kCRmElementResType, kRmelBytes, id, name, found);
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    const CRecordReader in(found.bytes);
    // The fields follow one another: table id at 24, its name at 28 to 59, procedure id at 60, its
    // name at 64 to 95, flags at 96.
    const std::uint32_t f = in.U32(96);
    SetConstructOnEnter(Bit(f, 0));
    SetDestroyOnLeave(Bit(f, 1));
    SetShowOnEnter(Bit(f, 2));
    SetHideOnLeave(Bit(f, 3));
    SetModal(Bit(f, 4));
    if (Bit(f, 5)) {
        const std::string tableName = in.Text(28, 32);
        const sRef r = RefOf(found, Bit(f, 6), Bit(f, 7), in.I32(24), tableName);
        // The class is named so that a room set, which has a method of the same name for its own
        // table, still links the four room handlers here.
        TALMO_RETURN_IF_ERROR(CRmElement::LinkSymbolReferenceTable(env, r.id, r.Name()));
    }
    // The setup procedure runs last and so finds the flags and handlers already in place.
    if (Bit(f, 8)) {
        const std::string procName = in.Text(64, 32);
        return RunSetupProc(this, env,
                            RefOf(found, Bit(f, 9), Bit(f, 10), in.I32(60), procName));
    }
    return 0;
}

// --- room sets -----------------------------------------------------------------------

CRsElement::CRsElement(const CElemCreate& creation) : CRmElement(creation) {}

// A null name asks to leave the current room. This happens before the base class destructors run,
// while the element is still whole.
CRsElement::~CRsElement() {
    CCFEntryParms enter;
    CCFEntryParms leave;
    GoTo(nullptr, enter, leave);
}

long CRsElement::Identity() const {
    return kRoomSetCategory;
}

// An error from message 0 cancels the switch. Message 1 follows each success, even when the room
// asked for was already the current one.
long CRsElement::GoTo(const char* name, CCFEntryParms& enter, CCFEntryParms& leave) {
    TALMO_RETURN_IF_ERROR(SendRoomMsg(kRoomSetCategory, 0));
    TALMO_RETURN_IF_ERROR(GoTo_(name, enter, leave));
    return SendRoomMsg(kRoomSetCategory, 1);
}

namespace {

// Shows the busy pointer while a room is switched: the application's,
// when there is one.
class CBusyPointer {
  public:
    // The earlier state is kept so that, when one switch runs inside another, the inner one does
    // not end the busy state of the outer one.
    CBusyPointer()
        : appl_(CAppl::appl_),
          wasBusy_(appl_ ? appl_->PointerBusy() : CElPointerState::busy != 0) {
        CElPointerState::busy = 1;
        if (appl_ != nullptr) {
            appl_->SetPointerBusy();
        }
    }
    ~CBusyPointer() {
        CElPointerState::busy = wasBusy_ ? 1 : 0;
        // The application is called only if it is still the current one, as it may have changed
        // during the switch.
        if (appl_ != nullptr && appl_ == CAppl::appl_ && !wasBusy_) {
            appl_->SetPointerReady();
        }
    }
    CBusyPointer(const CBusyPointer&) = delete;
    CBusyPointer& operator=(const CBusyPointer&) = delete;

  private:
    CAppl* appl_;
    bool wasBusy_;
};

}  // namespace

long CRsElement::GoTo_(const char* name, CCFEntryParms& enter, CCFEntryParms& leave) {
    // A handler replaces the whole switch below, including the change of current_.
    if (goTo_ != nullptr) {
        return goTo_(this, name, enter, leave);
    }
    // As a local object it restores the pointer on each of the returns below.
    CBusyPointer busy;
    CRmElement* room = nullptr;
    if (name != nullptr) {
        // The rooms are built when one is first asked for. The second test is needed because
        // building can succeed and still yield no children.
        if (Descendency() == nullptr) {
            TALMO_RETURN_IF_ERROR(ConstructDescendents(1, 1));
            if (Descendency() == nullptr) {
                return SetErr_(kTalmoNoResource);
            }
        }
        CElement* found = nullptr;
        if (Descendency()->FindByName(name, found, 0) != 0 || found == nullptr) {
            return SetErr_(kTalmoNothingFound);
        }
        room = dynamic_cast<CRmElement*>(found);
        if (room == nullptr) {
            // Only rooms can be entered.
            return SetErr_(kTalmoRefused);
        }
    }
    // This also covers a null name with no current room. No room is asked or told anything.
    if (room == current_) {
        return 0;
    }
    // Both rooms are asked before either is left or entered, so a refusal here or from CanEnter
    // leaves the visitor in the current room.
    if (current_ != nullptr) {
        TALMO_RETURN_IF_ERROR(current_->CanLeave(leave));
    }
    if (room == nullptr) {
        if (current_ != nullptr) {
            current_->Leave(leave);
        }
        current_ = nullptr;
        return 0;
    }
    TALMO_RETURN_IF_ERROR(room->CanEnter(enter));
    if (current_ != nullptr) {
        // The old room has already agreed, so the answer of Leave no longer stops the switch.
        current_->Leave(leave);
    }
    const long result = room->Enter(enter);
    // The new room becomes current even if Enter answered an error, so the next switch leaves it
    // like any other.
    current_ = room;
    return result;
}

long CRsElement::LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name) {
    static constexpr std::uint32_t kTypes[1] = {kSymGoTo};
    return LinkTable(env, id, name, kTypes, 1, [this](long, CFragProc proc) {
        SetGoTo(reinterpret_cast<CRsGoToProc>(proc));
    });
}

long CRsElement::SetupFromRes(CResourceEnv& env, long id, const char* name) {
    // The same id or name is used for both records: the room part is read from "rmel" first, then
    // the set's part from "rsel".
    TALMO_RETURN_IF_ERROR(CRmElement::SetupFromRes(env, id, name));
    sFound found;
    const long status =
        FindDrawRecord(env, kCRsElementResType, kRselBytes, id, name, found);
    if (status == kTalmoNoResource) {
        return 0;
    }
    TALMO_RETURN_IF_ERROR(status);
    // The first room's name is at 24 to 55, the table id at 56 and its name at 60, the procedure
    // id at 92 and its name at 96, the flags at 128.
    const CRecordReader in(found.bytes);
    const std::uint32_t f = in.U32(128);
    if (Bit(f, 0)) {
        const std::string tableName = in.Text(60, 32);
        const sRef r = RefOf(found, Bit(f, 1), Bit(f, 2), in.I32(56), tableName);
        TALMO_RETURN_IF_ERROR(CRsElement::LinkSymbolReferenceTable(env, r.id, r.Name()));
    }
    if (Bit(f, 3)) {
        const std::string procName = in.Text(96, 32);
        TALMO_RETURN_IF_ERROR(RunSetupProc(
            this, env, RefOf(found, Bit(f, 4), Bit(f, 5), in.I32(92), procName)));
    }
    // The first room is entered last, so that a linked GoTo handler and the setup procedure
    // already have their effect. An empty name leaves the set in no room; otherwise a failed GoTo
    // makes the setup fail.
    const std::string first = in.Text(24, 32);
    if (!first.empty()) {
        CCFEntryParms enter;
        CCFEntryParms leave;
        return GoTo(first.c_str(), enter, leave);
    }
    return 0;
}

// --- registry ------------------------------------------------------------------------

long CRmElement::CreateFromRes(CRmElement*& out, CResourceEnv& env, long id) {
    // A null name selects the lookup by id; the overload by name passes 0 as the id.
    return CreateDrawing(out, env, id, nullptr);
}
long CRmElement::CreateFromRes(CRmElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CRmElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CRmElement>(kCRmElementResType, parms);
}
unsigned char CRmElement::Initialize() {
    // The key is the address of the type string, not its text, so Terminate has to pass the same
    // array. CTalmoUI::ercf must exist before this call.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCRmElementResType), &CRmElement::RegistryP);
}
unsigned char CRmElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCRmElementResType));
    return 1;
}

long CRsElement::CreateFromRes(CRsElement*& out, CResourceEnv& env, long id) {
    return CreateDrawing(out, env, id, nullptr);
}
long CRsElement::CreateFromRes(CRsElement*& out, CResourceEnv& env, const char* name) {
    return CreateDrawing(out, env, 0, name);
}
long CRsElement::RegistryP(std::intptr_t, const CCFEntryParms* parms, CCFEntryData*) {
    return RegistryFor<CRsElement>(kCRsElementResType, parms);
}
unsigned char CRsElement::Initialize() {
    // Room sets register under a key of their own, so each record type leads to its own class.
    return CTalmoUI::ercf->SubscribeToERCF(
        reinterpret_cast<std::intptr_t>(kCRsElementResType), &CRsElement::RegistryP);
}
unsigned char CRsElement::Terminate() {
    CTalmoUI::ercf->RemoveFromERCF(reinterpret_cast<std::intptr_t>(kCRsElementResType));
    return 1;
}
