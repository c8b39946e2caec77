#include "rastrel/pshostregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rastrel/progress.h"
#include "rastrel/pshostfixture_test.h"
#include "testutil/testutil.h"

namespace {

using namespace pshosttest;

// --- exclusion list ---------------------------------------------------------------

struct sClauseCase {
    const char* line;
    const char* name;
    std::uint32_t number;
    bool less, greater, notEqual, equal;
};

TEST(PluginExclusionList, ClausesParseTheirNumberRightToLeft) {
    const sClauseCase cases[] = {
        {"Blur.8bf [<1.2]", "Blur.8bf", 0x120, true, false, false, false},
        {"a.8bf[>=1.23]", "a.8bf", 0x123, false, true, false, true},
        {"b.8bf [!3]", "b.8bf", 0x300, false, false, true, false},
        {"c.8bf [12.5]", "c.8bf", 0x1250, false, false, false, false},
        {"d.8bf [v<2.0 beta]", "d.8bf", 0x200, true, false, false, false},
        {"plain.8be", "plain.8be", 0, false, false, false, false},
    };
    for (const sClauseCase& c : cases) {
        const auto list = ParseExclusionList(c.line, std::strlen(c.line));
        ASSERT_EQ(list.size(), 1u) << c.line;
        EXPECT_EQ(list[0].name, c.name) << c.line;
        EXPECT_EQ(list[0].number, c.number) << c.line;
        EXPECT_EQ(list[0].hasNumber, c.number > 0) << c.line;
        EXPECT_EQ(list[0].less, c.less) << c.line;
        EXPECT_EQ(list[0].greater, c.greater) << c.line;
        EXPECT_EQ(list[0].notEqual, c.notEqual) << c.line;
        EXPECT_EQ(list[0].equal, c.equal) << c.line;
    }
}

TEST(PluginExclusionList, LinesEndAtEitherBreakAndLoseTrailingControls) {
    const std::string text = "one.8bf\r\n\r\n\ttwo.8bf \x01\rthree.8bi  [<1.2]\n";
    const auto list = ParseExclusionList(text.data(), text.size());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "one.8bf");
    EXPECT_EQ(list[1].name, "two.8bf");
    EXPECT_EQ(list[2].name, "three.8bi");
    EXPECT_EQ(list[2].number, 0x120u);
}

TEST(PluginExclusionList, ComparisonsFollowTheirOperators) {
    struct sRule {
        const char* clause;
        std::uint32_t stamp;
        bool excluded;
    };
    const sRule rules[] = {
        {"[1.2]", 0x120, true},    {"[1.2]", 0x121, false},   {"[=1.2]", 0x120, true},
        {"[<1.2]", 0x11F, true},   {"[<1.2]", 0x120, false},  {"[<=1.2]", 0x120, true},
        {"[>1.2]", 0x121, true},   {"[>1.2]", 0x120, false},  {"[>=1.2]", 0x120, true},
        {"[!1.2]", 0x121, true},   {"[!1.2]", 0x120, false},  {"[<!1.2]", 0x100, false},
        {"[<>1.2]", 0x100, false}, {"[>!1.2]", 0x200, false},
    };
    for (const sRule& r : rules) {
        const std::string line = std::string("f.8bf ") + r.clause;
        const auto list = ParseExclusionList(line.data(), line.size());
        EXPECT_EQ(IsExcluded(list, "F.8BF", r.stamp, false), r.excluded) << r.clause;
        EXPECT_FALSE(IsExcluded(list, "F.8BF", r.stamp, true)) << r.clause;
        EXPECT_FALSE(IsExcluded(list, "g.8bf", r.stamp, false)) << r.clause;
    }
    const auto bare = ParseExclusionList("f.8bf", 5);
    EXPECT_TRUE(IsExcluded(bare, "f.8BF", 0, true));
}

TEST(PluginExclusionList, AnEntryFailingItsCheckExcludesEverything) {
    auto list = ParseExclusionList("f.8bf [<1.2]", 12);
    list[0].check = 0;
    EXPECT_TRUE(IsExcluded(list, "other.8bf", 0x5000, false));
}

