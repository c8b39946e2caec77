/*
 * Writes one mesh as a HistIO block and reads such a block back into a mesh. On the way out Setup
 * comes first: it stores the object and a copy of the options, from which AddPlugIns picks the
 * attribute plug-ins for the block that Write sends to the stream. On the way in, Read points a
 * full set of plug-ins at the mesh of a new RFHistObject and lets the block fill it. TakeDuTrans
 * or LockDuTrans then hands that mesh out, after Refresh has brought normals and strips in line
 * with the vertex count.
 */
#include "zeb_core/histplug.h"

#include <algorithm>
#include <sstream>

#include "zeb_core/duhistory.h"
#include "zeb_core/errorx.h"
#include "zeb_core/histattr.h"
#include "zeb_core/histcompr.h"
#include "zeb_core/histtxt.h"
#include "zeb_core/rfifile.h"

namespace zeb {

// Named, not anonymous: the output set below derives from it and is declared
// in the header.
namespace histplug_detail {

// Every plug-in of the library, the direction-bound ones of one side.
template <class Compr2, class Qual, class Mat, class Prop>
struct HistPlugInSet {
    TListPlugIn<FVector> coords;
    TListPlugIn<FVector> norms;
    TListPlugIn<FPoint> txtCoords;
    FacePropPlugIn<unsigned int> fcolor;
    RGBPlugIn c24;
    RGBAPlugIn colors;
    VertRGBPlugIn vcolor;
    // One type serves both directions: a write calls Prepare on it, a read calls Attach. The
    // template parameters cover the plug-ins with separate reading and writing types.
    ComprPlugIn compr1;
    CTransformPlugIn xform;
    TxtIDPlugIn txtid;
    TxtInfoPlugIn txt;
    MultiTxtPlugIn mtc;
    DispSettingsPlugIn disp;
    Compr2 compr2;
    Qual qcurve;
    Mat objmat;
    Prop props;
};

}  // namespace histplug_detail

using histplug_detail::HistPlugInSet;

namespace {

using HistInputSet =
    HistPlugInSet<Compr2IPlugIn, QualCurveIPlugIn, OverallMatIPlugIn, VarPropIPlugIn>;

}  // namespace

// The plug-ins a write may use, built for one write.
struct HistOutputSet
    : HistPlugInSet<Compr2OPlugIn, QualCurveOPlugIn, OverallMatOPlugIn, VarPropOPlugIn> {
};

namespace {

// Null when there is no triangulation, no history, or a history of another kind; the kind check is
// what permits the static_cast.
DuHistory* HistPlugDuHistory(DuTrans& object) {
    VirtHistory* h = object.Triang() ? object.Triang()->History() : nullptr;
    return h && h->GetKind() == VirtHistory::kDuHistoryKind ? static_cast<DuHistory*>(h)
                                                            : nullptr;
}

float HistPlugLargestSide(const FVector& min, const FVector& max) {
    return std::max({max.x - min.x, max.y - min.y, max.z - min.z});
}

}  // namespace

// RFHistObject

RFHistObject::RFHistObject(DuTransFactory& factory) : mesh_(factory.MakeDuTrans()) {}

RFHistObject::~RFHistObject() = default;

// Without a mesh, as after TakeMesh, the triangulation is deleted here, so the caller must not
// touch it afterwards.
void RFHistObject::SetTriang(DuTriang* triang) {
    if (mesh_) {
        mesh_->SetTriang(triang);
    } else {
        delete triang;
    }
    // No vertex count equals -1, so the next Refresh sees a change even if the new triangulation
    // has as many vertices as the old one.
    cachedVerts_ = -1;
}

void RFHistObject::SetHistory(DuHistory* history) {
    if (mesh_) mesh_->SetHistory(history, true);
}

void RFHistObject::Refresh(bool full) {
    if (!mesh_ || !mesh_->Triang()) return;
    const std::int32_t n = mesh_->GetVertCount();
    if (n != cachedVerts_) {
        // Only an empty normal list on an object flagged kNoNormals is left alone.
        if (mesh_->normals.Count() != 0 || !(mesh_->flags & DuTrans::kNoNormals)) {
            const std::int32_t want = mesh_->coords.Count();
            // With 5 coordinates, 3 normals gain two zero vectors and 7 normals lose two in
            // Resize. The zeros are mere placeholders, hence the invalidation.
            HistReserveList(mesh_->normals, want);
            while (mesh_->normals.Count() < want) mesh_->normals.Append(FVector{});
            mesh_->normals.Resize(want);
            mesh_->InvalidateNormals();
        }
        mesh_->InvalidateStrips();
        cachedVerts_ = n;
    }
    // Done even when the vertex count is unchanged, because a history can be empty regardless of
    // it.
    VirtHistory* h = mesh_->Triang()->History();
    if (full && h && h->GetMaxLevel() == 0) mesh_->DeleteHistory();
}

// Refreshes on each call, so the lists match the current vertex count. Ownership stays here, and
// the result is null once the mesh has been taken.
DuTrans* RFHistObject::GetDuTrans() {
    Refresh(false);
    return mesh_.get();
}

// RFOHistPlug

RFOHistPlug::RFOHistPlug() : RFOPlug("hist") {}

RFOHistPlug::~RFOHistPlug() = default;

// Keeps the object by pointer, so it must outlive the write, but copies the options, because
// AddPlugIns may change them. Null options leave the earlier ones in force.
void RFOHistPlug::Setup(DuTrans* object, const WriteOptions* options) {
    object_ = object;
    if (!options) return;
    options_ = *options;
    // Only the low five bits of these two fields are kept: 0xe3 becomes 0x03.
    options_.flags3 = options->flags3 & 0x1f;
    options_.flags5 = options->flags5 & 0x1f;
}

void RFOHistPlug::Write(BitStream& stream, void*) {
    if (!object_ || !object_->Triang()) {
        LogLine("hist: an object without a triangulation is not written");
        return;
    }
    HistIO block;
    VirtHistory* history = object_->Triang()->History();
    const std::int32_t level = history ? history->GetLevel() : 0;
    if (history) history->SetLevel(history->GetMaxLevel());
    // Restores the history level on leaving Write, by exception too. With a maximum of 6 and a
    // current level of 2, the block is written at level 6 and the caller finds level 2 again.
    struct LevelBack {
        VirtHistory* h;
        std::int32_t level;
        ~LevelBack() {
            if (h) h->SetLevel(level);
        }
    } back{history, level};
    if (options_.flags0 & WriteOptions::kHistBlockFlag4)
        block.writeFlags |= HistIO::kDebugBuild;
    // Without footers in the block, plug-ins that need one, such as qcurve or props, are left out
    // of it.
    if (options_.flags1 & WriteOptions::kOldLayout)
        block.writeFlags &= ~(HistIO::kFooters | HistIO::kLengthPrefixed);
    // The block is given pointers into this set, so the set has to live until block.Write has
    // returned.
    HistOutputSet set;
    AddPlugIns(set, block);
    block.Write(stream, *object_->Triang());
}

// Needs a non-null object_, which Write has checked. It may clear a bit in options_, so Options()
// can afterwards differ from what Setup was given.
void RFOHistPlug::AddPlugIns(HistOutputSet& set, HistIO& block) {
    DuTrans& m = *object_;
    WriteOptions& o = options_;
    const bool hasCoords = !m.coords.IsEmpty();
    const bool hasNormals = !m.normals.IsEmpty();
    const bool normalsOn = (o.flags0 & WriteOptions::kVertexNormals) && hasNormals;
    const bool compr2 = (o.flags2 & WriteOptions::kCompr2Coder) != 0;
    FVector boxMin = o.boxMin, boxMax = o.boxMax;
    // The box in the options applies unless the object's own is asked for; UpdateBBox then runs
    // before Box() is read, so the limits are not stale.
    if (o.flags2 & WriteOptions::kObjectOwnBox) {
        m.UpdateBBox(false);
        boxMin = m.Box().min;
        boxMax = m.Box().max;
    }

    // 1. Raw coordinates.
    if ((o.flags0 & WriteOptions::kCoordinates) &&
        !(o.flags1 & WriteOptions::kCompr1Coder) && !compr2 && hasCoords) {
        set.coords.target = &m.coords;
        block.AddPlugIn(&set.coords, "coords");
    }
    // 2. compr2.0 takes precedence over compr1.0.
    if (compr2 && hasCoords) {
        // Clearing the bit keeps step 3 from adding compr1.0 as well. The change stays until Setup
        // stores new options.
        o.flags1 &= std::uint8_t(~WriteOptions::kCompr1Coder);
        Compr2OPlugIn& p = set.compr2;
        p.withNormals = normalsOn;
        p.boxMin = boxMin;
        p.boxMax = boxMax;
        p.size = HistPlugLargestSide(boxMin, boxMax);
        // Values below 1 become 0 and large ones stop at the top: for coordBits, -3 gives 0 and 40
        // gives 28.
        auto limit = [](std::int32_t v, std::int32_t top) {
            return v < 1 ? 0 : std::min(v, top);
        };
        p.coordBits = limit(o.coordinatePrecision, 28);
        p.normalBits = limit(o.compr2Parameter2, 31);
        p.colourBits = limit(o.compr2Parameter3, 7);
        p.Prepare(m);
        block.AddPlugIn(&p);
    }
    // 3. compr1.0.
    if (o.flags1 & WriteOptions::kCompr1Coder) {
        if (hasCoords) {
            ComprPlugIn& p = set.compr1;
            p.withNormals = normalsOn;
            // The step is the largest side divided by a power of two: a side of 2 at precision 10
            // gives 2 / 1024, about 0.00195. The clamp keeps the shift within the 32 bits of the
            // unsigned value.
            const float eps = HistPlugLargestSide(boxMin, boxMax) /
                              float(1u << std::clamp(o.coordinatePrecision, 0, 31));
            std::ostringstream line;
            line << "eps = " << eps << "; ";
            LogLine(line.str());
            p.centre = FVector{(boxMin.x + boxMax.x) / 2, (boxMin.y + boxMax.y) / 2,
                               (boxMin.z + boxMax.z) / 2};
            p.step = eps;
            p.Prepare(m, &block);
            block.AddPlugIn(&p);
        }
    } else if (!compr2 && normalsOn) {
        // 4. Raw normals.
        set.norms.target = &m.normals;
        // Reached only with both coders off. A coder carries the normals itself through
        // withNormals, and a second list would repeat them.
        block.AddPlugIn(&set.norms, "norms");
    }
    // 5. The vertex colour list.
    if ((o.flags0 & WriteOptions::kVertexColorList) && !compr2 &&
        !m.vertColours.IsEmpty()) {
        // RGBA is the default and kColorsRGB switches to RGB. Both plug-ins get the object, but
        // just the chosen one is registered.
        HistIOPlugIn* p = &set.colors;
        set.c24.object = set.colors.object = &m;
        if (o.flags3 & WriteOptions::kColorsRGB) p = &set.c24;
        block.AddPlugIn(p);
    }
    // 6, 7. Values in the face and vertex records.
    if ((o.flags0 & WriteOptions::kFaceColors) && m.faceColourSlot != 0) {
        set.fcolor.slot = &m.faceColourSlot;
        set.fcolor.SetTriang(m.Triang());
        block.AddPlugIn(&set.fcolor, "fcolor");
    }
    if ((o.flags0 & WriteOptions::kVertexRecordColors) && m.vertColourSlot > 0) {
        // This only warns: vcolor is registered all the same.
        if (compr2) LogLine("Warning: Compr2.0 doesn't support in-place vertex colors!");
        set.vcolor.slot = &m.vertColourSlot;
        block.AddPlugIn(&set.vcolor, "vcolor");
    }
    // 8, 9. Transform and properties.
    CTransform xf;
    // GetXForm fills xf and its result is tested at once; an identity transform takes no room in
    // the block.
    if ((o.flags1 & WriteOptions::kTransformPlug) && !m.GetXForm(xf).IsIdentity()) {
        set.xform.object = &m;
        block.AddPlugIn(&set.xform);
    }
    if ((o.flags1 & WriteOptions::kNamedProperties) && m.Properties()) {
        set.props.object = &m;
        block.AddPlugIn(&set.props);
    }
    // 10 - 13. Textures.
    const bool single = (o.flags1 & WriteOptions::kSingleTexture) && m.GetTxtInfo();
    // The texture-info plug-in codes a coordinate for every vertex: an
    // object with a texture but no coordinates names its texture by id.
    if (single && (o.flags1 & WriteOptions::kTextureInfoPlugIn) &&
        !m.txtCoords.IsEmpty()) {
        // This plug-in stands in for both the raw coordinate list and the texture id, so neither
        // is added beside it.
        set.txt.Setup(&m, o.textureParameter);
        block.AddPlugIn(&set.txt);
    } else {
        // Raw coordinates do not depend on a texture being set, so they can be written without
        // txtid, and txtid without them.
        if ((o.flags0 & WriteOptions::kTextureCoords) && !m.txtCoords.IsEmpty()) {
            set.txtCoords.target = &m.txtCoords;
            block.AddPlugIn(&set.txtCoords, "txt_coords");
        }
        if (single) {
            set.txtid.Attach(&m, nullptr);
            block.AddPlugIn(&set.txtid);
        }
    }
    if ((o.flags1 & WriteOptions::kTextureList) && m.MultiTxt()) {
        set.mtc.Setup(&m, o.textureParameter);
        block.AddPlugIn(&set.mtc);
    }
    // 14 - 16. Display settings, object material, quality curve.
    if ((o.flags2 & WriteOptions::kDisplaySettingsPlug) &&
        (m.flags & (DuTrans::kNoNormals | DispSettingsPlugIn::kFlag2 |
                    DispSettingsPlugIn::kFlag4))) {
        set.disp.object = &m;
        block.AddPlugIn(&set.disp);
    }
    if ((o.flags1 & WriteOptions::kMaterialPlug) && m.ObjMaterial()) {
        set.objmat.object = &m;
        block.AddPlugIn(&set.objmat);
    }
    // No option bit controls the quality curve: it is written whenever the history has one.
    if (DuHistory* h = HistPlugDuHistory(m); h && h->GetQualCurve()) {
        set.qcurve.object = &m;
        block.AddPlugIn(&set.qcurve);
    }
}

// RFIHistPlug

RFIHistPlug::RFIHistPlug() : RFIDuTransPlug("hist") {}

RFIHistPlug::~RFIHistPlug() = default;

void RFIHistPlug::Read(BitStream& stream, RFIFile& file) {
    // Recorded among the file's errors, yet reading goes on; an entry there does not mean that the
    // block failed.
    file.AddError(ErrorX("Non-standard ZDV file -- uses .hist block"));
    // Without a shared source the plug makes its own and keeps it, so a later Read uses the same
    // one.
    if (!source_) {
        ownSource_ = std::make_unique<UMFMeshSource>();
        source_ = ownSource_.get();
    }
    object_ = std::make_unique<RFHistObject>(source_->Factory());
    HistIO block;
    HistInputSet set;
    DuTrans* m = object_->GetDuTrans();
    if (!m) return;
    // What the writer chose is not known yet, so the whole set is wired to the mesh before the
    // block is read.
    set.compr1.Attach(*m);
    set.compr2.Attach(*m);
    set.coords.target = &m->coords;
    set.norms.target = &m->normals;
    set.txtCoords.target = &m->txtCoords;
    set.fcolor.slot = &m->faceColourSlot;
    set.vcolor.slot = &m->vertColourSlot;
    for (TransTarget* t : std::initializer_list<TransTarget*>{
             &set.c24, &set.colors, &set.xform, &set.props, &set.disp, &set.objmat,
             &set.qcurve})
        t->object = m;
    set.txt.Attach(m, cache_);
    set.txtid.Attach(m, cache_);
    set.mtc.Attach(m, cache_);
    // The names passed here have to stay equal to those in AddPlugIns, or a list written under one
    // name would be looked up under another.
    block.AddPlugIn(&set.compr1);
    block.AddPlugIn(&set.compr2);
    block.AddPlugIn(&set.coords, "coords");
    block.AddPlugIn(&set.norms, "norms");
    block.AddPlugIn(&set.txtCoords, "txt_coords");
    block.AddPlugIn(&set.c24);
    block.AddPlugIn(&set.colors);
    block.AddPlugIn(&set.fcolor, "fcolor");
    block.AddPlugIn(&set.vcolor, "vcolor");
    block.AddPlugIn(&set.xform);
    block.AddPlugIn(&set.props);
    block.AddPlugIn(&set.txt);
    block.AddPlugIn(&set.txtid);
    block.AddPlugIn(&set.mtc);
    block.AddPlugIn(&set.disp);
    block.AddPlugIn(&set.objmat);
    block.AddPlugIn(&set.qcurve);
    // The block gets the history object, not the bare mesh, so a new triangulation passes through
    // SetTriang and resets the cached count.
    block.Read(stream, *object_);
}

// Moves the mesh out, so a second call returns null even though object_ still exists.
std::unique_ptr<DuTrans> RFIHistPlug::TakeDuTrans(bool needTriang) {
    if (!object_) return nullptr;
    object_->Refresh(false);
    DuTrans* m = object_->GetDuTrans();
    if (!m || (needTriang && !m->Triang())) return nullptr;
    // The full refresh waits until the checks have passed: a refused call must not delete the
    // history of a mesh that stays here.
    object_->Refresh(true);
    return object_->TakeMesh();
}

// A non-null result leaves the lock held, and the caller must end it with UnlockDuTrans. On null
// the lock has already been released. Locking comes before GetDuTrans because that call may itself
// resize the normals.
DuTrans* RFIHistPlug::LockDuTrans(bool needTriang) {
    if (!object_) return nullptr;
    object_->Lock();
    DuTrans* m = object_->GetDuTrans();
    if (!m || (needTriang && !m->Triang())) {
        object_->Unlock();
        return nullptr;
    }
    return m;
}

void RFIHistPlug::UnlockDuTrans() {
    if (object_) object_->Unlock();
}

// The plug receives bare pointers, so the cache and the source must stay alive for as long as it
// uses them.
RFIPlug* RFIHistPlugFactory::Create() {
    auto* plug = new RFIHistPlug();
    plug->SetTxtCache(cache_.get());
    plug->SetMeshSource(source_.get());
    return plug;
}

}  // namespace zeb
