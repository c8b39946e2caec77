// The thumbnail cache's catalogue reader on any bytes, against a pixel file
// of 16 MiB. A catalogue that decodes keeps every block inside the pixel
// file and encodes to bytes that decode to the same catalogue.
#include <cstdint>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "rastrel/thumbcache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t pixelBytes = std::uint64_t(1) << 24;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    rsthumb::sThumbCatalog catalog;
    if (rsthumb::DecodeCatalog(bytes, pixelBytes, catalog) != 0) {
        FUZZ_CHECK(catalog.entries.empty());
        return 0;
    }
    std::uint32_t used = 0;
    for (const rsthumb::sThumbEntry& e : catalog.entries) {
        if (!e.inUse) continue;
        ++used;
        FUZZ_CHECK(std::uint64_t(e.offset) + e.byteCount <= pixelBytes);
        FUZZ_CHECK(e.byteCount == std::uint64_t(e.previewWidth) * e.previewHeight * 4);
        FUZZ_CHECK(e.name.size() < rsthumb::kNameBytes);
    }
    FUZZ_CHECK(used == catalog.used);
    const std::string again = rsthumb::EncodeCatalog(catalog);
    rsthumb::sThumbCatalog back;
    FUZZ_CHECK(rsthumb::DecodeCatalog(again, pixelBytes, back) == 0);
    FUZZ_CHECK(rsthumb::EncodeCatalog(back) == again);
    return 0;
}
