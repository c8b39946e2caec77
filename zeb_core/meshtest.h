// Test helper: triangulations from vertex triples, with the corner links
// of faces that run along a shared edge in opposite directions.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "zeb_core/quaternion.h"

#include "zeb_core/cornertable.h"
#include "zeb_core/dutriang.h"

namespace zeb::testing {

using Triple = std::array<std::int32_t, 3>;

// A history that holds a level and does nothing else; tests override what
// they watch.
class StubHistory : public VirtHistory {
  public:
    void GetFaceRange(std::int32_t& a, std::int32_t& b, std::int32_t& c) override {
        a = b = c = 0;
    }
    std::int32_t SetFaceCount(std::int32_t) override { return 0; }
    std::int32_t GetMinFaceCount() override { return 0; }
    std::int32_t GetFaceCount() override { return 0; }
    std::int32_t GetMaxFaceCount() override { return 0; }
    void GetVertRange(std::int32_t& a, std::int32_t& b, std::int32_t& c) override {
        a = b = c = 0;
    }
    std::int32_t SetVertCount(std::int32_t) override { return 0; }
    std::int32_t GetMinVertCount() override { return 0; }
    std::int32_t GetVertCount() override { return 0; }
    std::int32_t GetMaxVertCount() override { return 0; }
    void GetLevelRange(std::int32_t& a, std::int32_t& b, std::int32_t& c) override {
        a = 0;
        b = level;
        c = maxLevel;
    }
    std::int32_t SetLevel(std::int32_t to) override { return level = to; }
    std::int32_t GetMinLevel() override { return 0; }
    std::int32_t GetLevel() override { return level; }
    std::int32_t GetMaxLevel() override { return maxLevel; }
    void DiscardAbove() override {}
    void MakeBase() override {}
    std::uint32_t GetKind() override { return kind; }

    std::int32_t level = 0;
    std::int32_t maxLevel = 0;
    std::uint32_t kind = 0;
};

// Faces over vertices 0 .. n-1 in the order given (so the face list holds
// them last first), linked across shared edges; with |sameDirection| also
// across edges two faces run along the same way. Returns the faces.
inline std::vector<DuFace*> BuildTriang(DuTriang& t, std::int32_t n,
                                        const std::vector<Triple>& triples,
                                        bool sameDirection = false) {
    std::vector<DuVert*> verts;
    for (std::int32_t i = 0; i < n; ++i) verts.push_back(t.AddVert(0, i));
    std::vector<DuFace*> faces;
    for (std::size_t f = 0; f < triples.size(); ++f) {
        DuFace* face = t.AddFace(0, std::int32_t(f));
        for (int k = 0; k < 3; ++k) face->vert[k] = verts[std::size_t(triples[f][k])];
        faces.push_back(face);
    }
    EdgeHashTable edges(triples.size());
    for (DuFace* face : faces) {
        for (int k = 0; k < 3; ++k) {
            const Corner q = face->At(k);
            const auto a = std::uint32_t(t.Vert(q.Next())->index);
            const auto b = std::uint32_t(t.Vert(q.Prev())->index);
            Corner partner = edges.Find(b, a);
            if (!partner && sameDirection) partner = edges.Find(a, b);
            if (partner) {
                t.Link(q) = partner;
                t.Link(partner) = q;
            } else {
                edges.Insert(a, b, q);
            }
        }
    }
    return faces;
}

// Every link symmetric, with the shared edge running the other way in
// the partner.
inline void ExpectConsistentLinks(const DuTriang& t) {
    for (DuFace* f = t.Faces(); f; f = f->next) {
        for (int k = 0; k < 3; ++k) {
            const Corner y = f->link[k];
            if (!y) continue;
            EXPECT_EQ(t.Link(y), f->At(k));
            EXPECT_EQ(t.Vert(y.Next()), f->vert[(k + 2) % 3]);
            EXPECT_EQ(t.Vert(y.Prev()), f->vert[(k + 1) % 3]);
        }
    }
}

// The unit cube: corner i at (x, y, z) with z = bit 2 and the bottom and
// top squares 0 1 2 3 and 4 5 6 7 running counter-clockwise; two
// outward-facing triangles a side, sides -z, +z, -y, +y, -x, +x.
inline const std::vector<Triple> kCubeFaces = {
    {0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
    {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
inline FVector CubeCorner(int i) {
    return FVector{float(((i + 1) >> 1) & 1), float((i >> 1) & 1), float(i >> 2)};
}

}  // namespace zeb::testing
