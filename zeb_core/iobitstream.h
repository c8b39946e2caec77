// Bit streams over byte devices: `IOBitStream` keeps a 1024-byte buffer and
// moves whole bytes through the subclass's ReadBytes / WriteBytes, and
// `StdIOBitStream` puts that on C++ input and output streams.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "zeb_core/bitstream.h"

namespace zeb {

// A stream over a byte device supplied by the subclass. While keepInMemory
// is set, written bits stay in the buffer (so that earlier fields can be
// patched) and the buffer grows instead of writing out.
class IOBitStream : public BitStream {
  public:
    IOBitStream() : BitStream(1023) {}

    // Writes out the whole bytes before the position (or grows while kept in
    // memory); too little room afterwards throws BitStreamX("buffer overflow").
    void Overflow(std::int32_t n) override;
    // Drops the bytes read, asks the device for as many as fit behind the
    // end; still short: BitStreamX("unexpected eof"). A non-blocking stream
    // throws BitStreamX("underflow in non-blocking code").
    void Underflow(std::int32_t n) override;
    // A writing stream pads to a byte boundary and flushes first.
    void Reset(std::int32_t mode) override;
    // Unless kept in memory, writes out the whole bytes before the position.
    void Flush() override;

    // Reads up to |count| bytes into |destination|; returns the bytes read.
    virtual std::int32_t ReadBytes(std::int32_t count, std::uint8_t* destination) = 0;
    // Writes |count| bytes; returns the bytes the device took.
    virtual std::int32_t WriteBytes(std::int32_t count, const std::uint8_t* source) = 0;

  protected:
    // The destructor's part that needs the device: a writing stream pads to
    // a byte boundary and, unless kept in memory, writes out the whole bytes
    // (bits kept in memory are lost). Subclasses call it from their
    // destructors, while their device still exists.
    void FinishWriting();
};

// An IOBitStream over C++ streams (either may be null; neither is owned).
// Input only starts reading, output only starts writing.
class StdIOBitStream : public IOBitStream {
  public:
    StdIOBitStream(std::istream* in, std::ostream* out);
    ~StdIOBitStream() override;

    // Besides the stream reset: writing positions the output at its start;
    // reading measures the input and sets the limit to its size in bits
    // ("BitStream: file is not opened" logged when it has none).
    void Reset(std::int32_t mode) override;
    // Writes out, then synchronises both C++ streams with their devices.
    void Flush() override;
    // Stops at the end of the input; a failed input throws
    // BitStreamX("stream error").
    std::int32_t ReadBytes(std::int32_t count, std::uint8_t* destination) override;
    // A failed output throws BitStreamX("write error"); an output that moved
    // by more than |count| (a text-mode device) throws BitStreamX("too many
    // bytes written: file is in ascii mode!").
    std::int32_t WriteBytes(std::int32_t count, const std::uint8_t* source) override;

  private:
    void Synchronise();

    std::istream* in_;
    std::ostream* out_;
};

}  // namespace zeb
