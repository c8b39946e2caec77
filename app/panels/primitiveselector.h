// One tile of the creation panel's strip: a bevelled image, 62 x 41, that
// holds a plain control showing the icon of one primitive kind. The control
// glows with the icon's rollover image while the pointer is over it, shows
// the kind's name as its tip, and carries the kind (user value 0) and the
// extra value (user value 1) that the creation panel hands to the document
// when the tile is clicked.
//
//   selector "$cube" (62 x 41, "$primitive bevel")
//     +-- control "$cube icon" (image "$cube icon", centred)
//           +-- glow "$cube icon rollover" (shown on hover)
//
// Selectors are built in code (Create); the class is also known to the
// element registry as "prsl", so that element files can hold one.
#pragma once

#include <cstdint>

#include "talmoui/imelement.h"

class CControl;

// The record type of primitive selectors.
extern const char kCPrimitiveSelectorResType[];

class CPrimitiveSelector : public CImElement {
  public:
    static constexpr long kWidth = 62;
    static constexpr long kHeight = 41;

    explicit CPrimitiveSelector(const CElemCreate& creation);
    ~CPrimitiveSelector() override;

    // Builds the selector of the primitive |kind| from the images named
    // after |name| in |env|: "$primitive bevel" for the tile, |name| +
    // " icon" and |name| + " icon rollover" for the control and its glow;
    // the tip is entry |kind| - 1 of "$primitive name" (empty without one).
    // 0 with the selector in |out|; on failure |out| is null, everything
    // made so far is freed and the answer is 9 (no memory) or the status of
    // the step that failed (a missing image: the framework's status).
    static long Create(CResourceEnv& env, CPrimitiveSelector*& out, const char* name,
                       long kind, long extra);

    // Looks up the child that |parms|' user value 0 names (a '|'-separated
    // path) and keeps it as the icon control: 0, or 14 when there is no such
    // control (IconControl is then null).
    virtual long FinishCreate(CExObject& parms);
    CControl* IconControl() const { return iconControl_; }

    // --- the element registry ("prsl") ------------------------------------
    static unsigned char Initialize();
    static void Terminate();
    static long RegistryP(std::intptr_t identity, const CCFEntryParms* parms,
                          CCFEntryData* data);
    // A selector set up from the image element records of |id| or |name|
    // (the records' flags say whether it shows): 9 without memory, 13 when
    // it is not valid, else the set-up's status; |out| is null on failure.
    static long CreateFromRes(CPrimitiveSelector*& out, CResourceEnv& env, long id);
    static long CreateFromRes(CPrimitiveSelector*& out, CResourceEnv& env,
                              const char* name);
    long Identity() const override;

  private:
    CControl* iconControl_ = nullptr;
};
