// The JPEG codec: both calls agree; what reads writes back and reads again
// at the same size (the format is lossy: pixels are not compared).
#include "fuzz/imagestreamer_fuzz.h"
#include "fuzz/stackframes_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    const fuzzsupport::TMemoryFile file(data, size);
    streamerfuzz::TSink sink;
    if (!streamerfuzz::ReadAgreeing(file.CPath(), imagecodecs::ReadJpeg,
                                    imagecodecs::ReadJpegSize, sink)) {
        return 0;
    }
    if (sink.width == 0 || sink.height == 0 || sink.words.size() > (1u << 16)) return 0;
    static const std::string out = fuzzsupport::ScratchPath("back.jpg");
    FUZZ_CHECK(imagecodecs::WriteJpeg(out.c_str(), sink.View(), 75, (size & 1) != 0));
    streamerfuzz::TSink again;
    FUZZ_CHECK(imagecodecs::ReadJpeg(out.c_str(), again));
    FUZZ_CHECK(again.width == sink.width && again.height == sink.height);
    return 0;
}
