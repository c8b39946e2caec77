// Element records that once took the framework down, each in a small
// container: names of 16 to 32 characters read by every drawing record,
// element sets that list themselves or nest without end, sizes and floats
// out of range, and what an element made from its own record when the
// record clears its auto-destroy or destruct-string bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/talmo/appl.h"
#include "platform/talmo/ixcolor.h"
#include "platform/talmo/talmomath.h"
#include "talmoui/classrecords.h"
#include "talmoui/dielement.h"
#include "talmoui/elementtest_util.h"
#include "talmoui/hocanvas.h"
#include "talmoui/paelement.h"
#include "talmoui/talmoui.h"
#include "talmoui/txelement.h"

namespace {

constexpr std::uint32_t kByName = 1u;  // an eset entry found by its name

class RecordFaultTest : public ::testing::Test {
  protected:
    CAppl appl;
    sStarted started;
};

// A name of |n| characters, unlike any other of the same length.
std::string LongName(char tag, std::size_t n) {
    std::string s(n, 'a');
    s[0] = tag;
    for (std::size_t i = 1; i < n; ++i) {
        s[i] = char('a' + (i * 7 + std::size_t(tag)) % 26);
    }
    return s;
}

std::vector<std::string> gSetups;

long NoteSetup(CCFEntryParms& parms) {
    gSetups.push_back(reinterpret_cast<CElement*>(parms.parm[0])->Name());
    return 0;
}

CRecordWriter Head(const char* type, std::size_t size) {
    CRecordWriter w(size);
    w.Bytes(0, type).Bytes(4, "0100");
    return w;
}

class LongNameTest : public RecordFaultTest,
                     public ::testing::WithParamInterface<std::size_t> {};

// Every reference a drawing or element record makes by name, each name of
// the given length, read after the record was parsed.
TEST_P(LongNameTest, EveryRecordReferenceByNameIsFound) {
    const std::size_t n = GetParam();
    const std::string set = LongName('s', n), colours = LongName('c', n),
                      texts = LongName('t', n), style = LongName('f', n),
                      image = LongName('i', n), setup = LongName('p', n),
                      elemSetup = LongName('q', n), named = LongName('n', n),
                      valueSetup = LongName('v', n), rootName = LongName('r', n),
                      host = LongName('h', n);
    gSetups.clear();
    ASSERT_EQ(started.fragments.Register(kSymSetup, setup.c_str(), 1, &NoteSetup), 0);
    ASSERT_EQ(started.fragments.Register(kSymSetup, elemSetup.c_str(), 2, &NoteSetup), 0);
    ASSERT_EQ(started.fragments.Register(kSymSetup, valueSetup.c_str(), 3, &NoteSetup),
              0);

    // Root: children from the set |set| by name.
    CRecordWriter root =
        ElemRecord("root", CiRect{0, 0, 50, 50}, 1u | (1u << 4) | (1u << 5));
    root.Bytes(140, set.substr(0, 32));
    // 10: a colour element, its fill from the list |colours| entry 1, and the
    // set-up procedure |setup|.
    CRecordWriter coel = Head("coel", 160);
    coel.Bytes(32, colours).U32(64, 1).F32(152, 1.0f);
    coel.Bytes(72, setup).U32(156,
                              (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 8));
    // 11: a text element, its text from |texts|, its style |style|.
    CRecordWriter txel = Head("txel", 268);
    txel.Bytes(96, texts).Bytes(136, style).F32(260, 1.0f);
    txel.U32(264, (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6));
    // 12: an image element showing |image|.
    CRecordWriter imel = Head("imel", 212);
    imel.Bytes(28, image).F32(200, 1.0f).U32(208, (1u << 0) | (1u << 4) | (1u << 5));
    // 13: an image-effect element showing |image|.
    CRecordWriter diel = Head("diel", 180);
    diel.Bytes(28, image).F32(156, 1.0f).F32(164, 1.0f);
    diel.U32(176, (1u << 0) | (1u << 1) | (1u << 3));
    // 15: a value element and 16: a behaviour element, each with the set-up
    // |valueSetup|.
    CRecordWriter pael = Head("pael", 180);
    pael.Bytes(64, valueSetup).U32(176, (1u << 3) | (1u << 4));
    CRecordWriter seel = Head("seel", 100);
    seel.Bytes(64, valueSetup).U32(96, (1u << 0) | (1u << 1));
    // 19: a room with the set-up |valueSetup|.
    CRecordWriter rmel = Head("rmel", 100);
    rmel.Bytes(64, valueSetup).U32(96, (1u << 8) | (1u << 9));
    // A host canvas record whose root is set up from |rootName|.
    CRecordWriter hoca = Head("hoca", 236);
    hoca.Bytes(28, rootName).U32(60, 2).U32(100, 2).U32(232, 0x01u | 0x02u);
    CRecordWriter rootElem =
        ElemRecord("", CiRect{0, 0, 50, 50}, 1u | (1u << 26) | (1u << 27));
    rootElem.Bytes(316, elemSetup);
    // |named|: an element found by its name, with the set-up |elemSetup|.
    CRecordWriter plain =
        ElemRecord("", CiRect{0, 0, 5, 5}, 1u | (1u << 26) | (1u << 27));
    plain.Bytes(316, elemSetup);

    auto env = Env({
        Record("elem", 1, "root", root.Str()),
        Record("elem", 10, "", ElemRecord("co", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("coel", 10, "", coel.Str()),
        Record("elem", 11, "", ElemRecord("tx", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("txel", 11, "", txel.Str()),
        Record("elem", 12, "", ElemRecord("im", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("imel", 12, "", imel.Str()),
        Record("elem", 13, "", ElemRecord("di", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("diel", 13, "", diel.Str()),
        Record("elem", 14, named, plain.Str()),
        Record("elem", 15, "", ElemRecord("pa", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("pael", 15, "", pael.Str()),
        Record("elem", 16, "", ElemRecord("se", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("seel", 16, "", seel.Str()),
        Record("elem", 19, "", ElemRecord("rm", CiRect{0, 0, 5, 5}, 1).Str()),
        Record("rmel", 19, "", rmel.Str()),
        Record("elem", 17, rootName, rootElem.Str()),
        Record("hoca", 18, host, hoca.Str()),
        Record("ixco", 20, colours,
               CIxColor::Write({CImVector(1u), CImVector(0xFF123456u)})),
        Record("ixtx", 21, texts, CResContainer::WriteTextList({"caption"})),
        Record("fost", 22, style, "$helvetica bold 22 white"),
        Record("imag", 23, image, ImageBytes(3, 2, 0xFF000010u)),
        Record("eset", 2, set,
               EsetBytes({{"coel", 10, "", 16, 0, 0},
                          {"txel", 11, "", 16, 0, 0},
                          {"imel", 12, "", 16, 0, 0},
                          {"diel", 13, "", 16, 0, 0},
                          {"pael", 15, "", 16, 0, 0},
                          {"seel", 16, "", 16, 0, 0},
                          {"rmel", 19, "", 16, 0, 0},
                          {"elem", 0, named, 16, 0, kByName}})),
    });
    CElement* e = nullptr;
    ASSERT_EQ(CElement::CreateFromRes(e, *env, 1), 0);
    std::unique_ptr<CElement> owned(e);
    CElement* found = nullptr;

    ASSERT_EQ(e->FindByPathName("co", found), 0);
    EXPECT_EQ(dynamic_cast<CCoElement&>(*found).FillColor().value, 0xFF123456u);
    ASSERT_EQ(e->FindByPathName("tx", found), 0);
    auto& tx = dynamic_cast<CTxElement&>(*found);
    ASSERT_NE(tx.TxText(), nullptr);
    EXPECT_STREQ(tx.TxDrawnText(), "caption");
    ASSERT_NE(tx.TxStyle(), nullptr);
    EXPECT_TRUE(tx.TxStyle()->IsValid());
    ASSERT_EQ(e->FindByPathName("im", found), 0);
    ASSERT_NE(dynamic_cast<CImElement&>(*found).Image(), nullptr);
    EXPECT_EQ(dynamic_cast<CImElement&>(*found).Image()->Width(), 3);
    ASSERT_EQ(e->FindByPathName("di", found), 0);
    ASSERT_NE(dynamic_cast<CDiElement&>(*found).Image(), nullptr);
    // The element found by its 32-character name keeps 31 of them.
    EXPECT_EQ(gSetups,
              (std::vector<std::string>{"co", "pa", "se", "rm", named.substr(0, 31)}));

    // The host canvas's root, set up from the element its record names.
    gSetups.clear();
    CHoCanvas canvas(CiRect{0, 0, 50, 50}, nullptr, 1, CElCanvas::kStyleDefault, nullptr,
                     0);
    ASSERT_EQ(canvas.SetupFromRes(*env, host.c_str()), 0);
    EXPECT_EQ(gSetups, (std::vector<std::string>{rootName.substr(0, 31)}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest, ::testing::Values(16, 24, 31, 32));

// A style given by its description as a name, long enough to live on the
// heap: a text with it is drawn.
TEST_F(RecordFaultTest, AStyleDescribedByItsLongNameIsMade) {
    CRecordWriter txel = Head("txel", 268);
    txel.Bytes(24, "hello").Bytes(136, "$helvetica bold 22 white").F32(260, 1.0f);
    txel.U32(264, (1u << 0) | (1u << 1) | (1u << 5) | (1u << 6));
    auto env =
        Env({Record("elem", 1, "", ElemRecord("t", CiRect{0, 0, 40, 200}, 1).Str()),
             Record("txel", 1, "", txel.Str())});
    CTxElement* e = nullptr;
    ASSERT_EQ(CTxElement::CreateFromRes(e, *env, 1), 0);
    std::unique_ptr<CTxElement> owned(e);
    ASSERT_NE(e->TxStyle(), nullptr);
    EXPECT_TRUE(e->TxStyle()->IsValid());
}

// --- element sets -----------------------------------------------------------------

// An element whose children come from the set with id |set|.
std::string Parent(std::int32_t set) {
    CRecordWriter w = ElemRecord("p", CiRect{0, 0, 5, 5}, 1u | (1u << 4));
    w.U32(136, std::uint32_t(set));
    return w.Str();
}

struct sNestCase {
    const char* name;
    int depth;  // sets nested, or 0 for a set that lists itself through an element
    long result;
};

class NestingTest : public RecordFaultTest,
                    public ::testing::WithParamInterface<sNestCase> {};

TEST_P(NestingTest, CyclesAndDeepSetsAreRefused) {
    const sNestCase& c = GetParam();
    std::vector<sResRecord> records;
    if (c.depth == 0) {
        // Set 100 lists element 1, whose children are set 100.
        records.push_back(Record("elem", 1, "", Parent(100)));
        records.push_back(
            Record("eset", 100, "", EsetBytes({{"elem", 1, "", 16, 0, 0}})));
    } else {
        // Set 100 + i lists element i, whose children are set 101 + i; the
        // last set lists a plain element.
        for (int i = 0; i < c.depth - 1; ++i) {
            records.push_back(Record("elem", i + 1, "", Parent(101 + i)));
            records.push_back(
                Record("eset", 100 + i, "", EsetBytes({{"elem", i + 1, "", 16, 0, 0}})));
        }
        records.push_back(
            Record("elem", 1000, "", ElemRecord("leaf", CiRect{0, 0, 1, 1}, 1).Str()));
        records.push_back(Record("eset", 100 + c.depth - 1, "",
                                 EsetBytes({{"elem", 1000, "", 16, 0, 0}})));
    }
    auto env = Env(records);
    CElement top(Create("top"));
    EXPECT_EQ(CTalmoUI::ElRegistry().ConstructFromRes(&top, *env, 100, nullptr),
              c.result);
    if (c.result == 0) {
        std::string path;
        for (int i = 0; i < c.depth - 1; ++i) {
            path += "p|";
        }
        CElement* leaf = nullptr;
        EXPECT_EQ(top.FindByPathName((path + "leaf").c_str(), leaf), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NestingTest,
    ::testing::Values(sNestCase{"SelfThroughAnElement", 0, 2}, sNestCase{"Ten", 10, 0},
                      sNestCase{"AtTheLimit", CElRegistry::kSetNestingLimit, 0},
                      sNestCase{"PastTheLimit", CElRegistry::kSetNestingLimit + 1, 2},
                      sNestCase{"Hundreds", 300, 2}),
    [](const ::testing::TestParamInfo<sNestCase>& nest) { return nest.param.name; });

// --- sizes and floats --------------------------------------------------------------

struct sRangeCase {
    const char* name;
    const char* type;
    std::size_t at;
    float value;
    long result;
};

class RangeTest : public RecordFaultTest,
                  public ::testing::WithParamInterface<sRangeCase> {};

// One float of a record of an otherwise plain text element, or of an
// image-effect element.
TEST_P(RangeTest, FloatsOutOfRangeAreRefused) {
    const sRangeCase& c = GetParam();
    const std::string type = c.type;
    CRecordWriter elem = ElemRecord("e", CiRect{0, 0, 10, 10}, 1);
    CRecordWriter coel = Head("coel", 160);
    CRecordWriter imel = Head("imel", 212);
    CRecordWriter txel = Head("txel", 268);
    CRecordWriter diel = Head("diel", 180);
    CRecordWriter& target = type == "elem"   ? elem
                            : type == "coel" ? coel
                            : type == "imel" ? imel
                            : type == "txel" ? txel
                                             : diel;
    target.F32(c.at, c.value);
    std::vector<sResRecord> records = {Record("elem", 1, "", elem.Str())};
    if (type == "diel") {
        records.push_back(Record("diel", 1, "", diel.Str()));
    } else {
        records.push_back(Record("coel", 1, "", coel.Str()));
        records.push_back(Record("imel", 1, "", imel.Str()));
        records.push_back(Record("txel", 1, "", txel.Str()));
    }
    auto env = Env(records);
    CElement* e = reinterpret_cast<CElement*>(8);
    const long result =
        type == "diel"
            ? CDiElement::CreateFromRes(reinterpret_cast<CDiElement*&>(e), *env, 1)
            : CTxElement::CreateFromRes(reinterpret_cast<CTxElement*&>(e), *env, 1);
    EXPECT_EQ(result, c.result);
    if (result == 0) {
        // Drawn and placed without a conversion past the integers.
        EXPECT_TRUE(e->Location().Width() >= 0);
        delete e;
    } else {
        EXPECT_EQ(e, nullptr);
    }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Floats, RangeTest,
    ::testing::Values(sRangeCase{"ElemOriginMapHuge", "elem", 428, 1e30f, 2},
                      sRangeCase{"ElemPositioningNaN", "elem", 404, kNaN, 2},
                      sRangeCase{"ElemScalingInfinite", "elem", 416, -kInf, 2},
                      sRangeCase{"ElemOriginMapHalf", "elem", 432, 0.5f, 0},
                      sRangeCase{"CoShadowDensityHuge", "coel", 120, 1e30f, 2},
                      sRangeCase{"CoOpacityNaN", "coel", 152, kNaN, 2},
                      sRangeCase{"ImOriginMapNaN", "imel", 144, kNaN, 2},
                      sRangeCase{"ImShadowDensityHuge", "imel", 168, 1e30f, 2},
                      sRangeCase{"TxOriginNaN", "txel", 208, kNaN, 2},
                      sRangeCase{"TxGlowDensityInfinite", "txel", 248, kInf, 2},
                      sRangeCase{"DiPivotHuge", "diel", 148, 1e30f, 2},
                      sRangeCase{"DiRelativePivotNaN", "diel", 140, kNaN, 2},
                      sRangeCase{"DiRotationWithinRange", "diel", 168, 90.0f, 0}),
    [](const ::testing::TestParamInfo<sRangeCase>& range) { return range.param.name; });

struct sMinSizeCase {
    std::uint32_t minSize;
    long result;
};

class MinSizeTest : public RecordFaultTest,
                    public ::testing::WithParamInterface<sMinSizeCase> {};

// The minimum size of the text element's own string is a 32-bit field of a
// 268-byte record: past the stated limit nothing is allocated.
TEST_P(MinSizeTest, AHugeMinimumSizeIsRefused) {
    CRecordWriter txel = Head("txel", 268);
    txel.Bytes(24, "x").U32(88, GetParam().minSize).F32(260, 1.0f).U32(264, 1u);
    auto env = Env({Record("elem", 1, "", ElemRecord("t", CiRect{0, 0, 5, 5}, 1).Str()),
                    Record("txel", 1, "", txel.Str())});
    CTxElement* e = nullptr;
    EXPECT_EQ(CTxElement::CreateFromRes(e, *env, 1), GetParam().result);
    if (e != nullptr) {
        EXPECT_EQ(e->TxStringBytes(), GetParam().minSize);
        delete e;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MinSizeTest,
                         ::testing::Values(sMinSizeCase{elrec::kTxMinSizeLimit, 0},
                                           sMinSizeCase{elrec::kTxMinSizeLimit + 1, 2},
                                           sMinSizeCase{0xFFFFFFFFu, 2}));

TEST(ToCoordTest, ConversionsSaturateAndNaNIsZero) {
    const struct {
        double v;
        long want;
    } cases[] = {{2.7, 2},
                 {-2.7, -2},
                 {std::nan(""), 0},
                 {1e30, long(CMath::kCoordLimit)},
                 {-1e30, -long(CMath::kCoordLimit)},
                 {std::numeric_limits<double>::infinity(), long(CMath::kCoordLimit)}};
    for (const auto& c : cases) {
        EXPECT_EQ(CMath::ToCoord_(c.v), c.want) << c.v;
    }
}

// --- what an element makes from its own record ------------------------------------

// The image or string an element made from its record is freed with it
// though the record clears the auto-destroy or destruct-string bit (the
// leak checker fails the run otherwise); an image handed in afterwards
// under a cleared bit stays the caller's.
TEST_F(RecordFaultTest, WhatARecordMadeIsFreedWhateverTheFlags) {
    CRecordWriter imel = Head("imel", 212);
    imel.F32(200, 1.0f).U32(208, (1u << 0));  // image 30, bit 5 (auto-destroy) clear
    imel.U32(24, 30);
    CRecordWriter txel = Head("txel", 268);
    txel.Bytes(24, "made here").F32(260, 1.0f).U32(264, 1u);  // bit 1 clear
    CRecordWriter diel = Head("diel", 180);
    diel.U32(24, 30).F32(156, 1.0f).F32(164, 1.0f).U32(176, 1u);  // bit 3 clear
    auto env = Env({Record("elem", 1, "", ElemRecord("t", CiRect{0, 0, 5, 5}, 1).Str()),
                    Record("imel", 1, "", imel.Str()), Record("txel", 1, "", txel.Str()),
                    Record("elem", 2, "", ElemRecord("d", CiRect{0, 0, 5, 5}, 1).Str()),
                    Record("diel", 2, "", diel.Str()),
                    Record("imag", 30, "", ImageBytes(2, 2, 0xFF000001u))});
    CTxElement* tx = nullptr;
    ASSERT_EQ(CTxElement::CreateFromRes(tx, *env, 1), 0);
    EXPECT_EQ(tx->ImAutoDestroy(), 0);
    EXPECT_EQ(tx->TxDestructString(), 0);
    ASSERT_NE(tx->Image(), nullptr);
    EXPECT_STREQ(tx->TxString(), "made here");
    delete tx;

    CDiElement* di = nullptr;
    ASSERT_EQ(CDiElement::CreateFromRes(di, *env, 2), 0);
    EXPECT_EQ(di->ImAutoDestroy(), 0);
    ASSERT_NE(di->Image(), nullptr);
    // The made image goes when another replaces it; the new one, handed in
    // under the cleared bit, outlives the element.
    auto given = std::make_unique<CImage>(CImCreation(appl.SpoolSys(), 2, 2), CImParms());
    ASSERT_EQ(di->SetImage(given.get(), 0, 0, 0), 0);
    delete di;
    EXPECT_TRUE(given->IsValid());
}

}  // namespace
