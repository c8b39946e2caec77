// Scoped display guards: hide, show or switch an element to direct blitting
// for the duration of a block, and undo it afterwards. The results of the
// calls are not kept.
#pragma once

#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

// Each guard notes an element's state on construction, changes it at once and puts the old state
// back in its destructor. Guards nest: an inner CElHider that finds the element already hidden
// leaves it hidden, and the outer one shows it again. A null element makes a guard do nothing. The
// pointer is not owned, so the element must outlive the guard.
class TALMOUI_EXPORT CElHider {
  public:
    CElHider(CElement* element, unsigned char update)
        : element_(element), wasVisible_(element ? element->Visible() : 0) {
        if (element_) {
            element_->Hide(update);
        }
    }
    CElHider(const CElHider&) = default;
    CElHider& operator=(const CElHider&) = default;
    virtual ~CElHider() {
        if (element_ && wasVisible_) {
            element_->Show(1);
        }
    }
    CElement* Element() const { return element_; }
    unsigned char WasVisible() const { return wasVisible_; }
    // Setting 0 makes the destructor leave the element hidden; setting 1 makes it show the
    // element.
    void SetWasVisible(unsigned char v) { wasVisible_ = v; }

  private:
    CElement* element_;
    unsigned char wasVisible_;
};

class TALMOUI_EXPORT CElShower {
  public:
    CElShower(CElement* element, unsigned char update)
        : element_(element), wasVisible_(element ? element->Visible() : 0) {
        if (element_) {
            element_->Show(update);
        }
    }
    CElShower(const CElShower&) = default;
    CElShower& operator=(const CElShower&) = default;
    virtual ~CElShower() {
        // An element that was visible beforehand stays so. The update flag here is 1, whatever the
        // constructor was given.
        if (element_ && !wasVisible_) {
            element_->Hide(1);
        }
    }
    CElement* Element() const { return element_; }
    unsigned char WasVisible() const { return wasVisible_; }
    void SetWasVisible(unsigned char v) { wasVisible_ = v; }

  private:
    CElement* element_;
    unsigned char wasVisible_;
};

class TALMOUI_EXPORT CElDirect {
  public:
    CElDirect(CElement* element, unsigned char update, unsigned char updateAtDestruction)
        : element_(element),
          wasDirect_(element ? element->BlitterDirect() : 0),
          updateAtDestruction_(updateAtDestruction) {
        if (element_) {
            element_->SetBlitterDirect(1, update);
        }
    }
    CElDirect(const CElDirect&) = default;
    CElDirect& operator=(const CElDirect&) = default;
    virtual ~CElDirect() {
        if (element_) {
            // Runs even if nothing changed, and uses the update flag chosen for destruction
            // instead of a fixed 1.
            element_->SetBlitterDirect(wasDirect_, updateAtDestruction_);
        }
    }
    CElement* Element() const { return element_; }
    unsigned char WasDirectBlitter() const { return wasDirect_; }
    unsigned char UpdateAtDestruction() const { return updateAtDestruction_; }
    void SetUpdateAtDestruction(unsigned char v) { updateAtDestruction_ = v; }

  private:
    CElement* element_;
    unsigned char wasDirect_;
    unsigned char updateAtDestruction_;
};
