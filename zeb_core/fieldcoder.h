// Field coders: one adaptive arithmetic-coded stream of integers per field.
// The writer codes each field whole into a private stream, writes its
// header and first bits, then hands out the further code bits value by
// value (EmitNext) in exactly the order in which a reader, decoding the
// fields alternately with one decoder each, consumes them; so the output
// needs no lengths per field.
//
//   header:  [sign, |minimum|]  unless the minimum is fixed
//            [end - minimum]    unless the alphabet is fixed
//            N                  code bits of the field
//            first min(16, N) code bits
//   later:   each value's further bits where its decoding takes them
#pragma once

#include <cstdint>

#include "zeb_core/arithcoder.h"
#include "zeb_core/bitstream.h"
#include "zeb_core/dynarray.h"

namespace zeb {

class FieldEncoder {
  public:
    FieldEncoder();
    virtual ~FieldEncoder() = default;
    FieldEncoder(const FieldEncoder&) = delete;
    FieldEncoder& operator=(const FieldEncoder&) = delete;

    // The field's values in writing order; the caller appends.
    DynArray<std::int32_t>& Values() { return values_; }
    // Fixes the minimum / the end (one more than the largest value); a fixed
    // one is not written and the reader fixes the same.
    void FixMinimum(std::int32_t minimum);
    void FixEnd(std::int32_t end);
    void SetStatistics(bool on) { statistics_ = on; }

    // Codes every value, writes the header and the first code bits to
    // |out|; prints the statistics under |name| when set and name is not
    // null. A value outside [minimum, end) or an alphabet beyond
    // FreqModel::kMaxSymbols throws ErrorX.
    virtual void Encode(BitStream& out, const char* name);
    // Moves the code bits of the next value to |out|; returns the number of
    // values emitted so far.
    virtual std::int32_t EmitNext(BitStream& out);

    std::int32_t Minimum() const { return minimum_; }
    std::int32_t End() const { return end_; }

    // The statistics printout of a field (also used by the index coder),
    // through the library log.
    static void PrintStats(const DynArray<std::int32_t>& values, const char* name,
                           std::int32_t bits);

  protected:
    // |bounds| (one per value) selects bounded coding; |adaptive| false keeps
    // the model at its initial counts.
    void EncodeWith(BitStream& out, const char* name,
                    const DynArray<std::int32_t>* bounds, bool adaptive);
    std::int32_t EmitWith(BitStream& out, const DynArray<std::int32_t>* bounds,
                          bool adaptive);

    DynArray<std::int32_t> values_;

  private:
    void CheckValues(const DynArray<std::int32_t>* bounds) const;

    FreqModel model_;
    FreqModel replayModel_;
    MemBitStream coded_;
    ArithEncoder encoder_;
    ArithDecoder replay_;
    std::int32_t emitted_ = 0;
    bool minimumFixed_ = false;
    bool alphabetFixed_ = false;
    std::int32_t minimum_ = 0;
    std::int32_t end_ = 2;
    bool statistics_ = false;
};

// A field whose every value has a bound of its own: value i is coded among
// the symbols below bounds[i] only.
class BoundedFieldEncoder : public FieldEncoder {
  public:
    // One bound per value, appended beside it.
    DynArray<std::int32_t>& Bounds() { return bounds_; }
    void SetAdaptive(bool on) { adaptive_ = on; }

    void Encode(BitStream& out, const char* name) override;
    std::int32_t EmitNext(BitStream& out) override;

  private:
    DynArray<std::int32_t> bounds_;
    bool adaptive_ = true;
};

class FieldDecoder {
  public:
    // Set exactly as the writer set them, before Begin.
    void FixMinimum(std::int32_t minimum);
    void FixEnd(std::int32_t end);
    void SetAdaptive(bool on) { adaptive_ = on; }

    // Reads the header and starts the decoder. A damaged header (an end
    // beyond 32 bits, an alphabet beyond FreqModel::kMaxSymbols) throws
    // ErrorX.
    void Begin(BitStream& in);
    std::int32_t Decode(BitStream& in);
    // A bound b allows the values minimum .. minimum + b - 1.
    std::int32_t DecodeBounded(BitStream& in, std::int32_t bound);

    std::int32_t Minimum() const { return minimum_; }
    std::int32_t End() const { return end_; }

  private:
    FreqModel model_;
    ArithDecoder decoder_;
    bool minimumFixed_ = false;
    bool alphabetFixed_ = false;
    std::int32_t minimum_ = 0;
    std::int32_t end_ = 2;
    bool adaptive_ = true;
};

}  // namespace zeb
