// The scene document as a whole: whatever opens must save, and what it
// saves must reopen to the same text.
#include <cstdint>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "fuzz/scenedocument_fuzz.h"
#include "fuzz/stackframes_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    scenefuzz::CheckDocument(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
