// The engine's bitmaps loaded from resources: the input as an "FDIB"
// resource (a whole .bmp file) and as a bitmap resource (from the info
// header on), at the resource's own depth and converted to 32 bits. A load
// either fails (IsValid 0) or gives a bitmap whose every row can be read;
// nothing of the engine's memory is left behind.
#include <cstdint>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "platform/win32/win32resource.h"
#include "render/draskdib.h"
#include "render/drasktask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = DraskStartup(nullptr, false);
    FUZZ_CHECK(started);
    win32::TMemoryResourceModule module;
    module.Add("FDIB", 1, std::vector<std::uint8_t>(data, data + size));
    module.Add(win32::RT_BITMAP, 1, std::vector<std::uint8_t>(data, data + size));
    const auto before = DraskGetTaskContext()->bytesInUse;
    for (bool fdib : {true, false}) {
        for (std::int32_t depth : {-1, 32}) {
            TDraskDIB bitmap(&module, 1, depth, -1, false, fdib);
            if (!bitmap.IsValid) continue;
            const TPixelBufferInfo& buffer = bitmap.pixelBuffer();
            // Touch the first and last byte of every row.
            std::uint32_t sum = 0;
            for (std::uint32_t y = 0; y < buffer.height && buffer.rowBytes > 0; ++y) {
                const std::uint8_t* row = buffer.base + std::size_t(y) * buffer.rowBytes;
                sum += row[0] + row[buffer.rowBytes - 1];
            }
            (void)sum;
        }
    }
    FUZZ_CHECK(DraskGetTaskContext()->bytesInUse == before);
    return 0;
}
