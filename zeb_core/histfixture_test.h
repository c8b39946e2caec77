// Test helper for the progressive histories: procedural meshes, snapshots
// of a triangulation's lists, links and vertices, and a random flip test
// that only makes flips a file's record could carry.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zeb_core/dutriang.h"
#include "zeb_core/meshtest.h"

namespace zeb::testing {

// A grid of (n + 1) x (n + 1) vertices, each square cut along alternating
// diagonals; an open mesh with a border.
inline std::vector<DuFace*> BuildGrid(DuTriang& t, int n) {
    std::vector<Triple> triples;
    auto at = [n](int i, int j) { return std::int32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const std::int32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1),
                               d = at(i, j + 1);
            if ((i + j) % 2 == 0) {
                triples.push_back({a, b, c});
                triples.push_back({a, c, d});
            } else {
                triples.push_back({a, b, d});
                triples.push_back({b, c, d});
            }
        }
    }
    return BuildTriang(t, (n + 1) * (n + 1), triples);
}

// The octahedron: a closed mesh of 6 vertices and 8 faces.
inline std::vector<DuFace*> BuildOctahedron(DuTriang& t) {
    return BuildTriang(t, 6,
                       {{0, 2, 4},
                        {2, 1, 4},
                        {1, 3, 4},
                        {3, 0, 4},
                        {2, 0, 5},
                        {1, 2, 5},
                        {3, 1, 5},
                        {0, 3, 5}});
}

// Everything a level change must restore: the lists in order, every
// listed face's vertices and links.
struct TriangSnapshot {
    struct FaceState {
        DuFace* face;
        DuVert* vert[3];
        Corner link[3];
        bool operator==(const FaceState&) const = default;
    };
    std::vector<FaceState> faces;
    std::vector<DuVert*> verts;
    bool operator==(const TriangSnapshot&) const = default;
};

inline TriangSnapshot Snapshot(const DuTriang& t) {
    TriangSnapshot s;
    for (DuFace* f = t.Faces(); f; f = f->next) {
        s.faces.push_back({f,
                           {f->vert[0], f->vert[1], f->vert[2]},
                           {f->link[0], f->link[1], f->link[2]}});
    }
    for (DuVert* v = t.Verts(); v; v = v->next) s.verts.push_back(v);
    return s;
}

// Flips at a corner with probability |chance| (at most |most| times
// there), only where the flip makes no degenerate or doubled edge.
struct RandomFlips {
    std::mt19937 random{7};
    double chance = 0.3;
    int most = 2;
    Corner lastCorner;
    int made = 0;

    static bool Test(DuTriang& t, Corner x, void* context) {
        auto& self = *static_cast<RandomFlips*>(context);
        if (x != self.lastCorner) {
            self.lastCorner = x;
            self.made = 0;
        }
        if (self.made >= self.most) return false;
        const Corner o = t.Link(x);
        if (!o || !t.LeadsBack(x)) return false;
        DuVert* far = t.Vert(o);
        if (far == t.Vert(x)) return false;
        // The far vertex must not already be a neighbour of the corner's.
        for (DuFace* f = t.Faces(); f; f = f->next) {
            bool hasNear = false, hasFar = false;
            for (DuVert* w : f->vert) {
                hasNear |= w == t.Vert(x);
                hasFar |= w == far;
            }
            if (hasNear && hasFar) return false;
        }
        if (std::uniform_real_distribution<double>(0, 1)(self.random) >= self.chance)
            return false;
        ++self.made;
        return true;
    }
};

// A face of the list chosen at random.
inline DuFace* RandomFace(const DuTriang& t, std::mt19937& random) {
    std::uniform_int_distribution<std::int32_t> pick(0, t.FaceCount() - 1);
    DuFace* f = t.Faces();
    for (std::int32_t i = pick(random); i > 0; --i) f = f->next;
    return f;
}

}  // namespace zeb::testing
