// Writing and reading of the material record.
#include "zeb_core/matrecord.h"

#include <algorithm>

namespace zeb {

namespace {

// Packs a material record into a bit stream and unpacks it again. A flag word comes first and
// decides which fields follow, so writer and reader must visit the fields in the same order:
// colours 0 to 3, then the value.
constexpr std::uint16_t kColourFlags[4] = {MatRecord::kColour0, MatRecord::kColour1,
                                           MatRecord::kColour2, MatRecord::kColour3};

}  // namespace

void WriteMatRecord(BitStream& stream, const MatRecord& record) {
    // Keeps the six field bits, so the empty flag is never written. Flags 5 give colours 0 and 2,
    // in 7 + 2 * 24 = 55 bits.
    const std::uint16_t flags = record.flags & 63u;
    stream.WriteBits(flags, 7);
    const int width = (flags & MatRecord::kWideColours) ? 32 : 24;
    for (int i = 0; i < 4; ++i) {
        if (flags & kColourFlags[i]) {
            const std::uint32_t mask = width == 32 ? 0xffffffffu : 0xffffffu;
            stream.WriteBits(record.colour[i] & mask, width);
        }
    }
    if (flags & MatRecord::kValue) {
        stream.WriteBits(std::uint32_t(std::clamp<int>(record.value, 0, 127)), 7);
    }
}

void ReadMatRecord(BitStream& stream, MatRecord& record) {
    const std::uint32_t flags = stream.ReadBits(7);
    // Flags are rebuilt from what is read; fields that are absent keep their old contents in the
    // record.
    record.flags = 0;
    if (flags & MatRecord::kEmpty) return;
    int width = 24;
    if (flags & MatRecord::kWideColours) {
        width = 32;
        record.flags |= MatRecord::kWideColours;
    }
    for (int i = 0; i < 4; ++i) {
        if (flags & kColourFlags[i]) {
            record.colour[i] = stream.ReadBits(width);
            record.flags |= kColourFlags[i];
        }
    }
    if (flags & MatRecord::kValue) {
        record.value = std::int16_t(stream.ReadBits(7));
        record.flags |= MatRecord::kValue;
    }
}

}  // namespace zeb
