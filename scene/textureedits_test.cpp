// Texture edits: the list rules, the changed-file scan over real files in a
// scratch folder (modification times set explicitly, beyond 32 bits too),
// renaming, refused names, and the "textures" record with truncated and
// mutated input.
#include "scene/textureedits.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/stream.h"
#include "testutil/testutil.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters into a std::string, so that EXPECT_EQ compares contents and prints both
// sides when they differ.
std::string Text(const TRefString& s) {
    return s.CharPointer();
}

// Gives the record as the list writes it, keyword included. An empty list writes nothing, so the
// result is then an empty string.
std::string WriteRecord(TTextureEdits& edits) {
    TStringStream out;
    edits.Write(out);
    return out.GetText();
}

// The keyword is taken off the stream first because Read starts at the opening brace. Tests that
// call Read directly therefore pass text without "textures".
void ReadRecord(const std::string& text, TTextureEdits& edits) {
    TStringStream in(text.c_str());
    // A failed ASSERT leaves only this helper, so Read is not run on a stream standing at the
    // wrong token, but the calling test goes on.
    ASSERT_EQ(PersistReadKeyword(in), kPersistTextures);
    edits.Read(in);
}

TEST(TextureFileStemTest, IsNameDashFaceDot) {
    EXPECT_EQ(Text(TextureFileStem("Box2", 3)), "Box2-3.");
    EXPECT_EQ(Text(TextureFileStem("Roof 1", 0)), "Roof 1-0.");
    // The stem itself refuses nothing: an empty name is accepted, and the largest 32-bit face
    // prints unsigned rather than as -1. The limits on names and faces are applied by Add.
    EXPECT_EQ(Text(TextureFileStem("", 4294967295u)), "-4294967295.");
}

TEST(TextureEditsTest, AddingAFaceAgainOnlyUpdatesItsTime) {
    TTextureEdits edits;
    EXPECT_TRUE(edits.Add("Box2", 3, "Box2-3.bmp", 100));
    // Add also returns true when the face is already listed. The new file name is dropped and only
    // the time goes from 100 to 200.
    EXPECT_TRUE(edits.Add("Box2", 3, "Other.bmp", 200));
    ASSERT_EQ(edits.GetCount(), 1u);
    EXPECT_EQ(edits.GetTime(0), 200);
    EXPECT_EQ(Text(edits.GetFileName(0)), "Box2-3.bmp");
    EXPECT_TRUE(edits.Contains("Box2", 3));
    EXPECT_FALSE(edits.Contains("Box2", 4));
    // "Box" is the beginning of "Box2", so this fails if names are compared only up to the shorter
    // length.
    EXPECT_FALSE(edits.Contains("Box", 3));
    // Names compare from a view's offset on.
    const TRefString longer("xBox2");
    EXPECT_TRUE(edits.Contains(longer.Find("Box2"), 3));
}

TEST(TextureEditsTest, RemovingTakesOneFaceOrAllFacesOfAnObject) {
    TTextureEdits edits;
    edits.Add("Cone", 1, "Cone-1.bmp", 0);
    // Three neighbouring entries in the middle of the list. A removal that steps on after deleting
    // one would skip the entry that moved into its place and leave it behind; Cone and Roof on
    // either side show that the order of the rest is kept.
    for (std::uint32_t f = 0; f < 3; ++f) {
        edits.Add("Box2", f, (Text(TextureFileStem("Box2", f)) + "bmp").c_str(), 0);
    }
    edits.Add("Roof", 0, "Roof-0.bmp", 0);
    edits.Remove("Cone", 2);  // none such
    EXPECT_EQ(edits.GetCount(), 5u);
    edits.RemoveObject("Box2");
    ASSERT_EQ(edits.GetCount(), 2u);
    EXPECT_EQ(Text(edits.GetObjectName(0)), "Cone");
    EXPECT_EQ(Text(edits.GetObjectName(1)), "Roof");
    edits.Remove("Cone", 1);
    ASSERT_EQ(edits.GetCount(), 1u);
    EXPECT_EQ(Text(edits.GetObjectName(0)), "Roof");
    edits.Clear();
    EXPECT_EQ(edits.GetCount(), 0u);
}

