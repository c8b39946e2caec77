// The image library's tiff reader on any file.
#include "fuzz/rastrelreader_fuzz.h"
#include "rastrel/tifffile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rastrelfuzz::ReadWith(&CImTiffFile::Make, data, size);
    return 0;
}
