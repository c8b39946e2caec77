// The resource container: the file format of the framework's resource files.
// A container holds records, each named by a four-character type and an id
// and, optionally, a name. Indexed text lists are records of type 'ixtx'.
//
// All integers are big-endian; every field is read on its own and every
// length is checked against the bytes that are left.
//
//   container   magic     4 bytes  "MVRC"
//               version   u16      1
//               flags     u16      0
//               count     u32      number of records
//               records   count times:
//                 type      4 bytes  four-character code
//                 id        i32
//                 nameLen   u8       0 for a record without a name
//                 name      nameLen bytes, no zero byte
//                 dataLen   u32
//                 data      dataLen bytes
//               nothing may follow the last record
//
//   'ixtx' data count     u32      number of entries
//               entries   count times: length u32, then length bytes of
//                         UTF-8 text without a zero byte
//
// Two records of one type may not share an id, nor a non-empty name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/talmo/spoolmem.h"

// The record type of indexed text lists.
inline constexpr std::uint32_t kIxTextResType = FourCC_("ixtx");

struct sResRecord {
    std::uint32_t type = 0;
    std::int32_t id = 0;
    std::string name;
    std::string data;  // the record's bytes
};

class CResContainer {
  public:
    static constexpr std::uint16_t kVersion = 1;
    // Containers larger than this are refused before reading.
    static constexpr std::size_t kMaxBytes = 64u << 20;

    // Reads the container of |size| bytes at |bytes| into |records|, text
    // lists checked too. Answers 0, or kTalmoBadContainer with the reason in
    // |why| (which record, which field, which limit); |records| is then
    // empty.
    static long Parse(const void* bytes, std::size_t size,
                      std::vector<sResRecord>& records, std::string& why);
    // The bytes of a container holding |records|, which must be well formed
    // (names of at most 255 bytes without zero bytes; no duplicates).
    static std::string Write(const std::vector<sResRecord>& records);
    // Checks |records| as Parse would, answering the reason or an empty text.
    static std::string Check(const std::vector<sResRecord>& records);

    // The data of an 'ixtx' record holding |texts|.
    static std::string WriteTextList(const std::vector<std::string>& texts);
    // Reads the data of an 'ixtx' record; answers 0 or kTalmoBadContainer
    // with the reason in |why|.
    static long ParseTextList(const std::string& data, std::vector<std::string>& texts,
                              std::string& why);

    // "abcd" for a type code; bytes outside printable ASCII as '?'.
    static std::string TypeText(std::uint32_t type);
};