TEST(TextureEditsTest, RenamingRebuildsTheFileNames) {
    TTextureEdits edits;
    // The extension is what follows the old stem: "Box2-3." has seven characters, which leaves
    // "pict", and the new stem "Roof1-3." in front of it gives "Roof1-3.pict".
    edits.Add("Box2", 3, "Box2-3.pict", 50);
    // Shares its first four letters with the renamed object and must stay as it is, both in object
    // name and in file name.
    edits.Add("Box22", 3, "Box22-3.pict", 0);
    // A two-digit face makes the old stem eight characters long, so the cut depends on the face of
    // each entry and not only on the object's name.
    edits.Add("Box2", 11, "Box2-11.jpeg", 0);
    edits.Add("Box2", 4, "b.png", 0);  // shorter than its stem: no extension
    edits.RenameObject("Box2", "Roof1");
    ASSERT_EQ(edits.GetCount(), 4u);
    EXPECT_EQ(Text(edits.GetObjectName(0)), "Roof1");
    EXPECT_EQ(edits.GetFace(0), 3u);
    EXPECT_EQ(Text(edits.GetFileName(0)), "Roof1-3.pict");
    // Renaming keeps the recorded time, so the rename alone does not make an entry count as
    // changed or unchanged.
    EXPECT_EQ(edits.GetTime(0), 50);
    EXPECT_EQ(Text(edits.GetFileName(1)), "Box22-3.pict");
    EXPECT_EQ(Text(edits.GetFileName(2)), "Roof1-11.jpeg");
    EXPECT_EQ(Text(edits.GetFileName(3)), "Roof1-4.");
    EXPECT_TRUE(edits.Contains("Roof1", 11));
    EXPECT_FALSE(edits.Contains("Box2", 3));
}

TEST(TextureEditsTest, RenamingToANameThatLeavesTheFolderDropsTheEntries) {
    TTextureEdits edits;
    edits.Add("Box2", 3, "Box2-3.pict", 0);
    edits.Add("Box2", 4, "Box2-4.pict", 0);
    edits.Add("Cone", 0, "Cone-0.pict", 0);
    // The rebuilt names would be "../../etc/x-3.pict" and "../../etc/x-4.pict". Such names are
    // refused in a rename as they are in Add, and since the entries cannot keep their old object
    // name either, they are removed.
    edits.RenameObject("Box2", "../../etc/x");
    ASSERT_EQ(edits.GetCount(), 1u);
    EXPECT_EQ(Text(edits.GetObjectName(0)), "Cone");
}

// The parameter is an object name followed by a file name.
class RefusedNameTest
    : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(RefusedNameTest, NewEntriesNeedPlainSavableNames) {
    TTextureEdits edits;
    // Face 1 and time 0 are acceptable values, so only one of the two names can be the reason for
    // the refusal.
    EXPECT_FALSE(edits.Add(GetParam().first, 1, GetParam().second, 0));
    EXPECT_EQ(edits.GetCount(), 0u);
}

// Some names are refused for where they lead, others for what they do to the record: a quote ends
// a quoted word, '#' starts a comment and '}' closes the list. "Box-1..bmp" would stay in the
// folder but falls under the plain rule that ".." may not occur anywhere in a file name.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNameTest,
    ::testing::Values(std::make_pair("Box", "../Box-1.bmp"), std::make_pair("Box", ".."),
                      std::make_pair("Box", "sub/Box-1.bmp"),
                      std::make_pair("Box", "/tmp/Box-1.bmp"),
                      std::make_pair("Box", "sub\\Box-1.bmp"),
                      std::make_pair("Box", "|velmos|Box-1.bmp"),
                      std::make_pair("Box", "Box-1..bmp"), std::make_pair("Box", ""),
                      std::make_pair("Box", "say \"hi\".bmp"),
                      std::make_pair("Box", "#Box-1.bmp"), std::make_pair("", "x.bmp"),
                      std::make_pair("}", "x.bmp"), std::make_pair("a\nb", "x.bmp")));

TEST(TextureEditsTest, FacesBeyondTheDocumentRangeAreRefused) {
    TTextureEdits edits;
    // 10000 is the last face accepted. The reader has the same limit and answers 10001 with
    // kErrSignedRange.
    EXPECT_TRUE(edits.Add("Box", 10000, "Box-10000.bmp", 0));
    EXPECT_FALSE(edits.Add("Box", 10001, "Box-10001.bmp", 0));
    EXPECT_EQ(edits.GetCount(), 1u);
}

