// The resource container: whatever parses writes back to the same bytes
// (the format has one form for one set of records) and parses again to the
// same records; every text list in it parses too.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "platform/talmo/rescontainer.h"

namespace {

bool SameRecords(const std::vector<sResRecord>& a, const std::vector<sResRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].name != b[i].name ||
            a[i].data != b[i].data) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<sResRecord> records;
    std::string why;
    if (CResContainer::Parse(data, size, records, why) != 0) {
        FUZZ_CHECK(records.empty() && !why.empty());
        return 0;
    }
    FUZZ_CHECK(CResContainer::Check(records).empty());
    const std::string written = CResContainer::Write(records);
    FUZZ_CHECK(written == std::string(reinterpret_cast<const char*>(data), size));
    std::vector<sResRecord> again;
    FUZZ_CHECK(CResContainer::Parse(written.data(), written.size(), again, why) == 0);
    FUZZ_CHECK(SameRecords(records, again));
    for (const sResRecord& r : records) {
        if (r.type != kIxTextResType) continue;
        std::vector<std::string> texts;
        FUZZ_CHECK(CResContainer::ParseTextList(r.data, texts, why) == 0);
        FUZZ_CHECK(CResContainer::WriteTextList(texts) == r.data);
    }
    return 0;
}
