// Member contexts of the interleaved groups ("gp" modes 1 and 2, "pargrp"):
// one member's bytes on their way to the file (`RFOParContext`, in memory)
// or from it (`RFIParContext`: gathered in memory, fed through a pipe to a
// reader thread of the member's own, or fed piece by piece to the plug).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zeb_core/bitstream.h"
#include "zeb_core/pipebitstream.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/rfmplex.h"
#include "zeb_core/rfplug.h"

namespace zeb {

class RFOParContext : public RFParContext {
  public:
    // The whole tagged |plug| into memory.
    RFOParContext(void* writer, RFOPlug& plug);
    // Only |plug|'s body into memory (padded to a byte); its length goes
    // into the field at |field| of |stream|, which gets back |saved|.
    RFOParContext(void* writer, RFOPlug& plug, BitStream& stream, std::int64_t field,
                  bool saved);

    // Copies the next |n| bytes to |destination|.
    void CopyOut(BitStream& destination, std::int32_t n);

  private:
    MemBitStream stream_{1023};
};

// The most bytes of one member that go over at once: a chunk of a larger
// grain is fed in steps of this size, and a member's pipe starts no larger.
inline constexpr std::int32_t kFeedStepBytes = 64 * 1024;

class RFIParContext : public RFParContext {
  public:
    // A member read with |parent|'s registry; the pipe starts at |grain|
    // bytes (at most kFeedStepBytes) and grows.
    RFIParContext(RFIFile& parent, std::int32_t grain);
    // Closes the pipe so that a member thread still reading ends, and joins it.
    ~RFIParContext() override;

    // The member's tag from |stream| (the member file's head read); the
    // total becomes its body in whole bytes.
    void ReadMemberTag(BitStream& stream);
    // Gathers the bytes in memory, to be read after the last chunk.
    void StartBuffered();
    // Piecewise when |threaded| and the plug takes its body in pieces;
    // otherwise the member file reads from the context's stream, on a
    // thread of its own when |threaded| (RFINoThreadX when none starts).
    void Start(bool threaded);
    void Feed(const std::uint8_t* bytes, std::int32_t n);
    void CloseInput();
    void Finish(bool rethrow);

    RFIFile& File() { return file_; }
    bool IsBuffered() const { return buffered_; }
    bool IsPiecewise() const { return piecewise_; }

  private:
    ThreadBytePipe pipe_;
    PipeBitStream stream_;
    RFIFile file_;
    bool buffered_ = false;
    bool piecewise_ = false;
    bool failed_ = false;
};

using RFIParContexts = std::vector<std::unique_ptr<RFIParContext>>;

// Ends every member's read, in order, holding |lock|: closes its input,
// reads a buffered member now, joins a member's reader thread. The errors
// each member file collected move to |parent|. The last error that ended a
// member (buffered or threaded alike) is thrown at the end when |rethrow|.
void FinishMembers(RFIParContexts& contexts, std::mutex& lock, RFIFile& parent,
                   bool rethrow);

// Demultiplexes the interleaved bytes of |contexts| from |stream|: chunks
// of at most |grain| bytes in |mplex|'s order. After a member's last chunk
// its file's errors move to |parent|.
void FeedChunks(BitStream& stream, RFMplex& mplex, std::int32_t grain, RFIFile& parent);

// The writers' side: copies the members' bytes from their contexts in
// chunks of at most |grain| bytes, in |mplex|'s order.
void CopyChunks(BitStream& stream, RFMplex& mplex, std::int32_t grain);

// The group views of interleaved members: a member is done when its file
// has started and completed reading it, else pending (a member whose tag is
// not read yet counts as a null pending entry unless |skipUnknown|). With
// |taken| the done members' references move out of their files.
void SortMembers(RFIParContexts& contexts, bool skipUnknown, std::vector<RFIPlug*>* done,
                 std::vector<Ref<RFIPlug>>* taken, std::vector<RFIPlug*>* pending);

// The member lengths announced in a group body must fit what remains of
// it: throws ErrorX(|where|, "Bad plug size").
void CheckMemberBytes(std::int64_t totalBytes, std::int64_t bodyEnd,
                      const BitStream& stream, const char* where);

}  // namespace zeb
