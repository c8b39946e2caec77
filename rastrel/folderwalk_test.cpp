// Tests of the folder walks, the folder cursor, shortcuts and moved files.
#include "rastrel/folderwalk.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/talmo/filedialog.h"
#include "rastrel/testformats_test.h"

namespace {

namespace fs = std::filesystem;

// Builds small trees of files, folders and symbolic links in the scratch folder and runs the
// walks, the cursor and the search for moved files over them. Probe stands in for the cancel key:
// a test sets |cancelAfter_| before a walk, and |probes_| counts the questions asked. SetUp and
// TearDown clear the favourites, and SetUp also turns the sub-folder option off, because both
// outlive a single test. WalkLogFile and WalkSkipText are the handler and filter given to the
// internal walker, with an sWalkLog as their data.
class FolderWalkTest : public rstest::LibraryTest {
  protected:
    void SetUp() override {
        rstest::LibraryTest::SetUp();
        CRastrel_Utilities_File::ClearListOfFavoriteFolders();
        CRastrel_Options::Set_Option_FolderwalkSubfolders(0);
        cancelAfter_ = -1;
        probes_ = 0;
        // Installed after the counters are reset, so that the first question of a test is number
        // 0.
        rsutil::SetUserCancelProbe(&FolderWalkTest::Probe);
    }
    void TearDown() override {
        // Taken out again so that tests of other classes do not meet this probe.
        rsutil::SetUserCancelProbe(nullptr);
        CRastrel_Utilities_File::ClearListOfFavoriteFolders();
        rstest::LibraryTest::TearDown();
    }
    // The cancel key reads as pressed from the |cancelAfter_|-th question on.
    static bool Probe() { return cancelAfter_ >= 0 && probes_++ >= cancelAfter_; }

    std::string Make(const std::string& relative) {
        const fs::path path = scratch_ / relative;
        fs::create_directories(path.parent_path());
        // The content is the same for every name, so where a.fak is collected and notes.txt is
        // not, the name made the difference.
        testutil::WriteFileBytes(path.string(), "1 1");
        return path.string();
    }
    // root/a.fak, root/notes.txt, root/sub/c.fak, root/sub/deeper/d.fak and a
    // link root/jump to root/sub.
    fs::path Tree() {
        Make("root/a.fak");
        Make("root/notes.txt");
        Make("root/sub/c.fak");
        Make("root/sub/deeper/d.fak");
        fs::create_directory_symlink(scratch_ / "root" / "sub",
                                     scratch_ / "root" / "jump");
        return scratch_ / "root";
    }
    // Paths relative to |base| keep the expected lists free of the scratch folder's own location.
    static std::vector<std::string> Found(const CFolderWalk& walk, const fs::path& base) {
        std::vector<std::string> names;
        for (unsigned long i = 0; i < walk.FileSpecCount(); ++i) {
            names.push_back(fs::relative(walk.FileSpec(i)->Path(), base).string());
        }
        return names;
    }

