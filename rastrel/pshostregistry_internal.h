// The registry's reading of a module's resource block (psplugin.h gives its
// layout); shared with the fuzz harness. Every length is checked against
// the bytes left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rastrel/rastrelexport.h"

namespace rsplugin {

struct sModuleResource {
    std::string type;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

struct sModuleProperty {
    std::uint32_t key = 0;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// False when the block is cut short or a length runs past its end (what was
// read before stays in |out|).
RASTREL_EXPORT bool ParseResources(const unsigned char* blob, std::size_t size,
                                   std::vector<sModuleResource>& out);
RASTREL_EXPORT bool ParseProperties(const sModuleResource& pipl,
                                    std::vector<sModuleProperty>& out);

}  // namespace rsplugin
