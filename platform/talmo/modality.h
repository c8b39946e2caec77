// Scope guards over the application's modality and pointer states. Each
// does its part when made and undoes it, in reverse order, when it goes;
// without an application object they do nothing.
#pragma once

#include "platform/talmo/appl.h"

// The busy pointer for the scope: made busy unless it already was, with a
// pointer heart at both ends.
class CPointerBusy {
  public:
    CPointerBusy();
    ~CPointerBusy();
    CPointerBusy(const CPointerBusy&) = delete;
    CPointerBusy& operator=(const CPointerBusy&) = delete;

  private:
    bool wasBusy_ = true;
};

// The system pointer for the scope, as a dialog wants it: shown when it
// was hidden, made ready when it was busy, switched to the system pointer
// when it was not; all restored at the end, then a pointer heart.
class CPointerSys {
  public:
    CPointerSys();
    ~CPointerSys();
    CPointerSys(const CPointerSys&) = delete;
    CPointerSys& operator=(const CPointerSys&) = delete;

  private:
    bool active_ = false;
    bool wasHidden_ = false;
    bool wasBusy_ = false;
    bool wasSystem_ = false;
};

// Application modality for the scope: |levels| levels of modality (when
// |application| is set), the pointer as CPointerSys makes it (when
// |pointer| is set) and an operating-system modal phase (when |os| is).
class CModality {
  public:
    CModality(int levels, unsigned char application, unsigned char pointer,
              unsigned char os);
    ~CModality();
    CModality(const CModality&) = delete;
    CModality& operator=(const CModality&) = delete;

  private:
    int levels_ = 0;
    bool os_ = false;
    CPointerSys* pointer_ = nullptr;
};

// An operating-system modal phase for the scope.
class COsModality {
  public:
    COsModality();
    ~COsModality();
    COsModality(const COsModality&) = delete;
    COsModality& operator=(const COsModality&) = delete;

  private:
    bool active_ = false;
};
