// Reading the controls' records.
#include "platform/vantrel/vtrecords.h"

#include <algorithm>
#include <cstring>

#include "platform/talmo/talmoerror.h"

// Finds a record among the environment's resources, checks it as a whole, then decodes its fields
// from the stored bytes. FindVtRecord_ settles size, type and version before handing the bytes
// over, so the readers only guard their own offsets. F32 goes through U32, which joins four bytes
// high byte first: 00 00 01 40 gives 320.
std::uint32_t CVtRecord::U32(std::size_t at) const {
    if (at + 4 > bytes_.size()) {
        return 0;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v = v << 8 | std::uint8_t(bytes_[at + i]);
    }
    return v;
}

float CVtRecord::F32(std::size_t at) const {
    const std::uint32_t bits = U32(at);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string CVtRecord::Text(std::size_t at, std::size_t size) const {
    if (at >= bytes_.size()) {
        return "";
    }
    // A field running past the record's end is cut to the bytes left, which also bounds the search
    // for the NUL.
    const std::size_t room = std::min(size, bytes_.size() - at);
    const char* start = bytes_.data() + at;
    const void* nul = std::memchr(start, 0, room);
    return std::string(start, nul ? static_cast<const char*>(nul) - start : room);
}

long FindVtRecord_(const CResourceEnv& env, const char* type, std::size_t size, long id,
                   const char* name, std::string& out) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        code = code << 8 | std::uint8_t(type[i]);
    }
    const sResRecord* found = name ? env.Find(code, name) : env.Find(code, id);
    if (found == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    const std::string& bytes = found->data;
    // The size goes first because compare at offset 4 throws on a string shorter than that, such
    // as an empty record.
    if (bytes.size() != size || bytes.compare(0, 4, type, 4) != 0 ||
        bytes.compare(4, 4, "0100") != 0) {
        return SetErr_(kVtRecordRefused);
    }
    out = bytes;
    return SetErr_(kTalmoNoErr);
}