// --- entries and the cache ------------------------------------------------------

sPSPluginEntry SampleEntry() {
    sPSPluginEntry e;
    std::strcpy(e.name, "Blur\xA5Gaussian");
    std::strcpy(e.file.path, "/plugins/blur.8bf");
    e.file.words[0] = 7;
    e.kind = kPluginFormat;
    e.compareStamp = e.stamp = 0x5A21635C;
    e.ordinal = 2;
    e.resourceType = kPluginFormat;
    e.modes = 0xF0000000;
    e.valid = 1;
    e.inUse = 1;
    e.calls = 9;
    e.fileSize = 0x123456789ULL;
    std::strcpy(e.entryName, "PluginMain");
    e.readingOn = e.canRead = 1;
    e.writingOn = e.canWrite = 1;
    e.maxChannels = 4;
    e.writeType = RsCode("TEST");
    e.creator = RsCode("8BIM");
    e.writeExtension = RsCode("tst ");
    e.readTypeCount = 2;
    e.readTypes[0] = RsCode("TEST");
    e.readTypes[1] = RsCode("TES2");
    e.readExtensionCount = 1;
    e.readExtensions[0] = RsCode("tst ");
    return e;
}

TEST(PluginEntry, FieldsSitAtTheirOffsets) {
    unsigned char bytes[sPSPluginEntry::kBytes];
    StorePluginEntry(SampleEntry(), bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "Blur\xA5Gaussian");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 72)), "/plugins/blur.8bf");
    EXPECT_EQ(bytes[64], 7);
    const auto le = [&](int at) {
        return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) |
               (std::uint32_t(bytes[at + 2]) << 16) |
               (std::uint32_t(bytes[at + 3]) << 24);
    };
    EXPECT_EQ(le(332), std::uint32_t(kPluginFormat));
    EXPECT_EQ(le(336), 0x5A21635Cu);
    EXPECT_EQ(le(340), 0x5A21635Cu);
    EXPECT_EQ(bytes[344], 2);
    EXPECT_EQ(le(352), 0xF0000000u);
    EXPECT_EQ(bytes[356], 1);
    EXPECT_EQ(le(360), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 384)), "PluginMain");
    EXPECT_EQ(bytes[654] + bytes[655] + bytes[656] + bytes[657], 4);
    EXPECT_EQ(le(660), 4u);
    EXPECT_EQ(le(676), 2u);
    EXPECT_EQ(le(684), RsCode("TES2"));
    EXPECT_EQ(le(712), 1u);
    EXPECT_EQ(le(716), RsCode("tst "));
    EXPECT_EQ(bytes[1007], 0);

    sPSPluginEntry back;
    LoadPluginEntry(bytes, back);
    EXPECT_STREQ(back.name, "Blur\xA5Gaussian");
    EXPECT_STREQ(back.file.path, "/plugins/blur.8bf");
    EXPECT_EQ(back.fileSize, 0x123456789ULL);
    EXPECT_EQ(back.inUse, 0) << "run-time fields start cleared";
    EXPECT_EQ(back.readTypes[1], RsCode("TES2"));
}

TEST(PluginEntry, UnterminatedTextsAndCountsAreBounded) {
    unsigned char bytes[sPSPluginEntry::kBytes];
    std::memset(bytes, 'x', sizeof bytes);
    sPSPluginEntry e;
    LoadPluginEntry(bytes, e);
    EXPECT_EQ(std::strlen(e.name), sPSPluginEntry::kNameBytes - 1);
    EXPECT_EQ(std::strlen(e.entryName), sPSPluginEntry::kEntryNameBytes - 1);
    EXPECT_EQ(e.file.path[0], '\0') << "a path without its end is refused";
    EXPECT_LE(e.readTypeCount, 8u);
    EXPECT_LE(e.readExtensionCount, 8u);
}

