/*
 * Checks the history attribute plug-ins from both ends: one test sends a mesh through a whole
 * HistIO block and back, while the others read the bits of a single plug-in or feed it hand-made
 * ones. The round trip registers the same nine plug-ins on a writer and a reader through PlugSet,
 * then moves both histories to the same levels and compares the meshes. Vertices and faces are
 * matched by coordinates, so the comparison does not depend on how either side numbers them. The
 * header tests spell out the expected fields as lists of bits.
 */
#include "zeb_core/histattr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/testlog_test.h"

namespace zeb {
namespace {

using testing::HistMesh;
using testing::KeepingObject;
using testing::WrittenStream;

using Key = std::tuple<float, float, float>;

Key KeyOf(const FVector& p) {
    return {p.x, p.y, p.z};
}

// The slot is raw bytes inside the record, so the value is copied out; reading it through a cast
// pointer could break the aliasing and alignment rules.
std::uint32_t Slot(std::uint8_t* at) {
    std::uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Every listed vertex's colour list entry and record slot, by coordinate.
std::map<Key, std::pair<std::uint32_t, std::uint32_t>> VertexValues(DuTrans& m) {
    // Two vertices at the same place would share one entry, the later one winning, so the test
    // points have to be distinct.
    std::map<Key, std::pair<std::uint32_t, std::uint32_t>> out;
    for (DuVert* v = m.Triang()->Verts(); v; v = v->next) {
        out[KeyOf(m.coords[v->index])] = {m.vertColours[v->index],
                                          Slot(v->Extra(m.vertColourSlot))};
    }
    return out;
}

// Every listed face's value, by the sum of its coordinates.
std::multimap<Key, std::uint32_t> FaceValues(DuTrans& m) {
    // A multimap, because two different faces can have the same coordinate sum and both values
    // must be compared.
    std::multimap<Key, std::uint32_t> out;
    for (DuFace* f = m.Triang()->Faces(); f; f = f->next) {
        float x = 0, y = 0, z = 0;
        for (DuVert* v : f->vert) {
            x += m.coords[v->index].x;
            y += m.coords[v->index].y;
            z += m.coords[v->index].z;
        }
        out.emplace(Key{x, y, z}, Slot(f->Extra(m.faceColourSlot)));
    }
    return out;
}

// The writing or the reading set over one object.
template <class Mat, class Qual, class Prop>
struct PlugSet {
    TListPlugIn<FVector> coords;
    RGBAPlugIn colours;
    VertRGBPlugIn vcolor;
    FacePropPlugIn<unsigned int> fcolor;
    CTransformPlugIn xform;
    DispSettingsPlugIn disp;
    Mat objmat;
    Qual qcurve;
    Prop props;

    // Points the plug-ins at the mesh and adds all nine to |io|. They hold pointers into |m|, so
    // the mesh must outlive the set, and the set must stay in place while |io| is used.
    void Register(HistIO& io, DuTrans& m) {
        coords.target = &m.coords;
        vcolor.slot = &m.vertColourSlot;
        fcolor.slot = &m.faceColourSlot;
        fcolor.SetTriang(m.Triang());
        // The list type is spelled out because the pointers have different types, from which a
        // bare braced list could not deduce a common one.
        for (TransTarget* t : std::initializer_list<TransTarget*>{
                 &colours, &xform, &disp, &objmat, &qcurve, &props})
            t->object = &m;
        io.AddPlugIn(&coords, "coords");
        io.AddPlugIn(&colours);
        io.AddPlugIn(&vcolor, "vcolor");
        io.AddPlugIn(&fcolor, "fcolor");
        io.AddPlugIn(&xform);
        io.AddPlugIn(&disp);
        io.AddPlugIn(&objmat);
        io.AddPlugIn(&qcurve);
        io.AddPlugIn(&props);
    }
};
using WriteSet = PlugSet<OverallMatOPlugIn, QualCurveOPlugIn, VarPropOPlugIn>;
using ReadSet = PlugSet<OverallMatIPlugIn, QualCurveIPlugIn, VarPropIPlugIn>;

TEST(HistAttrTest, HistoryMeshWithEveryAttributeRoundTrips) {
    // Six octahedron vertices and nine insertions give the 15 list entries checked below and the
    // levels 0 to 9.
    HistMesh m(9);
    CTransform xf;
    xf.scale = 2;
    // 0.36 + 0.64 = 1, so this is a unit quaternion.
    xf.rotation.x = 0.6f;
    xf.rotation.w = 0.8f;
    xf.translation.Set(1, -2, 3);
    m.mesh.SetXForm(xf);
    m.mesh.flags |= DispSettingsPlugIn::kFlag4;
    m.mesh.SetProperty("name", "left wing");
    m.mesh.SetProperty("empty", "");
    auto* mat = new MatRecord;
    // With kWideColours the top byte 0x80 of colour 0 has to survive; the header test below leaves
    // the flag out and gets 24 bits per colour. Colour 1 is not in the mask and must read back as
    // 0.
    mat->flags = MatRecord::kColour0 | MatRecord::kColour2 | MatRecord::kValue |
                 MatRecord::kWideColours;
    mat->colour[0] = 0x80112233;
    mat->colour[2] = 0x00445566;
    mat->value = 100;
    m.mesh.SetObjMaterial(mat);
    auto* curve = new QualCurve;
    curve->Add(2.0f, 8);
    curve->Add(1.0f, 14);
    curve->Add(0.25f, 26);
    m.history->SetQualCurve(curve, false);

    WriteSet out;
    HistIO io;
    out.Register(io, m.mesh);
    auto s = WrittenStream([&](BitStream& b) { io.Write(b, m.Triang()); });

    KeepingObject object;
    DuTrans& r = object.mesh;
    ReadSet in;
    HistIO reader;
    in.Register(reader, r);
    reader.Read(*s, object);
    ASSERT_FALSE(reader.AbortRequested());
    // A plug-in the reader could not match with its section of the block would be missing from
    // this count.
    ASSERT_EQ(reader.ActivePlugIns().Count(), 9);
    EXPECT_EQ(s->Position(), s->buffer.end);

    // The top, the base and a level between: both histories go down and up again, so face values
    // must also survive coarsening and refining.
    for (std::int32_t level : {9, 0, 4}) {
        m.history->SetLevel(level);
        object.history->SetLevel(level);
        EXPECT_EQ(testing::FaceKeys(*r.Triang(), r.coords),
                  testing::FaceKeys(m.Triang(), m.mesh.coords));
        EXPECT_EQ(FaceValues(r), FaceValues(m.mesh)) << level;
    }
    m.history->SetLevel(9);
    object.history->SetLevel(9);
    auto expected = VertexValues(m.mesh);
    // The slots were filled with 0xab in the top byte, so vertex 3 holds 0xab000015 and is
    // expected back as 0x000015. The first value of the pair, the colour list entry, is compared
    // with all 32 bits.
    for (auto& [key, value] : expected) value.second &= 0xffffffu;  // 24 bits kept
    EXPECT_EQ(VertexValues(r), expected);
    EXPECT_EQ(r.coords.Count(), 15);
    EXPECT_EQ(r.vertColours.Count(), 15);

    CTransform back;
    r.GetXForm(back);
    EXPECT_EQ(back.scale, 2);
    EXPECT_EQ(back.rotation.x, 0.6f);
    EXPECT_EQ(back.rotation.w, 0.8f);
    EXPECT_EQ(back.translation.y, -2);
    EXPECT_TRUE(r.flags & DispSettingsPlugIn::kFlag4);
    EXPECT_FALSE(r.flags & DispSettingsPlugIn::kFlag2);
    EXPECT_STREQ(r.GetProperty("name"), "left wing");
    EXPECT_STREQ(r.GetProperty("empty"), "");
    ASSERT_NE(r.ObjMaterial(), nullptr);
    EXPECT_EQ(r.ObjMaterial()->flags, mat->flags);
    EXPECT_EQ(r.ObjMaterial()->colour[0], 0x80112233u);
    EXPECT_EQ(r.ObjMaterial()->colour[1], 0u);
    EXPECT_EQ(r.ObjMaterial()->colour[2], 0x00445566u);
    EXPECT_EQ(r.ObjMaterial()->value, 100);
    const QualCurve* c = object.history->GetQualCurve();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->Count(), 3);
    EXPECT_EQ(c->values[0], 2.0f);
    // Values are cut to 15 bits of the scale: 0.25 / 2 * 32767 = 4095.875 becomes 4095, which
    // stands for about 0.24995, so only a near match can be asked for.
    EXPECT_NEAR(c->values[2], 0.25f, 1e-4);
    EXPECT_EQ(c->levels[1], 14);
    EXPECT_EQ(c->levels[2], 26);
}

// The header section a plug-in writes for an object set up by |setup|.
template <class PlugIn>
std::vector<int> HeaderBits(PlugIn& plugIn) {
    auto s = WrittenStream([&](BitStream& b) { plugIn.WriteHeader(b, 0, 0, 0); });
    std::vector<int> bits;
    while (s->BitsLeft() > 0) bits.push_back(int(s->ReadBit()));
    return bits;
}

// Lowest bit first, the order in which the stream gives bits back: FieldBits(5, 5) is 1, 0, 1, 0,
// 0.
std::vector<int> FieldBits(std::uint64_t value, int n) {
    std::vector<int> bits;
    for (int i = 0; i < n; ++i) bits.push_back(int((value >> i) & 1));
    return bits;
}

std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(HistAttrTest, HeadersHoldTheirFieldsBitForBit) {
    DuTrans m;
    {
        CTransform xf;
        xf.scale = 2;
        xf.translation.Set(4, 5, 6);
        m.SetXForm(xf);
        CTransformPlugIn p;
        p.object = &m;
        std::vector<int> expected;
        // The expected order is rotation x, y, z, w (here the identity), then translation, then
        // scale: eight floats, 256 bits.
        for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 4.0f, 5.0f, 6.0f, 2.0f})
            expected = Concat({expected, FieldBits(std::bit_cast<std::uint32_t>(f), 32)});
        EXPECT_EQ(HeaderBits(p), expected);
    }
    {
        m.flags |= DispSettingsPlugIn::kFlag2;
        DispSettingsPlugIn p;
        p.object = &m;
        // The number 2: count 2 in 5 bits, then the bit below the top.
        EXPECT_EQ(HeaderBits(p), Concat({FieldBits(2, 5), FieldBits(0, 1)}));
    }
    {
        auto* mat = new MatRecord;
        mat->flags = MatRecord::kColour0;
        mat->colour[0] = 0xff123456;
        m.SetObjMaterial(mat);
        OverallMatOPlugIn p;
        p.object = &m;
        // The length 31 (5 + 4 bits), the mask 1 and the low 24 bits.
        const auto bits = HeaderBits(p);
        // The body is 7 mask bits and 24 colour bits, hence the length 31; with the 9 bits of the
        // length itself that makes 40.
        EXPECT_EQ(bits.size(), 40u);
        EXPECT_EQ(bits, Concat({FieldBits(5, 5), FieldBits(31 & 15, 4), FieldBits(1, 7),
                                FieldBits(0x123456, 24)}));
    }
    {
        VarPropOPlugIn p;
        p.object = &m;  // no properties: the body is the number 0
        // The number 0 takes just its 5-bit count, so the body length is 5. Five has 3 significant
        // bits: a count of 3, then its low two bits 01, then the body.
        EXPECT_EQ(HeaderBits(p),
                  Concat({FieldBits(3, 5), FieldBits(1, 2), FieldBits(0, 5)}));
    }
}

