/*
 * Writes small meshes through the two coordinate quantisers, reads them back and checks the loss
 * against the grid step, and also feeds hand-made headers to the readers. A round trip sets the
 * writer's public fields, calls Prepare on the mesh and then writes the block; the reader gets
 * just the target object through Attach and must take every setting from the stream. Vertices come
 * back in the order of the data, not of the source mesh, so DataOrder supplies the source index
 * for each one read. The header tests call ReadHeader or WriteHeader directly, without a block
 * around them.
 */
#include "zeb_core/histcompr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

using testing::DataOrder;
using testing::HistMesh;
using testing::KeepingObject;
using testing::WrittenStream;

// Rebuilds the normal list with one entry per coordinate, so both share an index. The normal is
// the position divided by its length, so no point may lie at the origin.
void AddUnitNormals(HistMesh& m) {
    m.mesh.normals.Resize(0);
    for (const FVector& p : m.mesh.coords) {
        const float n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        m.mesh.normals.Append(FVector{p.x / n, p.y / n, p.z / n});
    }
}

// Angle in radians between two unit vectors. Rounding can lift the dot product of nearly equal
// vectors just above 1, where acos gives NaN, hence the upper limit.
float Angle(const FVector& a, const FVector& b) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::acos(std::min(1.0f, dot));
}

// The float nearest to 0.0005 is slightly larger than it, so 1 / step falls just short of 2000 and
// truncates to 1999. 0.25 is exact and gives 4.
TEST(HistComprTest, DefaultStepGivesQuality1999) {
    ComprPlugIn p;
    EXPECT_EQ(p.Quality(), 1999);
    p.step = 0.25f;
    EXPECT_EQ(p.Quality(), 4);
}

TEST(HistComprTest, Compr1RoundTripIsWithinHalfAStepAndCodesNormals) {
    for (bool normals : {true, false}) {
        HistMesh m(10);
        AddUnitNormals(m);
        ComprPlugIn out;
        out.centre = FVector{0, 0, 0};
        out.step = 0.001f;
        out.withNormals = normals;
        out.Prepare(m.mesh);
        auto s = testing::WriteBlock(m.Triang(), {&out});
        KeepingObject object;
        ComprPlugIn in;
        in.Attach(object.mesh);
        ASSERT_TRUE(testing::ReadBlock(*s, object, {&in}));
        // The reader must use up exactly the bits written; a surplus or shortfall would shift
        // whatever follows in a file.
        EXPECT_EQ(s->Position(), s->buffer.end);
        const auto order = DataOrder(m);
        // Fatal on a mismatch, because the loop below indexes the read list by the size of the
        // order.
        ASSERT_EQ(object.mesh.coords.Count(), std::int32_t(order.size()));
        EXPECT_EQ(object.mesh.normals.Count(), normals ? std::int32_t(order.size()) : 0);
        // Rounding to a step of 0.001 may move a coordinate by 0.0005; the small addend allows for
        // float error.
        const float tolerance = 0.5f / 1000 + 1e-5f;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const FVector& a = object.mesh.coords[std::int32_t(k)];
            const FVector& b = m.mesh.coords[order[k]];
            EXPECT_NEAR(a.x, b.x, tolerance) << k;
            EXPECT_NEAR(a.y, b.y, tolerance) << k;
            EXPECT_NEAR(a.z, b.z, tolerance) << k;
            if (!normals) continue;
            EXPECT_LT(
                Angle(object.mesh.normals[std::int32_t(k)], m.mesh.normals[order[k]]),
                0.01f);
        }
        // The mesh the writer saw is untouched.
        EXPECT_EQ(m.history->GetLevel(), 10);
    }
}