TEST(PluginCache, HoldsHeaderAndEntriesAndRefusesWhatDoesNotFit) {
    const std::vector<sPSPluginEntry> table = {SampleEntry(), SampleEntry(),
                                               SampleEntry()};
    std::string bytes = MakePluginCache(table);
    ASSERT_EQ(bytes.size(), 8u + 3 * 1008);
    EXPECT_EQ(bytes.substr(0, 8), Le32(2) + Le32(3));
    std::vector<sPSPluginEntry> back;
    ASSERT_EQ(ReadPluginCache(bytes, back), 0);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_STREQ(back[2].entryName, "PluginMain");

    std::string version1 = bytes;
    version1[0] = 1;
    EXPECT_EQ(ReadPluginCache(version1, back), 1);
    EXPECT_EQ(ReadPluginCache(bytes.substr(0, bytes.size() - 1), back), 1);
    EXPECT_EQ(ReadPluginCache(bytes + std::string(1008, '\0'), back), 1);
    std::string huge = bytes;
    huge.replace(4, 4, Le32(0xFFFFFFFF));
    EXPECT_EQ(ReadPluginCache(huge, back), 1);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(ReadPluginCache(MakePluginCache({}), back), 0);
}

// --- registration ----------------------------------------------------------------

class PluginRegistryTest : public PluginFolderTest {
  protected:
    std::vector<sPSPluginEntry> Table() {
        sPluginTableHandle h;
        if (CRastrel_PSHost::LockPluginTable(h) != 0) return {};
        std::vector<sPSPluginEntry> copy(h.entries, h.entries + h.count);
        CRastrel_PSHost::UnlockPluginTable();
        return copy;
    }
    std::string CacheBytes() {
        return testutil::ReadFileBytes(Main() + "/psplugindata.dat");
    }
    static std::string Filter(const std::string& name) {
        return Resources({{"PiPL", PiPL({Kind(kPluginFilter), Category("Blur"),
                                         Name(name), Entry("RsTestFilter")})}});
    }
};

TEST_F(PluginRegistryTest, TheTestModuleRegistersEachKindAndWritesTheCache) {
    InstallModule("rstest.8bi");
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].kind, std::uint32_t(kPluginAcquire));
    EXPECT_STREQ(table[0].name, "Test Acquire");
    EXPECT_EQ(table[0].modes, 0xF0000000u);
    EXPECT_STREQ(table[2].name, "Test\xA5Invert");
    EXPECT_STREQ(table[2].entryName, "RsTestFilter");
    const sPSPluginEntry& format = table[3];
    EXPECT_EQ(format.kind, std::uint32_t(kPluginFormat));
    EXPECT_TRUE(format.canRead && format.canWrite && format.readingOn &&
                format.writingOn);
    EXPECT_EQ(format.readTypes[0], RsCode("RSTM"));
    EXPECT_EQ(format.readExtensions[0], RsCode("rstm"));
    EXPECT_EQ(format.writeType, RsCode("RSTM")) << "the first read type stands in";
    EXPECT_EQ(format.writeExtension, RsCode("rstm"));
    EXPECT_NE(format.stamp, 0u);
    EXPECT_EQ(format.compareStamp, format.stamp);
    EXPECT_EQ(format.fileSize, std::filesystem::file_size(Main() + "/rstest.8bi"));
    EXPECT_EQ(CacheBytes().size(), 8u + 4 * 1008);
}

