// The registry of primitive kinds: the type keywords of the scene document,
// the type ids the kinds carry (100 + position in the table) and the creator
// that reads a primitive of each kind. The table is built once, at its first
// use: RegisterPrimitiveKinds has every kind fill in its creator with
// RegisterPrimitiveCreator; nothing changes it after.
#pragma once

#include <cstdint>

#include "model/refstring.h"
#include "model/stream.h"

class TPrimitive;

// Reads what the kind's constructor needs from |stream|, makes the primitive
// named |name|, lets it read its record and answers it (owned by the
// caller); null when reading fails, nothing half-made is left behind.
using TPrimitiveCreator = TPrimitive* (*)(const TRefString& name, TStream& stream);

// The type id of the first table entry; entry k has id kFirstPrimitiveTypeId + k.
inline constexpr std::uint32_t kFirstPrimitiveTypeId = 100;
inline constexpr std::uint32_t kPrimitiveTypeCount = 21;

// The creator of the entry whose keyword equals |keyword| byte for byte
// (case matters); null when none or when the entry has no creator.
TPrimitiveCreator FindPrimitiveCreator(const TRefString& keyword);
// The keyword of the entry with |typeId|; the empty text when none.
TRefString WritePrimitiveType(std::uint32_t typeId);
// The type id of the entry with |creator|; 0 when none (null included).
std::uint32_t GetPrimitiveTypeId(TPrimitiveCreator creator);
// Gives the entry named |keyword| the creator |creator| and answers whether
// an entry has that keyword.
bool RegisterPrimitiveCreator(const TRefString& keyword, TPrimitiveCreator creator);
