// The application object.
#include "platform/talmo/appl.h"

#include "platform/talmo/talmoerror.h"

CAppl* CAppl::appl_ = nullptr;

CAppl::CAppl() {
    if (appl_ == nullptr) {
        appl_ = this;
    }
}

CAppl::~CAppl() {
    delete resourceEnv_;
    if (appl_ == this) {
        appl_ = nullptr;
    }
}

void CAppl::SetResourceEnv(CResourceEnv* env) {
    if (env != resourceEnv_) {
        delete resourceEnv_;
        resourceEnv_ = env;
    }
}

long CAppl::OpenResourceFile(const char* path) {
    CFileSp fileSp;
    TALMO_RETURN_IF_ERROR(fileSp.Set(path));
    auto* env = new CResourceEnv(fileSp);
    if (env == nullptr) {
        return SetErr_(kTalmoMemory);
    }
    if (!env->IsValid()) {
        const long status = env->Status();
        delete env;
        return SetErr_(status);
    }
    SetResourceEnv(env);
    return SetErr_(kTalmoNoErr);
}