TEST(TextureEditsTest, TakeOverMovesTheEntries) {
    TTextureEdits source;
    source.Add("A", 1, "A-1.bmp", 5);
    source.Add("B", 2, "B-2.bmp", 6);
    TTextureEdits target;
    target.Add("C", 3, "C-3.bmp", 7);
    // Taking over replaces what the target held and does not append to it: C is gone afterwards, A
    // and B keep their order and times, and the source is left empty.
    target.TakeOver(source);
    ASSERT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(Text(target.GetObjectName(1)), "B");
    EXPECT_EQ(target.GetTime(1), 6);
    EXPECT_EQ(source.GetCount(), 0u);
    EXPECT_FALSE(target.Contains("C", 3));
}

// ---- the changed-file scan over real files ----------------------------------

// |seconds| as the nanoseconds the scan records.
constexpr std::int64_t Ns(std::int64_t seconds) {
    return seconds * 1000000000;
}

// Runs each test inside a scratch folder, the edits folder of the scan.
class ChangedFileScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The entries hold bare file names, which the scan looks up in the current folder, so the
        // scratch folder must be current while it runs.
        fs::current_path(dir_.path());
    }
    // Runs before the members are destroyed, so the scratch folder is no longer the current one
    // when dir_ goes.
    void TearDown() override { fs::current_path(previous_); }

    // Creates (or rewrites) |name| with modification time |seconds| and
    // |nanoseconds| more.
    void Touch(const std::string& name, std::int64_t seconds,
               std::int64_t nanoseconds = 0) {
        // The bytes are written first because writing sets the modification time to now; the other
        // order would lose the time set below.
        testutil::WriteFileBytes(dir_ / name, "pixels");
        const std::chrono::sys_time<std::chrono::nanoseconds> at{
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)};
        // from_sys converts from system time to the file clock, whose epoch may differ from 1970.
        fs::last_write_time(dir_ / name, fs::file_time_type::clock::from_sys(at));
    }

    // Every answer of one scan, as "object/face/file".
    std::vector<std::string> Scan(TTextureEdits& edits) {
        std::vector<std::string> reported;
        // The scan keeps its place in the list between calls of NextChangedFile, so a second pass
        // has to start with a rewind.
        edits.RewindScan();
        TRefString object, file;
        std::uint32_t face = 0;
        // The limit of 100 ends the loop if a scan keeps reporting the same entry, so that such an
        // error shows as a wrong list and not as a test that hangs.
        while (edits.NextChangedFile(object, face, file) && reported.size() < 100) {
            reported.push_back(Text(object) + "/" + std::to_string(face) + "/" +
                               Text(file));
        }
        return reported;
    }

    testutil::ScratchDir dir_;
    fs::path previous_;
};

TEST_F(ChangedFileScanTest, MissingFilesGoChangedOnesAreReportedOnce) {
    TTextureEdits edits;
    Touch("B-1.bmp", 2000);
    Touch("C-2.bmp", 1000);
    edits.Add("A", 0, "A-0.bmp", 0);         // no such file
    edits.Add("B", 1, "B-1.bmp", Ns(1500));  // changed since
    edits.Add("C", 2, "C-2.bmp", Ns(1000));  // as recorded
    // A has no file and is dropped without being reported, B's file at 2000 is newer than the
    // recorded 1500, and C's equals its record, which does not count as newer.
    EXPECT_EQ(Scan(edits), (std::vector<std::string>{"B/1/B-1.bmp"}));
    ASSERT_EQ(edits.GetCount(), 2u);
    EXPECT_FALSE(edits.Contains("A", 0));
    // With A dropped, B has moved to index 0 and C to index 1. Reporting B also recorded its
    // file's time, which is why the next scan is silent.
    EXPECT_EQ(edits.GetTime(0), Ns(2000));
    EXPECT_EQ(edits.GetTime(1), Ns(1000));
    // Nothing changed since: nothing is reported again.
    EXPECT_TRUE(Scan(edits).empty());
    Touch("C-2.bmp", 1001);
    EXPECT_EQ(Scan(edits), (std::vector<std::string>{"C/2/C-2.bmp"}));
    // An older file is not newer.
    Touch("B-1.bmp", 10);
    EXPECT_TRUE(Scan(edits).empty());
}

