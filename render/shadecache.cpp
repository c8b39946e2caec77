// The colour-ramp cache: the 2048-way chains and the table fill.
#include "render/shadecache.h"

#include <new>

#include "render/draskconstants.h"
#include "render/draskmemory.h"

// Hands out shading tables by colour: a lookup hashes the 8-bit colour to a chain, walks it for an
// equal key, and only on a miss allocates an entry, fills its tables and links it at the chain's
// tail. A successful lookup also makes the entry and the parameter current. No entry is removed
// singly here; they all go when the cache is destroyed.
TDraskShadeCache::~TDraskShadeCache() {
    for (TDraskShadeEntry*& head : chains) {
        for (TDraskShadeEntry* e = head; e;) {
            // The successor is read first, since the entry is gone after DraskFree.
            TDraskShadeEntry* next = e->next;
            delete e->owned;
            // Built by placement new in a DraskAllocate block, so it is destroyed by hand and
            // freed by the matching call, not by delete.
            e->~TDraskShadeEntry();
            DraskFree(e);
            e = next;
        }
        head = nullptr;
    }
    current = nullptr;
}

TDraskShadeEntry* TDraskShadeCache::Entry(const float* colour, std::uint32_t parameter,
                                          const TDraskChannelLayout& layout) {
    // Each channel as c x 255 in 16.16, keeping the integer part.
    auto channel = [](float c) {
        return static_cast<std::uint32_t>(DraskToFixed16(double(c) * 255.0) >> 16) & 255u;
    };
    const std::uint32_t r = channel(colour[0]), g = channel(colour[1]),
                        b = channel(colour[2]);
    // b + 2g + 4r is at most 7 x 255 = 1785, within the 2048 chains. Different colours can share a
    // chain, such as red 1 and green 2 (both 4), hence the full key comparison below.
    const std::uint32_t chain = (b + (g + r * 2) * 2) & (kDraskShadeChains - 1);
    const std::uint32_t key = (r << 16) | (g << 8) | b;
    TDraskShadeEntry* last = nullptr;
    for (TDraskShadeEntry* e = chains[chain]; e; e = e->next) {
        if (e->key == key) {
            current = e;
            currentParameter = parameter;
            return e;
        }
        last = e;
    }
    void* block = DraskAllocate(sizeof(TDraskShadeEntry), 0);
    // Failure leaves the current entry and parameter as they were.
    if (!block) return nullptr;
    TDraskShadeEntry* e = new (block) TDraskShadeEntry;
    e->red = r;
    e->green = g;
    e->blue = b;
    e->key = key;
    FillTables(*e, layout);
    if (last) {
        last->next = e;
    } else {
        chains[chain] = e;
    }
    current = e;
    currentParameter = parameter;
    return e;
}

void TDraskShadeCache::FillTables(TDraskShadeEntry& e,
                                  const TDraskChannelLayout& layout) {
    const std::uint32_t a = 0;  // the ramp starts at black
    const std::uint32_t bColour = e.key;
    const std::uint32_t white = 0xFFFFFF;
    auto pack16 = [&layout](std::uint32_t c) {
        return static_cast<std::uint16_t>((((c >> 16) & 255u) >> 3) << layout.redShift |
                                          (((c >> 8) & 255u) >> 3) << layout.greenShift |
                                          ((c & 255u) >> 3));
    };
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t ramp;
        // The ends are set exactly; between them the factor i + 1 takes a channel of 200 at i =
        // 127 to (200 x 128) >> 8 = 100.
        if (i == 0) {
            ramp = a;
        } else if (i == 255) {
            ramp = bColour;
        } else {
            // The red-blue and green pairs scaled at once; the start is black,
            // so the difference is the colour itself.
            const std::uint32_t rb = (((bColour & 0xFF00FFu) * (i + 1)) >> 8) & 0xFF00FFu;
            const std::uint32_t gg = (((bColour & 0x00FF00u) * (i + 1)) >> 8) & 0x00FF00u;
            ramp = a + (rb | gg);
        }
        e.table32[i] = ramp;
        std::uint32_t high = bColour;
        // Entries 256 and 257 stay the plain colour. After them f runs 2..128, so a channel gains
        // at most (255 x 128) >> 8 = 127: 100 ends at 227, 200 is held at 255.
        if (i >= 2) {
            const std::uint32_t f = (i >> 1) + 1;
            high = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const std::uint32_t c =
                    ((bColour >> shift) & 255u) + ((((white >> shift) & 255u) * f) >> 8);
                high |= (c > 255 ? 255u : c) << shift;
            }
        }
        e.table32[256 + i] = high;
        e.table16[i] = pack16(ramp);
        e.table16[256 + i] = pack16(high);
    }
}
