// The element framework's stored records ("eset" and "elem"): any bytes
// decode or are refused with the record status, never read past their end.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "talmoui/elrecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The exact bytes on the heap, so that a read past them is seen.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<sEsetEntry> entries;
    const long eset = DecodeEset(bytes, entries);
    FUZZ_CHECK(eset == 0 || eset == kTalmoBadRecord);
    sElemRecord record;
    const long elem = DecodeElem(bytes, record);
    FUZZ_CHECK(elem == 0 || elem == kTalmoBadRecord);
    if (elem == 0) FUZZ_CHECK(size >= kElemRecordBytes);
    return 0;
}
