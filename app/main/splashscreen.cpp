// The splash screen.
#include "app/main/splashscreen.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"

// The progress callback is not handed a splash screen and finds it through this pointer, which the
// constructor sets and the destructor clears.
CSplashScreen* CSplashScreen::instance_ = nullptr;

CSplashScreen::CSplashScreen(const CElemCreate& creation) : CImElement(creation) {
    instance_ = this;
}

CSplashScreen::~CSplashScreen() {
    // If a newer splash screen has taken the place meanwhile, its pointer must survive this one's
    // end.
    if (instance_ == this) {
        instance_ = nullptr;
    }
    CProgress::RemoveFromTLCF(std::intptr_t(kSplashProgressId));
}

// Subscribes last, so a failure to load the drawing or find the indicator leaves no callback
// registered. When only the indicator is missing, |out| still points to the drawing made.
long CSplashScreen::CreateFromRes(CSplashScreen*& out, CResourceEnv& env,
                                  const char* name) {
    TALMO_RETURN_IF_ERROR(elrec::CreateDrawing(out, env, 0, name));
    if (out->FindByPathName("$splash progress indicator", out->indicator_) != 0 ||
        out->indicator_ == nullptr) {
        out->indicator_ = nullptr;
        return SetErr_(kTalmoNothingFound);
    }
    return SetErr_(
        CProgress::SubscribeToTLCF(std::intptr_t(kSplashProgressId), SplashProgressProc));
}

long SplashProgressProc(std::intptr_t identity, const CCFEntryParms* parms,
                        CCFEntryData* data) {
    (void)identity;
    // Runs for each message, even with no splash screen, so the pointer keeps moving during long
    // work.
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->PointerHeart(1);
    }
    CSplashScreen* splash = CSplashScreen::Instance();
    CElement* indicator = splash != nullptr ? splash->Indicator() : nullptr;
    if (indicator == nullptr || parms == nullptr || data == nullptr) {
        return 0;
    }
    CiRect at = indicator->Location();
    switch (parms->message) {
        case CProgress::kBegin:
            // Collapses the bar to zero width, matching the count of 0 kept in |data|.
            at.right = at.left;
            indicator->SetLocation(at, 1);
            indicator->Show(1);
            data->data[0] = 0;
            break;
        case CProgress::kAdvance: {
            auto* image = dynamic_cast<CImElement*>(indicator);
            // An indicator without an image has a full width of 0, so the bar never grows.
            const long full = image != nullptr && image->Image() != nullptr
                                  ? long(image->Image()->Width())
                                  : 0;
            // Rounds to the nearest pixel: half of a 301 pixel image gives 150.5 + 0.5, so 151.
            const long shown = long(CProgress::Get(0) * float(full) + 0.5f);
            // The bar only grows. Going from 40 to 55 pixels moves the right edge by 15; a smaller
            // or equal value changes nothing.
            if (shown > data->data[0]) {
                at.right += shown - long(data->data[0]);
                indicator->SetLocation(at, 0);
                indicator->InvalidatedPr(indicator->LocalLocation(), 1);
                data->data[0] = shown;
            }
            break;
        }
        case CProgress::kEnd:
            indicator->Hide(1);
            break;
        default:
            break;
    }
    return 0;
}
