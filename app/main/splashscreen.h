// The splash shown while the start-up builds the interface: an image
// element whose progress indicator grows with the interface's progress
// operation. At most one exists at a time.
#pragma once

#include <cstdint>

#include "platform/talmo/cmfunction.h"
#include "talmoui/imelement.h"

// The identity the splash's progress procedure is subscribed under.
inline constexpr std::uint32_t kSplashProgressId = FourCC_("spls");

class CSplashScreen : public CImElement {
  public:
    explicit CSplashScreen(const CElemCreate& creation);
    // Clears the instance and withdraws the progress procedure.
    ~CSplashScreen() override;

    // The splash of the record |name| of |env|, its indicator found and its
    // progress procedure subscribed: 0; 9 out of memory, 13 the element is
    // not valid, or the set-up's error (|out| null then); 14 when the
    // indicator is missing (|out| holds the splash, which the caller
    // deletes).
    static long CreateFromRes(CSplashScreen*& out, CResourceEnv& env, const char* name);
    // The live splash, or null.
    static CSplashScreen* Instance() { return instance_; }
    CElement* Indicator() const { return indicator_; }

  private:
    static CSplashScreen* instance_;
    CElement* indicator_ = nullptr;
};

// The splash's progress procedure: on a begin the indicator shrinks to no
// width and shows, on an advance it grows (never shrinks) to the progress
// fraction of its image's width, on an end it hides. Always 0.
long SplashProgressProc(std::intptr_t identity, const CCFEntryParms* parms,
                        CCFEntryData* data);
