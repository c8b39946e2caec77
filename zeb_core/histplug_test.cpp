/*
 * Checks which plug-ins the output plug puts into a block for given options and mesh contents, and
 * that a written block reads back as the same mesh. WriteHist runs a write with tracing on and
 * recovers the plug-in names from the captured log, so these tests depend on the wording of the
 * log lines. RichMesh supplies an object with enough attributes for the option bits to make a
 * visible difference. The last test takes the stream from WriteHist and feeds it to a reader made
 * by the registry.
 */
#include "zeb_core/histplug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histattr.h"
#include "zeb_core/histblock_test.h"
#include "zeb_core/matrecord.h"
#include "zeb_core/readerfactories.h"
#include "zeb_core/rfifile.h"
#include "zeb_core/testlog_test.h"
#include "zeb_core/txtcache.h"

namespace zeb {
namespace {

using testing::HistMesh;
using testing::WrittenStream;

// Sets library trace flags for a scope.
class TraceFlags {
  public:
    // Replaces the flags instead of adding to them, so flags set earlier are off within the scope.
    explicit TraceFlags(std::uint32_t flags) : saved_(DebugFlags) { DebugFlags = flags; }
    ~TraceFlags() { DebugFlags = saved_; }
    // A copy would restore the saved flags a second time, possibly after someone else had changed
    // them.
    TraceFlags(const TraceFlags&) = delete;
    TraceFlags& operator=(const TraceFlags&) = delete;

  private:
    std::uint32_t saved_;
};

// The names of the plug-ins in the table of |object|'s block, and the log.
struct Written {
    // Sorted by name, so it says nothing about the order of registration.
    std::vector<std::string> table;
    std::vector<std::string> log;
    std::unique_ptr<MemBitStream> stream;
};

// Runs one write with group tracing on and splits the log: plug-in lines give the table, the
// remaining lines go to log, except for the two prefixes filtered out below.
Written WriteHist(DuTrans& object, const WriteOptions& options) {
    RFOHistPlug plug;
    plug.Setup(&object, &options);
    Written w;
    testing::LogCapture log;
    {
        // The inner scope ends tracing before the log is parsed.
        TraceFlags trace(kDebugGroups);
        w.stream = WrittenStream([&](BitStream& s) { plug.Write(s, nullptr); });
    }
    for (const std::string& line : log.Trimmed()) {
        // The prefix has 7 characters, and the name runs from there to the semicolon: in "plugin
        // coords;" that is at 13, so 13 - 7 = 6 characters are taken.
        if (line.rfind("plugin ", 0) == 0) {
            // compr1.0's counting run registers it under "." in a block of its own.
            const std::string name = line.substr(7, line.find(';') - 7);
            if (name != ".") w.table.push_back(name);
        } else if (line.rfind("QC: ", 0) != 0 && line.rfind("txt compr", 0) != 0) {
            w.log.push_back(line);
        }
    }
    // Expected tables must therefore be listed in alphabetical order.
    std::sort(w.table.begin(), w.table.end());
    return w;
}

// A history mesh with normals, a texture, properties and a quality curve.
struct RichMesh : HistMesh {
    Ref<TxtInfo> texture{new TxtInfo("t")};

