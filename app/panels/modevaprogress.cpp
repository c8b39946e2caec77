// The progress element.
#include "app/panels/modevaprogress.h"

#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/talmoerror.h"
#include "talmoui/elclass.h"
#include "talmoui/txelement.h"

namespace {

// Ticks of 1/60 second in |ms| milliseconds.
std::uint32_t TicksOf(std::uint32_t ms) {
    // The product is formed in 64 bits so that a large |ms| cannot wrap, and the division rounds
    // down: 1016 ms gives 3048 / 50 = 60 ticks, 1017 ms gives 61.
    return std::uint32_t(std::uint64_t(ms) * 3u / 50u);
}

// Shows |text| (null: the empty text) in |status|, resized around it.
void ShowStatus(CTxElement* status, const char* text) {
    if (status == nullptr) {
        return;
    }
    status->SetTxLocalString(text != nullptr ? text : "", 0, 1, 1, 1, 1);
    // The resize follows the new string because it fits the element to the text it then holds.
    status->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

}  // namespace

CModevaProgress::CModevaProgress(const CElemCreate& creation) : CImElement(creation) {}

CModevaProgress::~CModevaProgress() {
    // The procedure casts its identity back to this element, so the entry must be gone before the
    // object is.
    CProgress::RemoveFromTLCF(this);
}

long CModevaProgress::Create(CModevaProgress*& out, CResourceEnv& env, const char* name) {
    TALMO_RETURN_IF_ERROR(elrec::CreateDrawing(out, env, 0, name));
    // An element without its indicator is deleted here, so the caller gets either a complete
    // element or null.
    if (out->FindByPathName("$modeva progress indicator", out->indicator_) != 0 ||
        out->indicator_ == nullptr) {
        delete out;
        out = nullptr;
        return SetErr_(kTalmoNothingFound);
    }
    return SetErr_(kTalmoNoErr);
}

long CModevaProgress::CreateAndSubscribe(CModevaProgress*& out, CResourceEnv& env,
                                         const char* name) {
    TALMO_RETURN_IF_ERROR(Create(out, env, name));
    // The element's address serves as the identity, for the procedure to cast back and for the
    // destructor to withdraw.
    const long status = CProgress::SubscribeToTLCF(out, ProgressIndicatorProc);
    if (status != 0) {
        delete out;
        out = nullptr;
    }
    return SetErr_(status);
}

long ProgressIndicatorProc(std::intptr_t identity, const CCFEntryParms* parms,
                           CCFEntryData* data) {
    // This runs for every message, even when the checks below end the call early.
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->PointerHeart(1);
    }
    auto* bar = reinterpret_cast<CModevaProgress*>(identity);
    CElement* indicator = bar != nullptr ? bar->Indicator() : nullptr;
    if (indicator == nullptr || parms == nullptr || data == nullptr) {
        return 0;
    }
    CiRect at = indicator->Location();
    switch (parms->message) {
        case CProgress::kBegin:
            at.right = at.left;
            indicator->SetLocation(at, 1);
            bar->DisplayTimer().Restart();
            // Without this reset the width left from an earlier run would hold back the growth of
            // the next one.
            data->data[1] = 0;
            break;
        case CProgress::kAdvance: {
            auto* image = dynamic_cast<CImElement*>(indicator);
            const long full = image != nullptr && image->Image() != nullptr
                                  ? long(image->Image()->Width())
                                  : 0;
            // Adding 0.5 before the cut rounds to the nearest pixel: 0.333 of 200 is 66.6 and
            // becomes 67. Without an image |full| is 0 and the indicator does not grow.
            const long target = long(CProgress::Get(0) * float(full) + 0.5f);
            // Only an advance can show the bar, so a run that makes none after the delay stays
            // hidden.
            if (bar->Visible() == 0 &&
                TicksOf(bar->DisplayTimer().DeltaMilliSeconds()) > 60) {
                indicator->Show(1);
                bar->Show(1);
            }
            if (target > data->data[1]) {
                // The right edge moves by the difference alone: from 67 drawn pixels to a target
                // of 100 it moves by 33.
                at.right += target - long(data->data[1]);
                indicator->SetLocation(at, 0);
                indicator->InvalidatedPr(indicator->Location(), 1);
                data->data[1] = target;
            }
            const auto* progress = reinterpret_cast<const CProgress*>(parms->parm[0]);
            // The cancel key is tested last, so the bar is already up to date when the run is told
            // to stop.
            if (progress != nullptr && progress->AllowsCancelling() &&
                CPlatform::UserCancelDown()) {
                return kTalmoCancelled;
            }
            break;
        }
        case CProgress::kMessage: {
            const auto* progress = reinterpret_cast<const CProgress*>(parms->parm[0]);
            if (bar->StatusText() != nullptr && progress != nullptr) {
                ShowStatus(bar->StatusText(), progress->Message());
            }
            break;
        }
        case CProgress::kEnd:
            bar->Hide(1);
            indicator->Hide(1);
            // ShowStatus accepts a null element, so no test is needed here.
            ShowStatus(bar->StatusText(), "");
            break;
        default:
            break;
    }
    return 0;
}
