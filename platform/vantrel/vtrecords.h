// The controls' resource records as they are stored: big-endian, fixed
// size, a 24-byte header (four-character type, version "0100", 16 bytes not
// read), then the fields of the record. Each record is read field by field
// with every offset bounded; one of the wrong size, type or version is
// refused. The layouts are listed in tools/rescomp/vantrel-records.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/talmo/resourceenv.h"

// A refused record: wrong size, type or version.
inline constexpr long kVtRecordRefused = 2;

// Reads big-endian fields of one record's bytes; offsets past the end read
// as zero.
class CVtRecord {
  public:
    explicit CVtRecord(const std::string& bytes) : bytes_(bytes) {}
    std::uint32_t U32(std::size_t at) const;
    std::int32_t I32(std::size_t at) const { return std::int32_t(U32(at)); }
    float F32(std::size_t at) const;
    // The characters of the |size|-byte field at |at| up to the first NUL,
    // or all of them when there is none.
    std::string Text(std::size_t at, std::size_t size) const;
    bool Bit(std::size_t at, int bit) const { return (U32(at) >> bit) & 1u; }

  private:
    const std::string& bytes_;
};

// Finds the record of |type| (four characters) by |name| (when not null)
// or |id| in |env|: 0 with its bytes in |out|; kTalmoNoResource (6) when
// there is none; kVtRecordRefused when its size is not |size| or its header
// is not |type| with version "0100".
long FindVtRecord_(const CResourceEnv& env, const char* type, std::size_t size, long id,
                   const char* name, std::string& out);

// The common frame of a class's own record: finds it as FindVtRecord_ does
// and, when there is one, answers |apply| with the record; a missing record
// answers 0 (the defaults stay), a refused one its status.
template <class Apply>
long WithVtRecord_(const CResourceEnv& env, const char* type, std::size_t size, long id,
                   const char* name, Apply apply) {
    std::string bytes;
    const long found = FindVtRecord_(env, type, size, id, name, bytes);
    if (found == 6) {
        return 0;
    }
    if (found != 0) {
        return found;
    }
    return apply(CVtRecord(bytes));
}
