// The table of primitive kinds by keyword and type id.
#include "model/primitives/primitivetypes.h"

#include <array>
#include <cstring>

#include "model/primitives/primitivekinds.h"

namespace {

struct TPrimitiveType {
    TPrimitiveCreator creator;
    const char* keyword;
};

// In type id order. Every entry starts without a creator; while the table
// is built each kind registers its own reader (RegisterPrimitiveCreator),
// "imported", "disk", "sphere" and "cylinder" included, so that documents
// holding them read back.
std::array<TPrimitiveType, kPrimitiveTypeCount>& TableBeingBuilt() {
    static std::array<TPrimitiveType, kPrimitiveTypeCount> table = {{
        {nullptr, "rectangle"},
        {nullptr, "verticalrectangle"},
        {nullptr, "pyramid"},
        {nullptr, "truncatedpyramid"},
        {nullptr, "cube"},
        {nullptr, "roof"},
        {nullptr, "slantedroof"},
        {nullptr, "imported"},
        {nullptr, "table"},
        {nullptr, "disk"},
        {nullptr, "sphere"},
        {nullptr, "stairs"},
        {nullptr, "translationsweep"},
        {nullptr, "cylinder"},
        {nullptr, "polygon"},
        {nullptr, "flatpolygon"},
        {nullptr, "curtain"},
        {nullptr, "arch"},
        {nullptr, "line"},
        {nullptr, "fcylinder"},
        {nullptr, "fcone"},
    }};
    return table;
}

// The table, built once at its first use from every kind's registration
// (RegisterPrimitiveKinds) and only read from then on.
const std::array<TPrimitiveType, kPrimitiveTypeCount>& Table() {
    static const bool built = (RegisterPrimitiveKinds(), true);
    (void)built;
    return TableBeingBuilt();
}

template <typename Types>
auto* FindType(Types& table, const TRefString& keyword) {
    for (auto& type : table) {
        if (std::strcmp(type.keyword, keyword.CharPointer()) == 0) return &type;
    }
    return static_cast<decltype(&table[0])>(nullptr);
}

}  // namespace

TPrimitiveCreator FindPrimitiveCreator(const TRefString& keyword) {
    const TPrimitiveType* type = FindType(Table(), keyword);
    return type != nullptr ? type->creator : nullptr;
}

TRefString WritePrimitiveType(std::uint32_t typeId) {
    if (typeId < kFirstPrimitiveTypeId ||
        typeId >= kFirstPrimitiveTypeId + kPrimitiveTypeCount) {
        return TRefString();
    }
    return TRefString(Table()[typeId - kFirstPrimitiveTypeId].keyword);
}

std::uint32_t GetPrimitiveTypeId(TPrimitiveCreator creator) {
    if (creator == nullptr) return 0;
    for (std::uint32_t k = 0; k < kPrimitiveTypeCount; ++k) {
        if (Table()[k].creator == creator) return kFirstPrimitiveTypeId + k;
    }
    return 0;
}

bool RegisterPrimitiveCreator(const TRefString& keyword, TPrimitiveCreator creator) {
    TPrimitiveType* type = FindType(TableBeingBuilt(), keyword);
    if (type == nullptr) return false;
    type->creator = creator;
    return true;
}