TEST_F(PluginRegistryTest, ModesDecideWhatIsRegistered) {
    const auto format = [](const std::string& name, std::vector<sProp> extra) {
        std::vector<sProp> props = {Kind(kPluginFormat), Name(name),
                                    Entry("RsTestFormat")};
        props.insert(props.end(), extra.begin(), extra.end());
        return Resources({{"PiPL", PiPL(props)}});
    };
    InstallDescribed("nomode.8bi", format("F", {}));
    InstallDescribed(
        "export.8be",
        Resources({{"PiPL", PiPL({Kind(kPluginExport), Name("Grey only"),
                                  Entry("RsTestExport"), Mode(kRsSupportsGrey)})}}));
    InstallDescribed(
        "low.8bf",
        Resources({{"PiPL", PiPL({Kind(kPluginFilter), Name("Low"), Entry("RsTestFilter"),
                                  Mode(0x08000000)})}}));
    InstallDescribed("greyfmt.8bi",
                     format("G", {Mode(kRsSupportsGrey),
                                  {RsCode("fmtf"), Be32(0x30)},
                                  {RsCode("RdEx"), Be32(RsCode("GRY "))}}));
    InstallDescribed(
        "noentry.8bf",
        Resources({{"PiPL", PiPL({Kind(kPluginFilter), Name("No entry")})}}));
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 2u);
    // In file name order: greyfmt, nomode.
    EXPECT_STREQ(table[1].name, "F");
    EXPECT_EQ(table[1].modes, kRsSupportsRGB) << "no 'mode' means RGB only";
    EXPECT_STREQ(table[0].name, "G");
    EXPECT_EQ(table[0].modes, kRsSupportsGrey);
    EXPECT_TRUE(table[0].canRead);
    EXPECT_FALSE(table[0].canWrite) << "a writer that cannot take RGB loses writing";
    EXPECT_FALSE(table[0].writingOn);
}

TEST_F(PluginRegistryTest, NamesAreCleanedAndCut) {
    InstallDescribed(
        "long.8bf",
        Resources({{"PiPL", PiPL({Kind(kPluginFilter), Category("C\x01t"),
                                  Name(std::string(80, 'n')), Entry("RsTestFilter")})}}));
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(std::strlen(table[0].name), 63u);
    EXPECT_EQ(std::string(table[0].name, 4), "C t\xA5");
}

TEST_F(PluginRegistryTest, OldStyleModulesTakeTheirNamesFromTheirResources) {
    const std::string info = std::string(2, '\0') + Pascal("Sharpen");
    InstallDescribed("old.8bf",
                     Resources({{"_8BFM", std::string(2, '\0') + Pascal("Edges")},
                                {"_8BFM", std::string(2, '\0') + Pascal("More")},
                                {"PiMI", info},
                                {"PiMI", std::string(2, '\0') + Pascal("")}}));
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_STREQ(table[0].name,
                 "Sharpen\xA5"
                 "Edges");
    EXPECT_STREQ(table[0].entryName, "ENTRYPOINT1");
    EXPECT_EQ(table[0].ordinal, 1);
    EXPECT_EQ(table[0].resourceType, std::uint32_t(kPluginFilter));
    EXPECT_STREQ(table[1].entryName, "ENTRYPOINT2");
    EXPECT_EQ(std::string(table[1].name).find("More"),
              std::string(table[1].name).size() - 4);
}

TEST_F(PluginRegistryTest, ADuplicateKeepsTheNewerStamp) {
    const std::string second = (dir_ / "second").string();
    const std::string a = InstallDescribed("blur.8bf", Filter("Gauss"));
    const std::string b = InstallDescribed("blur.8bf", Filter("gauss"), second);
    SetFileTime(a, Utc(2001, 3, 4));
    SetFileTime(b, Utc(2003, 5, 6));
    std::strcpy(LibrarySettings().Record(1).live.path, second.c_str());
    LibrarySettings().Record(1).valid = true;
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    auto table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_STREQ(table[0].file.path, b.c_str());
    EXPECT_EQ(table[0].stamp >> 16, std::uint32_t((2003 - 1980) << 9 | 5 << 5 | 6));

    // The older copy found second is dropped.
    SetFileTime(a, Utc(2005, 1, 1));
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_STREQ(table[0].file.path, a.c_str());
}

TEST_F(PluginRegistryTest, TheSecondFolderComesFromTheChooserWhenAskedFor) {
    static std::string chosen;
    chosen = (dir_ / "more").string();
    InstallDescribed("x.8bf", Filter("Extra"), chosen);
    CRastrel_PSHost::SetSecondFolderChooser([](std::string& folder) -> long {
        folder = chosen;
        return 0;
    });
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    EXPECT_TRUE(Table().empty());
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(1), 0);
    EXPECT_EQ(Table().size(), 1u);
    EXPECT_TRUE(LibrarySettings().Record(1).valid);
}

