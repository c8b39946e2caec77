// Byte-device bit streams and the C++ stream device.
#include "zeb_core/iobitstream.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace zeb {

// ---------------------------------------------------------------------------
// IOBitStream

void IOBitStream::Overflow(std::int32_t n) {
    // Growth takes the largest of the exact need, double the present capacity and 8 bytes. At
    // position 100 with n = 30 and a capacity of 128 bits, the need is 17 bytes but doubling gives
    // 32, so the buffer becomes 256 bits.
    if (keepInMemory) {
        const std::int64_t bytes =
            std::max({(std::int64_t(buffer.position) + n + 7) / 8,
                      2 * std::int64_t(buffer.capacity) / 8, std::int64_t(8)});
        buffer.Realloc(8 * bytes);
    } else {
        // The division rounds down, so the bits of an unfinished last byte are not sent: at
        // position 8003, 1000 bytes go out and 3 bits are still pending.
        DiscardWritten(WriteBytes(buffer.position / 8, buffer.data));
    }
    if (buffer.capacity - buffer.position < n) throw BitStreamX("buffer overflow");
}

void IOBitStream::Underflow(std::int32_t n) {
    if (!blocking) throw BitStreamX("underflow in non-blocking code");
    // Consumed bytes must go before the room is measured, or a full buffer would leave no space to
    // read into. A byte read only in part is kept.
    DiscardConsumed(buffer.position / 8);
    const std::int32_t room = (buffer.capacity - buffer.end) / 8;
    if (room > 0) {
        const std::int32_t got = ReadBytes(room, buffer.data + buffer.end / 8);
        // Caps the device's answer at what was asked for, so that the end cannot pass the buffer.
        // There is one read per call, and if it brings too little the check below throws.
        if (got > 0) buffer.end += 8 * std::min(got, room);
    }
    if (std::int64_t(buffer.end) - buffer.position < n)
        throw BitStreamX("unexpected eof");
}

void IOBitStream::Reset(std::int32_t newMode) {
    if (mode == kWriting) {
        // Padding comes first because Flush sends whole bytes only; the last partial byte would
        // otherwise be left behind. The mode tested here is still the old one.
        PadToByte();
        Flush();
    }
    BitStream::Reset(newMode);
}

void IOBitStream::Flush() {
    if (keepInMemory) return;
    DiscardWritten(WriteBytes(buffer.position / 8, buffer.data));
}

void IOBitStream::FinishWriting() {
    if (mode != kWriting) return;
    PadToByte();
    if (!keepInMemory) DiscardWritten(WriteBytes(buffer.position / 8, buffer.data));
}

// ---------------------------------------------------------------------------
// StdIOBitStream

StdIOBitStream::StdIOBitStream(std::istream* in, std::ostream* out) : in_(in), out_(out) {
    // With both streams given, neither line runs and the caller has to choose a direction through
    // Reset.
    if (in_ && !out_) Reset(kReading);
    if (out_ && !in_) Reset(kWriting);
}

StdIOBitStream::~StdIOBitStream() {
    // A destructor must not throw: a failing device loses the tail, as a
    // failed write of any other kind would.
    try {
        if (mode == kWriting) {
            FinishWriting();
            Synchronise();
        }
    } catch (const ErrorX&) {
    }
}

void StdIOBitStream::Reset(std::int32_t newMode) {
    // The base reset must come before the seek: it flushes pending output at the old write
    // position, which seekp(0) would otherwise move to the start of the output.
    IOBitStream::Reset(newMode);
    if (newMode == kWriting && out_) out_->seekp(0);
    if (newMode == kReading && in_) {
        // A leftover fail state would make the seek and tellg fail, and tellg reports failure as
        // -1, which is the negative size handled below.
        in_->clear();
        in_->seekg(0, std::ios::end);
        std::int64_t size = std::int64_t(in_->tellg());
        in_->seekg(0, std::ios::beg);
        if (size < 0) {
            LogLine("BitStream: file is not opened");
            size = 0;
            in_->clear();
        }
        // The limit counts bits, so 100 bytes give 800. The minimum is taken in 64 bits, before
        // the narrowing.
        limit = std::int32_t(std::min<std::int64_t>(8 * size, kNoLimit));
    }
}

void StdIOBitStream::Synchronise() {
    if (out_) out_->flush();
    if (in_) in_->sync();
}

void StdIOBitStream::Flush() {
    IOBitStream::Flush();
    Synchronise();
}

std::int32_t StdIOBitStream::ReadBytes(std::int32_t count, std::uint8_t* destination) {
    if (!in_ || count <= 0) return 0;
    in_->read(reinterpret_cast<char*>(destination), count);
    const std::int32_t got = std::int32_t(std::max<std::streamsize>(in_->gcount(), 0));
    // A short read sets both eof and fail. With 10 bytes left and 1024 asked for, 10 are returned,
    // and the state is cleared so that the stream stays usable for later reads and seeks.
    if (in_->eof()) {
        in_->clear();
        return got;
    }
    if (in_->fail() || in_->bad()) throw BitStreamX("stream error");
    return got;
}

std::int32_t StdIOBitStream::WriteBytes(std::int32_t count, const std::uint8_t* source) {
    if (!out_ || count <= 0) return 0;
    const std::int64_t before = std::int64_t(out_->tellp());
    out_->write(reinterpret_cast<const char*>(source), count);
    const std::int64_t after = std::int64_t(out_->tellp());
    // A text-mode device may expand line ends: 10 bytes holding two newlines can move the position
    // by 12. An output without a position reports -1 beforehand and skips this test.
    if (before >= 0 && after - before > count) {
        throw BitStreamX("too many bytes written: file is in ascii mode!");
    }
    if (out_->fail() || out_->bad()) throw BitStreamX("write error");
    return count;
}

}  // namespace zeb
