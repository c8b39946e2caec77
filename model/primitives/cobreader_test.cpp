// The .cob reader against assimp's reading of the same fixtures, its own
// rules (header test, texture names, numbering across objects), and its
// refusals of hostile or broken files.
#include "model/primitives/cobreader.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "model/primitives/importedtopology.h"
#include "testutil/testutil.h"

namespace {

// Ends in a slash because FixturePath appends a bare file name to it.
const char* const kFixtures = "model/primitives/testdata/cob/";

std::string FixturePath(const std::string& name) {
    return testutil::SourcePath(kFixtures + name).string();
}

// One face as assimp exported it: per corner x, y, z, u, v.
using ExpectedFace = std::vector<std::vector<double>>;

// Parses "faces N", then for each face "face n" and n corners of five numbers, split on whitespace
// alone. Single reads are not checked: once one fails, the stream stays failed and later ones
// store nothing, so the one test of the stream at the end covers the whole file.
std::vector<ExpectedFace> ReadExpected(const std::string& name) {
    std::istringstream in(testutil::ReadFileBytes(FixturePath(name + ".expected")));
    std::string word;
    std::size_t faceCount = 0;
    in >> word >> faceCount;
    EXPECT_EQ(word, "faces");
    std::vector<ExpectedFace> faces(faceCount);
    for (ExpectedFace& face : faces) {
        // Starts at 0 so that a stream that has already failed gives a face without corners
        // instead of an indeterminate size.
        std::size_t n = 0;
        in >> word >> n;
        EXPECT_EQ(word, "face");
        face.assign(n, std::vector<double>(5));
        for (std::vector<double>& corner : face) {
            for (double& x : corner) in >> x;
        }
    }
    EXPECT_TRUE(static_cast<bool>(in)) << name << ".expected is truncated";
    return faces;
}

// Whether our |face| is assimp's |expected|: the corners in the opposite
// order, the same positions, and v flipped (the reader stores 1 - v).
bool SameFace(const TImportedPolyhedronTopology& t, std::uint32_t face,
              const ExpectedFace& expected) {
    // The counts are compared first because expected[n - 1 - k] below is in range only when both
    // faces have n corners.
    const std::uint32_t n = t.GetFaceVertexCount(face);
    if (n != expected.size()) return false;
    constexpr double kFixtureDigits = 1e-5;  // the expected files hold six decimals
    for (std::uint32_t k = 0; k < n; ++k) {
        // For a triangle, k = 0, 1, 2 is compared with corners 2, 1, 0. No rotation is tried, so
        // our first corner has to be the last one of the expected face.
        const std::vector<double>& e = expected[n - 1 - k];
        const TVector3D p = t.GetPositions()[t.GetFaceVertex(face, k)];
        const TVector2D uv = t.GetCornerCoordinates(face, k);
        // Taking 1 - uv.y undoes the reader's flip: a v of 0.75 in the file is stored as 0.25 and
        // compared as 0.75 again.
        const double ours[5] = {p.x, p.y, p.z, uv.x, 1.0 - uv.y};
        for (int c = 0; c < 5; ++c) {
            if (std::fabs(ours[c] - e[c]) > kFixtureDigits) return false;
        }
    }
    return true;
}

// Lists the corners in our order with v as stored, that is 1 - v. To compare the output with an
// .expected file by hand, reverse the corners and flip v back.
std::string DescribeFace(const TImportedPolyhedronTopology& t, std::uint32_t face) {
    std::ostringstream out;
    for (std::uint32_t k = 0; k < t.GetFaceVertexCount(face); ++k) {
        const TVector3D p = t.GetPositions()[t.GetFaceVertex(face, k)];
        const TVector2D uv = t.GetCornerCoordinates(face, k);
        out << " (" << p.x << " " << p.y << " " << p.z << " | " << uv.x << " " << uv.y
            << ")";
    }
    return out.str();
}

// The parameter is the base name of a fixture, which needs both a .cob and a .cob.expected-free
// partner named <name>.expected beside it.
class CobAgreesWithAssimp : public testing::TestWithParam<const char*> {};

// Pairs the faces one to one without regard to their order in the two readings. Each expected face
// can be claimed once, so a face that our reading holds twice needs two partners in assimp's.
TEST_P(CobAgreesWithAssimp, EveryFaceMatchesOneOfAssimpsFaces) {
    const std::string name = GetParam();
    TImportedPolyhedronTopology t;
    std::string error;
    // Has to stop the test on failure, since the topology is in an unspecified state after a
    // failed read.
    ASSERT_TRUE(ReadCobFile(FixturePath(name + ".cob"), t, error)) << error;
    const std::vector<ExpectedFace> expected = ReadExpected(name);
    // With equal counts, a partner for each of our faces also means that no expected face is left
    // over, so the search needs to run in one direction only.
    ASSERT_EQ(t.GetFaceCount(), expected.size());
    EXPECT_EQ(t.GetPositions().GetCount(), t.GetVertexCount());
    std::vector<bool> used(expected.size(), false);
    for (std::uint32_t f = 0; f < t.GetFaceCount(); ++f) {
        bool found = false;
        for (std::size_t e = 0; e < expected.size() && !found; ++e) {
            // Sets both flags in one step: used[e] withdraws this expected face from later
            // searches, and found ends the inner loop before a second one is claimed.
            if (!used[e] && SameFace(t, f, expected[e])) used[e] = found = true;
        }
        EXPECT_TRUE(found) << "face " << f
                           << " has no match in assimp's reading:" << DescribeFace(t, f);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CobAgreesWithAssimp,
                         testing::Values("single", "crlf", "group", "twoobjects"),
                         [](const testing::TestParamInfo<const char*>& testInfo) {
                             // The fixture name becomes the last part of the test's name, where
                             // googletest accepts letters, digits and underscores, so a fixture
                             // listed here cannot have a dash or a dot in its name.
                             return std::string(testInfo.param);
                         });

TEST(CobReader, ObjectTransformMovesItsVerticesAndTextureVIsFlipped) {
    TImportedPolyhedronTopology t;
    std::string error;
    ASSERT_TRUE(ReadCobFile(FixturePath("single.cob"), t, error)) << error;
    ASSERT_EQ(t.GetVertexCount(), 4u);
    // The tetrahedron (0 0 0) (2 0 0) (0 2 0) (0 0 2) moved +5 along x.
    const TVector3D v1 = t.GetPositions()[1];
    // Exact comparison is fine here: 2 + 5 involves small integers, which floating point holds
    // without rounding.
    EXPECT_EQ(v1.x, 7);
    EXPECT_EQ(v1.y, 0);
    EXPECT_EQ(v1.z, 0);
    // Face 0 is <0,0> <2,1> <1,2> in the file order; texture vertex 0 is
    // (0.25, 0.75).
    EXPECT_EQ(t.GetFaceVertex(0, 0), 0u);
    // The indices 0, 2, 1 show that the reader keeps the file's corner order; the reversal in
    // SameFace belongs to assimp's side.
    EXPECT_EQ(t.GetFaceVertex(0, 1), 2u);
    EXPECT_EQ(t.GetFaceVertex(0, 2), 1u);
    EXPECT_DOUBLE_EQ(t.GetCornerCoordinates(0, 0).x, 0.25);
    // The file's v of 0.75 becomes 1 - 0.75 = 0.25.
    EXPECT_DOUBLE_EQ(t.GetCornerCoordinates(0, 0).y, 0.25);
    ASSERT_EQ(t.GetMaterialCount(), 1u);
    // A material without a texture line still takes a number and answers null. Were it left out,
    // the face materials that follow would point at the wrong entries.
    EXPECT_EQ(t.GetMaterialTexture(0), nullptr);
}

TEST(CobReader, GroupTransformAppliesOnTheLeftOfTheObjects) {
    TImportedPolyhedronTopology t;
    std::string error;
    ASSERT_TRUE(ReadCobFile(FixturePath("group.cob"), t, error)) << error;
    // Cube vertex 1 (1 0 0): the object's +5 along x first, then the group's
    // quarter turn about z (x -> y) and +1 along z.
    const TVector3D p = t.GetPositions()[1];
    // The object's move gives (6, 0, 0), the quarter turn (0, 6, 0) and the group's move (0, 6,
    // 1). Multiplied the other way round, the same vertex would end at (5, 1, 1).
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 6, 1e-12);
    EXPECT_NEAR(p.z, 1, 1e-12);
    ASSERT_EQ(t.GetMaterialCount(), 1u);
    ASSERT_NE(t.GetMaterialTexture(0), nullptr);
    // Both sides are dereferenced strings, so the texts are compared and not the pointers.
    EXPECT_EQ(*t.GetMaterialTexture(0), TRefString("brick.jpg"));
}

TEST(CobReader, SecondObjectIsNumberedAfterTheFirstAndForeignChunksAreSkipped) {
    TImportedPolyhedronTopology t;
    std::string error;
    ASSERT_TRUE(ReadCobFile(FixturePath("twoobjects.cob"), t, error)) << error;
    // Eight vertices of the first object and four of the tetrahedron.
    EXPECT_EQ(t.GetVertexCount(), 12u);
    ASSERT_EQ(t.GetFaceCount(), 10u);
    // Six faces of four corners and four of three: 24 + 12 = 36.
    EXPECT_EQ(t.GetCornerCount(), 6u * 4 + 4u * 3);
    // The tetrahedron's face 0 is <0,..> <2,..> <1,..>: vertices 8, 10, 9.
    EXPECT_EQ(t.GetFaceVertex(6, 0), 8u);
    // Face 6 is the first one of the second object. Its vertex numbers are raised by the 8
    // vertices already in the topology, so 2 becomes 10.
    EXPECT_EQ(t.GetFaceVertex(6, 1), 10u);
    EXPECT_EQ(t.GetFaceVertex(6, 2), 9u);
    // Materials in file order; a name with a blank is read by its length.
    ASSERT_EQ(t.GetMaterialCount(), 4u);
    ASSERT_NE(t.GetMaterialTexture(0), nullptr);
    EXPECT_EQ(*t.GetMaterialTexture(0), TRefString("wall one.jpg"));
    EXPECT_EQ(t.GetMaterialTexture(1), nullptr);
    EXPECT_EQ(t.GetMaterialTexture(2), nullptr);
    ASSERT_NE(t.GetMaterialTexture(3), nullptr);
    EXPECT_EQ(*t.GetMaterialTexture(3), TRefString("roof.png"));
    // Face materials count the materials of the objects before.
    const std::uint32_t materials[10] = {0, 1, 0, 1, 0, 1, 2, 2, 3, 3};
    // The reader adds the number of materials read so far to a face's own number: with two read
    // before the second object, its 0 and 1 become 2 and 3.
    for (std::uint32_t f = 0; f < 10; ++f) EXPECT_EQ(t.GetFaceMaterial(f), materials[f]);
}

TEST(CobReader, CopyIsDeepAndStartsWithoutGroupTransform) {
    std::string error;
    // Held by pointer so that the source can be destroyed while the copy lives on.
    auto t = std::make_unique<TImportedPolyhedronTopology>();
    ASSERT_TRUE(ReadCobFile(FixturePath("group.cob"), *t, error)) << error;
    // Makes the later check of the copy meaningful: the source must hold a transform other than
    // the default one for its absence in the copy to show anything.
    EXPECT_NE(t->GetGroupTransform(), TMatrix3D());
    const TImportedPolyhedronTopology copy(*t);
    const TVector3D before = t->GetPositions()[5];
    // From here on, the copy can answer correctly only from storage of its own.
    t.reset();
    EXPECT_EQ(copy.GetGroupTransform(), TMatrix3D());
    EXPECT_EQ(copy.GetFaceCount(), 6u);
    EXPECT_EQ(copy.GetPositions()[5].x, before.x);
    ASSERT_NE(copy.GetMaterialTexture(0), nullptr);
    EXPECT_EQ(*copy.GetMaterialTexture(0), TRefString("brick.jpg"));
}

// The header test compares the first 16 characters only. (assimp wants the
// padded 32-byte header line and refuses the short one.)
TEST(CobReader, HeaderIsJudgedByItsFirstSixteenCharacters) {
    TImportedPolyhedronTopology t;
    std::string error;
    EXPECT_TRUE(ReadCobFile(FixturePath("shortheader.cob"), t, error)) << error;

    testutil::ScratchDir dir;
    std::string text = testutil::ReadFileBytes(FixturePath("shortheader.cob"));
    // Index 15 is the last of the sixteen characters compared, so this is the smallest change at
    // the far end of the header that must be refused.
    text[15] = 'B';  // "Caligari V00.01BLH": the binary form
    testutil::WriteFileBytes(dir / "binary.cob", text);
    // A second topology is needed because ReadCobFile requires an empty one and t is already
    // filled.
    TImportedPolyhedronTopology u;
    EXPECT_FALSE(ReadCobFile((dir / "binary.cob").string(), u, error));
    EXPECT_NE(error.find("Caligari V00.01A"), std::string::npos) << error;
}

// Broken and hostile variants of a good file. Each is refused with a message
// that names the problem.
struct sBrokenCase {
    // Also the suffix of the test's name, hence written without blanks or punctuation.
    const char* name;
    const char* find;     // text of single.cob to replace ...
    const char* replace;  // ... by this
    const char* message;  // part of the expected message
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// sBrokenCase. Without it, a failure would print the struct as raw bytes.
void PrintTo(const sBrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class CobRefuses : public testing::TestWithParam<sBrokenCase> {};

TEST_P(CobRefuses, BrokenFileWithAClearMessage) {
    const sBrokenCase& c = GetParam();
    std::string text = testutil::ReadFileBytes(FixturePath("single.cob"));
    // Takes the first occurrence, so a case whose text appears several times in the fixture
    // changes just the earliest one.
    const std::size_t at = text.find(c.find);
    // Guards the cases against a change of the fixture: a search text that is gone is reported by
    // name here, before replace would throw on npos.
    ASSERT_NE(at, std::string::npos) << c.find;
    text.replace(at, std::strlen(c.find), c.replace);
    testutil::ScratchDir dir;
    testutil::WriteFileBytes(dir / "broken.cob", text);
    TImportedPolyhedronTopology t;
    std::string error;
    EXPECT_FALSE(ReadCobFile((dir / "broken.cob").string(), t, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

// Similar cases stop at different checks. 400000000 fits a long long and fails against the bytes
// left divided by six, while the twenty-digit face count already overflows in ReadInteger. "nan"
// is parsed and then refused as not finite, "1e99" exceeds single precision, and "x" is no number
// at all. "XolH" is skipped like a foreign chunk, so the scan reaches the end line without an
// object. The texture cases add their line right after the third shading line, the one place where
// the reader looks for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CobRefuses,
    testing::Values(
        sBrokenCase{"NegativeVertexCount", "World Vertices 4", "World Vertices -4",
                    "vertex count -4 is negative"},
        sBrokenCase{"HugeVertexCount", "World Vertices 4", "World Vertices 400000000",
                    "more than the rest of the file holds"},
        sBrokenCase{"HugeFaceCount", "Faces 4", "Faces 99999999999999999999",
                    "face count is out of range"},
        sBrokenCase{"NegativeCornerCount", "Face verts 3", "Face verts -3",
                    "corner count -3 is negative"},
        sBrokenCase{"VertexIndexPastTheObject", "<0,0> <2,1>", "<0,0> <4,1>",
                    "corner vertex 4 is not one of the object's 4 vertices"},
        sBrokenCase{"NegativeVertexIndex", "<0,0> <2,1>", "<0,0> <-1,1>",
                    "corner vertex -1"},
        sBrokenCase{"TextureIndexPastTheObject", "<0,0> <2,1>", "<0,3> <2,1>",
                    "corner texture vertex 3 is not one of the object's 3"},
        sBrokenCase{"NegativeMaterial", "mat 0", "mat -2", "face material -2"},
        sBrokenCase{"MalformedSection", "Texture Vertices", "Textur Vertices",
                    "expected \"Texture Vertices\""},
        sBrokenCase{"MissingNumber", "0.5 0.125", "0.5 x", "expected a finite number"},
        sBrokenCase{"NotANumber", "0.5 0.125", "0.5 nan", "expected a finite number"},
        sBrokenCase{"OverflowingNumber", "0.5 0.125", "0.5 1e99",
                    "expected a finite number"},
        sBrokenCase{"NoEndLine", "END ", "ENDS", "ends without its \"END \" line"},
        sBrokenCase{"NoObject", "PolH", "XolH", "holds no polygon object"},
        sBrokenCase{"WrongHeader", "Caligari", "Kaligari", "Caligari V00.01A"},
        sBrokenCase{"TextureNameTooLong", "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\n",
                    "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\ntexture: 250abc\n",
                    "texture name length 250 is outside 0 .. 199"},
        sBrokenCase{"TextureNameLengthNegative",
                    "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\n",
                    "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\ntexture: -5abc\n",
                    "texture name length -5"},
        sBrokenCase{"TextureNamePastItsLine", "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\n",
                    "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\ntexture: 20abc\n",
                    "texture name runs past the end of its line"}),
    [](const testing::TestParamInfo<sBrokenCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

// Texture names are kept up to 199 characters; one more is refused.
TEST(CobReader, TextureNamesUpToTheirLimit) {
    // The last of the three shading lines; a texture line is recognised only directly after it.
    const std::string shading = "alpha 1  ka 0.1  ks 0.1  exp 0  ior 1\n";
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{199}, std::size_t{200}}) {
        std::string text = testutil::ReadFileBytes(FixturePath("single.cob"));
        // The name follows its length without a separator, as in "texture: 1x", so it must not
        // begin with a digit. The closing 'x' shows that the last character is kept.
        const std::string name = std::string(length - 1, 'n') + "x";
        text.replace(text.find(shading), shading.size(),
                     shading + "texture: " + std::to_string(length) + name + "\n");
        testutil::ScratchDir dir;
        testutil::WriteFileBytes(dir / "named.cob", text);
        TImportedPolyhedronTopology t;
        std::string error;
        const bool read = ReadCobFile((dir / "named.cob").string(), t, error);
        // The length is refused before any character of the name is read, and t is then
        // unspecified, so the checks below are skipped.
        if (length > 199) {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find("texture name length 200"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(read) << error;
        ASSERT_EQ(t.GetMaterialCount(), 1u);
        ASSERT_NE(t.GetMaterialTexture(0), nullptr);
        EXPECT_EQ(*t.GetMaterialTexture(0), TRefString(name.c_str()));
    }
}

TEST(CobReader, TruncatedFilesAreRefusedAtEveryLength) {
    const std::string text = testutil::ReadFileBytes(FixturePath("twoobjects.cob"));
    testutil::ScratchDir dir;
    const std::string path = (dir / "cut.cob").string();
    // Every cut before the end line is complete enough to be recognised.
    const std::size_t endLine = text.rfind("END ") + 4;
    // Tries the lengths 0, 7, 14 and so on. Each is below endLine, so at least the blank of "END "
    // is missing, and the reader needs all four characters to accept the end. Length 0 fails
    // earlier, at the header.
    for (std::size_t n = 0; n < endLine; n += 7) {
        testutil::WriteFileBytes(path, text.substr(0, n));
        TImportedPolyhedronTopology t;
        std::string error;
        EXPECT_FALSE(ReadCobFile(path, t, error)) << "cut at " << n;
        // The string is new in each round, so a text in it comes from this very refusal.
        EXPECT_FALSE(error.empty());
    }
}

TEST(CobReader, OnlyRegularFilesAreOpened) {
    testutil::ScratchDir dir;
    const std::string fifo = (dir / "pipe.cob").string();
    // Nobody opens the pipe for writing, so a reader that opened it in blocking mode would hang
    // the test here instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // All three can be opened for reading, so it is the file type test after the open that has to
    // refuse them. /dev/zero would otherwise supply bytes without end.
    const std::string paths[] = {fifo, dir.path().string(), "/dev/zero"};
    for (const std::string& path : paths) {
        TImportedPolyhedronTopology t;
        std::string error;
        EXPECT_FALSE(ReadCobFile(path, t, error)) << path;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
    TImportedPolyhedronTopology t;
    std::string error;
    // A missing file fails one step earlier, in open itself, and so gets another message. Its tail
    // is the system's error text, which is why only the start is checked.
    EXPECT_FALSE(ReadCobFile((dir / "missing.cob").string(), t, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
