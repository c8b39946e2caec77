// The application object of the framework. Exactly one exists while the
// program runs, reachable as CAppl::appl_; it owns the spool system that
// images and memory blocks are created in and the application's resource
// environment, from which indexed texts are read.
#pragma once

#include "platform/talmo/mempool.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/spoolmem.h"

class CAppl : public CBaseObject {
  public:
    // The one application object; null while none exists.
    static CAppl* appl_;

    // Becomes appl_ (replacing none: a second object leaves appl_ alone).
    CAppl();
    ~CAppl() override;

    CSpoolSys* SpoolSys() { return &spoolSys_; }
    // The application's resource environment; null until one is set.
    CResourceEnv* ResourceEnv() const { return resourceEnv_; }
    // Takes |env| over (null allowed), deleting the one before.
    void SetResourceEnv(CResourceEnv* env);
    // Opens the container |path| (a "|" path or a POSIX path) as the
    // resource environment; on failure the environment before is kept and
    // the status answered.
    long OpenResourceFile(const char* path);

  private:
    CSpoolSys spoolSys_;
    CResourceEnv* resourceEnv_ = nullptr;
};
