// Resources of the Windows layer: a module is whatever holds the program's
// resources, looked up by type name and number. The program's own module
// reads its resource container; tests install an in-memory module.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win32 {

// The bytes of one resource.
struct TResourceData {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

// A source of resources by (type, number).
class TResourceModule {
  public:
    virtual ~TResourceModule() = default;
    // The resource, or null when the module holds none of that type and
    // number. The data stays valid as long as the module.
    virtual const TResourceData* Find(std::string_view type,
                                      std::uint32_t number) const = 0;
};

// Resources held in memory (tests, and resources built by the program).
class TMemoryResourceModule : public TResourceModule {
  public:
    void Add(std::string type, std::uint32_t number, std::vector<std::uint8_t> bytes);
    const TResourceData* Find(std::string_view type, std::uint32_t number) const override;

  private:
    struct Entry {
        std::vector<std::uint8_t> bytes;
        TResourceData data;
    };
    std::map<std::pair<std::string, std::uint32_t>, Entry, std::less<>> entries_;
};

using HMODULE = const TResourceModule*;
using HINSTANCE = HMODULE;
using HRSRC = const TResourceData*;
using HGLOBALRESOURCE = const TResourceData*;

// Resource type names.
inline constexpr const char* RT_BITMAP = "BITMAP";

// The program's module (null until one is installed).
HMODULE GetModuleHandle(const char* name);
// Installs the program's module (not owned); null removes it.
void SetProgramModule(HMODULE module);

HRSRC FindResource(HMODULE module, std::uint32_t number, const char* type);
HGLOBALRESOURCE LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBALRESOURCE loaded);
std::uint32_t SizeofResource(HMODULE module, HRSRC resource);

}  // namespace win32
