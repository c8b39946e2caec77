// The material record of the mesh material plugs: up to four colours of 24
// or 32 bits and a 7-bit value, each present by a flag.
#pragma once

#include <cstdint>

#include "zeb_core/bitstream.h"

namespace zeb {

struct MatRecord {
    static constexpr std::uint16_t kColour0 = 1;
    static constexpr std::uint16_t kColour1 = 2;
    static constexpr std::uint16_t kColour2 = 4;
    static constexpr std::uint16_t kColour3 = 8;
    static constexpr std::uint16_t kValue = 16;
    static constexpr std::uint16_t kWideColours = 32;  // 32 bits instead of 24
    static constexpr std::uint16_t kEmpty = 64;        // read only: no record

    std::uint32_t colour[4] = {0, 0, 0, 0};
    std::uint16_t flags = 0;
    std::int16_t value = 0;
};

// 7 flag bits, the present colours in 24 or 32 bits, the value clamped to
// 0..127 in 7 bits.
void WriteMatRecord(BitStream& stream, const MatRecord& record);
// The same layout; flag 64 read leaves the record with no flags.
void ReadMatRecord(BitStream& stream, MatRecord& record);

}  // namespace zeb
