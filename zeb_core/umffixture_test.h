// Test helpers for the "umf" body: closed meshes as objects, a body
// written from an object and read back, and comparisons of two meshes by
// their numbering (list order on the writer, numbers on the reader).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "zeb_core/dutrans.h"
#include "zeb_core/meshtest.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/umfreader.h"

namespace zeb::testing {

inline const std::vector<Triple> kTetraFaces = {
    {0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}};
inline FVector TetraCorner(int i) {
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return FVector{p[i][0], p[i][1], p[i][2]};
}

// An object over a closed triangulation of |faces| with corner |corner(i)|
// for vertex i.
template <class CornerOf>
std::unique_ptr<DuTrans> MakeObject(std::int32_t n, const std::vector<Triple>& faces,
                                    CornerOf corner) {
    auto object = std::make_unique<DuTrans>();
    auto* triang = new DuTriang(0, 0, 64);
    BuildTriang(*triang, n, faces);
    triang->SetNoConnectivity(false);
    object->SetTriang(triang);
    for (std::int32_t i = 0; i < n; ++i) object->coords.Append(corner(int(i)));
    return object;
}

inline std::unique_ptr<DuTrans> MakeTetra() {
    return MakeObject(4, kTetraFaces, TetraCorner);
}
inline std::unique_ptr<DuTrans> MakeCube() {
    return MakeObject(8, kCubeFaces, CubeCorner);
}

// The factories of the library, owned for a test.
struct Factories {
    Factories() { RegisterUMFPlugFactories(list); }
    ~Factories() { DeleteUMFPlugFactories(list); }
    DynArray<UMFPlugFactory*> list;
};

// The body of |object| written with |options| (and every factory unless
// |bare|), as a stream ready for reading.
inline void WriteBody(DuTrans& object, MemBitStream& out,
                      const WriteOptions& options = WriteOptions(), bool bare = false) {
    Factories factories;
    RFOUMFPlug plug;
    if (!bare) plug.SetHook(&factories.list);
    plug.Setup(object, options);
    out.Reset(BitStream::kWriting);
    plug.WriteBody(out, nullptr);
    out.Reset(BitStream::kReading);
}

// The bytes of a body made ready for reading by WriteBody.
inline std::vector<std::uint8_t> BodyBytes(const MemBitStream& body) {
    const auto* data = body.buffer.data;
    return std::vector<std::uint8_t>(data, data + (body.buffer.end + 7) / 8);
}

inline std::unique_ptr<DuTrans> ReadBody(MemBitStream& in) {
    RFIUMFPlugImpl plug;
    plug.ReadBody(in);
    return plug.TakeDuTrans(false);
}

// The same body fed to a partial read one byte at a time.
inline std::unique_ptr<DuTrans> ReadBytewise(const std::vector<std::uint8_t>& bytes) {
    RFIUMFPlugImpl plug;
    RFIFile file;
    plug.StartPartialRead(file);
    for (std::uint8_t b : bytes) plug.ReadPart(&b, 1);
    return plug.TakeDuTrans(false);
}

// A decompressor stand-in for the base mesh alone.
class BaseOnlyReader : public UMFComprReader {
  public:
    std::int32_t ReadManifoldFlag() override { return 0; }
    std::int32_t ReadNumFlips() override { return 0; }
    std::int32_t ReadNumOtherVerts() override { return 0; }
    std::int32_t ReadNumBareVerts() override { return 0; }
    std::int32_t ReadSplitFlag() override { return 0; }
    std::int32_t ReadNumNewFaces() override { return 0; }
    std::int32_t ReadNumPosiFaces(std::int32_t) override { return 0; }
    std::int32_t ReadSpotIndex(std::int32_t) override { return 0; }
    std::int32_t ReadManifoldInd2(std::int32_t) override { return 0; }
    std::int32_t ReadSplitInd2(std::int32_t) override { return 0; }
    std::int32_t ReadFlipIndex(std::int32_t) override { return 0; }
    std::int32_t ReadIndex(std::int32_t) override { return 0; }
    std::uint32_t ReadVarUInt() override { return 0; }
    std::int32_t ReadIndexRaw(std::int32_t) override { return 0; }
    void ReadSplitData(SplitContext&) override {}
    void ReadVertData(DuVert*) override {}
    void ReadFaceData(DuFace*) override {}
    bool UsesCornerOrder() const override { return true; }
};

// A connectivity writer that only counts what reaches the plugs.
class CountingWriter : public UMFWriter {
  public:
    void WriteVertData(DuVert*) override { ++verts; }
    void WriteFaceData(DuFace*) override { ++faces; }
    void WriteSplitData(SplitContext&) override {}
    bool UsesCornerOrder() override { return true; }
    void WriteSigned(std::int32_t) override {}
    void WriteVarUInt(std::uint32_t) override {}
    void WriteIndexRaw(std::int32_t, std::int32_t) override {}
    int verts = 0;
    int faces = 0;
};

// Faces in the writer's list order against the reader's numbers: the same
// vertex numbers and links.
inline void ExpectSameConnectivity(DuTriang& written, DuTriang& read) {
    ASSERT_EQ(written.FaceCount(), read.FaceCount());
    ASSERT_EQ(written.VertCount(), read.VertCount());
    std::vector<DuVert*> readVerts(std::size_t(read.VertCount()));
    for (DuVert* v = read.Verts(); v; v = v->next) readVerts[std::size_t(v->index)] = v;
    std::vector<DuFace*> readFaces(std::size_t(read.FaceCount()));
    for (DuFace* f = read.Faces(); f; f = f->next) readFaces[std::size_t(f->index)] = f;
    std::vector<std::int32_t> vertNumber, faceNumber;
    std::vector<DuVert*> writtenVerts;
    for (DuVert* v = written.Verts(); v; v = v->next) writtenVerts.push_back(v);
    std::vector<DuFace*> writtenFaces;
    for (DuFace* f = written.Faces(); f; f = f->next) writtenFaces.push_back(f);
    auto numberOf = [](const auto& list, const auto* item) {
        return std::int32_t(std::find(list.begin(), list.end(), item) - list.begin());
    };
    for (std::size_t i = 0; i < writtenFaces.size(); ++i) {
        DuFace* a = writtenFaces[i];
        DuFace* b = readFaces[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(numberOf(writtenVerts, a->vert[k]), b->vert[k]->index)
                << "face " << i << " corner " << k;
            EXPECT_EQ(numberOf(writtenFaces, written.Face(a->link[k])),
                      read.Face(b->link[k])->index)
                << "face " << i << " link " << k;
            EXPECT_EQ(a->link[k].K(), b->link[k].K()) << "face " << i << " link " << k;
        }
    }
}

// Positions of the reader's vertex i against the writer's i-th listed
// vertex, within |tolerance| on each axis.
inline void ExpectSamePositions(DuTrans& written, DuTrans& read,
                                const std::array<double, 3>& tolerance) {
    std::int32_t i = 0;
    ASSERT_EQ(read.coords.Count(), written.Triang()->VertCount());
    for (DuVert* v = written.Triang()->Verts(); v; v = v->next, ++i) {
        const FVector& a = written.coords[v->index];
        const FVector& b = read.coords[i];
        EXPECT_NEAR(a.x, b.x, tolerance[0]) << "vertex " << i;
        EXPECT_NEAR(a.y, b.y, tolerance[1]) << "vertex " << i;
        EXPECT_NEAR(a.z, b.z, tolerance[2]) << "vertex " << i;
    }
}

inline void ExpectSamePositions(DuTrans& written, DuTrans& read, float tolerance) {
    ExpectSamePositions(written, read, {tolerance, tolerance, tolerance});
}

// Half the coordinate quantisation step of each axis of the box from |low|
// to |high| at the default precision, with the rounding of a float on the
// box's scale on top: the largest side gets 11 bits, each other side as
// many as it needs for the same step, and an axis's step is its side over
// its largest code.
inline std::array<double, 3> HalfCoordSteps(const FVector& low, const FVector& high) {
    const double lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    double side[3];
    for (int a = 0; a < 3; ++a) side[a] = hi[a] - lo[a];
    const double largest = std::max({side[0], side[1], side[2]});
    std::array<double, 3> half{};
    for (int a = 0; a < 3; ++a) {
        const double ratio = largest > 0 ? std::floor(side[a] / (largest / 1024)) : 0;
        const int bits = ratio >= 1 ? int(std::floor(std::log2(ratio))) + 1 : 1;
        const double rounding =
            std::ldexp(std::max(std::fabs(lo[a]), std::fabs(hi[a])), -22);
        half[std::size_t(a)] = side[a] / double((1u << bits) - 1) / 2 + rounding;
    }
    return half;
}

// The same for the box of |points|.
template <class Points>
std::array<double, 3> HalfCoordSteps(const Points& points) {
    FVector lo = *points.begin(), hi = *points.begin();
    for (const FVector& p : points) {
        lo = FVector{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = FVector{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return HalfCoordSteps(lo, hi);
}

}  // namespace zeb::testing
