// The demonstration lists: empty at the start, and the texts they hold go
// with the manager (the leak checker sees any that stays).
#include "app/interaction/demomanager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests that a new manager starts empty, and that deleting a filled one releases its strings.
// Strings are built by this helper with new char[], because the manager frees them with delete[];
// a literal put in a list would break that.
char* Text(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

TEST(DemoManager, StartsWithEightEmptyListsOfGranularityEight) {
    TDemoManager demo;
    EXPECT_EQ(demo.Names().GetCount(), 0u);
    EXPECT_EQ(demo.Objects().GetCount(), 0u);
    EXPECT_EQ(demo.PlacedNames().GetCount(), 0u);
    EXPECT_EQ(demo.Placements().GetCount(), 0u);
    EXPECT_EQ(demo.FileNames().GetCount(), 0u);
    EXPECT_EQ(demo.FileIds().GetCount(), 0u);
    EXPECT_EQ(demo.FilePaths().GetCount(), 0u);
    EXPECT_EQ(demo.FileTimes().GetCount(), 0u);
    EXPECT_EQ(demo.Names().GetGranularity(), 8u);
    EXPECT_EQ(demo.Placements().GetGranularity(), 8u);
    EXPECT_EQ(demo.FileTimes().GetGranularity(), 8u);
    EXPECT_EQ(demo.FileCursor(), 0u);
}

TEST(DemoManager, FreesTheTextsOfEveryTextList) {
    auto* demo = new TDemoManager;
    // Nine entries go one past the granularity of 8 that the test above expects.
    for (int i = 0; i < 9; ++i) {
        demo->Names().Append(Text("box"));
        // Null will do here, since the manager does not own or delete its objects.
        demo->Objects().Append(nullptr);
    }
    demo->PlacedNames().Append(Text("box"));
    demo->Placements().Append(TMatrix3D());
    demo->FileNames().Append(Text("wall"));
    demo->FileIds().Append(7);
    demo->FilePaths().Append(Text("/photos/wall.jpg"));
    demo->FileTimes().Append(-1);
    delete demo;
}

}  // namespace
