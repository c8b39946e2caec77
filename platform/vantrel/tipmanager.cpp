// The tip manager: which control the pointer rests on, and its tip.
#include "platform/vantrel/tipmanager.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/vantrel/control.h"
#include "platform/vantrel/vantrel.h"
#include "talmoui/txelement.h"

// Shows the tip of the control the pointer has rested on, one tip at a time. Each Beat asks
// TipSourceAt for the control under the pointer, times it in resting_ and, once the delay is over,
// makes it shown_ and fills the text element. HideTip and Forget clear both pointers together. The
// constructor and destructor enter and remove the manager in the library's list, through which
// beats, presses and vanishing controls reach it.
CTipManager::CTipManager(CElement* parent) : parent_(parent) {
    auto tip = parent_ != nullptr ? std::make_unique<CTxElement>(CElemCreate(
                                        CiRect(), 0, 1, 0, "$tip", nullptr, nullptr))
                                  : nullptr;
    if (tip != nullptr) {
        tipElement_ = tip.get();
        // The tip must not take presses meant for the controls it covers.
        tipElement_->SetWanted(CElement::kWantsButton, 0);
        tipElement_->SetTxDestructString(1);
        auto* style = new CFoStyle("$helvetica 12 black");
        if (style != nullptr && style->IsValid()) {
            tipElement_->SetTxStyle(style, 1, 1, 1, 0);
            tipElement_->SetTxLogicalOrigin(C2Vector(4.0f, 14.0f), 1, 1, 0);
        } else {
            delete style;
        }
        tipElement_->SetSolidFill(1, 0);
        tipElement_->SetFillColor(CImVector(0xFFFFFFE0u), 0);
        // The parent takes ownership here; the raw pointer was kept beforehand for later use. If
        // the parent refuses, the pointer is cleared and the manager works without a visible tip.
        if (parent_->TakeDescendent(std::move(tip), 0x3FFFFFFF) != 0) {
            tipElement_ = nullptr;
        }
    }
    CTalmoVantrel::AddTipManager(this);
}

CTipManager::~CTipManager() {
    CTalmoVantrel::RemoveTipManager(this);
}

long CTipManager::AddTipSubscriber(CElement* element) {
    if (element == nullptr) {
        return kTalmoBadParameter;
    }
    if (std::find(subscribers_.begin(), subscribers_.end(), element) ==
        subscribers_.end()) {
        subscribers_.push_back(element);
    }
    return 0;
}

long CTipManager::RemoveTipSubscriber(CElement* element) {
    const auto at = std::find(subscribers_.begin(), subscribers_.end(), element);
    if (at == subscribers_.end()) {
        return kTalmoNoResource;
    }
    subscribers_.erase(at);
    Forget(element);
    return 0;
}

CControl* CTipManager::TipSourceAt(const C2iVector& desktopPoint) const {
    // Later subscribers are asked first. If the control found there has no tip to show, the search
    // goes on with earlier subscribers.
    for (auto it = subscribers_.rbegin(); it != subscribers_.rend(); ++it) {
        CControl* under = CTalmoVantrel::ControlAt(**it, desktopPoint);
        if (under != nullptr && under->DisplayTipOnOver() &&
            under->TipText()[0] != '\0') {
            return under;
        }
    }
    return nullptr;
}

void CTipManager::Beat(const C2iVector& desktopPoint, std::uint32_t nowMs) {
    CControl* under = TipSourceAt(desktopPoint);
    if (under != resting_) {
        resting_ = under;
        restingSince_ = nowMs;
        // HideTip also clears resting_, so after leaving a shown tip the delay for the new control
        // starts at the next beat.
        if (shown_ != nullptr && shown_ != under) {
            HideTip();
        }
    }
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 it is
    // 512, which is past the delay of 500.
    if (resting_ == nullptr || shown_ == resting_ ||
        nowMs - restingSince_ < kTipDelayMs) {
        return;
    }
    // Set even without a text element, so that ShownTip works headless.
    shown_ = resting_;
    if (tipElement_ != nullptr) {
        tipElement_->SetTxLocalString(shown_->TipText(), 0, 1, 1, 1, 0);
        const C2iVector at = parent_->TalmoDesktopToLocal(desktopPoint);
        // A provisional box of 200 x 20, starting 20 below the pointer; ResizeAroundTx then fits
        // it to the text.
        tipElement_->SetLocation(CiRect(at.y + 20, at.x, at.y + 40, at.x + 200), 0);
        tipElement_->ResizeAroundTx(0, 0, 0, C2iVector(4, 2), C2iVector(4, 2));
        tipElement_->SetHighestPriority(0);
        tipElement_->Show(1);
    }
}

void CTipManager::HideTip() {
    shown_ = nullptr;
    // Clearing this too makes the full delay run again, even if the pointer has not moved.
    resting_ = nullptr;
    if (tipElement_ != nullptr && tipElement_->Visible()) {
        tipElement_->Hide(1);
    }
}

const char* CTipManager::ShownTip() const {
    return shown_ != nullptr ? shown_->TipText() : "";
}

void CTipManager::Forget(CElement* element) {
    // Nothing of the element is looked at: the pointers only compare.
    if ((shown_ != nullptr && static_cast<CElement*>(shown_) == element) ||
        (resting_ != nullptr && static_cast<CElement*>(resting_) == element)) {
        shown_ = nullptr;
        resting_ = nullptr;
        if (tipElement_ != nullptr && tipElement_->Visible()) {
            tipElement_->Hide(1);
        }
    }
    // Runs for controls that never subscribed as well; then nothing is removed.
    subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), element),
                       subscribers_.end());
}