TEST_F(PluginRegistryTest, TheExclusionListKeepsModulesOut) {
    InstallDescribed("gone.8bf", Filter("Gone"));
    InstallDescribed("older.8bf", Filter("Older"));
    InstallDescribed("newer.8bf", Filter("Newer"));
    testutil::WriteFileBytes(Main() + "/pspluginexceptionswindows.txt",
                             "GONE.8BF\r\nolder.8bf [<1.2]\nnewer.8bf [>1.2]\n");
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 1u) << "every real stamp lies above 0x120";
    EXPECT_STREQ(table[0].name, "Blur\xA5Older");
}

TEST_F(PluginRegistryTest, AUsableCacheIsTakenWithoutLoadingModules) {
    sPSPluginEntry cached = SampleEntry();
    std::strcpy(cached.name, "Only in the cache");
    testutil::WriteFileBytes(Main() + "/psplugindata.dat", MakePluginCache({cached}));
    InstallModule("rstest.8bi");
    ASSERT_EQ(CRastrel_PSHost::LoadPluginCache(), 0);
    auto table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_STREQ(table[0].name, "Only in the cache");
}

TEST_F(PluginRegistryTest, AnOldVersionOrANewerExclusionListRebuildsTheCache) {
    InstallModule("rstest.8bi");
    sPSPluginEntry cached = SampleEntry();
    std::string old = MakePluginCache({cached});
    old[0] = 1;
    const std::string cache = Main() + "/psplugindata.dat";
    testutil::WriteFileBytes(cache, old);
    ASSERT_EQ(CRastrel_PSHost::LoadPluginCache(), 0);
    EXPECT_EQ(Table().size(), 4u);
    EXPECT_EQ(CacheBytes().size(), 8u + 4 * 1008);
    EXPECT_EQ(CacheBytes().substr(0, 4), Le32(2));

    // A cache of one entry, then an exclusion list touched after it.
    testutil::WriteFileBytes(cache, MakePluginCache({cached}));
    const std::string list = Main() + "/pspluginexceptionswindows.txt";
    testutil::WriteFileBytes(list, "unrelated.8bf\n");
    SetFileTime(cache, Utc(2020, 1, 1));
    SetFileTime(list, Utc(2020, 1, 2));
    CRastrel_PSHost::ResetRegistry();
    ASSERT_EQ(CRastrel_PSHost::LoadPluginCache(), 0);
    EXPECT_EQ(Table().size(), 4u);

    // An exclusion list older than the cache leaves the cache in use.
    testutil::WriteFileBytes(cache, MakePluginCache({cached}));
    SetFileTime(cache, Utc(2020, 1, 3));
    CRastrel_PSHost::ResetRegistry();
    ASSERT_EQ(CRastrel_PSHost::LoadPluginCache(), 0);
    EXPECT_EQ(Table().size(), 1u);
}

TEST_F(PluginRegistryTest, ModulesLoadOnlyFromThePluginFolders) {
    const std::string outside = (dir_ / "elsewhere").string();
    const std::string module = InstallModule("rstest.8bi", outside);
    void* instance = nullptr;
    EXPECT_EQ(CRastrel_PSHost::LoadHostSupportLibrary(module.c_str(), instance), 1);
    EXPECT_EQ(instance, nullptr);
    const std::string sneaky = Main() + "/../elsewhere/rstest.8bi";
    EXPECT_EQ(CRastrel_PSHost::LoadHostSupportLibrary(sneaky.c_str(), instance), 1);
    const std::string inside = InstallModule("rstest.8bi");
    ASSERT_EQ(CRastrel_PSHost::LoadHostSupportLibrary(inside.c_str(), instance), 0);
    EXPECT_NE(instance, nullptr);
    ::dlclose(instance);
}

class CCancellingListener : public MRsProgressListener {
  public:
    void Begin(const std::string& title, long total) override {
        title_ = title;
        total_ = total;
    }
    void Advance(long) override {}
    bool CancelPressed() override { return true; }
    void End() override {}
    std::string title_;
    long total_ = 0;
};