TEST(HistAttrTest, QualityCurveValuesAreScaledToFifteenBitsAndTruncated) {
    HistMesh m(2);
    auto* curve = new QualCurve;
    curve->Add(1.0f, 10);
    curve->Add(0.5f, 12);
    m.history->SetQualCurve(curve, false);
    QualCurveOPlugIn p;
    p.object = &m.mesh;
    auto s = WrittenStream([&](BitStream& b) { p.WriteHeaderBody(b); });
    EXPECT_EQ(s->ReadVarUInt(), 2u);
    const int w = int(s->ReadBits(5));
    // Levels are stored in as many bits as the largest face count needs. The octahedron's 8 faces
    // plus 2 for each insertion make 12, so the width is 4 and the level 12 still fits.
    EXPECT_EQ(w, std::bit_width(std::uint32_t(m.history->GetMaxFaceCount())));
    EXPECT_EQ(s->ReadBits(5), 15u);
    EXPECT_EQ(std::bit_cast<float>(s->ReadBits(32)), 1.0f);
    EXPECT_EQ(s->ReadBits(15), 32767u);
    EXPECT_EQ(s->ReadBits(w), 10u);
    // 0.5 * 32767 = 16383.5 is cut to 16383; rounding would give 16384.
    EXPECT_EQ(s->ReadBits(15), 16383u);
    EXPECT_EQ(s->ReadBits(w), 12u);
    EXPECT_EQ(s->BitsLeft(), 0);
}

