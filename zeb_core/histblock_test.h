// Test helper for HistIO blocks: a mesh object with a history of random
// insertions (coordinates, colours and slots filled), an object that keeps
// what a reader hands it, writing and reading through memory streams, and
// a comparison of two meshes by the coordinates of their faces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "zeb_core/duhistory.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/histfixture_test.h"
#include "zeb_core/histio.h"
#include "zeb_core/multitxt.h"

namespace zeb::testing {

// An octahedron refined by |inserts| random vertex insertions (with
// flips), the history at its highest level. Every vertex has a coordinate
// and a colour; vertex and face records carry a 4-byte slot.
struct HistMesh {
    DuTrans mesh;
    DuHistory* history = nullptr;

    // With |multiTxt| the mesh carries multi-texture data (no textures yet).
    explicit HistMesh(int inserts, unsigned seed = 11, bool multiTxt = false) {
        auto* t = new DuTriang(-1, -1, 64);
        mesh.vertColourSlot = t->AddVertData(4);
        mesh.faceColourSlot = t->AddFaceData(4);
        if (multiTxt) {
            auto* data = new DuMultiTxt(t);
            data->Attach(t);
            mesh.SetMultiTxt(data);
        }
        t->BuildPools();
        mesh.SetTriang(t);
        BuildOctahedron(*t);
        const float base[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
        for (const auto& p : base) AddVertex(FVector{p[0], p[1], p[2]});
        history = CreateDuHistory(*t);
        RandomFlips flips;
        flips.random.seed(seed);
        t->SetFlipTest(RandomFlips::Test, &flips);
        for (int i = 0; i < inserts; ++i) {
            DuFace* f = RandomFace(*t, flips.random);
            FVector c{0, 0, 0};
            for (DuVert* w : f->vert) {
                c.x += mesh.coords[w->index].x / 3;
                c.y += mesh.coords[w->index].y / 3;
                c.z += mesh.coords[w->index].z / 3;
            }
            const std::int32_t index = mesh.coords.Count();
            AddVertex(c);
            t->InsertVertex(f, index);
        }
        t->SetFlipTest(nullptr, nullptr);
        // Face values as the format can carry them: distinct on the base, a
        // record's own face takes the split face's value, its second face
        // that or (every other record) the value across its outer edge.
        history->SetLevel(0);
        std::uint32_t value = 0x10203;
        for (DuFace* f = t->Faces(); f; f = f->next) SetFaceValue(f, value += 0x1111);
        for (std::int32_t i = 0; i < history->GetMaxLevel(); ++i) {
            const Corner r = history->Records()[i];
            DuFace* f = t->Face(r);
            DuFace* g = t->Face(f->link[(r.K() + 2) % 3]);
            const Corner hc = f->link[(r.K() + 1) % 3];
            DuFace* h = t->Face(hc);
            const Corner across = h->link[(hc.K() + 2) % 3];
            SetFaceValue(f, FaceValue(h));
            SetFaceValue(g, i % 2 && across ? FaceValue(t->Face(across)) : FaceValue(h));
            history->Refine(1);
        }
        for (DuVert* v = t->Verts(); v; v = v->next)
            SetVertValue(v, 0xab000000u | std::uint32_t(v->index * 7));
    }

    DuTriang& Triang() { return *mesh.Triang(); }

    void AddVertex(const FVector& p) {
        mesh.coords.Append(p);
        const auto i = std::uint32_t(mesh.vertColours.Count());
        mesh.vertColours.Append(0x5a000000u | (i * 0x030507u & 0xffffffu));
    }
    void SetFaceValue(DuFace* f, std::uint32_t value) {
        std::memcpy(f->Extra(mesh.faceColourSlot), &value, 4);
    }
    std::uint32_t FaceValue(DuFace* f) {
        std::uint32_t v;
        std::memcpy(&v, f->Extra(mesh.faceColourSlot), 4);
        return v;
    }
    void SetVertValue(DuVert* v, std::uint32_t value) {
        std::memcpy(v->Extra(mesh.vertColourSlot), &value, 4);
    }
};

// The writer's vertex indices in the order a reader numbers the vertices:
// the base vertices in list order, then each record's vertex (no holes).
inline std::vector<std::int32_t> DataOrder(HistMesh& m) {
    const std::int32_t level = m.history->GetLevel();
    m.history->SetLevel(0);
    std::vector<std::int32_t> order;
    for (DuVert* v = m.Triang().Verts(); v; v = v->next) order.push_back(v->index);
    for (const Corner r : m.history->Records())
        order.push_back(m.Triang().Face(r)->vert[r.K()]->index);
    m.history->SetLevel(level);
    return order;
}

// Keeps the triangulation and history a reader hands over, in a mesh.
class KeepingObject : public HistObject {
  public:
    void SetTriang(DuTriang* triang) override { mesh.SetTriang(triang); }
    void SetHistory(DuHistory* h) override { history = h; }

    DuTrans mesh;
    DuHistory* history = nullptr;
};

// A memory stream holding what |write| wrote, ready for reading.
template <class Write>
std::unique_ptr<MemBitStream> WrittenStream(Write write) {
    auto s = std::make_unique<MemBitStream>();
    s->Reset(BitStream::kWriting);
    write(*s);
    s->Reset(BitStream::kReading);
    return s;
}

// A block of |t| with |plugIns| (each under its own name).
inline std::unique_ptr<MemBitStream> WriteBlock(
    DuTriang& t, std::initializer_list<HistIOPlugIn*> plugIns) {
    HistIO io;
    for (HistIOPlugIn* p : plugIns) io.AddPlugIn(p);
    return WrittenStream([&](BitStream& s) { io.Write(s, t); });
}

// Reads the block of |s| into |object| with |plugIns|; true when every
// record was read.
inline bool ReadBlock(BitStream& s, KeepingObject& object,
                      std::initializer_list<HistIOPlugIn*> plugIns) {
    HistIO reader;
    for (HistIOPlugIn* p : plugIns) reader.AddPlugIn(p);
    reader.Read(s, object);
    return !reader.AbortRequested();
}

inline std::vector<std::uint8_t> BlockBytes(const BitStream& s) {
    return std::vector<std::uint8_t>(s.buffer.data,
                                     s.buffer.data + (s.buffer.end + 7) / 8);
}

// Every listed face as its three coordinates, rotated to start at the
// smallest, sorted: equal for two meshes with the same geometry.
using FaceKey = std::array<float, 9>;
inline std::vector<FaceKey> FaceKeys(DuTriang& t, const DynArray<FVector>& coords) {
    std::vector<FaceKey> keys;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        std::array<FaceKey, 3> turns;
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                const FVector& p = coords[f->vert[(k + r) % 3]->index];
                turns[r][3 * k] = p.x;
                turns[r][3 * k + 1] = p.y;
                turns[r][3 * k + 2] = p.z;
            }
        }
        keys.push_back(*std::min_element(turns.begin(), turns.end()));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace zeb::testing
