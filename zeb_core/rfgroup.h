// Group plugs hold further tagged plugs in their bodies. This header holds
// the plain group "grp" (a member count, then the members one after
// another) and `RFIGroupBase`, the view that every input group gives of its
// members while it is still being read, possibly from another thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "zeb_core/rfplug.h"

namespace zeb {

class RFOGroupPlug : public RFOPlug {
  public:
    // The members are not owned.
    explicit RFOGroupPlug(std::span<RFOPlug* const> members)
        : RFOPlug("grp"), members_(members.begin(), members.end()) {}
    // The member count, then each member as a tagged plug.
    void Write(BitStream& stream, void* context) override;

  private:
    std::vector<RFOPlug*> members_;
};

// Members as another thread sees them during a read: done (read) and
// pending (being read or waiting). Plain pointers stay valid only while the
// group holds the members.
class RFIGroupBase : public RFIPlug {
  public:
    using RFIPlug::RFIPlug;
    virtual void GetPlugs(std::vector<RFIPlug*>& done,
                          std::vector<RFIPlug*>* pending) = 0;
    // As GetPlugs, but the done members' references move to the caller.
    virtual void TakePlugs(std::vector<Ref<RFIPlug>>& done,
                           std::vector<RFIPlug*>* pending) = 0;
    // Done, then pending.
    virtual void GetAllPlugs(std::vector<RFIPlug*>& all) = 0;
};

class RFIGroupPlug : public RFIGroupBase {
  public:
    RFIGroupPlug() : RFIGroupBase("grp") {}

    // A count beyond what the body can hold throws ErrorX("grp", "Bad plug
    // count"). A member whose body fails still ends up last among the
    // finished members, and the error goes on.
    void Read(BitStream& stream, RFIFile& file) override;
    void GetPlugs(std::vector<RFIPlug*>& done, std::vector<RFIPlug*>* pending) override;
    void TakePlugs(std::vector<Ref<RFIPlug>>& done,
                   std::vector<RFIPlug*>* pending) override;
    void GetAllPlugs(std::vector<RFIPlug*>& all) override;

    void SetCurrentPlug(const Ref<RFIPlug>& plug);
    void CommitCurrentPlug();

  private:
    void PendingLocked(std::vector<RFIPlug*>* pending) const;

    std::mutex lock_;  // guards finished_ and current_
    std::vector<Ref<RFIPlug>> finished_;
    Ref<RFIPlug> current_;
};

// A member count read from a group body must fit the body: every member
// takes at least one byte. Throws ErrorX(|where|, "Bad plug count").
void CheckPlugCount(std::uint32_t count, std::int32_t bodyLength, const char* where);

}  // namespace zeb