TEST_F(ChangedFileScanTest, AfterResetEveryFileStillThereIsReportedInOrder) {
    TTextureEdits edits;
    Touch("A-0.bmp", 300);
    Touch("C-2.bmp", 100);
    edits.Add("A", 0, "A-0.bmp", Ns(300));
    edits.Add("B", 1, "B-1.bmp", Ns(300));
    edits.Add("C", 2, "C-2.bmp", Ns(300));
    // Without this call neither file would be reported: A-0.bmp is as old as recorded and C-2.bmp
    // is 200 seconds older. B-1.bmp was never created, so its entry goes.
    edits.ResetTimes();
    EXPECT_EQ(Scan(edits), (std::vector<std::string>{"A/0/A-0.bmp", "C/2/C-2.bmp"}));
    EXPECT_EQ(edits.GetCount(), 2u);
}

TEST_F(ChangedFileScanTest, RunsOfMissingFilesAreAllDropped) {
    TTextureEdits edits;
    // Five missing files in a row come before the one that exists. A single call of
    // NextChangedFile has to drop them and still reach "Here", without skipping the entry that
    // slides into a freed place.
    for (std::uint32_t i = 0; i < 5; ++i) {
        edits.Add("Gone", i, ("Gone-" + std::to_string(i) + ".bmp").c_str(), 0);
    }
    Touch("Here-0.bmp", 5);
    edits.Add("Here", 0, "Here-0.bmp", 0);
    EXPECT_EQ(Scan(edits), (std::vector<std::string>{"Here/0/Here-0.bmp"}));
    EXPECT_EQ(edits.GetCount(), 1u);
}

TEST_F(ChangedFileScanTest, TimesBeyondThirtyTwoBitsCompareCorrectly) {
    // 2100-01-01 and a second later: both wrap in 32 bits.
    const std::int64_t recorded = 4102444800;
    TTextureEdits edits;
    Touch("Box-1.bmp", recorded);
    edits.Add("Box", 1, "Box-1.bmp", Ns(recorded));
    EXPECT_TRUE(Scan(edits).empty());
    Touch("Box-1.bmp", recorded + 1);
    EXPECT_EQ(Scan(edits).size(), 1u);
    EXPECT_EQ(edits.GetTime(0), Ns(recorded + 1));
    // A file from before 1970 is older than one from 2100.
    Touch("Box-1.bmp", -86400);
    // Cut to 32 bits, the recorded time would lie before -86400 and this file would wrongly count
    // as newer. In full width the negative time is the older one and nothing is reported.
    EXPECT_TRUE(Scan(edits).empty());
}

TEST_F(ChangedFileScanTest, RenamedEntriesFollowTheFileOnlyWhenItIsRenamedToo) {
    TTextureEdits edits;
    Touch("Box2-3.pict", 10);
    Touch("Box2-4.pict", 10);
    edits.Add("Box2", 3, "Box2-3.pict", 0);
    edits.Add("Box2", 4, "Box2-4.pict", 0);
    // Only the entries change; the files on disk keep their names until somebody renames them.
    edits.RenameObject("Box2", "Roof1");
    fs::rename("Box2-3.pict", "Roof1-3.pict");
    // Roof1-4.pict does not exist, so that entry is dropped even though Box2-4.pict still lies in
    // the folder. The renamed file is reported because its time of 10 seconds is newer than the
    // recorded 0.
    EXPECT_EQ(Scan(edits), (std::vector<std::string>{"Roof1/3/Roof1-3.pict"}));
    EXPECT_EQ(edits.GetCount(), 1u);
}

TEST_F(ChangedFileScanTest, TwoSavesWithinOneSecondAreTwoChanges) {
    TTextureEdits edits;
    Touch("Box-1.bmp", 1000, 100);
    edits.Add("Box", 1, "Box-1.bmp", Ns(1000) + 100);
    EXPECT_TRUE(Scan(edits).empty());
    // Still second 1000, only the fraction has grown from 100 nanoseconds to 0.2 seconds. A
    // comparison in whole seconds would miss this change and the next.
    Touch("Box-1.bmp", 1000, 200000000);
    EXPECT_EQ(Scan(edits).size(), 1u);
    Touch("Box-1.bmp", 1000, 900000000);
    EXPECT_EQ(Scan(edits).size(), 1u);
    EXPECT_EQ(edits.GetTime(0), Ns(1000) + 900000000);
    EXPECT_TRUE(Scan(edits).empty());
}

