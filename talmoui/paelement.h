// Value-bound and behaviour elements. A value element is a text element
// that stands for one value of the program: a real, an integer and a text
// parameter it keeps itself, and eight bindable procedures that may take
// over setting the value up, terminating it, and reading and writing it in
// each of the three forms. Without a bound procedure a read or a write uses
// the kept parameter.
//
// A behaviour element is a value element that can be given a button
// behaviour: a button procedure, or a program procedure that installs one.
#pragma once

#include <cstdint>

#include "platform/talmo/talmovalues.h"
#include "talmoui/talmouiexport.h"
#include "talmoui/txelement.h"

TALMOUI_EXPORT extern const char kCPaElementResType[];
TALMOUI_EXPORT extern const char kCSeElementResType[];

inline constexpr long kPaElementIdentity = FourCC_("pael");
inline constexpr long kSeElementIdentity = FourCC_("seel");
// The behaviour code of a button procedure installed by SetSeBehavior.
inline constexpr long kSeBehaviorNone = FourCC_("none");

// Symbol type codes of the value procedures, in table order.
inline constexpr std::uint32_t kSymPaSetup = FourCC_("p_se");
inline constexpr std::uint32_t kSymPaTerminate = FourCC_("p_te");
inline constexpr std::uint32_t kSymPaGetR = FourCC_("p_gr");
inline constexpr std::uint32_t kSymPaSetR = FourCC_("p_sr");
inline constexpr std::uint32_t kSymPaGetI = FourCC_("p_gi");
inline constexpr std::uint32_t kSymPaSetI = FourCC_("p_si");
inline constexpr std::uint32_t kSymPaGetT = FourCC_("p_gt");
inline constexpr std::uint32_t kSymPaSetT = FourCC_("p_st");

// The text parameter holds at most this many characters and a NUL.
inline constexpr std::size_t kPaTextBytes = 64;

class CPaElement;
class CSeElement;

using CPaProc = long (*)(CPaElement*);
using CPaGetRProc = long (*)(CPaElement*, float&);
using CPaSetRProc = long (*)(CPaElement*, float);
using CPaGetIProc = long (*)(CPaElement*, long&);
using CPaSetIProc = long (*)(CPaElement*, long);
using CPaGetTProc = long (*)(CPaElement*, char*);
using CPaSetTProc = long (*)(CPaElement*, char* const);
using CSeButtonProc = long (*)(CSeElement*, CElement*& handled, const C2iVector& point,
                               CPlatformData&);

