// Element resource records as they are stored: big-endian, fixed size, a
// 24-byte header (type, version "0100", 16 bytes not read). Each record is
// decoded field by field from its bytes with every offset bounded, and
// refused (status 2) when its size, type or version is wrong. Internal to
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmoerror.h"
#include "platform/talmo/talmogeom.h"

// The largest magnitude of a float a record may hold.
inline constexpr float kElRecordFloatLimit = 1.0e6f;

// Reads big-endian fields of a record's bytes.
class CRecordReader {
  public:
    CRecordReader(const std::string& bytes) : bytes_(bytes) {}
    std::uint32_t U32(std::size_t offset) const;
    std::int32_t I32(std::size_t offset) const { return std::int32_t(U32(offset)); }
    float F32(std::size_t offset) const;
    signed char I8(std::size_t offset) const;
    // The characters of the |size|-byte field at |offset| up to the first
    // NUL, or all of them when there is none.
    std::string Text(std::size_t offset, std::size_t size) const;
    // Whether the header holds |type| and version "0100".
    bool HeaderIs(const char* type) const;
    // 0 when every float at |offsets| is finite and within
    // kElRecordFloatLimit, else kTalmoBadRecord: mappings, pivots, scales
    // and densities past it would leave the integers they are turned into.
    long FloatsInRange(std::initializer_list<std::size_t> offsets) const;

  private:
    const std::string& bytes_;
};

struct sEsetEntry {
    std::string type;
    std::int32_t id = 0;
    std::string name;
    std::int32_t priority = 0;
    std::int32_t userData = 0;
    std::uint32_t flags = 0;
};

inline constexpr std::size_t kEsetHeaderBytes = 76;
inline constexpr std::size_t kEsetEntryBytes = 80;
// Decodes an "eset" record: 0, or kTalmoBadRecord.
long DecodeEset(const std::string& bytes, std::vector<sEsetEntry>& entries);

inline constexpr std::size_t kElemRecordBytes = 472;
struct sElemRecord {
    std::string name, klass, group;
    std::int32_t userData[4] = {};
    std::int32_t esetId = 0;
    std::string esetName;
    std::string envName;  // up to 64 characters: 64 means no NUL in the field
    std::int32_t linkListId = 0;
    std::string linkListName;
    std::uint32_t linkIndex = 0;
    std::int32_t symbolsId = 0;
    std::string symbolsName;
    std::int32_t setupId = 0;
    std::string setupName;
    std::int32_t positionerId = 0;
    std::string positionerName;
    CiRect location;
    std::uint32_t options = 0;
    C2Vector positioning, scaling, originMap;
    C2iVector origin, phUpper, phLower;
    std::int32_t relativePriority = 0;
    signed char state[4] = {};
    std::uint32_t wanted = 0;
    std::uint32_t linkFlags = 0;
    std::uint32_t flags = 0;
};
// Decodes an "elem" record: 0, or kTalmoBadRecord.
long DecodeElem(const std::string& bytes, sElemRecord& record);

// Finds the record of |type| in |env| by |id| (|name| null) or |name|:
// null and kTalmoNoResource when there is none.
const sResRecord* FindRecord_(const CResourceEnv& env, const char* type, long id,
                              const char* name, long& status);
