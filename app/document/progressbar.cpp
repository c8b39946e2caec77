// The shell's progress bar.
#include "app/document/progressbar.h"

#include "app/document/shellutil.h"
#include "app/document/talmodocument.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/progress.h"
#include "platform/talmo/timer.h"

namespace {

// The "$strings" texts: a cancelled operation, a refused step.
constexpr long kCancelledText = 11;
constexpr long kStoppedText = 32;

// The longest progress message, with its terminator.
constexpr std::size_t kProgressMessageBytes = 1024;

// The range of a progress from |minimum| to |maximum|.
std::uint32_t RangeOf(std::int32_t minimum, std::int32_t maximum) {
    // Subtracting as unsigned keeps the distance exact where the signed difference would overflow:
    // -2147483648 to 2147483647 gives 4294967295.
    return static_cast<std::uint32_t>(maximum) - static_cast<std::uint32_t>(minimum);
}

void TellViews(long hint) {
    if (CTalmoDocument* document = ApplicationDocument()) {
        document->UpdateAllViews(hint, 0, 0, 0, 0, nullptr);
    }
}

}  // namespace

CProgressBar::CProgressBar() : CProgressBar(0, 0) {}

CProgressBar::CProgressBar(std::int32_t maximum) : CProgressBar(0, maximum) {}

CProgressBar::CProgressBar(std::int32_t minimum, std::int32_t maximum)
    : minimum_(minimum), maximum_(maximum) {
    TellViews(kHintProgressCreated);
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->SetPointerBusy();
    }
    Restart(RangeOf(minimum_, maximum_));
}

CProgressBar::~CProgressBar() {
    // The progress ends before the views get their hint, so none of this bar's progress is left
    // when they hear of it. The report comes last, once the pointer is ready again.
    progress_.reset();
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->SetPointerReady();
    }
    TellViews(kHintProgressDestroyed);
    if (cancelled_) {
        CPlatform::NotifyError(LoadShellString(kCancelledText).c_str());
    }
}

void CProgressBar::Restart(std::uint32_t range) {
    // The old progress ends before the new one begins, so that the new one
    // is not taken for an inner one.
    progress_.reset();
    progress_.reset(new CProgress(range, nullptr, CProgress::kAllowsCancel));
}

void CProgressBar::EnsureProgress() {
    if (progress_ == nullptr) {
        Restart(100);
    }
}

void CProgressBar::Advanced(long status) {
    // A refusal is reported at once, while Cancel only sets a flag that the destructor reports.
    // Keeping two flags stops a refused step from being reported again at the end.
    if (status != 0) {
        aborted_ = true;
        CPlatform::NotifyError(LoadShellString(kStoppedText).c_str());
    }
}

void CProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    Restart(RangeOf(minimum_, maximum_));
}

void CProgressBar::Step() {
    EnsureProgress();
    if (progress_ != nullptr) {
        Advanced(progress_->Advance(nullptr, 1));
    }
}

void CProgressBar::SetValue(std::int32_t value) {
    EnsureProgress();
    if (progress_ == nullptr) {
        return;
    }
    const std::uint32_t range = RangeOf(minimum_, maximum_);
    // A value below the minimum wraps to a large offset, so the one test below catches both ends.
    // With the range 2 to 12, -3 gives 4294967291 and becomes 0, and 40 gives 38 and becomes 10.
    std::uint32_t offset = RangeOf(minimum_, value);
    if (offset > range) {
        offset = value < minimum_ ? 0 : range;
    }
    // The bar never goes back: a value below the one reached moves nothing.
    const unsigned long reached = progress_->Reached();
    if (offset > reached) {
        // Advance takes a distance, not a position: with 5 reached, offset 7 moves on by 2. The
        // test above also keeps this unsigned difference from wrapping.
        Advanced(progress_->Advance(nullptr, offset - reached));
    }
}

void CProgressBar::SetMessage(const TUIString& text) {
    if (IsCancelled() || progress_ == nullptr) {
        return;
    }
    char message[kProgressMessageBytes];
    CIntlSupport::CopyString(message, text.GetText(), sizeof message);
    progress_->SetMessage(message);
}

bool CProgressBar::IsCancelled() {
    // Asking can change the bar: a cancel key seen down sets the flag for good, so later calls
    // stay true after the key is released.
    if (CPlatform::UserCancelDown()) {
        aborted_ = true;
    }
    return aborted_ || cancelled_;
}

void CProgressBar::StartTimer() {
    timerStart_ = CTimer::MilliSeconds();
}

std::uint32_t CProgressBar::ElapsedMilliseconds() {
    // The unsigned difference holds across the clock's wrap: from 0xFFFFFF00 to 0x50 is 0x150.
    return CTimer::MilliSeconds() - timerStart_;
}

void CProgressBar::Cancel() {
    cancelled_ = true;
}
