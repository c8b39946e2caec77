// The PNG codec: both calls agree, and what reads writes back (with its
// alpha) and reads again to the same pixels.
#include "fuzz/imagestreamer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::TMemoryFile file(data, size);
    streamerfuzz::TSink sink;
    if (!streamerfuzz::ReadAgreeing(file.CPath(), imagecodecs::ReadPng,
                                    imagecodecs::ReadPngSize, sink)) {
        return 0;
    }
    if (sink.width == 0 || sink.height == 0) return 0;
    static const std::string out = fuzzsupport::ScratchPath("back.png");
    FUZZ_CHECK(imagecodecs::WritePng(out.c_str(), sink.View(), true));
    streamerfuzz::TSink again;
    FUZZ_CHECK(imagecodecs::ReadPng(out.c_str(), again));
    FUZZ_CHECK(again.width == sink.width && again.height == sink.height);
    FUZZ_CHECK(again.words == sink.words);
    return 0;
}
