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

void CAppl::SetBackEnd(std::unique_ptr<MTalmoBackEnd> backEnd) {
    loop_ = std::make_unique<CMainLoop>(std::move(backEnd));
    loop_->SetDispatcher([this](const sTalmoEvent& event) { Dispatch(event); });
    loop_->SetHeartbeat([this] { Heartbeat(); }, 16);
}

CMainLoop* CAppl::Loop() {
    if (loop_ == nullptr) {
        SetBackEnd(std::make_unique<CScriptedBackEnd>());
    }
    return loop_.get();
}

long CAppl::Run() {
    const long status = StartUp();
    if (status == 0 && !Loop()->Quitting()) {
        Loop()->Run();
    }
    RunEnd();
    return status;
}

void CAppl::RunModal(int level, int flags) {
    (void)flags;
    for (int i = 0; i < level; ++i) {
        BeginModality();
    }
    Loop()->RunNested();
    for (int i = 0; i < level; ++i) {
        EndModality();
    }
}

long CAppl::PersAccess() {
    if (pers_ != nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    pers_ = std::make_unique<CPersStore>(CPersStore::DefaultPath());
    return SetErr_(pers_->Load());
}

long CAppl::PersAtom(const std::string& section, const std::string& key,
                     std::string* value) {
    if (pers_ == nullptr) {
        PersAccess();
    }
    return SetErr_(pers_->Atom(section, key, value));
}

long CAppl::PersAdd(const std::string& section, const std::string& key,
                    const std::string& value) {
    if (pers_ == nullptr) {
        PersAccess();
    }
    return SetErr_(pers_->Add(section, key, value));
}
