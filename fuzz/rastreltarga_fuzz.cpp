// The image library's targa reader on any file.
#include "fuzz/rastrelreader_fuzz.h"
#include "rastrel/tgafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rastrelfuzz::ReadWith(&CImTargaFile::Make, data, size);
    return 0;
}
