// The element: the base of every user-interface element. An element is a
// named object with a location in its parent's coordinates, a physical area
// around it (room for shadows and glows), layout parameters, flags, four
// free state bytes, a wanted-messages mask, six bindable handler
// procedures, an optional off-screen blit image and an optional set of
// children, its descendency:
//
//            parent
//              |  descendency (CElSystem, owns the children)
//      +-------+-------+
//    child   child   child      each child: priority, user data
//
// Every operation that can fail answers a long status, 0 for success.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/exsystem.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platformdata.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmogeom.h"
#include "talmoui/talmouiexport.h"

class CElement;
class CElSystem;
class CPositioner;

// The record type and identity of the base element.
TALMOUI_EXPORT extern const char kCElementResType[];

// The category of element messages, 'elem'.
inline constexpr long kElementCategory = 0x656C656D;
// A typed look-up found an element of another class.
inline constexpr long kElWrongClass = 16;

// Element messages (category 'elem') an element sends its own custom
// handling about its changes.
enum EElementMsg : long {
    kElMsgRegistering = 0,
    kElMsgRegistered = 1,
    kElMsgUnregistering = 2,
    kElMsgDestroyed = 3,
    kElMsgLocationChanged = 4,
    kElMsgShown = 5,
    kElMsgHidden = 6,
    kElMsgActivated = 7,
    kElMsgDeactivated = 8,
    kElMsgState0 = 9,  // 9 to 12: state 0 to 3 about to change
};

class CHoCanvas;
class CRendEntry;
template <typename T>
class CElList;
using CRendList = CElList<CRendEntry>;

// Creation record of an element.
class TALMOUI_EXPORT CElemCreate : public CExObjCreate {
  public:
    CElemCreate(const CiRect& location = CiRect(), unsigned char visible = 0,
                unsigned char active = 0, unsigned char blitter = 0,
                const char* name = nullptr, const char* klass = nullptr,
                const char* group = nullptr);
    CElemCreate(const CElemCreate&) = default;
    CElemCreate& operator=(const CElemCreate&) = default;
    ~CElemCreate() override;

    const CiRect& Location() const { return location_; }
    unsigned char Visible() const { return visible_; }
    unsigned char Active() const { return active_; }
    unsigned char Blitter() const { return blitter_; }
    void SetLocation(const CiRect& location) { location_ = location; }
    void SetVisible(unsigned char v) { visible_ = v; }
    void SetActive(unsigned char v) { active_ = v; }
    void SetBlitter(unsigned char v) { blitter_ = v; }

  private:
    CiRect location_;
    unsigned char visible_;
    unsigned char active_;
    unsigned char blitter_;
};

// Handler procedures: plain functions that receive the element first.
using CElButtonProc = long (*)(CElement*, CElement*& handled, const C2iVector& point,
                               CPlatformData&);
using CElKeyProc = long (*)(CElement*, CElement*& handled, CPlatformData&);
using CElPointerProc = long (*)(CElement*, CElement*& handled, const C2iVector& point,
                                CPlatformData&);
using CElHeartbeatProc = long (*)(CElement*, const C2iVector& point);
using CElCustomProc = long (*)(CElement*, CElement*& handled, const C2iVector& point,
                               CCFEntryParms&);
using CElRenderProc = long (*)(CElement*, unsigned long layer, CImage*);
// A set-up procedure named in an "elem" record: parm[0] is the element,
// parm[1] the children's resource environment.
using CElSetupProc = long (*)(CCFEntryParms&);

class TALMOUI_EXPORT CElement : public CExObject {
  public:
    enum EWantsMessage : unsigned long {
        kWantsButton = 0x00000001,
        kWantsKey = 0x00000002,
        kWantsPointer = 0x00000004,
        kWantsHeartbeat = 0x00000010,
        kWantsCustom = 0x00000020,
        kWantsDrawn = 0x00010000,
        kStopsButton = 0x04000000,
        kStopsKey = 0x08000000,
        kStopsPointer = 0x10000000,
        kStopsHeartbeat = 0x40000000,
        kStopsCustom = 0x80000000,
    };

