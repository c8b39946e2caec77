// The colour-ramp cache of the 3D renderer: for every distinct 8-bit colour
// one entry holding a 512-pixel table from black through the colour (entry
// 255) to the colour with the strongest white highlight (entry 511), in 32-
// and 16-bit pixels, found again through a 2048-way hash on the colour.
#pragma once

#include <cstdint>

#include "render/pixelbufferinfo.h"

// An object an entry may own; deleted with the entry.
class TDraskShadeOwned {
  public:
    virtual ~TDraskShadeOwned() = default;
};

struct TDraskShadeEntry {
    std::uint32_t red = 0, green = 0, blue = 0;
    std::uint32_t key = 0;  // red << 16 | green << 8 | blue
    // Entry k is the colour for intensity k / 512: entries 0..255 the ramp
    // from black to the colour, 256..511 the colour plus a growing white
    // highlight; once as 0x00RRGGBB and once as 16-bit pixels.
    std::uint32_t table32[512];
    std::uint16_t table16[512];
    TDraskShadeEntry* next = nullptr;
    TDraskShadeOwned* owned = nullptr;
};

inline constexpr std::uint32_t kDraskShadeChains = 2048;

class TDraskShadeCache {
  public:
    TDraskShadeCache() = default;
    TDraskShadeCache(const TDraskShadeCache&) = delete;
    TDraskShadeCache& operator=(const TDraskShadeCache&) = delete;
    // Frees every entry after deleting the object it owns.
    ~TDraskShadeCache();

    // The entry of |colour| (three floats in 0..1, each taken as c x 255
    // rounded down to 8 bits), made on first use with its 16-bit tables in
    // |layout|; it becomes current and |parameter| is remembered. Null when
    // no memory is left.
    TDraskShadeEntry* Entry(const float* colour, std::uint32_t parameter,
                            const TDraskChannelLayout& layout);

    // Fills |entry|'s tables for the colour in its key.
    static void FillTables(TDraskShadeEntry& entry, const TDraskChannelLayout& layout);

    TDraskShadeEntry* chains[kDraskShadeChains] = {};
    TDraskShadeEntry* current = nullptr;
    std::uint32_t currentParameter = 0;
};
