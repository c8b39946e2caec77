// Tips: a manager watches the controls of the elements subscribed to it
// and, once the pointer has rested kTipDelayMs over a control that shows
// its tip on hover, shows that control's tip text in a text element of its
// own, placed below the pointer inside the manager's parent element. The
// tip goes when the pointer leaves the control, on a press, or when the
// control goes away.
#pragma once

#include <cstdint>
#include <vector>

#include "talmoui/element.h"

class CControl;
class CTxElement;

class CTipManager {
  public:
    static constexpr std::uint32_t kTipDelayMs = 500;

    // Tips are shown inside |parent| (null: kept headless, readable through
    // ShownTip). The manager joins the controls library's heartbeat.
    explicit CTipManager(CElement* parent);
    ~CTipManager();
    CTipManager(const CTipManager&) = delete;
    CTipManager& operator=(const CTipManager&) = delete;

    // Watches |element| and the controls below it; a second subscription
    // of one element is ignored. A subscribed element that is not a control
    // is removed before it goes (a control is forgotten by itself).
    long AddTipSubscriber(CElement* element);
    long RemoveTipSubscriber(CElement* element);
    std::size_t Subscribers() const { return subscribers_.size(); }

    // Looks at the pointer at |desktopPoint| at |nowMs|.
    void Beat(const C2iVector& desktopPoint, std::uint32_t nowMs);
    // Hides the tip.
    void HideTip();
    // The control whose tip shows and its text; null and "" when none.
    CControl* TipControl() const { return shown_; }
    const char* ShownTip() const;
    CTxElement* TipElement() const { return tipElement_; }
    // Forgets |element| and everything below it (it is going away).
    void Forget(CElement* element);

  private:
    CControl* TipSourceAt(const C2iVector& desktopPoint) const;

    CElement* parent_;
    CTxElement* tipElement_ = nullptr;
    std::vector<CElement*> subscribers_;
    CControl* resting_ = nullptr;
    std::uint32_t restingSince_ = 0;
    CControl* shown_ = nullptr;
};
