// Chunk multiplexers of the interleaved group layouts: they decide from
// which member the next chunk of bytes comes. The contexts are not owned.
//
// - NonStretch: round the members in order, one chunk each, dropping a
//   member once it has nothing left.
// - Stretch: the member with proportionally the least of its bytes done
//   (a min-heap on progress; on equal progress the top keeps going).
// - Stretch2: a heap on (key, tie key) that are never updated, so the top
//   stays until exhausted and the last heap entry replaces it: members
//   0, n-1, n-2, ..., 1.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zeb {

// One member's bytes in transit.
class RFParContext {
  public:
    virtual ~RFParContext() = default;
    // Bytes done / total bytes (1 for a member without bytes).
    virtual double Progress() const {
        return totalBytes > 0 ? double(bytesDone) / totalBytes : 1.0;
    }
    virtual std::int32_t Remaining() const { return totalBytes - bytesDone; }

    std::int32_t bytesDone = 0;
    std::int32_t totalBytes = 0;
};

class RFMplex {
  public:
    virtual ~RFMplex() = default;
    virtual void AddSource(RFParContext* context) = 0;
    virtual RFParContext* Current() = 0;
    virtual bool IsDone() = 0;
    // Call after each chunk taken from Current().
    virtual void Advance() = 0;
};

class RFMplexNonStretch : public RFMplex {
  public:
    void AddSource(RFParContext* context) override { sources_.push_back(context); }
    RFParContext* Current() override { return sources_[index_]; }
    bool IsDone() override { return sources_.empty(); }
    void Advance() override;

  private:
    std::vector<RFParContext*> sources_;
    std::size_t index_ = 0;
};

// The heap of both stretch multiplexers; |useTie| compares the tie key
// after the key.
class RFMplexHeap : public RFMplex {
  public:
    void AddSource(RFParContext* context) override;
    RFParContext* Current() override { return heap_.front()->context; }
    bool IsDone() override { return heap_.empty(); }
    void Advance() override;

  protected:
    RFMplexHeap(bool updateKeys, bool useTie)
        : updateKeys_(updateKeys), useTie_(useTie) {}

  private:
    struct Entry {
        float key = 0;
        std::int32_t tie = 0;
        std::int32_t heapIndex = -1;
        RFParContext* context = nullptr;
    };
    bool Less(const Entry& a, const Entry& b) const;
    void Place(std::size_t i, Entry* entry);
    void MoveUp(std::size_t i);
    void MoveDown(std::size_t i);

    bool updateKeys_;
    bool useTie_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<Entry*> heap_;
};

class RFMplexStretch : public RFMplexHeap {
  public:
    RFMplexStretch() : RFMplexHeap(true, false) {}
};

class RFMplexStretch2 : public RFMplexHeap {
  public:
    RFMplexStretch2() : RFMplexHeap(false, true) {}
};

}  // namespace zeb