// Each row spoils one field and keeps the others plausible, so a refusal can be traced to that
// field.
TEST(HistAttrTest, DamagedQualityCurvesAreRefusedAndNotSet) {
    struct Case {
        const char* label;
        std::uint32_t count, w, b;
        float scale;
    } cases[] = {
        {"no level bits", 1, 0, 15, 1.0f},
        {"no value bits", 1, 5, 0, 1.0f},
        {"negative scale", 1, 5, 15, -1.0f},
        {"nan scale", 1, 5, 15, std::nanf("")},
        {"more entries than bits", 100000, 5, 15, 1.0f},
    };
    for (const Case& c : cases) {
        auto s = WrittenStream([&](BitStream& b) {
            b.WriteVarUInt(c.count);
            b.WriteBits(c.w, 5);
            b.WriteBits(c.b, 5);
            b.WriteBits(std::bit_cast<std::uint32_t>(c.scale), 32);
            // Exactly one entry of 5 level bits and 15 value bits, so the scale rows cannot fail
            // for want of data, while 100000 entries would need 2000000 bits.
            b.WriteBits(0, 20);
        });
        DuTriang t(0, 0, 16);
        DuHistory h(&t, false, false);
        QualCurveIPlugIn p;
        p.SetHistory(&h);
        testing::LogCapture log;
        try {
            p.ReadHeaderBody(*s);
            ADD_FAILURE() << c.label;
        } catch (const HistIOX& e) {
            EXPECT_STREQ(e.Message(), "bad qcurve") << c.label;
        }
        EXPECT_EQ(h.GetQualCurve(), nullptr) << c.label;
    }
}

