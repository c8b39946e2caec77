// The image element's indexed image list: images swapped by index, the
// list read from an "imel" record, and a list replaced under its image.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/talmo/appl.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/imelement.h"
#include "talmoui/talmoui.h"

namespace {

// Two 1 x 1 images: 0 plain grey, 1 the highlighted frame's blue.
std::string TwoStates() {
    return CIxImage::Write({{1, 1, {0xFF808080u}}, {1, 1, {0xFF0000FFu}}});
}

// The application member is built before the constructor body calls Initialize and destroyed after
// the destructor body calls Terminate, so the library is set up only while an application object
// exists.
class ImageListTest : public ::testing::Test {
  protected:
    ImageListTest() { CTalmoUI::Initialize(); }
    ~ImageListTest() override { CTalmoUI::Terminate(); }
    CAppl appl;
};

TEST_F(ImageListTest, AnIndexedSwapShowsTheListsImages) {
    auto env = Env({Record("ixim", 3, "$button", TwoStates())});
    CImElement e(Create("button", CiRect{0, 0, 10, 10}));
    EXPECT_EQ(e.SetImage(1, 0, 1, 1, 1), 15);  // no list yet
    ASSERT_EQ(e.SetIxImage(*env, "$button", 0, 1), 0);
    ASSERT_NE(e.IxImage(), nullptr);
    unsigned char shared = 0;
    // The rows depend on their order and compare pointers, not pixels: index 2 is one past the
    // last entry, so the third row expects an error and still the image that the second row put
    // up.
    struct Case {
        const char* what;
        unsigned long n;
        long result;
        CImage* shown;
    } const cases[] = {
        {"the highlighted default button", 1, 0, e.IxImage()->Image(1, shared)},
        {"back to the plain one", 0, 0, e.IxImage()->Image(0, shared)},
        {"beyond the list keeps the image", 2, kTalmoNoResource,
         e.IxImage()->Image(0, shared)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(e.SetImage(c.n, 0, 1, 1, 1), c.result);
        EXPECT_EQ(e.Image(), c.shown);
        EXPECT_EQ(e.ImIsSharedRes(), 1);
    }
    // The list's current entry.
    ASSERT_EQ(e.IxImage()->SetIndex(1), 0);
    // Four arguments select the overload without an index: the leading 1 is dispose, and the image
    // comes from the index set just above.
    EXPECT_EQ(e.SetImage(1, 1, 1, 1), 0);
    EXPECT_EQ(e.Image(), e.IxImage()->Image(1, shared));
    EXPECT_EQ(e.IsValid(), 1);
}

TEST_F(ImageListTest, ReplacingTheListDropsTheImageItShowed) {
    auto env =
        Env({Record("ixim", 3, "$a", TwoStates()), Record("ixim", 4, "$b", TwoStates())});
    CImElement e(Create("e", CiRect{0, 0, 10, 10}));
    ASSERT_EQ(e.SetIxImage(*env, 3, 0, 1), 0);
    ASSERT_EQ(e.SetImage(1, 1, 1, 1, 1), 0);
    // The shown image belongs to list 3, so disposing of that list has to clear the element's
    // image too; loading list 4 does not show one of its entries by itself.
    ASSERT_EQ(e.SetIxImage(*env, 4, 0, 1), 0);
    EXPECT_EQ(e.Image(), nullptr);
    EXPECT_EQ(e.SetIxImage(*env, 9, 0, 1), kTalmoNoResource);
    EXPECT_NE(e.IxImage(), nullptr);  // a failed load keeps the list
}

TEST_F(ImageListTest, AnImelRecordReadsItsListAndTakesTheCurrentImage) {
    // In the flags, bit 11 asks for a list, bit 12 finds it by name, bit 13 by the record's own
    // reference, and bit 14 takes the current image. Index 1 therefore shows the blue 0xFF0000FF
    // and index 0 the grey 0xFF808080, while the last row, without bit 14, loads a list but shows
    // nothing.
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t index;
        long result;
        std::uint32_t pixel;  // of the shown image; 0 for none
    } const cases[] = {
        {"list by id, image taken", (1u << 11) | (1u << 14), 1, 0, 0xFF0000FFu},
        {"list by name", (1u << 11) | (1u << 12) | (1u << 14), 0, 0, 0xFF808080u},
        {"the record's own reference", (1u << 11) | (1u << 13) | (1u << 14), 1, 0,
         0xFF0000FFu},
        {"list only", 1u << 11, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordWriter imel(212);
        imel.Bytes(0, "imel").Bytes(4, "0100").U32(60, 3).Bytes(64, "$states");
        imel.U32(96, c.index).F32(200, 1.0f).U32(208, c.flags);
        auto env =
            Env({Record("elem", 5, "e", ElemRecord("e", CiRect{0, 0, 10, 10}, 1).Str()),
                 Record("imel", 5, "e", imel.Str()),
                 Record("ixim", 3, "$states", TwoStates()),
                 Record("ixim", 5, "$own", TwoStates())});
        CImElement* e = nullptr;
        ASSERT_EQ(CImElement::CreateFromRes(e, *env, 5), c.result);
        // Ownership is taken before the next ASSERT, which returns from the test on failure and
        // would otherwise leak the element.
        std::unique_ptr<CImElement> owned(e);
        ASSERT_NE(e->IxImage(), nullptr);
        if (c.pixel == 0) {
            EXPECT_EQ(e->Image(), nullptr);
            continue;
        }
        ASSERT_NE(e->Image(), nullptr);
        e->Image()->Hold();
        // EXPECT lets a mismatch carry on to the Release below, which pairs with the Hold above.
        EXPECT_EQ(e->Image()->Pixels()[0], c.pixel);
        e->Image()->Release(0, 0);
    }
}

// The "imel" record alone leaves what the lower records set.
TEST_F(ImageListTest, SetupFromResUnderscoreReadsTheImelRecordAlone) {
    CRecordWriter imel(212);
    imel.Bytes(0, "imel").Bytes(4, "0100").U32(60, 3).U32(96, 1).F32(200, 1.0f);
    imel.U32(208, (1u << 11) | (1u << 14));
    auto env =
        Env({Record("elem", 5, "e", ElemRecord("e", CiRect{0, 0, 30, 30}, 1).Str()),
             Record("imel", 5, "e", imel.Str()), Record("ixim", 3, "", TwoStates())});
    // Starts with a name and location unlike those given to the "elem" record, so reading that
    // record as well would show in the checks below.
    CImElement e(Create("keep", CiRect{1, 2, 3, 4}));
    ASSERT_EQ(e.SetupFromRes_(*env, 5, nullptr), 0);
    EXPECT_EQ(e.Location(), (CiRect{1, 2, 3, 4}));
    EXPECT_STREQ(e.Name(), "keep");
    EXPECT_NE(e.Image(), nullptr);
}

}  // namespace
