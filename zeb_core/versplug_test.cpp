// Version and bounding plugs: the version body bit for bit, which versions
// and flags a reader accepts, nested errors, and the bounding plugs and
// sphere on round trips.
#include "zeb_core/versplug.h"

#include "zeb_core/boundplug.h"
#include "zeb_core/errorx.h"
#include "zeb_core/plugfixture_test.h"
#include "zeb_core/readerfactories.h"

#include <gtest/gtest.h>
#include <ostream>

#include <cmath>

namespace zeb {
namespace {

using testing::BitsPlug;

// Version plugs are written to memory and read back through a file object whose registry supplies
// the readers, once for the exact bits and then for accepted, refused and failing content. The
// bounding plugs take the same round trip. The sphere computer is driven directly, in the order it
// needs: faces, FinishCenter, then points.
TEST(VersPlugTest, ZdvVersionBodyIsTenBits) {
    BitsPlug inner("x", {});
    RFOZdvPlug plug(&inner);
    // A nonzero value makes the second group of five bits differ from the first: version 0 shows
    // as 00000 and flags 1 as 10000, with the set bit first.
    plug.flags = 1;
    MemBitStream stream;
    stream.Reset(BitStream::kWriting);
    plug.Write(stream, nullptr);
    // Version 0, then flags 1; the contained tag starts at bit 10.
    EXPECT_EQ(testing::BitString(stream, 0, 10), "0000010000");
    EXPECT_EQ(testing::BitString(stream, 10, 5), "10000");  // name length 1
}

// One row of the table: `zdv` selects the writer plug, and `accepted` decides which half of the
// test body applies.
struct VersionCase {
    const char* name;
    bool zdv;
    std::uint32_t version, flags;
    bool accepted;
};

// Names the case in failure messages.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class VersionCheckTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionCheckTest, AcceptsKnownVersionsAndFlagsOnly) {
    const VersionCase& c = GetParam();
    // Only the name of this contained plug is checked after reading, not its body.
    BitsPlug inner("bbox", testing::Pattern(24, 3));
    RFOZdvPlug zdv(&inner);
    RFOZebPlug zeb(&inner);
    // Both plugs exist, but only the chosen one is configured and written. The cast gives the two
    // arms of the conditional a common base type.
    RFOVersPlug& plug = c.zdv ? static_cast<RFOVersPlug&>(zdv) : zeb;
    plug.version = c.version;
    plug.flags = c.flags;
    MemBitStream stream;
    testing::LoadStream(stream, testing::WriteFile(plug));
    RFIPlugRegistry registry;
    RegisterReaderFactories(registry);
    RFIFile file;
    file.SetRegistry(&registry);
    file.SetExpectedNames("zdv", "zeb");
    if (c.accepted) {
        file.Read(stream);
        // The zeb and zdv readers share this base class, so one cast serves both kinds.
        auto* read = dynamic_cast<RFINestingVersPlug*>(file.Current().Get());
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->HasVersion());
        EXPECT_EQ(read->Flags(), std::int32_t(c.flags));
        ASSERT_TRUE(read->Contained());
        EXPECT_STREQ(read->Contained()->Name(), "bbox");
        return;
    }
    try {
        file.Read(stream);
        ADD_FAILURE() << "no error";
    } catch (const RFIFileX& error) {
        EXPECT_EQ(testing::Text(error), "RFIFile: version too new");
        EXPECT_EQ(error.Code(), RFIFileX::kVersionTooNew);
    }
    // The file must still report the code after the exception has left Read.
    EXPECT_EQ(file.LastCode(), RFIFileX::kVersionTooNew);
}

// The zdv reader knows version 0 and flag 1, so flags 2 fail because 2 & 1 is 0, and version 1
// fails because it exceeds 0. The zeb reader knows no flags at all, so it refuses the flag 1 that
// zdv accepts.
INSTANTIATE_TEST_SUITE_P(Cases, VersionCheckTest,
                         ::testing::Values(VersionCase{"ZdvPlain", true, 0, 0, true},
                                           VersionCase{"ZdvFlag1", true, 0, 1, true},
                                           VersionCase{"ZdvFlag2", true, 0, 2, false},
                                           VersionCase{"ZdvVersion1", true, 1, 0, false},
                                           VersionCase{"ZebPlain", false, 0, 0, true},
                                           VersionCase{"ZebFlag1", false, 0, 1, false}),
                         [](const auto& testInfo) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores here, which limits what a new case may be called.
                             return std::string(testInfo.param.name);
                         });

