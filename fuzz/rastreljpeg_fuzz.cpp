// The image library's jpeg reader on any file.
#include "fuzz/rastrelreader_fuzz.h"
#include "fuzz/stackframes_fuzz.h"
#include "rastrel/jpegfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    rastrelfuzz::ReadWith(&CImJpegFile::Make, data, size);
    return 0;
}