// The stream is built by hand: three zero words, a set bit, then the quality and the normal
// precision as one coded list. 2 and 32 must pass, 1 and 40 must throw.
TEST(HistComprTest, Compr1ReaderRefusesANormalPrecisionNoWriterMakes) {
    struct Case {
        std::int32_t precision;
        bool accepted;
    } cases[] = {{2, true}, {32, true}, {1, false}, {40, false}};
    for (const Case& c : cases) {
        auto s = WrittenStream([&](BitStream& b) {
            for (int i = 0; i < 3; ++i) b.WriteBits(0, 32);
            b.WriteBit(1);
            DynArray<std::int32_t> numbers;
            numbers.Append(1999);
            numbers.Append(c.precision);
            ClassHuffmanCoder coder;
            coder.Write(numbers, b);
        });
        DuTrans object;
        ComprPlugIn p;
        p.Attach(object);
        testing::LogCapture log;
        if (c.accepted) {
            EXPECT_NO_THROW(p.ReadHeader(*s, 0, 0, 0)) << c.precision;
        } else {
            EXPECT_THROW(p.ReadHeader(*s, 0, 0, 0), ErrorX) << c.precision;
        }
    }
}

TEST(HistComprTest, Compr2CubeCornersLandOnTheGridEnds) {
    DuTrans cube;
    cube.coords.Append(FVector{-1, -1, -1});
    cube.coords.Append(FVector{1, 1, 1});
    auto* t = new DuTriang(0, 0, 16);
    cube.SetTriang(t);
    // Two vertices and no faces, so no neighbours exist to predict from.
    testing::BuildTriang(*t, 2, {});
    Compr2OPlugIn p;
    p.coordBits = 12;
    p.boxMin = FVector{-1, -1, -1};
    p.boxMax = FVector{1, 1, 1};
    p.size = 2;
    p.Prepare(cube);
    auto s = testing::WriteBlock(*t, {&p});
    // 12 bits give 4096 grid values and so 4095 steps over a size of 2, a scale of 2047.5. Shifted
    // down by the half, 2048, the end values 0 and 4095 become -2048 and 2047.
    EXPECT_FLOAT_EQ(p.Scale(), 4095.0f / 2);
    EXPECT_EQ(p.Half(), 2048);
    ASSERT_EQ(p.Grid().Count(), 2);
    EXPECT_EQ(p.Grid()[0], (Compr2Common::Triple{-2048, -2048, -2048}));
    EXPECT_EQ(p.Grid()[1], (Compr2Common::Triple{2047, 2047, 2047}));

    KeepingObject object;
    Compr2IPlugIn in;
    in.Attach(object.mesh);
    ASSERT_TRUE(testing::ReadBlock(*s, object, {&in}));
    ASSERT_EQ(object.mesh.coords.Count(), 2);
    // The vertex list holds the second vertex first.
    const FVector& low = object.mesh.coords[t->Verts()->index == 1 ? 1 : 0];
    const FVector& high = object.mesh.coords[t->Verts()->index == 1 ? 0 : 1];
    EXPECT_EQ(low.x, -1.0f);
    // The upper end may decode a little above 1, but by far less than a grid step, 2 / 4095 or
    // about 0.0005.
    EXPECT_GT(high.x, 1.0f);
    EXPECT_LT(high.x, 1.0001f);
}

TEST(HistComprTest, Compr2RoundTripOfCoordinatesColoursAndNormals) {
    HistMesh m(12);
    AddUnitNormals(m);
    // Green above red and blue above red give negative differences.
    for (std::int32_t i = 0; i < m.mesh.vertColours.Count(); ++i)
        m.mesh.vertColours[i] = std::uint32_t(0x10 + i * 3) |
                                std::uint32_t(0xf0 - i) << 8 |
                                std::uint32_t(0x80 + i * 5) << 16;
    m.mesh.UpdateBBox(true);
    Compr2OPlugIn out;
    out.coordBits = 14;
    out.colourBits = 5;
    out.normalBits = 20;
    out.boxMin = FVector{-1, -1, -1};
    out.size = 2;
    out.Prepare(m.mesh);
    auto s = testing::WriteBlock(m.Triang(), {&out});
    KeepingObject object;
    Compr2IPlugIn in;
    in.Attach(object.mesh);
    ASSERT_TRUE(testing::ReadBlock(*s, object, {&in}));
    const auto order = DataOrder(m);
    ASSERT_EQ(object.mesh.coords.Count(), std::int32_t(order.size()));
    ASSERT_EQ(object.mesh.vertColours.Count(), std::int32_t(order.size()));
    ASSERT_EQ(object.mesh.normals.Count(), std::int32_t(order.size()));
    // 14 bits give 16383 steps over a size of 2, so half a step is about 0.000061.
    const float halfStep = 2.0f / ((1 << 14) - 1) / 2 + 1e-6f;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::int32_t i = std::int32_t(k);
        EXPECT_NEAR(object.mesh.coords[i].x, m.mesh.coords[order[k]].x, halfStep);
        EXPECT_NEAR(object.mesh.coords[i].z, m.mesh.coords[order[k]].z, halfStep);
        // Five bits per channel lose the low bits, so the expected colour is the source colour put
        // through the same reduction and back, and the match must be exact.
        EXPECT_EQ(object.mesh.vertColours[i],
                  Compr2Common::TripleColour(
                      Compr2Common::ColourTriple(m.mesh.vertColours[order[k]], 5), 5))
            << k;
        EXPECT_LT(Angle(object.mesh.normals[i], m.mesh.normals[order[k]]), 0.02f);
    }
}

