// The parallel group "pargrp": whole tagged members, each written into
// memory first, then cut into chunks interleaved in the file, with every
// member's byte count up front.
//
//   member count        variable-length number
//   second field        >= 32: the grain (stretch layout); < 32: a flag
//                       word, 1 = non-stretch, followed by the grain
//   byte counts         variable-length number per member (tag, body, pad)
//   zero bits           to a byte boundary
//   chunks              at most grain bytes each, in the multiplexer's order
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "zeb_core/rfgroup.h"
#include "zeb_core/rfparcontext.h"

namespace zeb {

class RFOParGroupPlug : public RFOPlug {
  public:
    // The members are not owned; |threads| is kept for the caller.
    RFOParGroupPlug(std::span<RFOPlug* const> members, std::int32_t threads,
                    std::int32_t grain)
        : RFOPlug("pargrp"),
          members_(members.begin(), members.end()),
          grain_(grain),
          threads_(threads) {}
    void SetGrain(std::int32_t grain) { grain_ = grain; }
    void SetStretch(bool stretch) { stretch_ = stretch; }
    // A grain below 32 is raised to 32 first.
    void Write(BitStream& stream, void* context) override;

    std::int32_t Grain() const { return grain_; }
    std::int32_t Threads() const { return threads_; }

  private:
    std::vector<RFOPlug*> members_;
    std::int32_t grain_;
    bool stretch_ = true;
    std::int32_t threads_;
};

class RFIParGroupPlug : public RFIGroupBase {
  public:
    RFIParGroupPlug() : RFIGroupBase("pargrp") {}
    ~RFIParGroupPlug() override;

    // Errors (where "pargroup"): "unknown flags: version too new" (a flag
    // word other than 1), "Bad plug count", "Bad grain" (0), "Bad plug size"
    // (byte counts beyond the body).
    void Read(BitStream& stream, RFIFile& file) override;
    void GetPlugs(std::vector<RFIPlug*>& done, std::vector<RFIPlug*>* pending) override;
    void TakePlugs(std::vector<Ref<RFIPlug>>& done,
                   std::vector<RFIPlug*>* pending) override;
    void GetAllPlugs(std::vector<RFIPlug*>& all) override;

    std::int32_t Grain() const { return grain_; }
    bool IsStretch() const { return stretch_; }

  private:
    std::mutex lock_;  // guards contexts_
    RFIParContexts contexts_;
    std::int32_t grain_ = 0;
    bool stretch_ = true;
};

}  // namespace zeb
