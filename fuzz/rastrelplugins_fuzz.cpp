// The plug-in registry's readers on any bytes: the first byte picks the
// cache file (0), the exclusion list (1) or a module's resource block (2);
// the rest is the input. A cache that reads is written back and must read
// to the same bytes again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzzsupport.h"
#include "rastrel/pshostregistry.h"
#include "rastrel/pshostregistry_internal.h"

// The first byte is taken modulo 3, so no value is wasted: 5 picks the resource block just as 2
// does. An input of one byte hands the chosen reader an empty string, and an empty input is
// dropped because it has no byte to choose by.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: {
            std::vector<sPSPluginEntry> table;
            if (ReadPluginCache(bytes, table) != 0) break;
            // The comparison is between two written forms, not with the input, so a cache that
            // reads but is laid out differently from what the writer makes still passes.
            const std::string again = MakePluginCache(table);
            std::vector<sPSPluginEntry> back;
            if (ReadPluginCache(again, back) != 0 || MakePluginCache(back) != again) {
                fuzzsupport::Fail("a cache read back differs", __FILE__, __LINE__);
            }
            break;
        }
        case 1: {
            const auto list = ParseExclusionList(bytes.data(), bytes.size());
            for (const sPluginExclusion& x : list) {
                // An entry with no name and no number gives nothing to look up; a number of 0 with
                // hasNumber set still goes through.
                if (x.name.empty() && x.number == 0 && !x.hasNumber) continue;
                IsExcluded(list, x.name, 0x5A21635C, false);
            }
            break;
        }
        default: {
            std::vector<rsplugin::sModuleResource> resources;
            rsplugin::ParseResources(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), resources);
            for (const auto& r : resources) {
                const auto* end =
                    reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
                // The resources point into bytes, which must therefore outlive them; one that ends
                // exactly at the block's end passes.
                if (r.data + r.size > end) {
                    fuzzsupport::Fail("a resource runs past the block", __FILE__,
                                      __LINE__);
                }
                std::vector<rsplugin::sModuleProperty> props;
                rsplugin::ParseProperties(r, props);
                for (const auto& p : props) {
                    // Measured against the property's own resource, since one running into the
                    // next resource would still lie inside the block.
                    if (p.data + p.size > r.data + r.size) {
                        fuzzsupport::Fail("a property runs past its list", __FILE__,
                                          __LINE__);
                    }
                }
            }
            break;
        }
    }
    return 0;
}
