// The mesh's element addition and reordering, renumbering after removal,
// property copying, textures and attachments, strips, and combining
// single-texture meshes into one multi-texture mesh.
#include "zeb_core/dutrans.h"

#include "zeb_core/meshtest.h"
#include "zeb_core/propcopy.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using testing::BuildTriang;
using testing::LogCapture;

// Matches any part of a line, so a caller need give only the fixed words of a message.
bool Logged(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.Lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

DynArray<std::int32_t> Ints(std::initializer_list<std::int32_t> values) {
    DynArray<std::int32_t> out;
    for (std::int32_t v : values) out.Append(v);
    return out;
}

TEST(AddElemsTest, ArraysFollowTheNewVertices) {
    DuTrans mesh;
    // Each x equals its index, so a copied entry shows which one it came from.
    for (int i = 0; i < 4; ++i) mesh.txtCoords.Append(FPoint{float(i), 0.5f});
    mesh.vertColours.Append(7);
    mesh.vertColours.Append(8);
    for (int i = 0; i < 5; ++i) mesh.normals.Append(FVector{float(i), 0, 0});
    LogCapture log;
    // The list names the vertex that each new one copies and 4 is the old count: entries 4, 5 and
    // 6 come from 1, 1 and 3, making seven in all.
    mesh.AddElems_(Ints({1, 1, 3}), 4, 0);
    ASSERT_EQ(mesh.txtCoords.Count(), 7);
    EXPECT_EQ(mesh.txtCoords[4].x, 1.0f);
    EXPECT_EQ(mesh.txtCoords[5].x, 1.0f);
    EXPECT_EQ(mesh.txtCoords[6].x, 3.0f);
    // Two short of the old count: zero-padded, then the copies.
    ASSERT_EQ(mesh.vertColours.Count(), 7);
    EXPECT_EQ(mesh.vertColours[2], 0u);
    EXPECT_EQ(mesh.vertColours[3], 0u);
    EXPECT_EQ(mesh.vertColours[4], 8u);  // a copy of entry 1
    EXPECT_TRUE(Logged(log, "AddElems_: property array too short... fixed"));
    // Above the old count but short of the new one: zeros to the end.
    ASSERT_EQ(mesh.normals.Count(), 7);
    // A copy of entry 1 would have x = 1 here; the zero shows that this array was padded rather
    // than copied into.
    EXPECT_EQ(mesh.normals[5].x, 0.0f);
    EXPECT_TRUE(Logged(log, "AddElems_: property list too short... fixed"));
    // An empty array stays empty; an excluded one alone.
    EXPECT_TRUE(mesh.coords.IsEmpty());
    // The mask holds the texture coordinates at 7, while the colours grow from 7 to 8 for the one
    // new vertex.
    mesh.AddElems_(Ints({0}), 7, copyitem::kTxtCoords);
    EXPECT_EQ(mesh.txtCoords.Count(), 7);
    EXPECT_EQ(mesh.vertColours.Count(), 8);
}

TEST(AddElemsTest, RemoveUnattachedVertsNumbersDownTheLists) {
    DuTrans mesh;
    auto* t = new DuTriang(0, 0, 1000);
    BuildTriang(*t, 4, {{0, 1, 2}, {2, 1, 3}});
    mesh.SetTriang(t);
    for (int i = 0; i < 4; ++i) mesh.coords.Append(FVector{float(i), 0, 0});
    // The vertex list runs 3 2 1 0: already in order, nothing changes.
    RemoveUnattachedVerts(mesh, 0);
    EXPECT_EQ(t->Verts()->index, 3);
    // A vertex no face uses, listed first with a high index.
    t->AddVert(0, 9);
    // The array must reach slot 9 before that vertex has a coordinate to carry along.
    mesh.coords.Resize(10);
    mesh.coords[9] = FVector{9, 9, 9};
    mesh.flags |= DuTrans::kBBoxValid;
    RemoveUnattachedVerts(mesh, 0);
    std::vector<std::int32_t> indices;
    for (DuVert* v = t->Verts(); v; v = v->next) indices.push_back(v->index);
    // The head of the list takes the highest number, count - 1. The vertex at index 9 is kept
    // although no face uses it, and becomes 4 of five.
    EXPECT_EQ(indices, (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    ASSERT_EQ(mesh.coords.Count(), 5);
    // The coordinate moves with its vertex, from slot 9 to slot 4, and the unused slots between
    // are gone.
    EXPECT_EQ(mesh.coords[4].x, 9.0f);
    EXPECT_EQ(mesh.coords[3].x, 3.0f);
    // Renumbering must also drop the mark that calls the bounding box valid.
    EXPECT_EQ(mesh.flags & DuTrans::kBBoxValid, 0u);
    std::vector<std::int32_t> faces;
    for (DuFace* f = t->Faces(); f; f = f->next) faces.push_back(f->index);
    EXPECT_EQ(faces, (std::vector<std::int32_t>{1, 0}));
}

// A mesh over two triangles sharing an edge, with a crease material of
// one textured material; |corner| gives each corner's coordinate index.
struct TexturedPair {
    // The order matters. The material is attached before the pools are built, and the faces are
    // made after both, because SetSlot below writes the material's values into slots of each face.
    TexturedPair(const std::vector<std::uint32_t>& corner, std::int32_t coordCount) {
        t = new DuTriang(-1, -1, 1000);
        mat = new DuCreaseMat;
        mat->EnableCreaseTxtCoords();
        mat->Attach(t);
        t->BuildPools();
        faces = BuildTriang(*t, 4, {{0, 1, 2}, {2, 1, 3}});
        mesh.SetTriang(t);
        for (int i = 0; i < 4; ++i) mesh.coords.Append(testing::CubeCorner(i));
        DuMaterial& m = mat->AddMaterial();
        m.SetTxtInfo(new TxtInfo("wood"));
        MatRecord params;
        params.colour[0] = 0x112233;
        params.flags = MatRecord::kColour0;
        m.SetParams(params);
        // Coordinate i is (i, i / 2), so either component tells the index: 2 gives (2, 1).
        for (std::int32_t i = 0; i < coordCount; ++i)
            mat->txtCoords.Append(FPoint{float(i), float(i) / 2});
        for (int f = 0; f < 2; ++f) {
            // Both faces name material 0, the only one added.
            SetSlot(faces[std::size_t(f)], mat->materialSlot, 0);
            for (int k = 0; k < 3; ++k)
                SetSlot(faces[std::size_t(f)], mat->txtCoordSlot,
                        corner[std::size_t(3 * f + k)], k);
        }
        mesh.SetCreaseMat(mat);
    }
    DuTrans mesh;
    // Plain pointers to the objects the constructor passed to the mesh, kept so that tests can
    // reach them directly.
    DuTriang* t;
    DuCreaseMat* mat;
    std::vector<DuFace*> faces;
};

TEST(CompactTexCoordsTest, UnusedCoordinatesGo) {
    // Three coordinates, but all six corners use number 1, so 0 and 2 are the ones to go.
    TexturedPair pair({1, 1, 1, 1, 1, 1}, 3);
    pair.mat->CompactTexCoords();
    ASSERT_EQ(pair.mat->txtCoords.Count(), 1);
    EXPECT_EQ(pair.mat->txtCoords[0].x, 1.0f);
    // The survivor moved from 1 to 0, so each corner's slot has to be rewritten to match.
    for (DuFace* f : pair.faces) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(GetSlot(f, pair.mat->txtCoordSlot, k), 0u);
    }
    EXPECT_TRUE(pair.mesh.FaceHasTexture(pair.faces[0]));
    // Looked up through the rewritten slot, the corner still sees its old value.
    EXPECT_EQ(pair.mesh.GetCornerTexCoord(pair.faces[1]->At(2))->x, 1.0f);
}

// Fills the context with a copy of every record of the source.
void CopyRecords(DuTrans& source, DuTrans& destination, PropCopyContext& k) {
    DynArray<DuFace*> newFaces, oldFaces;
    DynArray<DuVert*> newVerts;
    // The two face lists match by position: newFaces[i] is the copy of oldFaces[i].
    CopyTriang(*source.Triang(), *destination.Triang(), &newFaces, &newVerts, &oldFaces);
    k.source = &source;
    k.destination = &destination;
    k.sourceFaces = oldFaces;
    // This table is looked up by source face index, not by list position, so it needs the whole
    // index span, including any gaps.
    k.destFaces.Resize(source.Triang()->GetFSpan());
    for (std::int32_t i = 0; i < oldFaces.Count(); ++i)
        k.destFaces[oldFaces[i]->index] = newFaces[i];
    source.Triang()->GetVertList(k.sourceVerts, true);
    k.destVerts = newVerts;
    // Keeps the indices parallel to the vertex list: entry i is the index of sourceVerts[i].
    for (DuVert* v : k.sourceVerts) k.sourceVertIndices.Append(v->index);
}

// The first copy phase for all of the pair's faces.
void AttachLike(TexturedPair& pair, DuTrans& copy) {
    // The pools are not built here. Callers do that after this phase, once it is settled which
    // attachments the copy has, and copy the records only then.
    copy.SetTriang(new DuTriang(-1, -1, 1000));
    DynArray<DuFace*> faces;
    pair.t->GetFaceList(faces, true);
    DynArray<DuVert*> verts;
    pair.t->GetVertList(verts, true);
    copy.AttachPropsLike(pair.mesh, faces, verts, 0, 0);
}

TEST(PropCopyTest, OneTexturedMaterialBecomesPerVertexCoordinates) {
    // Every vertex sees one coordinate (corner index = vertex index).
    TexturedPair pair({0, 1, 2, 2, 1, 3}, 4);
    DuTrans copy;
    AttachLike(pair, copy);
    // One texture and one coordinate per vertex fit in the mesh's own arrays, so the copy needs no
    // crease material.
    EXPECT_EQ(copy.CreaseMat(), nullptr);
    copy.Triang()->BuildPools();
    PropCopyContext k;
    CopyRecords(pair.mesh, copy, k);
    copy.CopyPropsFrom(k);
    ASSERT_NE(copy.GetTxtInfo(), nullptr);
    // The texture and the colours move from the material to the mesh itself.
    EXPECT_EQ(copy.GetTxtInfo()->Name(), "wood");
    ASSERT_EQ(copy.txtCoords.Count(), 4);
    EXPECT_EQ(copy.txtCoords[3].x, 3.0f);
    EXPECT_EQ(copy.txtCoords[2].y, 1.0f);
    ASSERT_NE(copy.ObjMaterial(), nullptr);
    EXPECT_EQ(copy.ObjMaterial()->colour[0], 0x112233u);
    EXPECT_EQ(copy.coords.Count(), 4);
}

TEST(PropCopyTest, CornersThatDifferKeepACreaseMaterial) {
    // Vertex 1 sees coordinates 1 and 4.
    TexturedPair pair({0, 1, 2, 2, 4, 3}, 5);
    pair.mesh.SetName("pair");
    pair.mesh.SetProperty("kind", "test");
    DuTrans copy;
    AttachLike(pair, copy);
    ASSERT_NE(copy.CreaseMat(), nullptr);
    copy.Triang()->BuildPools();
    PropCopyContext k;
    CopyRecords(pair.mesh, copy, k);
    copy.CopyPropsFrom(k);
    const DuCreaseMat& m = *copy.CreaseMat();
    ASSERT_EQ(m.materials.Count(), 1);
    // The same texture object is shared, not a duplicate with an equal name.
    EXPECT_EQ(m.materials[0].texture.Get(), pair.mat->materials[0].texture.Get());
    EXPECT_EQ(m.txtCoords.Count(), 5);
    DuFace* f = copy.Triang()->Faces();
    // The value 4 shows that the head of the list is the copy of the second face; the first has 1
    // at this corner.
    EXPECT_EQ(GetSlot(f, m.txtCoordSlot, 1), 4u);
    EXPECT_STREQ(copy.GetName(), "pair");
    EXPECT_STREQ(copy.GetProperty("kind"), "test");
}

TEST(PropCopyTest, WholeCopyCarriesValidNormals) {
    DuTrans source;
    auto* t = new DuTriang(0, 0, 1000);
    BuildTriang(*t, 8, testing::kCubeFaces);
    source.SetTriang(t);
    for (int i = 0; i < 8; ++i) source.coords.Append(testing::CubeCorner(i));
    source.ComputeNormals(true);
    ASSERT_TRUE(source.NormalsNormalized());
    source.flags |= 0x800;  // an exclusion mark is not carried over
    DuTrans copy;
    copy.SetTriang(new DuTriang(-1, -1, 1000));
    copy.Triang()->BuildPools();
    // Set beforehand so that the last check can show the copy clearing it: a box from before the
    // copy says nothing about the new coordinates.
    copy.flags |= DuTrans::kBBoxValid;
    PropCopyContext k;
    CopyRecords(source, copy, k);
    copy.CopyPropsFrom(k);
    ASSERT_EQ(copy.normals.Count(), 8);
    EXPECT_EQ(copy.normals[6].x, source.normals[6].x);
    // The normals were copied, so their valid and normalized marks must come across with them.
    EXPECT_TRUE(copy.NormalsValid());
    EXPECT_TRUE(copy.NormalsNormalized());
    EXPECT_EQ(copy.flags & (DuTrans::kBBoxValid | 0x800u), 0u);
}

// Counts references without ever deleting itself, so it can live on the stack and be inspected
// after the mesh is gone. The count starts at 1 for the test's own hold.
class CountedThing : public DuAttachment {
  public:
    std::int32_t AddRef() override { return ++refs; }
    std::int32_t Release() override { return --refs; }
    void CopyProps(PropCopyContext&) override { ++copies; }
    std::int32_t refs = 1;
    std::int32_t copies = 0;
};

// Reports its destruction through an outside counter, which therefore has to outlive the mesh that
// holds the object.
class Aux : public DuAuxObject {
  public:
    explicit Aux(int* gone) : gone_(gone) {}
    ~Aux() override { ++*gone_; }

  private:
    int* gone_;
};

TEST(DuTransPartsTest, AttachmentsHoldOneReferenceEach) {
    CountedThing a, b;
    int gone = 0;
    {
        DuTrans mesh;
        EXPECT_EQ(mesh.SetAttachment(2, &a), 2);  // ours and the mesh's
        EXPECT_EQ(a.refs, 2);
        // Setting slot 2 makes three slots; the two below it read as null, and so does a slot past
        // the end.
        EXPECT_EQ(mesh.GetAttachmentCount(), 3);
        EXPECT_EQ(mesh.GetAttachment(0), nullptr);
        EXPECT_EQ(mesh.GetAttachment(5), nullptr);
        mesh.SetAttachment(2, &a);
        // Setting the same object again must not gain or lose a reference.
        EXPECT_EQ(a.refs, 2);
        mesh.SetAttachment(2, &b);
        // Replacing an attachment releases the old one and takes a reference on the new one.
        EXPECT_EQ(a.refs, 1);
        EXPECT_EQ(b.refs, 2);
        EXPECT_EQ(mesh.SetAttachment(0, nullptr), 0);
        mesh.SetAttachment(1, &a);
        // Clearing a slot returns the count left on the released object: 2 goes down to 1.
        // Clearing an empty slot, as above, returns 0.
        EXPECT_EQ(mesh.SetAttachment(1, nullptr), 1);
        mesh.SetAttachment(1, &a);
        mesh.SetAuxObject(1, new Aux(&gone));
        // A copy offers the source's attachments a copy of their own.
        DuTrans copy;
        // The context names only the two meshes, with no records to copy, yet each attachment is
        // still asked once.
        PropCopyContext k;
        k.source = &mesh;
        k.destination = &copy;
        copy.CopyPropsFrom(k);
        EXPECT_EQ(a.copies, 1);
        EXPECT_EQ(b.copies, 1);
    }
    // Leaving the block destroyed the mesh, which gave back both references and deleted the
    // auxiliary object.
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 1);
    EXPECT_EQ(gone, 1);
}

TEST(DuTransPartsTest, TexturesAndStrips) {
    DuTrans mesh;
    auto* t = new DuTriang(0, 0, 1000);
    BuildTriang(*t, 8, testing::kCubeFaces);
    mesh.SetTriang(t);
    EXPECT_FALSE(mesh.HasTexture());
    Ref<TxtInfo> wood(new TxtInfo("wood"));
    mesh.SetTxtInfo(wood.Get());
    // One reference is the test's and one the mesh's; clearing the textures below gives back the
    // mesh's.
    EXPECT_EQ(wood->RefCount(), 2);
    EXPECT_TRUE(mesh.HasTexture());
    mesh.txtCoords.Resize(8);
    EXPECT_TRUE(mesh.FaceHasTexture(t->Faces()));
    mesh.ClearTextures();
    EXPECT_EQ(wood->RefCount(), 1);
    EXPECT_FALSE(mesh.FaceHasTexture(t->Faces()));

    std::int32_t shift = -1;
    std::uint32_t clear = 0;
    StripMaker* strips = mesh.GetStrips(&shift, &clear);
    ASSERT_NE(strips, nullptr);
    EXPECT_TRUE(mesh.StripsValid());
    EXPECT_GE(shift, 12);
    std::int32_t covered = 0;
    for (DuFace* f = t->Faces(); f; f = f->next) {
        EXPECT_TRUE(strips->InStrip(f));
        // Only a face whose entry is kNone adds its strip's length, so each strip counts once and
        // the sum must be the cube's 12 faces.
        if (strips->Entry(f) == StripMaker::kNone) covered += strips->StripLength(f);
        // Of the bits named by clear, those above the low twelve must be off in each face.
        EXPECT_EQ(f->flags & clear & ~0xfffu, 0u);
    }
    EXPECT_EQ(covered, 12);
    mesh.InvalidateStrips();
    EXPECT_FALSE(mesh.StripsValid());
    mesh.DropTriang(false, false);
    // With no triangulation there is nothing to build strips from, so the result is null.
    EXPECT_EQ(mesh.GetStrips(nullptr, nullptr), nullptr);
}

// A mesh of |n| vertices in a fan of n - 2 triangles, optionally textured.
DuTrans* FanMesh(std::int32_t n, const char* texture, std::int32_t txtCount) {
    // The caller owns the result; the test below puts each one in a unique_ptr.
    auto* mesh = new DuTrans;
    auto* t = new DuTriang(0, 0, 1000);
    std::vector<testing::Triple> triples;
    // Each triangle joins vertex 0 to two neighbours: n = 4 gives (0, 1, 2) and (0, 2, 3).
    for (std::int32_t i = 1; i + 1 < n; ++i) triples.push_back({0, i, i + 1});
    BuildTriang(*t, n, triples);
    mesh->SetTriang(t);
    for (std::int32_t i = 0; i < n; ++i) mesh->coords.Append(FVector{float(i), 1, 0});
    // The count is separate from n so that a mesh can have too few coordinates, or none.
    for (std::int32_t i = 0; i < txtCount; ++i)
        mesh->txtCoords.Append(FPoint{float(i), 0.25f});
    if (texture) mesh->SetTxtInfo(new TxtInfo(texture));
    return mesh;
}

TEST(CombineTest, TexturesAndIndicesFollowTheSourceMeshes) {
    // The third mesh has 3 coordinates for 4 vertices and the last has none, so both count as
    // lacking them.
    std::unique_ptr<DuTrans> a(FanMesh(4, "wood", 4)), skipped(FanMesh(3, "x", 3)),
        b(FanMesh(4, nullptr, 3)), c(FanMesh(3, nullptr, 0));
    // This flag leaves the mesh out, but it keeps its place in the list, so the messages still
    // number the next two 2 and 3.
    skipped->flags |= 0x800;
    DuTrans* list[] = {a.get(), skipped.get(), b.get(), c.get()};
    DuTrans d;
    LogCapture log;
    DuTrans::CombineObjects(list, 4, d);
    EXPECT_FALSE(Logged(log, "object #0"));
    EXPECT_FALSE(Logged(log, "object #1"));
    EXPECT_TRUE(Logged(log, "object #2 will receive blank txtcoords"));
    EXPECT_TRUE(Logged(log, "object #3 will receive blank txtcoords"));
    DuMultiTxt* m = d.MultiTxt();
    ASSERT_NE(m, nullptr);
    // Texture "x" belongs to the skipped mesh and must not appear.
    ASSERT_EQ(m->textures.Count(), 1);
    EXPECT_EQ(m->textures[0]->Name(), "wood");
    // 4 + 4 + 3 vertices. Entry 4 is the third mesh's vertex 0, and entry 10 the last mesh's
    // vertex 2, at offset 8.
    ASSERT_EQ(d.coords.Count(), 11);
    EXPECT_EQ(d.coords[4].x, 0.0f);
    EXPECT_EQ(d.coords[10].x, 2.0f);
    ASSERT_EQ(d.Triang()->FaceCount(), 5);
    std::vector<std::int32_t> ids, indices;
    for (DuFace* f = d.Triang()->Faces(); f; f = f->next) {
        ids.push_back(m->FaceTexId(f));
        indices.push_back(f->index);
    }
    // The last mesh's faces lead the list.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{-1, -1, -1, 0, 0}));
    EXPECT_EQ(indices, (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    std::vector<std::int32_t> vertIndices;
    for (DuVert* v = d.Triang()->Verts(); v; v = v->next) {
        vertIndices.push_back(v->index);
        // Vertices have no texture id, even those whose faces use texture 0.
        EXPECT_EQ(m->VertTexId(v), -1);
    }
    EXPECT_EQ(vertIndices, (std::vector<std::int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(m->primary.Count(), 11);
    EXPECT_EQ(m->primary[3].x, 3.0f);
    // This is the third mesh's vertex 1, whose own x was 1: a set of coordinates that is too short
    // is blanked whole, not used in part.
    EXPECT_EQ(m->primary[5].x, 0.0f);  // blank
    EXPECT_TRUE(DuMultiTxt::NoAttachments(list, 4));
}

TEST(CombineTest, GroupFacesByTextureOrder) {
    DuTriang t(-1, -1, 1000);
    DuMultiTxt m(&t);
    m.Attach(&t);
    t.BuildPools();
    m.AddTxtInfo(Ref<TxtInfo>(new TxtInfo("a")));
    m.AddTxtInfo(Ref<TxtInfo>(new TxtInfo("b")));
    // List order A, B, C, D: added last first.
    DuFace* d = t.AddFace(0, 3);
    DuFace* c = t.AddFace(0, 2);
    DuFace* b = t.AddFace(0, 1);
    DuFace* a = t.AddFace(0, 0);
    m.SetFaceTexId(a, 0);
    m.SetFaceTexId(b, -1);
    m.SetFaceTexId(c, 0);
    m.SetFaceTexId(d, 1);
    const DynArray<DuFace*>& grouped = m.GroupFacesByTexture(0);
    ASSERT_EQ(grouped.Count(), 4);
    // Groups run by rising texture id, with -1 for no texture first. Within a group the order is
    // the reverse of the face list, so C comes before A.
    EXPECT_EQ(grouped[0], b);
    EXPECT_EQ(grouped[1], c);
    EXPECT_EQ(grouped[2], a);
    EXPECT_EQ(grouped[3], d);
    // Each entry is where a group begins and the one before it ends: ids -1, 0 and 1 start at 0, 1
    // and 3, and the last runs to the end of the list.
    ASSERT_EQ(m.groupStarts.Count(), 3);
    EXPECT_EQ(m.groupStarts[0], 0);
    EXPECT_EQ(m.groupStarts[1], 1);
    EXPECT_EQ(m.groupStarts[2], 3);
    // Masked faces are left out; none left gives an empty result.
    EXPECT_EQ(m.GroupFacesByTexture(0xff).Count(), 0);

    DynArray<DuFace*> pair;
    pair.Append(a);
    pair.Append(c);
    EXPECT_TRUE(m.HasSingleTexture(pair));
    pair.Append(d);
    EXPECT_FALSE(m.HasSingleTexture(pair));
    // A face marked not present is ignored, so D's other texture no longer counts.
    d->flags |= DuFace::kNotPresent;
    EXPECT_TRUE(m.HasSingleTexture(pair));

    t.AddVert(0, 0);
    // The only vertex has no texture id, so nothing uses the secondary coordinates; trimming frees
    // their storage as well as emptying them.
    m.SetVertTexId(t.Verts(), -1);
    m.secondary.Resize(5);
    m.TrimSecondary();
    EXPECT_EQ(m.secondary.Count(), 0);
    EXPECT_EQ(m.secondary.Capacity(), 0);
}

}  // namespace
}  // namespace zeb