    // Static because the probe is a plain function pointer and gets no object to work on.
    static inline long cancelAfter_ = -1;
    static inline long probes_ = 0;
};

TEST_F(FolderWalkTest, CollectsReadableFilesWithAndWithoutSubFolders) {
    const fs::path root = Tree();
    const CFileSp folder(root.c_str());
    CFolderWalk flat;
    ASSERT_EQ(flat.Walk(nullptr, &folder, false), 0);
    EXPECT_EQ(Found(flat, root), std::vector<std::string>{"a.fak"});

    CFolderWalk deep;
    ASSERT_EQ(deep.Walk(nullptr, &folder, true), 0);
    // The link to a folder is not followed: sub's files come once.
    EXPECT_EQ(Found(deep, root),
              (std::vector<std::string>{"a.fak", "sub/c.fak", "sub/deeper/d.fak"}));
    // Three files take the indexes 0 to 2; 3 is the first one beyond the count.
    EXPECT_EQ(deep.FileSpec(3), nullptr);
}

TEST_F(FolderWalkTest, AnEmptyFolderGivesNothingAndAMissingOneIsNotFound) {
    fs::create_directories(scratch_ / "empty");
    CFolderWalk walk;
    EXPECT_EQ(walk.Walk("empty", nullptr, true), 0);  // inside the application folder
    EXPECT_EQ(walk.FileSpecCount(), 0u);
    EXPECT_EQ(walk.Walk("absent", nullptr, true), kTalmoFileNotFound);
    const CFileSp file(Make("plain.fak").c_str());
    // A path that exists but is a file is refused in the same way as a missing folder.
    EXPECT_EQ(walk.Walk(nullptr, &file, false), kTalmoFileNotFound);
}

TEST_F(FolderWalkTest, TheCancelKeyEndsTheWalk) {
    const fs::path root = Tree();
    const CFileSp folder(root.c_str());
    // Question 0 is put on entering root and answered no, question 1 on entering sub and answered
    // yes. The link |jump| is not entered and asks nothing.
    cancelAfter_ = 1;  // the top folder is walked, sub is not
    CFolderWalk walk;
    EXPECT_EQ(walk.Walk(nullptr, &folder, true), 0);
    EXPECT_EQ(Found(walk, root), std::vector<std::string>{"a.fak"});
}

struct sWalkLog {
    std::vector<std::string> files;
    // An index into |files|; -1 matches no file, so the walk then runs to its end.
    long stopAt = -1;  // the file whose handler answers 7
};

long WalkLogFile(const CFileSp& file, void* data) {
    auto* log = static_cast<sWalkLog*>(data);
    log->files.push_back(rsutil::NameOf(file.Path()));
    // The file is logged before the comparison, so the one that stops the walk is in the list as
    // well.
    return static_cast<long>(log->files.size()) - 1 == log->stopAt ? 7 : 0;
}

bool WalkSkipText(const CFileSp& file, void*) {
    return !rsutil::HasExtension(file.Path(), ".txt");
}

TEST_F(FolderWalkTest, TheInternalWalkerFollowsLinksOncePerFolder) {
    const fs::path root = Tree();
    // A link back up the tree must not make the walk endless.
    fs::create_directory_symlink(root, root / "sub" / "up");
    sWalkLog log;
    ASSERT_EQ(rsutil::WalkFolderFiles(CFileSp(root.c_str()), &WalkSkipText, &WalkLogFile,
                                      &log, true),
              0);
    // |jump| sorts before |sub|, so c.fak and d.fak are reached through the link; |up| leads back
    // to root and |sub| to a folder already visited, and both are skipped.
    EXPECT_EQ(log.files, (std::vector<std::string>{"a.fak", "c.fak", "d.fak"}));

    sWalkLog flat;
    // Without a filter notes.txt comes through, and with the option off neither |sub| nor the link
    // to it is entered.
    ASSERT_EQ(rsutil::WalkFolderFiles(CFileSp(root.c_str()), nullptr, &WalkLogFile, &flat,
                                      false),
              0);
    EXPECT_EQ(flat.files, (std::vector<std::string>{"a.fak", "notes.txt"}));

    // The option descends as the argument does.
    CRastrel_Options::Set_Option_FolderwalkSubfolders(1);
    sWalkLog byOption;
    ASSERT_EQ(rsutil::WalkFolderFiles(CFileSp(root.c_str()), &WalkSkipText, &WalkLogFile,
                                      &byOption, false),
              0);
    EXPECT_EQ(byOption.files.size(), 3u);
}

TEST_F(FolderWalkTest, TheHandlerAnswerAndABrokenLinkEndTheWalk) {
    const fs::path root = Tree();
    sWalkLog log;
    // Index 0 is a.fak; the handler's 7 ends the walk there and comes back as the result.
    log.stopAt = 0;
    EXPECT_EQ(
        rsutil::WalkFolderFiles(CFileSp(root.c_str()), nullptr, &WalkLogFile, &log, true),
        7);
    EXPECT_EQ(log.files, std::vector<std::string>{"a.fak"});

    // "broken.lnk" sorts right after a.fak, so the walk meets it before any sub-folder.
    fs::create_symlink(scratch_ / "gone", root / "broken.lnk");
    sWalkLog broken;
    EXPECT_EQ(rsutil::WalkFolderFiles(CFileSp(root.c_str()), nullptr, &WalkLogFile,
                                      &broken, true),
              1);
}

TEST_F(FolderWalkTest, TheInternalWalkerReadsTheCancelKeyEvery32Entries) {
    // Starting at 100 keeps the numbers three digits long, so the sorted order is the order of
    // creation.
    for (int i = 0; i < 40; ++i) Make("many/f" + std::to_string(100 + i) + ".fak");
    cancelAfter_ = 1;  // the first question says no, the second yes
    sWalkLog log;
    EXPECT_EQ(rsutil::WalkFolderFiles(CFileSp((scratch_ / "many").c_str()), nullptr,
                                      &WalkLogFile, &log, false),
              24);
    // The key is read before entries 0 and 32. The second reading stops the walk before entry 32
    // is handed over, which leaves entries 0 to 31, 32 files.
    EXPECT_EQ(log.files.size(), 32u);
    EXPECT_EQ(probes_, 2);
}

TEST_F(FolderWalkTest, TheCursorStepsThroughTheEntries) {
    Make("cur/b.fak");
    Make("cur/a.txt");
    fs::create_directories(scratch_ / "cur" / "inner");
    fs::create_directories(scratch_ / "void");
    CFolderCursor cursor;
    // Opened through a file inside it, the cursor lists the whole folder and not from that file
    // on.
    ASSERT_EQ(cursor.Open(CFileSp((scratch_ / "cur" / "b.fak").c_str())), 0);
    long index = 0;
    std::vector<std::string> seen;
    CFileSp file;
    while (cursor.Next(index, file) == 0) seen.push_back(rsutil::NameOf(file.Path()));
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.fak", "inner"}));
    // The failing fourth call did not move the index, so asking again gives the same answer.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(cursor.Next(index, file), kTalmoFileNotFound);

    ASSERT_EQ(cursor.Open(CFileSp((scratch_ / "void").c_str())), 0);
    // The index belongs to the caller; Open does not set it back to 0.
    index = 0;
    EXPECT_EQ(cursor.Next(index, file), 213);
    cursor.Close();
    // Neither the path nor its parent exists, so there is no folder to fall back on.
    EXPECT_EQ(cursor.Open(CFileSp((scratch_ / "nowhere" / "x").c_str())),
              kTalmoFileNotFound);
}

TEST_F(FolderWalkTest, TheSeventhFavouriteIsRefused) {
    for (int i = 0; i < 6; ++i) {
        // The file is passed, not its folder; the folder holding it is what gets kept.
        CFileSp file(Make("fav" + std::to_string(i) + "/x.fak").c_str());
        EXPECT_EQ(CRastrel_Utilities_File::AddFolderToListOfFavoriteFolders(file), 0);
    }
    CFileSp seventh(Make("fav6/x.fak").c_str());
    EXPECT_EQ(CRastrel_Utilities_File::AddFolderToListOfFavoriteFolders(seventh), 1);
    EXPECT_EQ(CRastrel_Utilities_File::FavoriteFolderCount(), 6u);
}

TEST_F(FolderWalkTest, AMovedFileIsFoundInAFavouriteWithoutAsking) {
    CFileSp first(Make("elsewhere/other.fak").c_str());
    CFileSp second(Make("newhome/house.fak").c_str());
    // The first favourite has no house.fak, so the search has to go on to the second.
    CRastrel_Utilities_File::AddFolderToListOfFavoriteFolders(first);
    CRastrel_Utilities_File::AddFolderToListOfFavoriteFolders(second);
    CScriptedFileDialogs script;
    CFileSp file((scratch_ / "oldhome" / "house.fak").c_str());
    // Neither 0 nor 1, so the test notices if the flag is not written.
    unsigned char found = 9;
    EXPECT_EQ(CRastrel_Utilities_File::FileExists_IfNot_FindIt(file, &found, 1, 1, 1), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(file.Path()), (scratch_ / "newhome" / "house.fak").string());
    EXPECT_TRUE(script.Shown().empty());

    // A file that is there is left alone.
    EXPECT_EQ(CRastrel_Utilities_File::FileExists_IfNot_FindIt(file, &found, 1, 1, 1), 0);
    // |file| now names the place where it was found, so this call sees an existing file and sets
    // the flag back to 0.
    EXPECT_EQ(found, 0);
}

TEST_F(FolderWalkTest, TheUserIsAskedLastAndTheChoiceBecomesAFavourite) {
    const std::string moved = Make("found/lost.fak");
    CScriptedFileDialogs script;
    CScriptedFileDialogs::sStep folder;
    folder.kind = CScriptedFileDialogs::sStep::kFolder;
    folder.text = (scratch_ / "found").string();
    CScriptedFileDialogs::sStep name;
    name.kind = CScriptedFileDialogs::sStep::kName;
    name.text = "lost.fak";
    // The first dialog is answered by changing to the folder and giving the name; the second,
    // scripted below, is cancelled.
    script.Expect({folder, name, CScriptedFileDialogs::sStep{}});
    script.ExpectCancel();
    CFileSp file((scratch_ / "gone" / "lost.fak").c_str());
    unsigned char found = 0;
    EXPECT_EQ(CRastrel_Utilities_File::FileExists_IfNot_FindIt(file, &found, 1, 1, 1), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(file.Path()), moved);
    // The last argument was 1, so the folder of the chosen file was added to an empty list.
    EXPECT_EQ(CRastrel_Utilities_File::FavoriteFolderCount(), 1u);

    CFileSp other((scratch_ / "gone" / "never.fak").c_str());
    // The favourite folder |found| is searched first but has no never.fak, so the user is asked
    // and the cancel comes back as 24.
    EXPECT_EQ(CRastrel_Utilities_File::FileExists_IfNot_FindIt(other, &found, 1, 1, 0),
              24);
    // Cleared at the start of the call, although the search before it had left a 1.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(script.Shown().size(), 2u);
    // Without asking, nothing is found.
    EXPECT_EQ(CRastrel_Utilities_File::FileExists_IfNot_FindIt(other, &found, 1, 0, 0),
              kTalmoFileNotFound);
}

TEST_F(FolderWalkTest, APathComponentIsFoundThroughAShortcutNamedWithTheWords) {
    fs::create_directories(scratch_ / "real" / "plugins");
    fs::create_directories(scratch_ / "app");
    // The link has no ".lnk", so it is the last of the names tried for "Plugins".
    fs::create_directory_symlink(scratch_ / "real" / "plugins",
                                 scratch_ / "app" / "Shortcut to Plugins");
    std::string resolved;
    ASSERT_EQ(rsutil::ResolveShortcutsAlongPath(
                  (scratch_ / "app" / "Plugins" / "extra").string(), resolved),
              0);
    // Resolving a link gives a canonical path, so the expected one must be canonical too, in case
    // the scratch folder is itself reached through a link.
    EXPECT_EQ(resolved,
              (fs::canonical(scratch_ / "real" / "plugins") / "extra").string());
    EXPECT_TRUE(rsutil::IsFolder(resolved));  // the missing end was made
}

}  // namespace
