// The progress bar: a hook on the framework's progress reports that shows
// "$progress bar" once a run has lasted a second, widens its indicator as
// the run advances (never narrowing it within one run), shows the run's
// message and hides the bar at the end.
#include <cstring>

#include "platform/talmo/appl.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/timer.h"
#include "tablets/tablets.h"
#include "talmoui/imelement.h"
#include "talmoui/txelement.h"

namespace tablets {

namespace {

// How long the current run has lasted; made when the module loads.
CTimer ProgressTimer;

// A run is shown once it has lasted longer than this, in ticks of 1/60 s.
constexpr std::uint64_t kShowAfterTicks = 60;
// The message buffer, its terminating zero included.
constexpr std::size_t kMessageBytes = 64;
// The drawn width lives in the hook's second data word.
constexpr int kDrawnWidthWord = 1;

std::uint64_t ElapsedTicks() {
    // Widened before the multiplication, so that a long run's product does
    // not wrap.
    return std::uint64_t{ProgressTimer.DeltaMilliSeconds()} * 3u / 50u;
}

// The indicator a start left in the bar's user data 1 (null when that
// start did not find it).
CElement* Indicator(CElement* bar) {
    return reinterpret_cast<CElement*>(bar->UserData(CExObject::kUserData1));
}

// Gives "pr message" the run's opening text, from the list "pr strings" of
// the bar's environment.
void StartMessage(CElement* bar, CTxElement* message) {
    CElement* parent = bar->Parent();
    CResourceEnv* env = parent != nullptr ? parent->DescendencyRes() : nullptr;
    auto* text = static_cast<char*>(CMemPool::Objects()->Allocate(kMessageBytes));
    if (text == nullptr) {
        return;
    }
    const char* fallback = "processing, please wait...";
    const std::string opening =
        env != nullptr ? CIxString(fallback, 0, "pr strings", *env).Text() : fallback;
    const std::size_t length = CutToCharacters(opening.c_str(), kMessageBytes - 1);
    std::memcpy(text, opening.data(), length);
    text[length] = '\0';
    // The element owns the text from now on, and frees it with itself.
    message->SetTxDestructString(1);
    message->SetTxString(text, 1, 1, 1, 1);
    message->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
}

long Start(CElement* bar, CCFEntryData* data) {
    CElement* indicator = nullptr;
    FindChildElement(bar, "pr indicator|pr ind mid", indicator);
    // Cleared when the indicator is missing, so that an advance never
    // takes one an earlier start left.
    bar->SetUserData(CExObject::kUserData1, reinterpret_cast<std::intptr_t>(indicator));
    if (indicator != nullptr) {
        CiRect shut = indicator->Location();
        shut.right = shut.left;
        indicator->SetLocation(shut, 1);
    }
    CElement* found = nullptr;
    if (FindChildElement(bar, "pr message", found) == 0) {
        if (auto* message = dynamic_cast<CTxElement*>(found)) {
            StartMessage(bar, message);
        }
    }
    ProgressTimer.Restart();
    data->data[kDrawnWidthWord] = 0;
    return 0;
}

long Advance(CElement* bar, const CProgress* progress, CCFEntryData* data) {
    long drawn = static_cast<long>(data->data[kDrawnWidthWord]);
    if (!bar->Visible() && ElapsedTicks() > kShowAfterTicks) {
        bar->Show(1);
    }
    auto* indicator = dynamic_cast<CImElement*>(Indicator(bar));
    if (indicator != nullptr && indicator->Image() != nullptr) {
        const float fraction = CProgress::Get(0);
        const long target = static_cast<long>(
            static_cast<float>(indicator->Image()->Width()) * fraction + 0.5f);
        if (target > drawn) {
            CiRect wider = indicator->Location();
            wider.right += target - drawn;
            indicator->SetLocation(wider, 0);
            indicator->InvalidatedPr(wider, 1);
            drawn = target;
        }
    }
    data->data[kDrawnWidthWord] = drawn;
    if (progress != nullptr && progress->AllowsCancelling() &&
        CPlatform::UserCancelDown()) {
        return kCancelled;
    }
    return 0;
}

long Message(CElement* bar, const CProgress* progress) {
    CElement* found = nullptr;
    if (FindChildElement(bar, "pr message", found) != 0) {
        return 0;
    }
    auto* message = dynamic_cast<CTxElement*>(found);
    if (message == nullptr || progress == nullptr) {
        return 0;
    }
    message->SetTxLocalString(progress->Message(), 0, 1, 1, 1, 1);
    message->TxChanged(1, 1, 1);
    message->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    return 0;
}

}  // namespace

std::size_t CutToCharacters(const char* text, std::size_t limit) {
    std::size_t length = std::strlen(text);
    if (length <= limit) {
        return length;
    }
    length = limit;
    // Back over continuation bytes to the start of the character the cut
    // would split, unless that character ends right at the cut.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

long SubscribeProgressHook(CElement* element) {
    CProgress::SubscribeToTLCF(element, &ProgressHookProc);
    return 0;
}

long UnsubscribeProgressHook(CElement* element) {
    CProgress::RemoveFromTLCF(element);
    return 0;
}

long ProgressHookProc(std::intptr_t identity, const CCFEntryParms* parms,
                      CCFEntryData* data) {
    auto* owner = reinterpret_cast<CElement*>(identity);
    if (owner == nullptr || parms == nullptr || data == nullptr) {
        return 0;
    }
    CElement* bar = nullptr;
    const long found = FindChildElement(owner, "progress bar", bar);
    if (found != 0) {
        return found;
    }
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->PointerHeart(1);
    }
    const auto* progress = reinterpret_cast<const CProgress*>(parms->parm[0]);
    switch (parms->message) {
        case CProgress::kBegin:
            return Start(bar, data);
        case CProgress::kAdvance:
            return Advance(bar, progress, data);
        case CProgress::kMessage:
            return Message(bar, progress);
        case CProgress::kEnd:
            bar->Hide(1);
            return 0;
        default:
            return 0;
    }
}

}  // namespace tablets
