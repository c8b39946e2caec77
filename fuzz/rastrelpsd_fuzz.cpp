// The image library's psd reader on any file.
#include "fuzz/rastrelreader_fuzz.h"
#include "rastrel/psdfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rastrelfuzz::ReadWith(&CImPhotoShopFile::Make, data, size);
    return 0;
}
