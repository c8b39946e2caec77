// Resource look-up by type and number.
#include "platform/win32/win32resource.h"

namespace win32 {

namespace {
// Look-ups hand out pointers into the module itself: a resource handle is the address of its
// TResourceData, so loading and locking copy nothing and need no release. The program's module is
// a borrowed global that starts null.
HMODULE gProgramModule = nullptr;
}

void TMemoryResourceModule::Add(std::string type, std::uint32_t number,
                                std::vector<std::uint8_t> bytes) {
    Entry& entry = entries_[{std::move(type), number}];
    entry.bytes = std::move(bytes);
    // Taken after the move, because the view has to point at the map entry's own buffer. Adding
    // the same type and number again replaces the bytes and updates the view behind handles
    // already given out.
    entry.data = {entry.bytes.data(), static_cast<std::uint32_t>(entry.bytes.size())};
}

const TResourceData* TMemoryResourceModule::Find(std::string_view type,
                                                 std::uint32_t number) const {
    const auto it = entries_.find(std::pair<std::string, std::uint32_t>(type, number));
    return it == entries_.end() ? nullptr : &it->second.data;
}

HMODULE GetModuleHandle(const char*) {
    return gProgramModule;
}

void SetProgramModule(HMODULE module) {
    gProgramModule = module;
}

HRSRC FindResource(HMODULE module, std::uint32_t number, const char* type) {
    if (!module || !type) return nullptr;
    return module->Find(type, number);
}

HGLOBALRESOURCE LoadResource(HMODULE module, HRSRC resource) {
    return module ? resource : nullptr;
}

const void* LockResource(HGLOBALRESOURCE loaded) {
    return loaded ? loaded->bytes : nullptr;
}

std::uint32_t SizeofResource(HMODULE module, HRSRC resource) {
    return module && resource ? resource->size : 0;
}

}  // namespace win32