class TALMOUI_EXPORT CPaElement : public CTxElement {
  public:
    explicit CPaElement(const CElemCreate& creation);
    // Calls the bound terminate procedure (its answer is not kept).
    ~CPaElement() override;
    // The text element owns strings and caches: value elements are not
    // copied.
    CPaElement(const CPaElement&) = delete;
    CPaElement& operator=(const CPaElement&) = delete;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CPaElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CPaElement*& out, CResourceEnv& env, const char* name);
    // Terminates the current binding, then reads the "txel" chain and the
    // "pael" record, binds the procedures and sets the value up.
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }
    // Binds the value procedures of the table |id| or |name| (entries 0..7
    // in the order of the symbol codes above).
    long LinkSymbolReferenceTable(CResourceEnv& env, long id, const char* name);
    long LinkSymbolReferenceTable(CResourceEnv& env, const char* name) {
        return LinkSymbolReferenceTable(env, 0, name);
    }

    long Identity() const override;

    virtual long Data0() const { return data0_; }
    virtual long Data1() const { return data1_; }
    virtual CPaProc TDynSetup() const { return setup_; }
    virtual CPaProc TDynTerminate() const { return terminate_; }
    virtual CPaGetRProc TDynGetR() const { return getR_; }
    virtual CPaSetRProc TDynSetR() const { return setR_; }
    virtual CPaGetIProc TDynGetI() const { return getI_; }
    virtual CPaSetIProc TDynSetI() const { return setI_; }
    virtual CPaGetTProc TDynGetT() const { return getT_; }
    virtual CPaSetTProc TDynSetT() const { return setT_; }
    virtual void SetData0(long v) { data0_ = v; }
    virtual void SetData1(long v) { data1_ = v; }
    virtual void SetDynSetup(CPaProc p) { setup_ = p; }
    virtual void SetDynTerminate(CPaProc p) { terminate_ = p; }
    virtual void SetDynGetR(CPaGetRProc p) { getR_ = p; }
    virtual void SetDynSetR(CPaSetRProc p) { setR_ = p; }
    virtual void SetDynGetI(CPaGetIProc p) { getI_ = p; }
    virtual void SetDynSetI(CPaSetIProc p) { setI_ = p; }
    virtual void SetDynGetT(CPaGetTProc p) { getT_ = p; }
    virtual void SetDynSetT(CPaSetTProc p) { setT_ = p; }

    // The kept parameters, bypassing any procedure. |out| of GetTParm holds
    // kPaTextBytes bytes; SetTParm keeps the first 63 characters.
    virtual void GetRParm(float& out) const { out = rParm_; }
    virtual void GetIParm(long& out) const { out = iParm_; }
    virtual void GetTParm(char* out) const;
    virtual void SetRParm(float v) { rParm_ = v; }
    virtual void SetIParm(long v) { iParm_ = v; }
    virtual void SetTParm(const char* text);

    // Each calls its protected counterpart: a derived class overrides those.
    virtual long DynSetup() { return DynSetup_(); }
    virtual long DynTerminate() { return DynTerminate_(); }
    virtual long DynGetR(float& r) { return DynGetR_(r); }
    virtual long DynSetR(float r) { return DynSetR_(r); }
    virtual long DynGetI(long& i) { return DynGetI_(i); }
    virtual long DynSetI(long i) { return DynSetI_(i); }
    virtual long DynGetT(char* out) { return DynGetT_(out); }
    virtual long DynSetT(const char* in) { return DynSetT_(in); }

  protected:
    virtual long DynSetup_();
    virtual long DynTerminate_();
    virtual long DynGetR_(float& r);
    virtual long DynSetR_(float r);
    virtual long DynGetI_(long& i);
    virtual long DynSetI_(long i);
    virtual long DynGetT_(char* out);
    virtual long DynSetT_(const char* in);

  private:
    float rParm_ = 0.0f;
    long iParm_ = 0;
    char tParm_[kPaTextBytes] = {};
    long data0_ = 0;
    long data1_ = 0;
    CPaProc setup_ = nullptr;
    CPaProc terminate_ = nullptr;
    CPaGetRProc getR_ = nullptr;
    CPaSetRProc setR_ = nullptr;
    CPaGetIProc getI_ = nullptr;
    CPaSetIProc setI_ = nullptr;
    CPaGetTProc getT_ = nullptr;
    CPaSetTProc setT_ = nullptr;
};

class TALMOUI_EXPORT CSeElement : public CPaElement {
  public:
    explicit CSeElement(const CElemCreate& creation);
    ~CSeElement() override;

    static unsigned char Initialize();
    static unsigned char Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    static long CreateFromRes(CSeElement*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CSeElement*& out, CResourceEnv& env, const char* name);
    long SetupFromRes(CResourceEnv& env, long id, const char* name);
    long SetupFromRes(CResourceEnv& env, const char* name) {
        return SetupFromRes(env, 0, name);
    }

    long Identity() const override;
    long Category() const override;

    long SeBehavior() const { return behavior_; }
    void SetSeBehavior_(long code) { behavior_ = code; }
    CSeButtonProc SeButton() const { return seButton_; }

    // Makes |proc| the button procedure, lets button events pass on to the
    // children and sets the behaviour code to 'none'; once the code is
    // 'none' a further call changes nothing.
    long SetSeBehavior(CSeButtonProc proc, unsigned char update);
    // Calls the set-up procedure named by the list's current entry, or
    // found in |env| by id or name, with |parms| (null: category 0, message
    // 0, the element and the environment).
    long SetSeBehavior(CIxText& procedureName, CCFEntryParms* parms,
                       unsigned char update);
    long SetSeBehavior(CResourceEnv& env, long id, CCFEntryParms* parms,
                       unsigned char update);
    long SetSeBehavior(CResourceEnv& env, const char* name, CCFEntryParms* parms,
                       unsigned char update);

  private:
    long CallBehavior(CResourceEnv* env, long id, const char* name, CCFEntryParms* parms,
                      unsigned char update);
    static long ButtonTrampoline(CElement* element, CElement*& handled,
                                 const C2iVector& point, CPlatformData& data);

    long behavior_ = 0;
    CSeButtonProc seButton_ = nullptr;
};