TEST_F(PluginRegistryTest, ACancelKeepsAndWritesWhatWasRegistered) {
    InstallDescribed("a.8bf", Filter("First"));
    InstallDescribed("b.8bf", Filter("Second"));
    CCancellingListener listener;
    CRsProgress::SetListener(&listener);
    const long result = CRastrel_PSHost::RegisterPluginsInFolder(0);
    CRsProgress::SetListener(nullptr);
    EXPECT_EQ(result, 24);
    EXPECT_EQ(listener.total_, 128);
    const auto table = Table();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_STREQ(table[0].name,
                 "Blur\xA5"
                 "First");
    EXPECT_EQ(CacheBytes().size(), 8u + 1008);
}

TEST_F(PluginRegistryTest, OldStyleFormatModulesReadTheirInformationRecord) {
    // Two bytes, an empty category, can read and write, two read types (one
    // twice), one extension, write type, creator, channels, modes (bits 1
    // and 3: greyscale and RGB).
    std::string info = std::string(2, '\0') + Pascal("") + std::string("\x01\x01", 2);
    info += std::string("\x03", 1) + "TYP1" + "TYP1" + "TYP2";
    info += std::string("\x01", 1) + "OLDX";
    info += "WTYP" + std::string("CRTR") + std::string("\x04\x00", 2) +
            std::string("\x0A\x00", 2);
    InstallDescribed("old.8bi",
                     Resources({{"_8BIF", std::string(2, '\0') + Pascal("Old format")},
                                {"PiMI", info}}));
    InstallDescribed(
        "none.8bi",
        Resources({{"_8BIF", std::string(2, '\0') + Pascal("Neither")},
                   {"PiMI", std::string(2, '\0') + Pascal("") + std::string(2, '\0') +
                                std::string(1, '\0') + std::string(1, '\0') +
                                std::string(12, '\0')}}));
    ASSERT_EQ(CRastrel_PSHost::RegisterPluginsInFolder(0), 0);
    const auto table = Table();
    ASSERT_EQ(table.size(), 1u) << "a record that neither reads nor writes fails";
    const sPSPluginEntry& e = table[0];
    EXPECT_STREQ(e.name, "Old format");
    EXPECT_STREQ(e.entryName, "ENTRYPOINT1");
    ASSERT_EQ(e.readTypeCount, 2u) << "types are kept once";
    EXPECT_EQ(e.readTypes[1], RsCode("TYP2"));
    EXPECT_EQ(e.readExtensions[0], RsCode("oldx"));
    EXPECT_EQ(e.writeType, RsCode("WTYP"));
    EXPECT_EQ(e.creator, RsCode("CRTR"));
    EXPECT_EQ(e.maxChannels, 4u);
    EXPECT_EQ(e.modes, kRsSupportsGrey | kRsSupportsRGB);
    EXPECT_TRUE(e.canRead && e.canWrite);
}

// --- name lists ---------------------------------------------------------------------

TEST_F(PluginRegistryTest, The257thAcquireModuleIsNotListed) {
    std::vector<sPSPluginEntry> table(257);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i].kind = kPluginAcquire;
        table[i].valid = 1;
        std::snprintf(table[i].name, sizeof table[i].name, "Scanner %03zu", 300 - i);
    }
    testutil::WriteFileBytes(Main() + "/psplugindata.dat", MakePluginCache(table));
    {
        CPSPluginsList list(kPluginAcquire, kPluginSubAny);
        EXPECT_TRUE(list.IsValid());
        EXPECT_EQ(list.Result(), 9);
        EXPECT_EQ(list.Get_NumNamesInList(), 256);
        char name[64];
        ASSERT_EQ(list.CopyCStringFor_Nth_Plugin(0, name, sizeof name), 0);
        EXPECT_STREQ(name, "Scanner 045") << "sorted by name";
        EXPECT_EQ(list.CopyCStringFor_Nth_Plugin(256, name, sizeof name), 1);
    }
    CPSPluginsList again(kPluginAcquire, kPluginSubAny);
    EXPECT_EQ(again.Get_NumNamesInList(), 256);
    EXPECT_EQ(messages_.size(), 1u) << "the message is shown once";
}

