// Rooms and room sets. A room is entered and left: entering can build its
// children from their record, show it and make the application modal;
// leaving can hide it, end the modality and destroy the children. Only the
// first entry and the last exit have these effects, so nested entries are
// counted. Four bindable procedures decide whether the room may be entered
// or left and react to both.
//
// A room set is a room whose children are rooms; GoTo switches its current
// room by name, asking the old room whether it may be left and the new one
// whether it may be entered, before anything changes.
//
// Each step tells the room itself (CustomMsg, category 'rmel', first
// parameter the room):
//   0 CanEnter begins   1 the can-enter test passed
//   2 CanLeave begins   3 the can-leave test passed
//   4 Enter begins      5 entered
//   6 Leave begins      7 left
// and GoTo tells the set (category 'rsel'): 0 when it begins, 1 after a
// successful switch.
#pragma once

#include <cstdint>

#include "platform/talmo/talmovalues.h"
#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

TALMOUI_EXPORT extern const char kCRmElementResType[];
TALMOUI_EXPORT extern const char kCRsElementResType[];

inline constexpr long kRoomCategory = FourCC_("rmel");
inline constexpr long kRoomSetCategory = FourCC_("rsel");

// Symbol type codes of the room procedures.
inline constexpr std::uint32_t kSymCanEnter = FourCC_("r_ce");
inline constexpr std::uint32_t kSymCanLeave = FourCC_("r_cl");
inline constexpr std::uint32_t kSymEnter = FourCC_("r_en");
inline constexpr std::uint32_t kSymLeave = FourCC_("r_lv");
inline constexpr std::uint32_t kSymGoTo = FourCC_("s_go");

class CRsElement;
class CRmElement;

using CRmProc = long (*)(CRmElement*, CCFEntryParms&);
using CRsGoToProc = long (*)(CRsElement*, const char* name, CCFEntryParms& enter,
                             CCFEntryParms& leave);

class TALMOUI_EXPORT CRmElement : public CElement {
  public:
    explicit CRmElement(const CElemCreate& creation);
    ~CRmElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CRmElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CRmElement*& out, CResourceEnv& env, const char* name);
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    // Binds the room procedures of the table |id| or |name|: entry 0
    // can-enter, 1 can-leave, 2 enter, 3 leave.
    long LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name);

    long Identity() const override;

    virtual unsigned long Visitors() const { return visitors_; }
    virtual unsigned long HasBeenVisited() const { return visits_; }
    virtual unsigned char ConstructOnEnter() const { return constructOnEnter_; }
    virtual unsigned char DestroyOnLeave() const { return destroyOnLeave_; }
    virtual unsigned char ShowOnEnter() const { return showOnEnter_; }
    virtual unsigned char HideOnLeave() const { return hideOnLeave_; }
    virtual unsigned char Modal() const { return modal_; }
    virtual CRsElement* Administrator() const;
    virtual CRmProc TCanEnter() const { return canEnter_; }
    virtual CRmProc TCanLeave() const { return canLeave_; }
    virtual CRmProc TEnter() const { return enter_; }
    virtual CRmProc TLeave() const { return leave_; }
    virtual void SetCanEnter(CRmProc p) { canEnter_ = p; }
    virtual void SetCanLeave(CRmProc p) { canLeave_ = p; }
    virtual void SetEnter(CRmProc p) { enter_ = p; }
    virtual void SetLeave(CRmProc p) { leave_ = p; }
    virtual void SetConstructOnEnter(unsigned char v) { constructOnEnter_ = v; }
    virtual void SetDestroyOnLeave(unsigned char v) { destroyOnLeave_ = v; }
    virtual void SetShowOnEnter(unsigned char v) { showOnEnter_ = v; }
    virtual void SetHideOnLeave(unsigned char v) { hideOnLeave_ = v; }
    virtual void SetModal(unsigned char v) { modal_ = v; }

    virtual long CanEnter(CCFEntryParms& parms);
    virtual long CanLeave(CCFEntryParms& parms);
    virtual long Enter(CCFEntryParms& parms);
    // 20 when nobody is in the room.
    virtual long Leave(CCFEntryParms& parms);

  protected:
    virtual long CanEnter_(CCFEntryParms& parms);
    virtual long CanLeave_(CCFEntryParms& parms);
    virtual long Enter_(CCFEntryParms& parms);
    virtual long Leave_(CCFEntryParms& parms);
    long SendRoomMsg(long category, long message);

  private:
    unsigned long visitors_ = 0;
    unsigned long visits_ = 0;
    CRmProc canEnter_ = nullptr;
    CRmProc canLeave_ = nullptr;
    CRmProc enter_ = nullptr;
    CRmProc leave_ = nullptr;
    unsigned char constructOnEnter_ = 1;
    unsigned char destroyOnLeave_ = 0;
    unsigned char showOnEnter_ = 1;
    unsigned char hideOnLeave_ = 1;
    unsigned char modal_ = 0;
};

class TALMOUI_EXPORT CRsElement : public CRmElement {
  public:
    explicit CRsElement(const CElemCreate& creation);
    // Leaves the current room first.
    ~CRsElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CRsElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CRsElement*& out, CResourceEnv& env, const char* name);
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    // Binds the go-to procedure (entry 0 of the table).
    long LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name);

    long Identity() const override;

    virtual CRmElement* Current() const { return current_; }
    void SetCurrent(CRmElement* room) { current_ = room; }
    virtual CRsGoToProc TGoTo() const { return goTo_; }
    virtual void SetGoTo(CRsGoToProc p) { goTo_ = p; }
    // Switches to the child room |name|; null leaves the current room.
    // 6 without children, 14 without such a child.
    virtual long GoTo(const char* name, CCFEntryParms& enter, CCFEntryParms& leave);

  protected:
    virtual long GoTo_(const char* name, CCFEntryParms& enter, CCFEntryParms& leave);

  private:
    CRmElement* current_ = nullptr;
    CRsGoToProc goTo_ = nullptr;
};
