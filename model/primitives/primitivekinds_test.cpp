#include "model/primitives/primitivekinds.h"

#include <gtest/gtest.h>

#include "model/primitives/primitivetypes.h"

namespace {

// Every kind a document can name must be readable once the program has
// registered its kinds: a keyword without a reader loses the primitive.
TEST(PrimitiveKindsTest, EveryKeywordOfTheTableHasAReader) {
    RegisterPrimitiveKinds();
    RegisterPrimitiveKinds();  // a second call is harmless
    for (std::uint32_t k = 0; k < kPrimitiveTypeCount; ++k) {
        const std::uint32_t id = kFirstPrimitiveTypeId + k;
        const TRefString keyword = WritePrimitiveType(id);
        const TPrimitiveCreator creator = FindPrimitiveCreator(keyword);
        EXPECT_NE(creator, nullptr) << keyword.CharPointer();
        EXPECT_EQ(GetPrimitiveTypeId(creator), id) << keyword.CharPointer();
    }
}

}  // namespace