TEST(HistComprTest, Compr2HeaderForCoordinatesAndNormalsWithoutColours) {
    HistMesh m(0);
    AddUnitNormals(m);
    m.mesh.vertColours.Resize(0);  // the colours option is dropped
    Compr2OPlugIn p;
    p.normalBits = 12;
    p.boxMin = FVector{-1, -1, -1};
    p.size = 2;
    p.Prepare(m.mesh);
    auto s = WrittenStream([&](BitStream& b) { p.WriteHeader(b, 6, 0, 8); });
    // Flags are written coordinates first, into the lowest bit: coordinates and normals set,
    // colours and method clear.
    EXPECT_EQ(s->ReadBits(4), 0b0011u);
    EXPECT_EQ(s->ReadBits(5), 12u);
    EXPECT_EQ(std::bit_cast<float>(s->ReadBits(32)), -1.0f);
    // Passes over the y and z of the box minimum; x was checked above.
    s->Skip(64);
    EXPECT_EQ(std::bit_cast<float>(s->ReadBits(32)), 2.0f);
    EXPECT_EQ(s->ReadBits(5), 12u);
    EXPECT_EQ(s->ReadBit(), 1u);  // the coder's header follows
}

// Each case spoils one field and keeps the others valid, so the message shows which check fired.
// NaN has cases of its own because every ordered comparison with it is false, and a plain range
// test can let it through.
TEST(HistComprTest, Compr2HeaderFaultsHaveTheirMessages) {
    struct Case {
        std::vector<std::uint32_t> flags;  // coords, normals, colours, method
        std::uint32_t bits;
        float min, size;
        const char* message;
    } cases[] = {
        {{1, 0, 0, 1}, 12, 0, 1, "Unknown compression method"},
        {{1, 0, 0, 0}, 1, 0, 1, "Bad coord bits"},
        {{1, 0, 0, 0},
         12,
         std::numeric_limits<float>::quiet_NaN(),
         1,
         "bad bounding box"},
        {{1, 0, 0, 0}, 12, 0, -1, "bad bounding box"},
        {{1, 0, 0, 0},
         12,
         0,
         std::numeric_limits<float>::quiet_NaN(),
         "bad bounding box"},
    };
    for (const Case& c : cases) {
        auto s = WrittenStream([&](BitStream& b) {
            for (std::uint32_t f : c.flags) b.WriteBit(f);
            b.WriteBits(c.bits, 5);
            for (int i = 0; i < 3; ++i)
                b.WriteBits(std::bit_cast<std::uint32_t>(c.min), 32);
            b.WriteBits(std::bit_cast<std::uint32_t>(c.size), 32);
        });
        DuTrans object;
        Compr2IPlugIn p;
        p.Attach(object);
        testing::LogCapture log;
        // Caught by hand rather than with EXPECT_THROW, since both the place and the message are
        // compared. Reaching the line after ReadHeader means the bad header was accepted.
        try {
            p.ReadHeader(*s, 3, 0, 1);
            ADD_FAILURE() << c.message;
        } catch (const Compr2X& e) {
            EXPECT_STREQ(e.Where(), "Compr2");
            EXPECT_STREQ(e.Message(), c.message);
        }
    }
}

}  // namespace
}  // namespace zeb