TEST(HistAttrTest, FaceValueBitTellsWhetherTheSecondFaceTakesTheSplitFacesValue) {
    for (bool same : {true, false}) {
        HistMesh m(1);
        DuTriang& t = m.Triang();
        const Corner r = m.history->Records()[0];
        DuFace* f = t.Face(r);
        // The neighbours g and h lie across the two edges of f that meet at corner r; h plays the
        // split face, whose value f repeats in both runs.
        DuFace* g = t.Face(f->link[(r.K() + 2) % 3]);
        DuFace* h = t.Face(f->link[(r.K() + 1) % 3]);
        m.SetFaceValue(h, 0x77);
        m.SetFaceValue(f, 0x77);
        m.SetFaceValue(g, same ? 0x77 : 0x99);
        FacePropPlugIn<unsigned int> p(&m.mesh.faceColourSlot);
        p.SetTriang(&t);
        HistRecord record;
        const Corner hc = f->link[(r.K() + 1) % 3];
        const Corner gc = f->link[(r.K() + 2) % 3];
        // A link names the far corner of the neighbour. One step on from it in h, and two steps on
        // in g, is the vertex at corner r, so all three record corners stand at the same vertex.
        record.h = Corner::Of(hc.FaceNumber(), (hc.K() + 1) % 3);
        record.g = Corner::Of(gc.FaceNumber(), (gc.K() + 2) % 3);
        record.f = r;
        auto s = WrittenStream([&](BitStream& b) { p.WriteHist(b, record); });
        EXPECT_EQ(s->ReadBit(), same ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zeb
