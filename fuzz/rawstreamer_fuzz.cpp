// The raw pixel dump: both calls agree, and a dump that reads writes back
// byte for byte.
#include "fuzz/imagestreamer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::TMemoryFile file(data, size);
    streamerfuzz::TSink sink;
    if (!streamerfuzz::ReadAgreeing(file.CPath(), imagecodecs::ReadRaw,
                                    imagecodecs::ReadRawSize, sink)) {
        return 0;
    }
    static const std::string out = fuzzsupport::ScratchPath("back.raw");
    FUZZ_CHECK(imagecodecs::WriteRaw(out.c_str(), sink.View()));
    const std::string back = fuzzsupport::ReadBytes(out);
    const std::size_t used = 8 + 4 * sink.words.size();
    FUZZ_CHECK(back.size() == used &&
               back.compare(0, used, reinterpret_cast<const char*>(data), used) == 0);
    return 0;
}
