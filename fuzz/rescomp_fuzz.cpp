// The resource compiler: any source either fails with a message or compiles
// into a container that parses back to the records it compiled. The
// compiler's own translation unit is taken in whole, its entry point under
// another name, so that its compile step is called directly.
#include <cstdint>
#include <string>
#include <vector>

#define main RescompMain
#include "tools/rescomp/rescomp.cpp"
#undef main

#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json source = json::parse(data, data + size, nullptr, false);
    if (source.is_discarded()) return 0;
    std::vector<sResRecord> records;
    try {
        records = Compile(source);
    } catch (const sCompileError& error) {
        FUZZ_CHECK(!error.message.empty());
        return 0;
    }
    const std::string container = CResContainer::Write(records);
    std::vector<sResRecord> back;
    std::string why;
    FUZZ_CHECK(CResContainer::Parse(container.data(), container.size(), back, why) == 0);
    FUZZ_CHECK(back.size() == records.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].type == records[i].type && back[i].id == records[i].id &&
                   back[i].name == records[i].name && back[i].data == records[i].data);
    }
    return 0;
}
