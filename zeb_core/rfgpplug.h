// The multiplexed group "gp": the tags of all members first, then their
// bodies, one after another (mode 0) or cut into chunks and interleaved
// (mode 1 round the members, mode 2 member by member in heap order), so
// that a reader can start every member's reader once the tags are known.
//
//   member count        variable-length number
//   mode                2 bits
//   tag heads           name string (aligned) + 32-bit body length, each
//   mode 0:             body, zero bits to a byte, for each member in turn
//   modes 1, 2:         grain (variable-length), zero bits to a byte, the
//                       padded bodies in chunks of at most grain bytes
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "zeb_core/rfgroup.h"
#include "zeb_core/rfparcontext.h"

namespace zeb {

struct RFGpMode {
    static constexpr std::int32_t kSequential = 0;
    static constexpr std::int32_t kNonStretch = 1;
    static constexpr std::int32_t kStretch = 2;
};

class RFOGpPlug : public RFOPlug, public RFGpMode {
  public:
    // The members are not owned.
    explicit RFOGpPlug(std::span<RFOPlug* const> members)
        : RFOPlug("gp"), members_(members.begin(), members.end()) {}
    void SetMode(std::int32_t mode) { mode_ = mode; }
    // Chunk size in bytes of modes 1 and 2; a grain below 1 counts as 1.
    void SetGrain(std::int32_t grain) { grain_ = grain; }
    void Write(BitStream& stream, void* context) override;

  private:
    std::vector<RFOPlug*> members_;
    std::int32_t mode_ = 0;
    std::int32_t grain_ = 0;
};

class RFIGpPlug : public RFIGroupBase, public RFGpMode {
  public:
    RFIGpPlug() : RFIGroupBase("gp") {}
    ~RFIGpPlug() override;

    // Errors (where "gp"): "Bad plug count", "Bad Multplex Mode" (mode 3),
    // "Bad grain" (0 in an interleaved body), "Bad plug size" (members
    // longer than the body).
    void Read(BitStream& stream, RFIFile& file) override;
    void GetPlugs(std::vector<RFIPlug*>& done, std::vector<RFIPlug*>* pending) override;
    void TakePlugs(std::vector<Ref<RFIPlug>>& done,
                   std::vector<RFIPlug*>* pending) override;
    void GetAllPlugs(std::vector<RFIPlug*>& all) override;

    std::int32_t Mode() const { return mode_; }
    std::int32_t Grain() const { return grain_; }

  private:
    void ReadSequential(BitStream& stream, RFIFile& file);
    void ReadInterleaved(BitStream& stream, RFIFile& file, std::int64_t bodyEnd);

    std::mutex lock_;  // guards the arrays and counts
    RFIParContexts contexts_;
    std::vector<Ref<RFIPlug>> members_;
    std::int32_t count_ = 0;
    std::int32_t finished_ = 0;
    std::int32_t mode_ = 0;
    std::int32_t grain_ = 0;
};

}  // namespace zeb