    // Layout option bits, applied in this order by EvaluateLocation.
    enum EOptions : unsigned long {
        kOptScaleWidth = 0x0001,
        kOptScaleHeight = 0x0002,
        kOptPositionLeft = 0x0004,
        kOptPositionTop = 0x0008,
        kOptPositionOwnX = 0x0010,
        kOptPositionOwnY = 0x0020,
        kOptAlignTop = 0x0040,
        kOptAlignLeft = 0x0080,
        kOptAlignBottom = 0x0100,
        kOptAlignRight = 0x0200,
        kOptCentreH = 0x0400,
        kOptCentreV = 0x0800,
        kOptAnchorH = 0x1000,
        kOptAnchorV = 0x2000,
        kOptInsideH = 0x4000,
        kOptInsideV = 0x8000,
    };

    explicit CElement(const CElemCreate& creation);
    // Tells a visible element's parent to repaint, sends message 3 to the
    // element's own custom handling, then destroys the children and what
    // else the element owns.
    ~CElement() override;

    // --- class registration --------------------------------------------
    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);

    unsigned char IsValid() const;
    virtual long Category() const;
    virtual long Identity() const;

    // --- handler procedures --------------------------------------------
    CElButtonProc TButton() const { return button_; }
    CElKeyProc TKey() const { return key_; }
    CElPointerProc TPointer() const { return pointer_; }
    CElHeartbeatProc THeartbeat() const { return heartbeat_; }
    CElCustomProc TCustom() const { return custom_; }
    CElRenderProc TRender() const { return render_; }
    void SetButton(CElButtonProc p) { button_ = p; }
    void SetKey(CElKeyProc p) { key_ = p; }
    void SetPointer(CElPointerProc p) { pointer_ = p; }
    void SetHeartbeat(CElHeartbeatProc p) { heartbeat_ = p; }
    void SetCustom(CElCustomProc p) { custom_ = p; }
    void SetRender(CElRenderProc p) { render_ = p; }

    // Hands |parms| to the element's own custom handling.
    virtual long CustomMsg(CCFEntryParms& parms);

    // --- states -------------------------------------------------------
    virtual long Show(unsigned char update);
    virtual long Hide(unsigned char update);
    virtual long Activate(unsigned char update);
    virtual long Deactivate(unsigned char update);
    virtual long SetState0(signed char value, unsigned char update);
    virtual long SetState1(signed char value, unsigned char update);
    virtual long SetState2(signed char value, unsigned char update);
    virtual long SetState3(signed char value, unsigned char update);
    virtual long SetWanted(EWantsMessage bits, unsigned char on);
    virtual unsigned char Wanted(EWantsMessage bits) const;
    unsigned long WantedMask() const { return wanted_; }
    virtual void SetHitOnButton(unsigned char v) { hitOnButton_ = v; }
    virtual void SetHitOnKey(unsigned char v) { hitOnKey_ = v; }
    virtual void SetHitOnPointer(unsigned char v) { hitOnPointer_ = v; }
    virtual void SetHitOnCustom(unsigned char v) { hitOnCustom_ = v; }
    virtual void SetInvisibleBeats(unsigned char v) { invisibleBeats_ = v; }
    virtual void SetPhysicalHits(unsigned char v) { physicalHits_ = v; }
    virtual void SetContainerMode(unsigned char v) { containerMode_ = v; }
    // The application's pointer position in local coordinates.
    C2iVector PointerLoc() const;
    // The base element is transparent all over: 1 and an empty |area|.
    virtual unsigned char Transparent(CiRect& area);

    // --- blit image ---------------------------------------------------
    virtual long EnableBlitter(unsigned char update);
    virtual long DisableBlitter(unsigned char update);
    virtual long SetBlitterOpt(unsigned char value, unsigned char update);
    virtual long SetBlitterDirect(unsigned char value, unsigned char update);
    virtual long ResetBlitImage();
    // Brings the blit image up to date and hands it out (possibly null).
    virtual long BlitImage(CImage*& image);
    // The base element blits nothing directly: a null image and 14.
    virtual long DirectBlitImage(CImage*& image, C2iVector& at, CiRect& area);
    // The local point the blit image's top-left pixel shows.
    const C2iVector& BlitOrigin() const { return blitOrigin_; }

    // --- accessors ----------------------------------------------------
    virtual const CiRect& Location() const { return location_; }
    virtual const C2iVector& PhDeltaUpper() const { return phUpper_; }
    virtual const C2iVector& PhDeltaLower() const { return phLower_; }
    virtual long RelativePriority() const { return relativePriority_; }
    virtual unsigned char Blitter() const { return blitter_; }
    virtual unsigned char BlitterOpt() const { return blitterOpt_; }
    virtual unsigned char BlitterDirect() const { return blitterDirect_; }
    virtual CElement* Parent() const { return parent_; }
    virtual unsigned long Options() const { return options_; }
    virtual const C2Vector& Scaling() const { return scaling_; }
    virtual const C2Vector& Positioning() const { return positioning_; }
    virtual const C2Vector& OriginMap() const { return originMap_; }
    virtual const C2iVector& Origin() const { return origin_; }
    virtual unsigned char Visible() const { return visible_; }
    virtual unsigned char Active() const { return active_; }
    virtual signed char State0() const { return state_[0]; }
    virtual signed char State1() const { return state_[1]; }
    virtual signed char State2() const { return state_[2]; }
    virtual signed char State3() const { return state_[3]; }
    virtual unsigned char HitOnButton() const { return hitOnButton_; }
    virtual unsigned char HitOnKey() const { return hitOnKey_; }
    virtual unsigned char HitOnPointer() const { return hitOnPointer_; }
    virtual unsigned char HitOnCustom() const { return hitOnCustom_; }
    virtual unsigned char InvisibleBeats() const { return invisibleBeats_; }
    virtual unsigned char PhysicalHits() const { return physicalHits_; }
    virtual unsigned char ContainerMode() const { return containerMode_; }
    virtual CMemBlock* Link() const { return link_; }
    virtual CPositioner* Positioner() const { return positioner_; }
    virtual CResourceEnv* DescendencyRes() const { return descendencyRes_; }
    // The children, or null when there are none.
    virtual CElSystem* Descendency() const;

    // --- tree ---------------------------------------------------------
    // Adds |child| (taken over when the answer is 0) with |priority| and
    // |userData|; creates the descendency on the first child.
    virtual long AddDescendent(CElement* child, long priority, std::intptr_t userData,
                               CCFProc proc, const CExSysCreation& creation);
    virtual long DestroyDescendents();
    virtual long DestroyDescendent(CElement* child, unsigned char destroy,
                                   unsigned char update);
    virtual long DestroyDescendentByName(const char* name, unsigned char destroy,
                                         unsigned char update);
    virtual long DestroyDescendentByClass(const char* klass, unsigned char destroy,
                                          unsigned char update);
    virtual long DestroyDescendentByGroup(const char* group, unsigned char destroy,
                                          unsigned char update);
    virtual long DestroyDescendentByProc(CCFProc proc, unsigned char destroy,
                                         unsigned char update);
    virtual long DestroyDescendentByPriority(long priority, unsigned char destroy,
                                             unsigned char update);
    virtual long DestroyDescendentByUserData(std::intptr_t userData,
                                             unsigned char destroy, unsigned char update);
    long Registering(CExSystem* system) override;
    long Unregistering(CExSystem* system) override;
    // Finds the element |path| names relative to this one: components
    // separated by "|", each leading "|" one level up, "@|" the root.
    // Answers 0, 6 (no such level), 14 (no such child) or 19 (a component
    // longer than 31 characters); |found| is null unless 0.
    long FindByPathName(const char* path, CElement*& found);
    // The same for an element of class |T|: 16 (|found| null) when the
    // element the path names is of another class.
    template <class T>
    long FindByPathName(const char* path, T*& found) {
        found = nullptr;
        CElement* element = nullptr;
        const long result = FindByPathName(path, element);
        if (result != 0) {
            return result;
        }
        found = dynamic_cast<T*>(element);
        return found != nullptr ? 0 : SetErr_(kElWrongClass);
    }

    virtual long Priority(long& out);
    virtual long HighestPriority(long& out);
    virtual long LowestPriority(long& out);
    virtual long SetPriority(long value, unsigned char update);
    virtual long SetHighestPriority(unsigned char update);
    virtual long SetLowestPriority(unsigned char update);
    virtual long SetRelativePriority(long value, unsigned char update);

    // --- records ------------------------------------------------------
    static long CreateFromRes(CElement*& element, CResourceEnv& env, long id);
    static long CreateFromRes(CElement*& element, CResourceEnv& env, const char* name);
    // Sets the element up from the "elem" record with |id| (|name| null) or
    // |name|.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    // Builds the children listed in the element's own record again.
    virtual long ConstructDescendents(unsigned char destroyFirst, unsigned char resize);
    // Binds the handler procedures named in the symbol table |id| or |name|.
    long LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name);
    long LinkSymbolReferenceTable(CResourceEnv& env, const char* name) {
        return LinkSymbolReferenceTable(env, 0, name);
    }
    virtual long LastSetupId(long& id) const;
    virtual long LastSetupResEnv(CResourceEnv*& env) const;
    virtual long SetLastSetupId(long id);
    virtual long SetLastSetupResEnv(CResourceEnv* env);

    // --- location -----------------------------------------------------
    virtual CiRect PhLocation() const;
    virtual CiRect LocalLocation() const;
    virtual CiRect LocalPhLocation() const;
    virtual long SetLocation(const CiRect& wanted, unsigned char update);
    virtual long SetLocation(const C2iVector& topLeft, unsigned char update);
    virtual long SetLocation(unsigned char update);
    virtual long SetLocation_(const CiRect& wanted, unsigned char update);
    virtual long SetLocation_(const C2iVector& topLeft, unsigned char update);
    virtual long SetLocation_(unsigned char update);
    virtual long SetLocation_d(unsigned long options, const CiRect& wanted,
                               unsigned char update);
    virtual long SetLocation_d(unsigned long options, const C2iVector& topLeft,
                               unsigned char update);
    virtual long SetLocation_d(unsigned long options, unsigned char update);
    long OffsetLocation(const C2iVector& d, unsigned char update);
    long OffsetLocation_(const C2iVector& d, unsigned char update);
    long OffsetLocation_d(unsigned long options, const C2iVector& d,
                          unsigned char update);
    virtual long SetPhDelta(const C2iVector& upper, const C2iVector& lower,
                            unsigned char update);
    virtual long SetOptions(unsigned long options, unsigned char update);
    virtual long SetPositioning(const C2Vector& v, unsigned char update);
    virtual long SetScaling(const C2Vector& v, unsigned char update);
    virtual long SetOrigin(const C2iVector& o, unsigned char update);
    virtual long SetOriginMap(const C2Vector& m, unsigned char update);
    // Takes |positioner| over (the old one destroyed when |deleteOld|);
    // callers follow with SetLocation(1).
    virtual long SetPositioner(CPositioner* positioner, unsigned char deleteOld);
    virtual long SetPositioner(CResourceEnv& env, long id, unsigned char deleteOld);
    virtual long SetPositioner(CResourceEnv& env, const char* name,
                               unsigned char deleteOld);
    virtual long UpdateAfterChange(const CiRect& oldArea);
    // |table| receives an owned list of the children's physical areas.
    virtual long RememberPhLocations(CDynTable*& table, unsigned char inParent);
    virtual long UpdatePhDifference(CDynTable* table, unsigned char inParent,
                                    unsigned char clipOld);
    virtual long ResizeAroundDe(unsigned char usePhysical, unsigned char visibleOnly,
                                unsigned char setDeltas, unsigned char includeOwn,
                                unsigned char keepLocation, unsigned char update,
                                const C2iVector& upperMargin,
                                const C2iVector& lowerMargin);

    // --- coordinates and links ------------------------------------------
    virtual CiRect ParentToLocal(const CiRect& r) const;
    virtual C2iVector ParentToLocal(const C2iVector& p) const;
    virtual CiRect LocalToParent(const CiRect& r) const;
    virtual C2iVector LocalToParent(const C2iVector& p) const;
    virtual CiRect Translate(const CiRect& r, const CElement* other) const;
    virtual C2iVector Translate(const C2iVector& p, const CElement* other) const;
    virtual const CElement* Root() const;
    virtual CiRect TalmoDesktopToLocal(const CiRect& r) const;
    virtual C2iVector TalmoDesktopToLocal(const C2iVector& p) const;
    virtual CiRect LocalToTalmoDesktop(const CiRect& r) const;
    virtual C2iVector LocalToTalmoDesktop(const C2iVector& p) const;
    virtual CiRect Clip(const CiRect& r, const CElement* upTo) const;
    virtual unsigned char Clip(const C2iVector& p, const CElement* upTo) const;
    virtual CiRect ClipPh(const CiRect& r, const CElement* upTo) const;
    virtual unsigned char ClipPh(const C2iVector& p, const CElement* upTo) const;

    virtual long SetLink(CElement* target);
    virtual long SetLink(CResourceEnv& env, const char* name, unsigned long index,
                         unsigned char resolve);
    virtual long SetLink(CResourceEnv& env, long id, unsigned long index,
                         unsigned char resolve);
    virtual long SetLink(const char* path, unsigned char resolve);
    virtual void ResetLinkTarget() { linkTarget_ = nullptr; }
    virtual long ResolveLink();
    virtual long LinkTarget(CElement*& target);
    static long ResolveLink(CElement* from, const CMemBlock& path, CElement*& found);
    // Builds the relative path from |from| to |to|; 16 when they cannot be
    // linked (same element, different trees).
    static long MakeLinkPath(CMemBlock*& path, CElement* from, CElement* to);

    // --- event dispatch ---------------------------------------------------
    // Targeted dispatch: the upper children (priority at least the relative
    // priority, highest first), then the element's own handling, then the
    // lower children, until one takes the event (|handled| set) or an error
    // ends the walk. A stop bit keeps the event from the children. Points
    // are in this element's local coordinates.
    virtual long Button(CElement*& handled, const C2iVector& point, CPlatformData& data);
    virtual long Key(CElement*& handled, CPlatformData& data);
    virtual long Pointer(CElement*& handled, const C2iVector& point, CPlatformData& data);
    virtual long Custom(CElement*& handled, const C2iVector& point, CCFEntryParms& parms);
    // Broadcast in the same order: nobody takes a beat.
    virtual long Heartbeat(const C2iVector& point);
    // Pre-handlers: whether the element takes part (|takes|); the point is
    // in the parent's coordinates.
    virtual long ProButton(unsigned char& takes, const C2iVector& point,
                           CPlatformData& data);
    virtual long ProKey(unsigned char& takes, CPlatformData& data);
    virtual long ProPointer(unsigned char& takes, const C2iVector& point,
                            CPlatformData& data);
    virtual long ProHeartbeat(unsigned char& takes, const C2iVector& point);
    virtual long ProCustom(unsigned char& takes, const C2iVector& point,
                           CCFEntryParms& parms);
    // Hands |parms| to the link target's CustomMsg; 0 without a target.
    virtual long TargetMsg(CCFEntryParms& parms);
    // Passes a notification up to the parent; 0 at the top.
    virtual long Notification(CCFEntryParms& parms, CElement* from);
    // Draws layer |layer| into |image| (logical origin: the element's local
    // coordinates; active area: what to draw).
    virtual long Render(unsigned long layer, CImage* image);

    // --- repaint requests -------------------------------------------------
    // The location, or |local| within it, to be repainted.
    virtual long Invalidated(unsigned char flag);
    virtual long Invalidated(const CiRect& local, unsigned char flag);
    // The physical area, or |local| within it, to be repainted.
    virtual long Invalidated_(unsigned char flag);
    virtual long Invalidated_(const CiRect& local, unsigned char flag);
    // The same four areas repainted as the descendants draw in them.
    virtual long InvalidatedDe(unsigned char backToFront);
    virtual long InvalidatedDe(const CiRect& local, unsigned char backToFront);
    virtual long InvalidatedDe_(unsigned char backToFront);
    virtual long InvalidatedDe_(const CiRect& local, unsigned char backToFront);
    // Asks for |area| (in the parent's coordinates) to be repainted: passed
    // up, clipped by every ancestor's physical area, while the parent is
    // shown or being hidden. With |flag| a container repaints what its
    // descendants draw there instead.
    virtual long InvalidatedPr(const CiRect& area, unsigned char flag);
    // Asks each visible drawn child for its share of |area| (parent
    // coordinates), front to back or, with |backToFront|, back to front.
    virtual long InvalidatedDePr(const CiRect& area, unsigned char backToFront);
    // Appends, back to front, every visible drawn element of this subtree
    // that meets |area| (local coordinates); |map| is the canvas origin in
    // local coordinates.
    virtual long RenderAnalysis(CRendList& list, const CiRect& area,
                                const C2iVector& map);

  protected:
    friend class CElSystem;
    unsigned char ProInvalid() const;
    // Asks each visible drawn child for its share of |area| (parent
    // coordinates) with flag 1.
    long InvalidateChildren(const CiRect& area, unsigned char backToFront);
    virtual long SetParent(CElement* parent, unsigned char update);
    virtual long ValidateBlitImage();
    virtual long ResetLink();
    virtual long ResetPositioner(unsigned char deleteOld);
    virtual long SetupDescendencyResEnv(CResourceEnv& env, const char* name);
    virtual CiRect EvaluateLocation(const CiRect& wanted);
    virtual CiRect EvaluateLocation(const CiRect& wanted, const CiRect& parent);
    C2iVector OriginMapping() const { return OriginMapping(location_); }
    C2iVector OriginMapping(const CiRect& r) const;
    virtual long LocationChanging(const CiRect& newLocation);
    virtual long PhDeltaChanging(const C2iVector& upper, const C2iVector& lower);
    virtual long RefreshDescendencyLocation(unsigned char update);

    // Default handlers the event and drawing code call.
    virtual long Button_(CElement*& handled, const C2iVector& point, CPlatformData& data);
    virtual long Key_(CElement*& handled, CPlatformData& data);
    virtual long Pointer_(CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
    virtual long Heartbeat_(const C2iVector& point);
    virtual long Custom_(CElement*& handled, const C2iVector& point,
                         CCFEntryParms& parms);
    virtual long Render_(unsigned long layer, CImage* image);

    // Sends element message |message| with first parameter |parm| through
    // CustomMsg.
    long SendElementMsg(long message, std::intptr_t parm = 0);
    unsigned char Hiding() const { return hiding_; }

  private:
    static long CreateFromResWith(CElement*& element, CResourceEnv& env, long id,
                                  const char* name);
    long SetState(int which, signed char value, unsigned char update);
    long SetLocationWith(unsigned long options, const CiRect& wanted,
                         unsigned char update);
    long ChangeLocalSystem(const C2iVector* origin, const C2Vector* map,
                           unsigned char update);
    long WithDescendency(long (*walk)(CElement* self, CElSystem& sys, void* ctx),
                         void* ctx);

    CElSystem* descendency_ = nullptr;
    CResourceEnv* descendencyRes_ = nullptr;
    long relativePriority_ = 16;
    long lastSetupId_ = 0;
    CResourceEnv* lastSetupEnv_ = nullptr;
    CImage* blitImage_ = nullptr;
    C2iVector blitOrigin_;
    CElement* parent_ = nullptr;
    CiRect location_;
    unsigned long options_ = 0;
    C2Vector positioning_;
    C2Vector scaling_{1.0f, 1.0f};
    C2iVector origin_;
    C2Vector originMap_;
    C2iVector phUpper_;
    C2iVector phLower_;
    CPositioner* positioner_ = nullptr;
    CMemBlock* link_ = nullptr;
    CElement* linkTarget_ = nullptr;
    signed char state_[4] = {0, 0, 0, 0};
    unsigned long wanted_ = 0x10001;
    CElButtonProc button_ = nullptr;
    CElKeyProc key_ = nullptr;
    CElPointerProc pointer_ = nullptr;
    CElHeartbeatProc heartbeat_ = nullptr;
    CElCustomProc custom_ = nullptr;
    CElRenderProc render_ = nullptr;
    unsigned char visible_;
    unsigned char active_;
    unsigned char blitter_;
    unsigned char blitterOpt_ = 1;
    unsigned char blitterDirect_ = 0;
    unsigned char hitOnButton_ = 0;
    unsigned char hitOnKey_ = 0;
    unsigned char hitOnPointer_ = 0;
    unsigned char hitOnCustom_ = 0;
    unsigned char invisibleBeats_ = 0;
    unsigned char physicalHits_ = 0;
    unsigned char containerMode_ = 0;
    unsigned char hiding_ = 0;
};
