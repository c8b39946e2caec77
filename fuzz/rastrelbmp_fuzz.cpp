// The image library's bmp reader on any file.
#include "fuzz/rastrelreader_fuzz.h"
#include "rastrel/bmpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rastrelfuzz::ReadWith(&CImBitmapFile::Make, data, size);
    return 0;
}
