// The document reader against hostile and oversized input: small files that
// would cost far more than their size, names that could get in but never
// out again, imported records whose file is gone, and the property that
// whatever opens saves and reopens to the same text.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/documentname.h"
#include "model/persisttext.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/importedgeometry.h"
#include "model/stateobject.h"
#include "model/stream.h"
#include "scene/bytestream_test.h"
#include "scene/documentreport.h"
#include "scene/memorylimit_test.h"
#include "scene/worldscene.h"
#include "testutil/testutil.h"

namespace {

int ReadCode(TWorldScene& scene, const std::string& bytes) {
    TByteStream in(bytes);
    try {
        scene.Read(in);
    } catch (MPersistent::EError code) {
        return code;
    }
    return 0;
}

// The written text, or "" when the writer refused with a code.
std::string WriteText(TWorldScene& scene) {
    TStringStream out;
    try {
        scene.Write(out);
    } catch (MPersistent::EError) {
        return "";
    }
    return out.GetText();
}

// ---- memory and time linear in the input -----------------------------------

constexpr std::uint64_t kMegabyte = 1u << 20;

TEST(DocumentBounds, TheHeapLimitOfTheChildIsEnforced) {
    EXPECT_EQ(memorylimit::RunWithHeapLimit(8 * kMegabyte,
                                            [] {
                                                std::vector<char> big(64 * kMegabyte, 1);
                                                return big[12345] == 1;
                                            }),
              memorylimit::kOverLimit);
    EXPECT_EQ(memorylimit::RunWithHeapLimit(8 * kMegabyte,
                                            [] {
                                                std::vector<char> small(kMegabyte, 1);
                                                return small[12345] == 1;
                                            }),
              memorylimit::kWithinLimit);
}

// Every kind with one vertex or more per counted point, at a count of
// 10000: the derivative tables of their blocks once grew with the square of
// the count (several gigabytes for these few bytes).
TEST(DocumentBounds, TenThousandPointKindsOpenInUnderFiftyMegabytes) {
    for (const char* text : {"version 1 polygon P 10000 { }", "flatpolygon F 10000 0 { }",
                             "curtain C 1 10000 { }", "translationsweep B 2 10000 { }",
                             "stairs S 10000 { }"}) {
        EXPECT_EQ(memorylimit::RunWithHeapLimit(50 * kMegabyte,
                                                [text] {
                                                    TWorldScene scene;
                                                    return ReadCode(scene, text) == 0 &&
                                                           scene.PrimitiveCount() == 1;
                                                }),
                  memorylimit::kWithinLimit)
            << text;
    }
}

// ---- one rule for names ------------------------------------------------------

TEST(DocumentBounds, DottedPrimitiveNamesAreRefusedWhereverTheyEnter) {
    EXPECT_FALSE(IsPrimitiveName("Box.1"));
    EXPECT_TRUE(IsPrimitiveName("Box 1"));
    EXPECT_TRUE(IsDocumentName("photo.jpg"));

    TWorldScene scene;
    EXPECT_FALSE(
        scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box.1"))));
    EXPECT_EQ(scene.PrimitiveCount(), 0u);
    ASSERT_TRUE(scene.AddPrimitive(std::make_unique<TCubePrimitive>(TRefString("Box"))));
    TPrimitive* box = scene.FindPrimitive("Box");
    EXPECT_FALSE(scene.RenamePrimitive(box, "Box.1"));
    EXPECT_EQ(box->GetName(), TRefString("Box"));
    EXPECT_FALSE(
        scene.ReplacePrimitive(std::make_unique<TCubePrimitive>(TRefString("Box.1"))));

    // Bound to a global, the dotted name once saved but never reopened.
    TWorldScene read;
    EXPECT_EQ(ReadCode(read,
                       "version 1 state { h { 2 } } cube Box.1 { }\n"
                       "constraints {\nBox.1.H { global.h }\n}\n"),
              MPersistent::kErrStructure);
    EXPECT_EQ(read.PrimitiveCount(), 0u);
}

struct sRefusedName {
    const char* label;
    std::string text;
};

void PrintTo(const sRefusedName& c, std::ostream* out) {
    *out << c.label;
}

class DocumentNameRefusal : public ::testing::TestWithParam<sRefusedName> {};

// Each would open, and then the writer would refuse the document, or the
// name would come back shorter than it was read.
TEST_P(DocumentNameRefusal, FailsToOpenWithTheStructureCode) {
    TWorldScene scene;
    EXPECT_EQ(ReadCode(scene, GetParam().text), MPersistent::kErrStructure);
    // What stayed in the scene still saves.
    TStringStream out;
    EXPECT_NO_THROW(scene.Write(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentNameRefusal,
    testing::Values(
        sRefusedName{"LineFeedInAGlobal", "version 1 state { \"a\nb\" { 1 } }"},
        sRefusedName{"CarriageReturnInAPrimitiveVariable",
                     "version 1 cube Box { state { \"L\rx\" { 1 } } }"},
        sRefusedName{"LineFeedInAPinPhotograph",
                     "version 1 cube Box { }\ncontrols {\n"
                     "Point Box 6 1.0 2.0 \"a\nb.jpg\" ;\n}\n"},
        sRefusedName{"LineFeedInAPrimitiveName", "version 1 cube \"Bo\nx\" { }"},
        sRefusedName{"NulInAPrimitiveName",
                     std::string("version 1 cube Bo") + '\0' + "x { }"},
        sRefusedName{"NulInAQuotedGlobal",
                     std::string("version 1 state { \"a") + '\0' + "b\" { 1 } }"},
        sRefusedName{"DottedPrimitiveName", "version 1 cube Box.1 { }"}),
    [](const testing::TestParamInfo<sRefusedName>& testInfo) {
        return testInfo.param.label;
    });

// ---- imported records whose file is gone -----------------------------------

TEST(DocumentBounds, AnImportedRecordWhoseFileIsGoneIsKeptAndReported) {
    const std::string record =
        "imported Statue { \n"
        "/nowhere/ \n"
        "gone.cob \n"
        "state { \n"
        "alpha { 0.00000 } \n"
        "beta { 0.00000 } \n"
        "gamma { 0.00000 } \n"
        "X0 { 1.50000 } \n"
        "Y0 { 0.00000 } \n"
        "Z0 { 0.00000 } \n"
        "scale { 2.00000 f } \n"
        "} \n"
        "} \n";
    TWorldScene scene;
    ASSERT_EQ(ReadCode(scene, "version 1\n" + record), 0);
    ASSERT_EQ(scene.PrimitiveCount(), 1u);
    const std::vector<std::string> report = DescribeUnreadImports(scene);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].rfind("Statue: /nowhere/gone.cob: ", 0), 0u) << report[0];
    // The save writes the record back as it was read.
    const std::string saved = WriteText(scene);
    EXPECT_NE(saved.find(record), std::string::npos) << saved;
    TWorldScene reopened;
    ASSERT_EQ(ReadCode(reopened, saved), 0);
    EXPECT_EQ(WriteText(reopened), saved);
}

TEST(DocumentBounds, ImportedGeometryThatReadsIsNotReported) {
    const std::string folder =
        testutil::SourcePath("model/primitives/testdata/cob").string() + "/";
    TWorldScene scene;
    ASSERT_TRUE(scene.AddPrimitive(
        ReadCobGeometry("Statue", "single.cob", TRefString(folder.c_str()), 3)));
    EXPECT_TRUE(DescribeUnreadImports(scene).empty());
}

// ---- whatever opens saves, and reopens to the same text ---------------------

// A document with one of most records, wired and pinned, from which the
// mutations start.
const char kSeedDocument[] =
    "version 1\n"
    "state { \nh { 2.50000 f } \ns { 0.50000 } \n} \n"
    "cube Box { state { \nX0 { 1.00000 } \nH { 2.00000 } \n} \n} \n"
    "polygon Poly 3 { } \n"
    "stairs Steps 3 { } \n"
    "curtain Drape 1 3 { } \n"
    "constraints { \nBox.H { global.h } \nPoly.Z0 { Box.p4z } \n} \n"
    "controls { \nPoint Box 3 12.50000 8.50000 a.jpg ; \nGlue Box 0 Poly 1 ; \n} \n"
    "selection - Box e \n"
    "calibration 1.00000 \n";

TEST(DocumentBounds, WhateverOpensSavesAndReopensToTheSameText) {
    std::vector<std::string> seeds = {kSeedDocument};
    {
        TWorldScene scene;
        ASSERT_EQ(ReadCode(scene, kSeedDocument), 0);
        seeds.push_back(WriteText(scene));
        ASSERT_FALSE(seeds.back().empty());
    }
    const std::string alphabet =
        std::string("{}.;#\" \n\r\tf0123456789-abcxyzpBP") + '\0';
    std::mt19937 random(20261217);
    int opened = 0;
    for (const std::string& seed : seeds) {
        for (int i = 0; i < 600; ++i) {
            std::string text = testutil::MutateText(seed, random, alphabet);
            if (i % 3 == 0) text = testutil::MutateText(text, random, alphabet);
            TWorldScene scene;
            if (ReadCode(scene, text) != 0) continue;
            ++opened;
            const std::string saved = WriteText(scene);
            ASSERT_FALSE(saved.empty()) << "opened but could not be saved:\n" << text;
            TWorldScene reopened;
            ASSERT_EQ(ReadCode(reopened, saved), 0) << "saved but did not reopen:\n"
                                                    << saved;
            ASSERT_EQ(WriteText(reopened), saved) << "from:\n" << text;
        }
    }
    // The mutations are mild enough for many documents to open.
    EXPECT_GT(opened, 30);
}

}  // namespace
