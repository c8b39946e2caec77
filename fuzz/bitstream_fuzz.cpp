// Bit streams and variable-length numbers: the input is read as a run of
// fields (fixed widths, variable-length numbers, strings, skips) chosen by
// the input itself; every field read writes back and reads again to the
// same value, and a read past the data ends in an error, never beyond it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "zeb_core/bitstream.h"
#include "zeb_core/errorx.h"

namespace {

using zeb::BitStream;
using zeb::MemBitStream;

struct sField {
    int kind;  // 0 bits, 1 number, 2 string, 3 aligned string
    int width;
    std::uint32_t value;
    std::string text;
};

void Load(MemBitStream& stream, const std::uint8_t* data, std::size_t size) {
    stream.Reset(BitStream::kWriting);
    stream.Put(data, 0, 8 * std::int64_t(size));
    stream.Reset(BitStream::kReading);
}

void WriteField(BitStream& stream, const sField& f) {
    switch (f.kind) {
        case 0:
            stream.WriteBits(f.value, f.width);
            break;
        case 1:
            stream.WriteVarUInt(f.value);
            break;
        default:
            stream.WriteString(f.text, f.kind == 3);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first bytes choose the fields, the rest is the stream.
    const std::size_t plan = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
    MemBitStream stream;
    Load(stream, data + 1 + plan, size - 1 - plan);
    std::vector<sField> fields;
    try {
        for (std::size_t i = 0; i < plan; ++i) {
            const std::uint8_t choice = data[1 + i];
            sField f{choice & 3, choice >> 3, 0, {}};
            switch (f.kind) {
                case 0:
                    f.value = stream.ReadBits(f.width);
                    FUZZ_CHECK(f.width == 32 || f.value >> f.width == 0);
                    break;
                case 1:
                    f.value = stream.ReadVarUInt();
                    FUZZ_CHECK(f.value < 0x80000000u);
                    break;
                default:
                    stream.ReadString(f.text, f.kind == 3);
                    break;
            }
            FUZZ_CHECK(stream.Position() <= stream.buffer.end);
            fields.push_back(f);
        }
    } catch (const zeb::ErrorX&) {
        // Past the data or a string that cannot be: what was read so far
        // still goes round.
    }
    MemBitStream out;
    out.Reset(BitStream::kWriting);
    for (const sField& f : fields) WriteField(out, f);
    out.Reset(BitStream::kReading);
    for (const sField& f : fields) {
        switch (f.kind) {
            case 0:
                FUZZ_CHECK(out.ReadBits(f.width) == f.value);
                break;
            case 1:
                FUZZ_CHECK(out.ReadVarUInt() == f.value);
                break;
            default: {
                std::string text;
                out.ReadString(text, f.kind == 3);
                FUZZ_CHECK(text == f.text);
                break;
            }
        }
    }
    return 0;
}
