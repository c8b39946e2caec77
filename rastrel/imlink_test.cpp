// Tests of image links, link lists, library start and stop and the settings
// block.
#include "rastrel/imlink.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/talmo/appl.h"
#include "platform/talmo/persstore.h"
#include "rastrel/settings.h"
#include "rastrel/testformats_test.h"

namespace {

class ImLinkTest : public rstest::LibraryTest {};

// Clearing the store after the first stop removes what that stop wrote, so the empty check can
// only concern the second stop, which comes without a start. The later start and stop pair is the
// contrast: it does write the block.
TEST_F(ImLinkTest, StartingTwiceDoesNothingAndStopWithoutStartWritesNothing) {
    EXPECT_EQ(CImLink::Initialize(), 0);
    EXPECT_TRUE(CImLink::IsInitialized());
    CImLink::Terminate();
    store_.entries.clear();
    EXPECT_EQ(CImLink::Terminate(), 0);
    EXPECT_TRUE(store_.entries.empty());
    CImLink::Initialize();
    CImLink::Terminate();
    ASSERT_EQ(store_.entries.count("rastrelIO/rastrelPaths"), 1u);
    EXPECT_EQ(store_.entries["rastrelIO/rastrelPaths"].size(), 3864u);
    // Leaves the library started when the test ends.
    CImLink::Initialize();
}

// Record 4 lies below the application folder and record 1 outside it, so both ways of storing a
// path go through the block.
TEST_F(ImLinkTest, TheSettingsBlockRoundTrips) {
    sRastrelSettings& s = LibrarySettings();
    // The name is appended without a separator because ApplicationFolder() already ends in one.
    const std::string inside = ApplicationFolder() + "Pictures/trip";
    rsutil::StrCopy(s.Record(4).live.path, inside.c_str(), FSSpec::kPathBytes);
    s.Record(4).valid = true;
    rsutil::StrCopy(s.Record(1).live.path, "/opt/plugins", FSSpec::kPathBytes);
    s.Record(1).valid = true;
    s.saveParams.type = 0x54494646;
    s.saveParams.option = -7;
    // 300.5 has an exact binary form, so the equality check after loading needs no tolerance.
    s.saveParams.hdpi = 300.5f;
    rsutil::StrCopy(s.saveParams.extension, ".tif", 6);
    const std::string block = SaveSettings();
    ASSERT_EQ(block.size(), 3864u);
    // Below the application folder the stored path is relative.
    EXPECT_STREQ(s.Record(4).stored, "Pictures/trip");

    // Wiping the settings first means that the values checked below can only come from the block's
    // bytes.
    s = sRastrelSettings{};
    ASSERT_EQ(LoadSettings(block.data(), block.size()), 0);
    EXPECT_EQ(std::string(s.Record(4).live.path), inside);
    EXPECT_TRUE(s.Record(4).valid);
    EXPECT_STREQ(s.Record(1).live.path, "/opt/plugins");
    EXPECT_EQ(s.saveParams.type, 0x54494646u);
    EXPECT_EQ(s.saveParams.option, -7);
    EXPECT_EQ(s.saveParams.hdpi, 300.5f);
    EXPECT_STREQ(s.saveParams.extension, ".tif");
    // These are pointers into the settings object itself, so loading must leave them aimed at its
    // own records: record 7 for saving and record 3 for importing.
    EXPECT_EQ(s.saveParams.file, &s.Record(7).live);
    EXPECT_EQ(s.importParams.file, &s.Record(3).live);
    // Saving again must give identical bytes, which also covers the fields that have no check of
    // their own above.
    EXPECT_EQ(SaveSettings(), block);
}

TEST_F(ImLinkTest, AShortOrOldBlockGivesTheDefaults) {
    std::string block = SaveSettings();
    // One byte less than the 3864 of a full block is enough for a refusal.
    EXPECT_EQ(LoadSettings(block.data(), 3863), 1);
    block[4] = 1;  // version 1
    EXPECT_EQ(LoadSettings(block.data(), block.size()), 1);
    // A refused block still leaves usable settings. The expected paths build on each other: record
    // 4 is the Pictures folder, and record 7 is a file name inside it.
    sRastrelSettings& s = LibrarySettings();
    const std::string images = ApplicationFolder() + "Pictures";
    EXPECT_EQ(std::string(s.Record(4).live.path), images);
    EXPECT_EQ(std::string(s.Record(7).live.path), images + "/Image");
    EXPECT_TRUE(s.Record(2).valid);  // the temporary folder was made
    EXPECT_TRUE(rsutil::IsFolder(ApplicationFolder() + "Temp"));
    EXPECT_EQ(std::string(s.Record(3).live.path), ApplicationFolder() + "Temp/Image.jpg");
    EXPECT_EQ(s.saveParams.bitDepth, 32u);
    EXPECT_EQ(s.saveParams.hdpi, 72.0f);
    EXPECT_EQ(s.saveFlag, 1u);
}

TEST_F(ImLinkTest, TheBlockIsKeptAcrossRunsInThePreferenceStore) {
    rsutil::StrCopy(LibrarySettings().Record(5).live.path, "/data/scans",
                    FSSpec::kPathBytes);
    LibrarySettings().Record(5).valid = true;
    // Stopping writes the block, the wipe on the next line clears the copy in memory, and starting
    // again has to read the path back from the store.
    CImLink::Terminate();
    LibrarySettings() = sRastrelSettings{};
    CImLink::Initialize();
    EXPECT_STREQ(LibrarySettings().Record(5).live.path, "/data/scans");
}

TEST(FilePreferenceStore, KeepsEntriesInOneFile) {
    testutil::ScratchDir dir;
    // The test does not create the folder p, so the first Put has to make it.
    CRsFilePreferenceStore store((dir / "p" / "prefs.dat").string());
    // The explicit length of 3 keeps the zero byte in the value; a plain literal would end after
    // the first letter. Values are bytes, not C texts.
    EXPECT_EQ(store.Put("rastrelIO", "rastrelPaths", std::string("a\0b", 3)), 0);
    EXPECT_EQ(store.Put("other", "k", "v"), 0);
    // The same section and key again replace the earlier value.
    EXPECT_EQ(store.Put("rastrelIO", "rastrelPaths", "new"), 0);
    std::string got;
    // A second store object on the same path reads the value, which shows that it comes from the
    // file and not from the first object's memory.
    ASSERT_EQ(CRsFilePreferenceStore(store.Path()).Get("rastrelIO", "rastrelPaths", got),
              0);
    EXPECT_EQ(got, "new");
    ASSERT_EQ(store.Get("other", "k", got), 0);
    EXPECT_EQ(got, "v");
    EXPECT_EQ(store.Get("none", "k", got), 6);
    // A damaged file reads as what it still holds whole.
    std::string bytes = testutil::ReadFileBytes(store.Path());
    // Dropping the final byte cuts into the entry that lies last in the file, here the one of
    // section other. It then answers 6, just like an entry that was never stored, while the whole
    // entry before it can still be read.
    testutil::WriteFileBytes(store.Path(), bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(store.Get("other", "k", got), 6);
    EXPECT_EQ(store.Get("rastrelIO", "rastrelPaths", got), 0);
}

TEST_F(ImLinkTest, WithoutAStoreOfItsOwnTheBlockLivesInTheFrameworksStore) {
    SetPreferenceStore(nullptr);
    // Filler of a settings block's length. The store hands it back as plain bytes, so it need not
    // be loadable settings.
    const std::string block(3864, '\x5A');
    // An earlier run's block in the library's own old file is read...
    ASSERT_EQ(CRsFilePreferenceStore().Put("rastrelIO", "rastrelPaths", block), 0);
    std::string got;
    ASSERT_EQ(PreferenceStore().Get("rastrelIO", "rastrelPaths", got), 0);
    EXPECT_EQ(got, block);
    // ...until the framework's store holds one, with and without an
    // application object.
    rsutil::StrCopy(LibrarySettings().Record(5).live.path, "/data/scans",
                    FSSpec::kPathBytes);
    LibrarySettings().Record(5).valid = true;
    ASSERT_EQ(CImLink::Terminate(), 0);
    // The framework's store is opened separately here, so the check does not go through the
    // library's own lookup. Load must come before Atom.
    CPersStore pers(CPersStore::DefaultPath());
    ASSERT_EQ(pers.Load(), 0);
    ASSERT_EQ(pers.Atom("rastrelIO", "rastrelPaths", &got), 0);
    EXPECT_EQ(got, SaveSettings());
    // The library's old file still holds the filler block, so finding the path again after the
    // restart shows that the framework's store is asked first.
    LibrarySettings() = sRastrelSettings{};
    CImLink::Initialize();
    EXPECT_STREQ(LibrarySettings().Record(5).live.path, "/data/scans");
    {
        CAppl appl;
        // A path other than the one stored above, so that a stale block from the earlier round
        // would be noticed.
        rsutil::StrCopy(LibrarySettings().Record(5).live.path, "/data/other",
                        FSSpec::kPathBytes);
        ASSERT_EQ(CImLink::Terminate(), 0);
        ASSERT_EQ(appl.PersAtom("rastrelIO", "rastrelPaths", &got), 0);
        EXPECT_EQ(got, SaveSettings());
        LibrarySettings() = sRastrelSettings{};
        CImLink::Initialize();
        EXPECT_STREQ(LibrarySettings().Record(5).live.path, "/data/other");
    }
    // The application object is gone by now. Loading again shows that the block stored while it
    // lived has reached the same file.
    ASSERT_EQ(pers.Load(), 0);
    ASSERT_EQ(pers.Atom("rastrelIO", "rastrelPaths", &got), 0);
    EXPECT_EQ(got, SaveSettings());
}

TEST_F(ImLinkTest, ThePortableFormGivesBackEveryField) {
    CImLink* link = nullptr;
    CFileSp location((scratch_ / "photo.fak").c_str());
    // The file does not exist yet: a link can be made for a bare location, and the file is needed
    // first by FileInfo below.
    ASSERT_EQ(CImLink::Acquire(link, location), 0);
    // The caller owns the link that Acquire hands out.
    std::unique_ptr<CImLink> owned(link);
    testutil::WriteFileBytes(scratch_ / "photo.fak", "12 34");
    ASSERT_EQ(link->FileInfo(), 0);
    link->SetUserData(0, 11);
    // With all 32 bits set, a value that lost its high bits or its unsigned type on the way would
    // show. Slots 0 and 3 are the two ends of the array.
    link->SetUserData(3, 0xFFFFFFFFu);
    CStack stack(16);
    ASSERT_EQ(CImLink2::ShowFlatten(*link, stack), 0);
    // Sixteen 4-byte items, the 32-byte name and the 512-byte path: 64 + 32 + 512 = 608 bytes.
    EXPECT_EQ(stack.Depth(), 16u * 4 + 32 + 512);
    CImLink copy;
    ASSERT_EQ(CImLink2::ShowExpand(copy, stack), 0);
    // Expanding takes off exactly what flattening pushed, so other data below it on the stack
    // would stay in place.
    EXPECT_EQ(stack.Depth(), 0u);
    EXPECT_TRUE(copy.IsLinked());
    EXPECT_EQ(copy.AcquireType(), CImLink::kFile);
    EXPECT_EQ(copy.TypeCode(), rstest::kFakeType);
    EXPECT_STREQ(copy.ImageName(), "photo.fak");
    EXPECT_EQ(copy.ImageSize(), (C2iVector{12, 34}));
    float h = 0, v = 0;
    copy.ImageDPI(h, v);
    // A fresh link has 72 dpi and depth 0, so 150 here and 24 below must have travelled through
    // the form.
    EXPECT_EQ(h, 150.0f);
    EXPECT_EQ(v, 150.0f);
    EXPECT_EQ(copy.GetOriginalImageBitdepth(), 24);
    EXPECT_EQ(copy.UserData(0), 11u);
    EXPECT_EQ(copy.UserData(3), 0xFFFFFFFFu);
    EXPECT_STREQ(copy.FileSpec().Path(), location.Path());
}

TEST_F(ImLinkTest, OnlyFileLinksHaveAPortableForm) {
    CImLink* twain = nullptr;
    ASSERT_EQ(CImLink::Acquire(twain, nullptr, CImLink::kTwain, nullptr, 0), 0);
    std::unique_ptr<CImLink> owned(twain);
    CStack stack;
    // The answer is 0 although nothing was pushed. A caller that must know whether a form exists
    // has to look at the stack's depth or the acquire type.
    EXPECT_EQ(CImLink2::ShowFlatten(*twain, stack), 0);
    EXPECT_EQ(stack.Depth(), 0u);
    EXPECT_STREQ(twain->ImageName(), "Acquired image");
    // Type 1 is among the types that can report a size, but nothing has been read yet.
    EXPECT_EQ(twain->ImageSize(), (C2iVector{0, 0}));
}

// A portable form as a document could hold it, with one field changed.
std::string PortableForm(std::uint32_t acquireType, bool terminated,
                         std::uint32_t type = 0) {
    CImLink link;
    CFileSp location("/pictures/a.fak");
    // This has to turn the fresh link, whose type is kNone, into a file link. Otherwise
    // ShowFlatten would push nothing and the patches below would write outside an empty string.
    link.SetFileSpec(location);
    CStack stack;
    CImLink2::ShowFlatten(link, stack);
    std::string bytes(reinterpret_cast<const char*>(stack.Bytes()), stack.Depth());
    // Item 7, the acquire type, follows six 4-byte items.
    for (int i = 0; i < 4; ++i) bytes[24 + i] = char(acquireType >> (24 - 8 * i));
    // Item 8, the image type, starts at 7 * 4 = 28. The highest byte goes first: 0x41424344 is
    // written as 41 42 43 44, which reads as ABCD.
    for (int i = 0; i < 4; ++i) bytes[28 + i] = char(type >> (24 - 8 * i));
    // The path is the form's last field. Filling all 512 bytes leaves no terminating zero inside
    // it.
    if (!terminated) std::memset(bytes.data() + bytes.size() - 512, 'a', 512);
    return bytes;
}

TEST_F(ImLinkTest, AnExpandedFormMustNameAFileWithABoundedPath) {
    for (const auto& [bytes, why] :
         {std::pair{PortableForm(5, true), "memory"},
          std::pair{PortableForm(1, true), "twain"},
          std::pair{PortableForm(0, false), "unterminated path"}}) {
        SCOPED_TRACE(why);
        CStack stack;
        ASSERT_EQ(stack.Push(bytes.data(), bytes.size()), 0);
        CImLink link;
        // A marker: if a refused form had already been partly copied into the link, this name
        // would be gone.
        link.SetImageName("keep");
        EXPECT_EQ(CImLink2::ShowExpand(link, stack), 1);
        EXPECT_STREQ(link.ImageName(), "keep");
        EXPECT_EQ(link.AcquireType(), CImLink::kNone);
    }
    CStack stack;
    const std::string good = PortableForm(0, true);
    ASSERT_EQ(stack.Push(good.data(), good.size()), 0);
    CImLink link;
    EXPECT_EQ(CImLink2::ShowExpand(link, stack), 0);
    EXPECT_STREQ(link.FileSpec().Path(), "/pictures/a.fak");
    CStack shortStack;
    // The first 100 of the 608 bytes, so the stack runs out while the form is being popped. The
    // test asks for a failure without fixing its code.
    ASSERT_EQ(shortStack.Push(good.data(), 100), 0);
    EXPECT_NE(CImLink2::ShowExpand(link, shortStack), 0);
}

TEST_F(ImLinkTest, MemoryLinksKeepTheirBlockInATypedField) {
    // Declared before the link's owner and so destroyed after it. The link holds a pointer to this
    // block, not a copy.
    CMemBlock block(16);
    CImLink* link = nullptr;
    ASSERT_EQ(CImLink::Acquire(link, nullptr, CImLink::kMemory, &block, 0x4A504547), 0);
    std::unique_ptr<CImLink> owned(link);
    EXPECT_EQ(link->MemoryBlock(), &block);
    EXPECT_STREQ(link->FileSpec().Path(), "");
    // The name is made from the type's text, and the trailing blank belongs to it.
    EXPECT_STREQ(link->ImageName(), "JPEG ");
    CStack stack;
    EXPECT_EQ(CImLink2::ShowFlatten(*link, stack), 0);
    EXPECT_EQ(stack.Depth(), 0u);
}

TEST_F(ImLinkTest, DeletingARangeLeavesTheListLength) {
    CImLinkList* list = nullptr;
    ASSERT_EQ(CImLinkListOps::Create_CImLinkList(list), 0);
    for (int i = 0; i < 5; ++i) list->Append(new CImLink());
    // The end 1000 is clamped to the last index, 4, so entries 2, 3 and 4 are deleted. The count
    // stays 5, and the positions of the remaining links do not shift.
    ASSERT_EQ(CImLinkListOps::Delete_CImLinkList_Range(list, 2, 1000), 0);
    EXPECT_EQ(list->Count(), 5u);
    EXPECT_NE((*list)[1], nullptr);
    EXPECT_EQ((*list)[2], nullptr);
    EXPECT_EQ((*list)[4], nullptr);
    // Numbering starts at 0. A deleted entry gives null, so callers must check the result even for
    // an index within the list.
    EXPECT_EQ(CImLinkListOps::GetNthCImLinkFromCImLinkList(list, 3), nullptr);
    EXPECT_NE(CImLinkListOps::GetNthCImLinkFromCImLinkList(list, 0), nullptr);
    // Deleting the list must cope with the null entries left by the range, and it also clears the
    // caller's pointer.
    ASSERT_EQ(CImLinkListOps::Delete_CImLinkList(list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ImLinkTest, AppendingFilesSkipsDuplicatesAndUnreadableNames) {
    // b is written before a, yet a comes first in the list, so the order is not that of creation.
    FakeFile("b.fak", 1, 1);
    FakeFile("a.fak", 1, 1);
    FakeFile("notes.txt", 1, 1);
    std::filesystem::create_directory(scratch_ / "sub");
    FakeFile("sub/c.fak", 1, 1);
    CImLinkList* list = nullptr;
    CImLinkListOps::Create_CImLinkList(list);
    const CFileSp folder(scratch_.path().c_str());
    ASSERT_EQ(CImLinkListOps::Append_CImLinks_ForCFileSp_To_CImLinkList(false, &folder,
                                                                        true, list),
              0);
    // a, b and sub/c. The text file is written by the same helper as the others, so it is its name
    // that keeps it out.
    ASSERT_EQ(list->Count(), 3u);
    EXPECT_STREQ((*list)[0]->ImageName(), "a.fak");
    EXPECT_STREQ((*list)[2]->ImageName(), "c.fak");
    const CFileSp again((scratch_ / "a.fak").c_str());
    CImLinkListOps::Append_CImLinks_ForCFileSp_To_CImLinkList(false, &again, false, list);
    EXPECT_EQ(list->Count(), 3u);
    EXPECT_TRUE(CImLink::LinkExists(list, again));
    EXPECT_EQ(CImLink::FindSameLink(list, *(*list)[0]), (*list)[0]);
    CImLinkListOps::Delete_CImLinkList(list);
}

TEST_F(ImLinkTest, TypeTextsAndNames) {
    CImLink link;
    // Forty characters are cut to 31, which with the terminating zero fill the 32 bytes of the
    // name field.
    link.SetImageName("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::strlen(link.ImageName()), 31u);
    for (const auto& [type, text] :
         {std::pair{0x41424344u, "ABCD"}, std::pair{0u, "Unknown"},
          std::pair{0x3F3F3F3Fu, "Unknown"}, std::pair{0x54494646u, "TIFF"},
          std::pair{0x38425053u, "Photoshop"}}) {
        // The link offers no setter for the type code, so each code is brought in through a
        // portable form. The same link is reused, and every expansion replaces the previous type.
        const std::string form = PortableForm(0, true, type);
        CStack stack;
        ASSERT_EQ(stack.Push(form.data(), form.size()), 0);
        ASSERT_EQ(CImLink2::ShowExpand(link, stack), 0);
        // Zero and four question marks count as unknown, a code without a name of its own shows
        // its four characters, and known codes give a name, which may differ from the characters,
        // as with Photoshop.
        EXPECT_STREQ(link.ImageType(), text);
    }
}

}  // namespace

namespace {

class LoadEntryTest : public rstest::LibraryTest {};

TEST_F(LoadEntryTest, AFileLoadsIntoANewImage) {
    const std::string path = FakeFile("l.fak", 4, 3);
    const CFileSp location(path.c_str());
    void* image = nullptr;
    ASSERT_EQ(CImLink2::LoadImage_IntoType_FromCFileSp(&location, kImageIs_CImage, image),
              0);
    // The void pointer may be cast to CImage because that kind was requested. The new image
    // belongs to the caller.
    std::unique_ptr<CImage> flat(static_cast<CImage*>(image));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->Width(), 4);
    // The pixels are read between Hold and Release.
    ASSERT_TRUE(flat->Hold());
    // Row 2 of width 4, column 3: index 2 * 4 + 3 = 11, the last of the 12 pixels. Rows follow
    // each other without padding.
    EXPECT_EQ(flat->Pixels()[2 * 4 + 3], rstest::FakePixel(3, 2));
    flat->Release(0, 0);
}

TEST_F(LoadEntryTest, LoadsRefuseAFullAdapterAndMissingFiles) {
    CImLink* link = nullptr;
    CFileSp location((scratch_ / "m.fak").c_str());
    ASSERT_EQ(CImLink::Acquire(link, location), 0);
    std::unique_ptr<CImLink> owned(link);
    CImageQ image(nullptr, kImageIs_CImage);
    EXPECT_EQ(CImLink2::LoadImageCommon(link, &image, nullptr, nullptr, true), -43);
    EXPECT_EQ(link->ImageSize(), (C2iVector{0, 0}));
    FakeFile("m.fak", 2, 2);
    // The file exists now, so the refusal with 15 comes from the adapter no longer being empty.
    ASSERT_EQ(image.Allocate(2, 2, 0), 0);
    EXPECT_EQ(CImLink2::LoadImageCommon(link, &image, nullptr, nullptr, true), 15);
    CImageQ empty(nullptr, kImageIs_CImage);
    // Without keepImage the load still succeeds and fills in the link's size and linked state, but
    // the adapter ends up empty.
    ASSERT_EQ(CImLink2::LoadImageCommon(link, &empty, nullptr, nullptr, false), 0);
    EXPECT_EQ(empty.MainImage(), nullptr);  // not kept
    EXPECT_TRUE(link->IsLinked());
    EXPECT_EQ(link->ImageSize(), (C2iVector{2, 2}));
}

TEST_F(LoadEntryTest, AFileAdapterLoadsOnDemand) {
    const std::string path = FakeFile("d.fak", 6, 5);
    CImageQ adapter(new CFileSp(path.c_str()), kImageIs_FileSpec);
    EXPECT_TRUE(adapter.IsFile());
    // Opening replaces the file reference with the loaded image, from which the size and
    // resolution below are taken.
    ASSERT_EQ(adapter.OpenFile(0), 0);
    long w = 0, h = 0;
    adapter.Size(w, h);
    EXPECT_EQ(w, 6);
    float hd = 0, vd = 0;
    ASSERT_EQ(adapter.Resolution(hd, vd), 0);
    EXPECT_EQ(hd, 150.0f);
    ASSERT_EQ(adapter.CloseFile(), 0);
    // After closing, the adapter is a file adapter again, and its main image is once more a
    // CFileSp with the original path.
    EXPECT_TRUE(adapter.IsFile());
    EXPECT_STREQ(static_cast<CFileSp*>(adapter.MainImage())->Path(), path.c_str());
}

}  // namespace