// Its body cannot be read.
class RFIBrokenVersPlug : public RFIPlug {
  public:
    // Throws before taking any bits, at a point where the enclosing plug's version and flags have
    // already been accepted.
    void Read(BitStream&, RFIFile&) override {
        throw ErrorX("test", "broken body", false);
    }
};

TEST(VersPlugTest, ErrorsOfTheContainedPlugReachTheOuterFile) {
    BitsPlug inner("broken", {1});
    RFOZebPlug plug(&inner);
    RFIPlugRegistry registry;
    RegisterReaderFactories(registry);
    // The name must equal the one `inner` is written under, since the nested file finds its reader
    // through the registry of the outer file.
    registry.Insert("broken", new RFIPlugFactoryTmpl<RFIBrokenVersPlug>());
    const auto result = testing::ReadFile(testing::WriteFile(plug), registry, false);
    // The failure is expected in the collected list and not as the error of the read itself.
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.errors, std::vector<std::string>{"test: broken body"});
}

TEST(BoundPlugTest, BoxAndSphereReadBack) {
    RFOBBoxPlug box;
    box.box = {-1.5f, 2, 3, 4, 5.25f, 6e30f};
    RFOBSpherePlug sphere;
    sphere.centre = {1, -2, 3};
    sphere.radius = 0.125f;
    RFIPlugRegistry registry;
    RegisterReaderFactories(registry);
    RFIFile boxFile, sphereFile;
    boxFile.SetRegistry(&registry);
    sphereFile.SetRegistry(&registry);
    MemBitStream boxStream, sphereStream;
    testing::LoadStream(boxStream, testing::WriteFile(box));
    testing::LoadStream(sphereStream, testing::WriteFile(sphere));
    boxFile.Read(boxStream);
    sphereFile.Read(sphereStream);

    auto* readBox = dynamic_cast<RFIBBoxPlug*>(boxFile.Current().Get());
    ASSERT_NE(readBox, nullptr);
    // Six floats of 32 bits make 192 bits; the sphere below has four, three for the centre and one
    // for the radius, which make 128.
    EXPECT_EQ(readBox->BodyLength(), 192);
    float values[6];
    ASSERT_TRUE(readBox->GetBox(values));
    // Exact comparison is intended: the floats should come back bit for bit, even one as large as
    // 6e30.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], box.box[std::size_t(i)]);

    auto* readSphere = dynamic_cast<RFIBSpherePlug*>(sphereFile.Current().Get());
    ASSERT_NE(readSphere, nullptr);
    EXPECT_EQ(readSphere->BodyLength(), 128);
    float centre[3], radius = 0;
    ASSERT_TRUE(readSphere->GetSphere(centre, &radius));
    EXPECT_EQ(centre[1], -2.0f);
    EXPECT_EQ(radius, 0.125f);
}

TEST(BoundPlugTest, UnreadBoxLeavesTheOutputAlone) {
    RFIBBoxPlug plug;
    // The sevens are markers that show whether a failed GetBox wrote anything.
    float values[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(plug.GetBox(values));
    EXPECT_EQ(values[0], 7.0f);
    // A fresh box is inverted, with the largest float in the first slot and its negative in the
    // fourth, so it encloses nothing.
    EXPECT_EQ(RFOBBoxPlug().box[0], 3.4028235e38f);
    EXPECT_EQ(RFOBBoxPlug().box[3], -3.4028235e38f);
}

TEST(BSphereComputerTest, SingleTriangle) {
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {0, 2, 0};
    DuBSphereComputer computer;
    computer.AddFace(a, b, c);
    // The centre has to be final before points are added, because the radius is measured from it.
    computer.FinishCenter();
    for (const float* p : {a, b, c}) computer.AddPoint(p);
    EXPECT_FLOAT_EQ(computer.Centre()[0], 2.0f / 3);
    EXPECT_FLOAT_EQ(computer.Centre()[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(computer.Centre()[2], 0);
    // From the centre (2/3, 2/3) the farthest corners are b and c. For b the offset is (4/3,
    // -2/3), whose squared length is 20/9.
    EXPECT_FLOAT_EQ(computer.Radius(), std::sqrt(20.0f) / 3);
}

TEST(BSphereComputerTest, WithoutFacesTheCentreIsTheOrigin) {
    const float p[3] = {3, 4, 0}, q[3] = {1, 0, 0};
    DuBSphereComputer computer;
    computer.FinishCenter();
    computer.AddPoint(p);
    // The second point lies at distance 1 and must not shrink the radius of 5 set by the first.
    computer.AddPoint(q);
    EXPECT_EQ(computer.Centre()[0], 0.0f);
    EXPECT_FLOAT_EQ(computer.Radius(), 5);
}

}  // namespace
}  // namespace zeb
