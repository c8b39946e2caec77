// The persistent store's file: any file loads or is refused (the store
// then empty); a store that loaded writes back and loads to the same
// values.
#include <cstdint>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "platform/talmo/persstore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzzsupport::ScratchPath("store");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
        std::fclose(f);
    }
    CPersStore store(path);
    if (store.Load() != 0) return 0;
    // One more value makes the store write itself out whole.
    FUZZ_CHECK(store.Add("fuzz", "key",
                         std::string(reinterpret_cast<const char*>(data),
                                     size < 16 ? size : 16)) == 0);
    CPersStore again(path);
    FUZZ_CHECK(again.Load() == 0);
    std::string value;
    FUZZ_CHECK(again.Atom("fuzz", "key", &value) == 0);
    FUZZ_CHECK(value ==
               std::string(reinterpret_cast<const char*>(data), size < 16 ? size : 16));
    return 0;
}
