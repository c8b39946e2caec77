// Decoding of element records.
#include "talmoui/elrecords.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/talmo/spoolmem.h"
#include "platform/talmo/talmoerror.h"

// Turns big-endian resource records into structs. CRecordReader fetches single fields and gives 0
// or empty text for an offset past the end; here the offset is compared before the subtraction, so
// neither can wrap. DecodeEset and DecodeElem check the exact size and the header before they read
// fields in bulk, and FindRecord_ fetches a record from an environment by name or id.
std::uint32_t CRecordReader::U32(std::size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
           std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Reinterprets the four bytes as they stand: 3F 80 00 00 gives 1.0. NaN and infinity come through
// too, which is why FloatsInRange exists.
float CRecordReader::F32(std::size_t offset) const {
    return std::bit_cast<float>(U32(offset));
}

signed char CRecordReader::I8(std::size_t offset) const {
    return offset < bytes_.size() ? static_cast<signed char>(bytes_[offset]) : 0;
}

std::string CRecordReader::Text(std::size_t offset, std::size_t size) const {
    if (offset >= bytes_.size()) {
        return std::string();
    }
    // A field that runs past the end is cut to the bytes that are left.
    size = std::min(size, bytes_.size() - offset);
    const char* p = bytes_.data() + offset;
    const void* nul = std::memchr(p, '\0', size);
    // The text ends at the first NUL or, failing that, at the full width, so a 32-character name
    // in a 32-byte field is kept whole.
    return std::string(p, nul ? static_cast<const char*>(nul) - p : size);
}

bool CRecordReader::HeaderIs(const char* type) const {
    // The size test comes first so that both comparisons stay inside the buffer.
    return bytes_.size() >= 8 && std::memcmp(bytes_.data(), type, 4) == 0 &&
           std::memcmp(bytes_.data() + 4, "0100", 4) == 0;
}

long CRecordReader::FloatsInRange(std::initializer_list<std::size_t> offsets) const {
    for (const std::size_t at : offsets) {
        const float v = F32(at);
        // A value exactly at the limit, of either sign, still passes.
        if (!std::isfinite(v) || std::fabs(v) > kElRecordFloatLimit) {
            return kTalmoBadRecord;
        }
    }
    return 0;
}

long DecodeEset(const std::string& bytes, std::vector<sEsetEntry>& entries) {
    // Cleared before any check, so a refused record leaves no entries behind.
    entries.clear();
    const CRecordReader in(bytes);
    if (bytes.size() < kEsetHeaderBytes) {
        return kTalmoBadRecord;
    }
    // The count is hostile: the size must match it exactly before anything
    // is allocated for the entries.
    const std::uint64_t count = in.U32(72);
    // The count is held in 64 bits so the product cannot wrap: even 0xFFFFFFFF entries give a true
    // size, which then fails to match.
    if (bytes.size() != kEsetHeaderBytes + kEsetEntryBytes * count) {
        return kTalmoBadRecord;
    }
    if (!in.HeaderIs("eset")) {
        return kTalmoBadRecord;
    }
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kEsetHeaderBytes + kEsetEntryBytes * i;
        sEsetEntry e;
        e.type = in.Text(at, 16);
        e.id = in.I32(at + 16);
        e.name = in.Text(at + 20, 32);
        e.priority = in.I32(at + 52);
        e.userData = in.I32(at + 56);
        // The last field read ends at byte 64 of the entry; the next entry starts a full
        // kEsetEntryBytes after this one.
        e.flags = in.U32(at + 60);
        entries.push_back(std::move(e));
    }
    return 0;
}

long DecodeElem(const std::string& bytes, sElemRecord& r) {
    if (bytes.size() != kElemRecordBytes) {
        return kTalmoBadRecord;
    }
    const CRecordReader in(bytes);
    // The six offsets are the positioning, scaling and origin map pairs read below. The checks
    // come before the first assignment, so a refused record leaves r unchanged.
    if (!in.HeaderIs("elem") || in.FloatsInRange({404, 408, 412, 416, 428, 432}) != 0) {
        return kTalmoBadRecord;
    }
    r.name = in.Text(24, 32);
    r.klass = in.Text(56, 32);
    r.group = in.Text(88, 32);
    for (int i = 0; i < 4; ++i) {
        r.userData[i] = in.I32(120 + 4 * std::size_t(i));
    }
    r.esetId = in.I32(136);
    r.esetName = in.Text(140, 32);
    // Twice as wide as the other names. A completely filled field yields 64 characters, a length
    // that set-up refuses.
    r.envName = in.Text(172, 64);
    r.linkListId = in.I32(236);
    r.linkListName = in.Text(240, 32);
    r.linkIndex = in.U32(272);
    r.symbolsId = in.I32(276);
    r.symbolsName = in.Text(280, 32);
    r.setupId = in.I32(312);
    r.setupName = in.Text(316, 32);
    r.positionerId = in.I32(348);
    r.positionerName = in.Text(352, 32);
    r.location = {in.I32(384), in.I32(388), in.I32(392), in.I32(396)};
    r.options = in.U32(400);
    r.positioning = {in.F32(404), in.F32(408)};
    r.scaling = {in.F32(412), in.F32(416)};
    r.origin = {in.I32(420), in.I32(424)};
    r.originMap = {in.F32(428), in.F32(432)};
    r.phUpper = {in.I32(436), in.I32(440)};
    r.phLower = {in.I32(444), in.I32(448)};
    r.relativePriority = in.I32(452);
    for (int i = 0; i < 4; ++i) {
        r.state[i] = in.I8(456 + std::size_t(i));
    }
    r.wanted = in.U32(460);
    r.linkFlags = in.U32(464);
    r.flags = in.U32(468);
    return 0;
}

const sResRecord* FindRecord_(const CResourceEnv& env, const char* type, long id,
                              const char* name, long& status) {
    // Packs the four letters with the first one highest, so "elem" becomes 0x656C656D. The casts
    // keep a character above 0x7F from spreading its sign into the other bytes.
    const std::uint32_t code = std::uint32_t(static_cast<unsigned char>(type[0])) << 24 |
                               std::uint32_t(static_cast<unsigned char>(type[1])) << 16 |
                               std::uint32_t(static_cast<unsigned char>(type[2])) << 8 |
                               std::uint32_t(static_cast<unsigned char>(type[3]));
    // A name, when given, wins and the id is ignored.
    const sResRecord* record = name ? env.Find(code, name) : env.Find(code, id);
    status = record ? 0 : SetErr_(kTalmoNoResource);
    return record;
}
