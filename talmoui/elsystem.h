// The descendency of an element: the object system that owns its children
// and knows its host element. Joining sets a child's parent, leaving clears
// it.
#pragma once

#include "platform/talmo/exsystem.h"
#include "talmoui/element.h"
#include "talmoui/talmouiexport.h"

class TALMOUI_EXPORT CElSystem : public CExSystem {
  public:
    CElSystem(CElement* host, const CExSysCreation& creation);
    // Takes every child out (each learns it left) and destroys it.
    ~CElSystem() override;

    CElement* HostElement() const { return host_; }
    unsigned char IsValid() const;

    long Register(CElement* child, long priority, std::intptr_t userData, CCFProc proc) {
        return CExSystem::Register(child, priority, userData, proc);
    }

    // Each finder sets |found| to the element found from |index| and answers
    // 0, or 14 when there is none.
    long FindByName(unsigned long& index, const char* name, CElement*& found,
                    unsigned char backwards);
    long FindByClass(unsigned long& index, const char* klass, CElement*& found,
                     unsigned char backwards);
    long FindByGroup(unsigned long& index, const char* group, CElement*& found,
                     unsigned char backwards);
    long FindByProc(unsigned long& index, CCFProc proc, CElement*& found,
                    unsigned char backwards);
    long FindByPriority(unsigned long& index, long priority, CElement*& found,
                        unsigned char backwards);
    long FindByUserData(unsigned long& index, std::intptr_t userData, CElement*& found,
                        unsigned char backwards);
    // The same from the first entry, or from the last when |backwards|.
    long FindByName(const char* name, CElement*& found, unsigned char backwards);
    long FindByClass(const char* klass, CElement*& found, unsigned char backwards);
    long FindByGroup(const char* group, CElement*& found, unsigned char backwards);
    long FindByProc(CCFProc proc, CElement*& found, unsigned char backwards);
    long FindByPriority(long priority, CElement*& found, unsigned char backwards);
    long FindByUserData(std::intptr_t userData, CElement*& found,
                        unsigned char backwards);

    // The element at |index|; 14 (and null) when there is none.
    long Element(unsigned long index, CElement*& element) const;
    long SetElement(unsigned long index, CElement* element, unsigned char destroyOld);

  protected:
    long Register_(CExObject* object) override;
    long Unregister_(CExObject* object) override;

  private:
    CElement* host_;
};

// Holds a children table for one walk: its iteration count is raised while
// the walk reads entries by index.
class CElWalkHold {
  public:
    explicit CElWalkHold(CElSystem& sys) : sys_(sys) { ++sys_.iterating_; }
    ~CElWalkHold() { --sys_.iterating_; }
    CElWalkHold(const CElWalkHold&) = delete;
    CElWalkHold& operator=(const CElWalkHold&) = delete;

  private:
    CElSystem& sys_;
};