// ---- the "textures" record ----------------------------------------------------

TEST(TexturesRecordTest, WritesTheStatedTokens) {
    TTextureEdits edits;
    EXPECT_EQ(WriteRecord(edits), "");  // no edits, no record
    edits.Add("Box2", 3, "Box2-3.pict", 12345);
    edits.Add("Front Wall", 0, "Front Wall-0.bmp", 0);
    // The time 12345 does not appear, since the record holds only object, face and file. A name is
    // quoted when it needs it, here because of the space.
    EXPECT_EQ(WriteRecord(edits),
              "textures { \n"
              "Box2 3 Box2-3.pict\n"
              "\"Front Wall\" 0 \"Front Wall-0.bmp\"\n"
              "} \n");
}

TEST(TexturesRecordTest, FileFormIsIndentedByTheStream) {
    TTextureEdits edits;
    edits.Add("Box2", 3, "Box2-3.pict", 0);
    testutil::ScratchDir dir;
    const std::string path = (dir / "textures.3dv").string();
    {
        // Binary mode keeps each line end a single "\n", so the byte comparison below holds on
        // platforms that translate text files.
        TStdIOStream out(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kBinary);
        edits.Write(out);
        // Close must succeed before the file is read back, or buffered output could still be
        // missing from it.
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(testutil::ReadFileBytes(path), "textures { \n\tBox2 3 Box2-3.pict\n\t} \n");
}

TEST(TexturesRecordTest, RoundTripsWithTimesZeroAndAppends) {
    TTextureEdits edits;
    edits.Add("Box2", 3, "Box2-3.pict", 99);
    edits.Add("Front Wall", 10000, "Front Wall-10000.bmp", 7);
    const std::string text = WriteRecord(edits);

    TTextureEdits read;
    read.Add("Cone", 1, "Cone-1.bmp", 55);
    // The record holds the same face under another file name, so this entry meets the rule for
    // repeated faces while Cone and Front Wall show that reading adds to the list.
    read.Add("Box2", 3, "Old.bmp", 66);
    ReadRecord(text, read);
    ASSERT_EQ(read.GetCount(), 3u);
    EXPECT_EQ(Text(read.GetObjectName(0)), "Cone");
    EXPECT_EQ(read.GetTime(0), 55);
    // An entry for a face already there keeps its file and takes time 0.
    EXPECT_EQ(Text(read.GetFileName(1)), "Old.bmp");
    EXPECT_EQ(read.GetTime(1), 0);
    EXPECT_EQ(Text(read.GetObjectName(2)), "Front Wall");
    EXPECT_EQ(read.GetFace(2), 10000u);
    EXPECT_EQ(read.GetTime(2), 0);

    TTextureEdits again;
    ReadRecord(text, again);
    // Reading into an empty list and writing again must give the same text, which covers quoting
    // and the largest face as well.
    EXPECT_EQ(WriteRecord(again), text);
}

TEST(TexturesRecordTest, AnEmptyRecordReadsAsNoEdits) {
    TTextureEdits edits;
    ReadRecord("textures { }", edits);
    EXPECT_EQ(edits.GetCount(), 0u);
    // A '#' comment runs to the end of its line, so the closing brace has to stand on the next
    // one.
    ReadRecord("textures {\n# nothing yet\n}", edits);
    EXPECT_EQ(edits.GetCount(), 0u);
}

TEST(TexturesRecordTest, MalformedRecordsGiveTheirCodes) {
    // A face that is no number gives another code than a number outside 0 to 10000. In "{ Box 1 }"
    // the brace stands where the file name belongs, and the last text has a complete entry but no
    // closing brace.
    const std::pair<const char*, MPersistent::EError> cases[] = {
        {"Box 1 Box-1.bmp }", MPersistent::kErrStructure},
        {"{ Box x Box-1.bmp }", MPersistent::kErrBadSigned},
        {"{ Box -1 Box-1.bmp }", MPersistent::kErrSignedRange},
        {"{ Box 10001 Box-1.bmp }", MPersistent::kErrSignedRange},
        {"{ Box 1 ../../etc/passwd }", MPersistent::kErrStructure},
        {"{ Box 1 /etc/passwd }", MPersistent::kErrStructure},
        {"{ Box 1 .. }", MPersistent::kErrStructure},
        {"{ Box 1 sub|x.bmp }", MPersistent::kErrStructure},
        {"{ Box 1 \"\" }", MPersistent::kErrStructure},
        {"{ \"\" 1 x.bmp }", MPersistent::kErrStructure},
        {"{ Box 1 }", MPersistent::kErrStructure},
        {"{ Box 1 Box-1.bmp", MPersistent::kErrStructure},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        TTextureEdits edits;
        // An entry with a time other than 0 shows whether a failed read added, removed or reset
        // anything.
        edits.Add("Keep", 0, "Keep-0.bmp", 3);
        TStringStream in(text);
        try {
            edits.Read(in);
            // Reached only when Read returns normally, which none of these texts may allow.
            ADD_FAILURE() << "read";
        } catch (MPersistent::EError e) {
            EXPECT_EQ(e, code);
        }
        // A failed read leaves the list as it was.
        ASSERT_EQ(edits.GetCount(), 1u);
        EXPECT_EQ(edits.GetTime(0), 3);
    }
    // A name longer than the reader's 255 characters.
    const std::string longName = "{ " + std::string(256, 'n') + " 1 x.bmp }";
    TStringStream in(longName.c_str());
    TTextureEdits edits;
    // The inner handler checks the code and throws again, so that EXPECT_THROW still sees the
    // exception; without the rethrow it would report that nothing was thrown.
    EXPECT_THROW(
        try { edits.Read(in); } catch (MPersistent::EError e) {
            EXPECT_EQ(e, MPersistent::kErrTokenTooLong);
            throw;
        },
        MPersistent::EError);
}

std::string SampleEditsBody() {
    TTextureEdits edits;
    edits.Add("Box2", 3, "Box2-3.pict", 0);
    edits.Add("Front Wall", 12, "Front Wall-12.bmp", 0);
    // Cuts off the keyword because the callers hand the rest straight to Read.
    return WriteRecord(edits).substr(std::string("textures").size());
}

TEST(TexturesRecordTest, EveryTruncationIsAReportedError) {
    const std::string body = SampleEditsBody();
    // The position just after the closing brace. The body ends in "} \n", so a cut that loses only
    // the space or the line end still reads as a complete record.
    const std::size_t complete = body.rfind('}') + 1;
    for (std::size_t length = 0; length <= body.size(); ++length) {
        const std::string prefix = body.substr(0, length);
        TStringStream in(prefix.c_str());
        TTextureEdits edits;
        bool failed = false;
        try {
            edits.Read(in);
        } catch (MPersistent::EError) {
            failed = true;
        }
        EXPECT_EQ(failed, length < complete) << "cut after " << length << " bytes";
        // A cut after the first line has already passed a whole entry, yet the list must stay
        // empty: entries count only once the record has been read to its end.
        EXPECT_EQ(edits.GetCount(), failed ? 0u : 2u) << "cut after " << length;
    }
}

TEST(TexturesRecordTest, MutatedRecordsReadOrFailCleanly) {
    const std::string body = SampleEditsBody();
    // The fixed seed gives the same sequence again, so a failing round can be repeated.
    std::mt19937 random(2121);
    for (int round = 0; round < 3000; ++round) {
        // The replacement characters are those the reader gives a meaning to, such as braces,
        // quotes, '#' and separators, with digits and a few letters of the names, so that many
        // changes hit the structure.
        const std::string text =
            testutil::MutateText(body, random, "{} \n0123456789.-/|#\"BoxFrt", 6);
        TStringStream in(text.c_str());
        TTextureEdits read;
        try {
            read.Read(in);
        } catch (MPersistent::EError) {
            EXPECT_EQ(read.GetCount(), 0u);
            continue;
        }
        // Whatever was read holds only plain names and saves again.
        for (std::uint32_t i = 0; i < read.GetCount(); ++i) {
            const std::string name = Text(read.GetFileName(i));
            EXPECT_EQ(name.find_first_of("/|\\"), std::string::npos) << name;
            EXPECT_EQ(name.find(".."), std::string::npos) << name;
        }
        TStringStream out;
        // Read must not accept a name that Write cannot put into a record, otherwise a document
        // could be opened but not saved.
        EXPECT_NO_THROW(read.Write(out)) << text;
    }
}

}  // namespace