    RichMesh() : HistMesh(6) {
        for (const FVector& p : mesh.coords) {
            // The position doubles as the normal, which gives one normal per vertex as the coders
            // expect from a full list.
            mesh.normals.Append(p);
            // Maps x and y from -1..1 to 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
            mesh.txtCoords.Append(FPoint{p.x * 0.5f + 0.5f, p.y * 0.5f + 0.5f});
        }
        texture->SetSize(64, 64);
        texture->writeId = 0;
        mesh.SetTxtInfo(texture.Get());
        mesh.SetProperty("k", "v");
        auto* mat = new MatRecord;
        mat->flags = MatRecord::kColour0;
        mesh.SetObjMaterial(mat);
        auto* curve = new QualCurve;
        curve->Add(1.0f, 6);
        history->SetQualCurve(curve, false);
    }
};

TEST(HistPlugTest, DefaultOptionsCodeCoordinatesWithCompr2) {
    RichMesh m;
    const Written w = WriteHist(m.mesh, WriteOptions());
    // No "coords", "norms" or "colors" here, since compr2.0 shuts out the raw lists; "txt"
    // likewise replaces "txt_coords" and "txtid".
    EXPECT_EQ(w.table, (std::vector<std::string>{"compr2.0", "fcolor", "objmat", "props",
                                                 "qcurve", "txt", "vcolor"}));
    // The warning appears together with "vcolor" in the table, not in place of it.
    EXPECT_NE(std::find(w.log.begin(), w.log.end(),
                        "Warning: Compr2.0 doesn't support in-place vertex colors!"),
              w.log.end());
}

TEST(HistPlugTest, OptionBitsChooseThePlugIns) {
    struct Case {
        const char* label;
        // The lambdas capture nothing, so they convert to plain function pointers; they may change
        // the mesh as well as the options.
        void (*set)(WriteOptions&, DuTrans&);
        std::vector<std::string> table;
    } cases[] = {
        {"raw lists",
         [](WriteOptions& o, DuTrans&) {
             // With both coder bits cleared, the raw lists are used. The "qcurve" entry remains in
             // this and the later cases because no option governs it.
             o.flags2 = 0;
             o.flags1 = 0;
             o.flags0 = WriteOptions::kCoordinates | WriteOptions::kVertexNormals |
                        WriteOptions::kVertexColorList;
         },
         {"c24", "coords", "norms", "qcurve"}},
        {"rgba and compr1.0",
         [](WriteOptions& o, DuTrans&) {
             o.flags2 = 0;
             o.flags1 = WriteOptions::kCompr1Coder;
             o.flags0 = WriteOptions::kCoordinates | WriteOptions::kVertexNormals |
                        WriteOptions::kVertexColorList;
             // Clears kColorsRGB, so "colors" is expected here where the case above, which leaves
             // flags3 at its default, gets "c24".
             o.flags3 = 0;
             // Clearing flags2 also turned kObjectOwnBox off, so compr1.0 takes its step from this
             // box, whose largest side is 2.
             o.boxMin = FVector{-1, -1, -1};
             o.boxMax = FVector{1, 1, 1};
         },
         {"colors", "compr1.0", "qcurve"}},
        {"texture info and transform",
         [](WriteOptions& o, DuTrans& m) {
             o.flags2 = 0;
             // This bit alone would add "txt_coords"; its absence from the table shows that "txt"
             // takes over the coordinates.
             o.flags0 = WriteOptions::kTextureCoords;
             o.flags1 = WriteOptions::kSingleTexture | WriteOptions::kTextureInfoPlugIn |
                        WriteOptions::kTransformPlug;
             CTransform xf;
             // A scale other than 1 makes the transform differ from identity, without which
             // "xform" would be skipped.
             xf.scale = 3;
             m.SetXForm(xf);
         },
         {"qcurve", "txt", "xform"}},
        {"texture without coordinates",
         [](WriteOptions& o, DuTrans& m) {
             o.flags2 = 0;
             o.flags0 = WriteOptions::kTextureCoords;
             o.flags1 = WriteOptions::kSingleTexture | WriteOptions::kTextureInfoPlugIn;
             // With no coordinates "txt" is ruled out, and the texture is named by id instead.
             m.txtCoords.SetCount(0);
         },
         {"qcurve", "txtid"}},
        {"identity transform and display flags",
         [](WriteOptions& o, DuTrans& m) {
             o.flags2 = WriteOptions::kDisplaySettingsPlug;
             o.flags0 = 0;
             // The bit is set but the mesh keeps its identity transform, so no "xform" is
             // expected.
             o.flags1 = WriteOptions::kTransformPlug;
             m.flags |= DispSettingsPlugIn::kFlag2;
         },
         {"disp", "qcurve"}},
    };
    for (const Case& c : cases) {
        // A fresh mesh and fresh options for each case, because the lambda alters both.
        RichMesh m;
        WriteOptions o;
        c.set(o, m.mesh);
        EXPECT_EQ(WriteHist(m.mesh, o).table, c.table) << c.label;
    }
}

TEST(HistPlugTest, OldLayoutLeavesOutPlugInsWithFooters) {
    RichMesh m;
    WriteOptions o;
    o.flags1 |= WriteOptions::kOldLayout;
    o.flags1 &=
        std::uint8_t(~WriteOptions::kTextureInfoPlugIn);  // "txtid" instead of "txt"
    const Written w = WriteHist(m.mesh, o);
    // Both halves matter: the name must be missing from the table, and the log must say why.
    for (const char* name : {"qcurve", "objmat", "props", "txtid"}) {
        EXPECT_EQ(std::count(w.table.begin(), w.table.end(), name), 0) << name;
        EXPECT_NE(std::find(w.log.begin(), w.log.end(),
                            std::string("plug ") + name + " too new: has footer"),
                  w.log.end())
            << name;
    }
    w.stream->Skip(32);
    // With the footer and length-prefix bits cleared, this is the one flag left in the word.
    EXPECT_EQ(w.stream->ReadBits(32), HistIO::kNegativeCodes);
}

TEST(HistPlugTest, WrittenObjectReadsBackThroughTheInputPlug) {
    RichMesh m;
    const std::int32_t faces = m.mesh.Triang()->FaceCount();
    WriteOptions o;
    o.boxMin = FVector{-1, -1, -1};
    o.boxMax = FVector{1, 1, 1};
    Written w = WriteHist(m.mesh, o);
    // Write leaves the history at the level it found, here the highest.
    EXPECT_EQ(m.history->GetLevel(), m.history->GetMaxLevel());

    TxtCache cache;
    RFIPlugRegistry registry;
    RegisterReaderFactories(registry, nullptr, &cache);
    Ref<RFIPlug> plug(registry.CreatePlug("hist"));
    auto* hist = dynamic_cast<RFIHistPlug*>(plug.Get());
    ASSERT_NE(hist, nullptr);
    EXPECT_EQ(hist->LockDuTrans(true), nullptr);  // nothing read yet, no lock kept
    RFIFile file;
    testing::LogCapture log;
    hist->Read(*w.stream, file);
    // The note about the block is the sole entry: a successful read adds no other.
    ASSERT_EQ(file.Errors().size(), 1u);
    EXPECT_STREQ(file.Errors()[0].Message(), "Non-standard ZDV file -- uses .hist block");

    DuTrans* locked = hist->LockDuTrans(true);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->Triang()->FaceCount(), faces);
    // The lock obtained above has to be given back before the mesh is taken.
    hist->UnlockDuTrans();
    std::unique_ptr<DuTrans> read = hist->TakeDuTrans(true);
    ASSERT_NE(read, nullptr);
    // The mesh has moved to the caller, so even a call that does not ask for a triangulation gets
    // null.
    EXPECT_EQ(hist->TakeDuTrans(false), nullptr);
    EXPECT_EQ(read->coords.Count(), m.mesh.coords.Count());
    EXPECT_EQ(read->normals.Count(), read->coords.Count());
    EXPECT_EQ(read->txtCoords.Count(), read->coords.Count());
    EXPECT_STREQ(read->GetProperty("k"), "v");
    ASSERT_NE(read->ObjMaterial(), nullptr);
    EXPECT_NE(read->GetTxtInfo(), nullptr);
    auto* h = static_cast<DuHistory*>(read->Triang()->History());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetMaxLevel(), 6);
    ASSERT_NE(h->GetQualCurve(), nullptr);
    // Lowering both histories to level 0 compares the coarsest meshes too; the earlier face count
    // covered only the finished one.
    h->SetLevel(0);
    m.history->SetLevel(0);
    EXPECT_EQ(read->Triang()->FaceCount(), m.mesh.Triang()->FaceCount());
}

}  // namespace
}  // namespace zeb