TEST_F(PluginRegistryTest, ListsSplitCategoryAndName) {
    std::vector<sPSPluginEntry> table(4);
    const char* names[] = {"blur\xA5Zoom",
                           "Artistic\xA5"
                           "Dry",
                           "Plain", "Gone\xA5X"};
    for (int i = 0; i < 4; ++i) {
        table[i].kind = kPluginFilter;
        table[i].valid = i == 3 ? 0 : 1;
        std::strcpy(table[i].name, names[i]);
    }
    table.push_back(table[0]);
    table.back().kind = kPluginExport;
    testutil::WriteFileBytes(Main() + "/psplugindata.dat", MakePluginCache(table));
    CPSPluginsList list(kPluginFilter, kPluginSubAny);
    ASSERT_EQ(list.Get_NumNamesInList(), 3);
    char cat[64], name[64];
    ASSERT_EQ(list.CopyCStringFor_Nth_PluginCategoryAndName(0, cat, 64, name, 64), 0);
    EXPECT_STREQ(cat, "Artistic");
    EXPECT_STREQ(name, "Dry");
    ASSERT_EQ(list.CopyCStringFor_Nth_PluginCategoryAndName(1, cat, 64, name, 64), 0);
    EXPECT_STREQ(cat, "blur");
    ASSERT_EQ(list.CopyCStringFor_Nth_PluginCategoryAndName(2, cat, 64, name, 64), 0);
    EXPECT_STREQ(cat, "Plain");
    EXPECT_STREQ(name, "");
    ASSERT_EQ(list.CopyCStringFor_Nth_PluginCategory(1, cat, 64), 0);
    EXPECT_STREQ(cat, "blur");
    ASSERT_EQ(list.CopyCStringFor_Nth_PluginCategory(2, cat, 64), 0);
    EXPECT_STREQ(cat, "Plain");
    EXPECT_EQ(list.CopyCStringFor_Nth_PluginCategory(-1, cat, 64), 1);

    // An entry that went invalid after the list was made.
    sPluginTableHandle h;
    ASSERT_EQ(CRastrel_PSHost::LockPluginTable(h), 0);
    h.entries[list.EntryIndex(0)].valid = 0;
    CRastrel_PSHost::UnlockPluginTable();
    EXPECT_EQ(list.CopyCStringFor_Nth_Plugin(0, name, 64), 1);
    std::strcpy(cat, "junk");
    EXPECT_EQ(list.CopyCStringFor_Nth_PluginCategoryAndName(0, cat, 64, name, 64), 0);
    EXPECT_STREQ(cat, "");
}

TEST_F(PluginRegistryTest, FindByNameTriesDisplayNamesThenFileNames) {
    InstallModule("rstest.8bi");
    sPSPluginEntry* found = nullptr;
    ASSERT_EQ(CRastrel_PSHost::FindPluginByName("test INVERT", kPluginFilter, 0, found),
              1)
        << "the display name holds the category";
    ASSERT_EQ(
        CRastrel_PSHost::FindPluginByName("test\xA5invert", kPluginFilter, 0, found), 0);
    EXPECT_EQ(found->kind, std::uint32_t(kPluginFilter));
    CRastrel_PSHost::UnlockPluginTable();
    ASSERT_EQ(CRastrel_PSHost::FindPluginByName("RSTEST.8bi", kPluginFormat,
                                                kPluginSubSave, found),
              0);
    EXPECT_EQ(found->kind, std::uint32_t(kPluginFormat));
    CRastrel_PSHost::UnlockPluginTable();
    EXPECT_EQ(CRastrel_PSHost::FindPluginByName("Test Export", kPluginAcquire, 0, found),
              1);
    long index = 0;
    ASSERT_EQ(CRastrel_PSHost::NextPluginOfKind(index, kPluginFormat, kPluginSubRead), 0);
    EXPECT_EQ(index, 3);
    ++index;
    EXPECT_EQ(CRastrel_PSHost::NextPluginOfKind(index, kPluginFormat, kPluginSubRead), 1);
}

}  // namespace
