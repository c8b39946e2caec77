// Named objects and the object systems that own them. A CExObject carries a
// name, class and group (each at most 31 characters) and four pointer-sized
// user data words. A CExSystem owns its objects in a table of entries, each
// with a priority, user data and an optional procedure; the objects learn of
// joining and leaving through Register_ and Unregister_.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/talmo/cmfunction.h"
#include "platform/talmo/mempool.h"

class CSpoolSys;

class CExSystem;

// Creation record of a named object: name, class and group, each cut to 31
// characters (a null text is empty).
class CExObjCreate {
  public:
    static constexpr std::size_t kNameBytes = 32;
    CExObjCreate(const char* name = nullptr, const char* klass = nullptr,
                 const char* group = nullptr);
    virtual ~CExObjCreate() = default;
    CExObjCreate(const CExObjCreate&) = default;
    CExObjCreate& operator=(const CExObjCreate&) = default;

    const char* Name() const { return name_; }
    const char* Class() const { return class_; }
    const char* Group() const { return group_; }

  private:
    char name_[kNameBytes] = {};
    char class_[kNameBytes] = {};
    char group_[kNameBytes] = {};
};

// Copies |text| into the |size|-byte field |field|, cut to size - 1
// characters and NUL-terminated; a null text gives an empty field.
void CopyBoundedName_(char* field, std::size_t size, const char* text);

class CExObject : public CBaseObject {
  public:
    enum EUserData { kUserData0 = 0, kUserData1, kUserData2, kUserData3 };

    explicit CExObject(const CExObjCreate& creation);
    ~CExObject() override;

    virtual const char* Name() const { return name_; }
    virtual const char* Class() const { return class_; }
    virtual const char* Group() const { return group_; }
    virtual CExSystem* Host() const { return host_; }
    virtual std::intptr_t UserData(EUserData which) const;
    virtual void SetName(const char* name);
    virtual void SetClass(const char* klass);
    virtual void SetGroup(const char* group);
    virtual long SetUserData(EUserData which, std::intptr_t value);

    // Called when the object joins or leaves |system|; a non-zero answer to
    // Registering refuses the joining.
    virtual long Registering(CExSystem* system);
    virtual long Unregistering(CExSystem* system);

  private:
    char name_[CExObjCreate::kNameBytes] = {};
    char class_[CExObjCreate::kNameBytes] = {};
    char group_[CExObjCreate::kNameBytes] = {};
    std::intptr_t userData_[4] = {0, 0, 0, 0};
    CExSystem* host_ = nullptr;
};

// Creation record of an object system.
struct CExSysCreation {
    explicit CExSysCreation(const CDynParms& tableParms = CDynParms(0, 32))
        : parms(tableParms) {}
    // Over the spooled-objects environment |env| (CAppl::SpObjectsEnv).
    CExSysCreation(CSpoolSys* env, const CDynParms& tableParms)
        : parms(tableParms), spObjectsEnv(env) {}
    CDynParms parms;
    CSpoolSys* spObjectsEnv = nullptr;
};

// One entry of a system's table.
struct CExSystemEntry {
    CExObject* object = nullptr;  // owned
    long priority = 0;
    std::intptr_t userData = 0;
    CCFProc proc = nullptr;
};

class CExSystem : public CBaseObject {
  public:
    explicit CExSystem(const CExSysCreation& creation);
    // Destroys the objects still held, without calling Unregister_ (derived
    // systems call UnregisterThese in their own destructor for that).
    ~CExSystem() override;

    // Adds |object| (taken over when the answer is 0): Register_ is called
    // once the entry is in the table, and its error takes the entry out
    // again, leaving the object with the caller.
    long Register(CExObject* object, long priority, std::intptr_t userData, CCFProc proc);
    // Takes |object| out (Unregister_ first) and destroys it when |destroy|
    // is set; kTalmoNoResource when it is not held.
    long Unregister(CExObject* object, unsigned char destroy, unsigned char update);
    long UnregisterByName(const char* name, unsigned char destroy, unsigned char update);
    long UnregisterByClass(const char* klass, unsigned char destroy,
                           unsigned char update);
    long UnregisterByGroup(const char* group, unsigned char destroy,
                           unsigned char update);
    long UnregisterByProc(CCFProc proc, unsigned char destroy, unsigned char update);
    long UnregisterByPriority(long priority, unsigned char destroy, unsigned char update);
    long UnregisterByUserData(std::intptr_t userData, unsigned char destroy,
                              unsigned char update);
    // Takes out and destroys every object, last first.
    long UnregisterThese();

    // Searches from |index| (forwards, or backwards when |backwards| is set)
    // for the first matching entry; answers its object and leaves |index|
    // on it, or null.
    CExObject* FindByName(unsigned long& index, const char* name,
                          unsigned char backwards);
    CExObject* FindByClass(unsigned long& index, const char* klass,
                           unsigned char backwards);
    CExObject* FindByGroup(unsigned long& index, const char* group,
                           unsigned char backwards);
    CExObject* FindByProc(unsigned long& index, CCFProc proc, unsigned char backwards);
    CExObject* FindByPriority(unsigned long& index, long priority,
                              unsigned char backwards);
    CExObject* FindByUserData(unsigned long& index, std::intptr_t userData,
                              unsigned char backwards);

    std::size_t Count() const { return entries_.size(); }
    const CExSystemEntry& EntryAt(std::size_t index) const { return entries_[index]; }
    // The index of |object|: kTalmoNoResource when it is not held.
    long Index(const CExObject* object, unsigned long& index) const;
    long Priority(unsigned long index, long& priority) const;
    long SetPriority(unsigned long index, long priority);
    long SetExObject(unsigned long index, CExObject* object, unsigned char destroyOld);
    // Orders the entries by ascending priority, equal ones keeping their order.
    long SortByPriority();

    // Raised while the table is walked.
    unsigned long iterating_ = 0;

  protected:
    virtual long Register_(CExObject* object);
    virtual long Unregister_(CExObject* object);

  private:
    template <typename Match>
    CExObject* Find(unsigned long& index, unsigned char backwards, Match match);
    template <typename Match>
    long UnregisterIf(unsigned char destroy, Match match);

    std::vector<CExSystemEntry> entries_;
};
