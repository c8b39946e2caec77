// The attribute plug-ins of the HistIO block: raw per-vertex lists
// (coordinates, normals, texture coordinates, colours), colours inside the
// vertex records, a 32-bit value per face, the object's transform, its
// display settings, its object material, the quality curve of its history
// and its named properties.
#pragma once

#include <cstdint>

#include "zeb_core/dutrans.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/histio.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuHistory;
struct MatRecord;

// The mesh object an attribute plug-in serves; set before registration.
class TransTarget {
  public:
    DuTrans* object = nullptr;
};

// The base of the two object-material plug-ins.
class OverallMatBase {};

// Writes |value| as the fixed-width fields of a list entry.
void HistWriteEntry(BitStream& stream, const FVector& value);
void HistWriteEntry(BitStream& stream, const FPoint& value);
void HistReadEntry(BitStream& stream, FVector& value);
void HistReadEntry(BitStream& stream, FPoint& value);
// Grows |list| to hold |n| entries (at least doubling).
template <class T>
void HistReserveList(DynArray<T>& list, std::int32_t n) {
    if (n > list.Capacity()) list.Reserve(std::max(n, 2 * list.Capacity()));
}

// A per-vertex list of vectors ("coords", "norms") or points
// ("txt_coords"); a record carries the full value of its new vertex.
template <class T>
class TListPlugIn : public HistIOPlugIn {
  public:
    static constexpr std::int32_t kBits = std::int32_t(8 * sizeof(T));

    explicit TListPlugIn(DynArray<T>* list = nullptr) : target(list) {}

    void WriteVert(BitStream& stream, DuVert* vert) override {
        HistWriteEntry(stream, At(vert->index));
    }
    void WriteHist(BitStream& stream, HistRecord& record) override {
        HistWriteEntry(stream, At(record.v->index));
    }
    std::int32_t VertBits() override { return kBits; }
    std::int32_t HistBits() override { return kBits; }
    std::int32_t FaceBits() override { return 0; }
    void ReadHeader(BitStream&, std::int32_t verts, std::int32_t records,
                    std::int32_t) override {
        target->Resize(0);
        HistReserveList(*target, verts + records);
    }
    void ReadVert(BitStream& stream, DuVert*) override {
        T value;
        HistReadEntry(stream, value);
        target->Append(value);
    }
    void ReadHist(BitStream& stream, HistRecord&) override {
        HistReadEntry(stream, pending);
    }
    void ApplyHist(HistRecord&) override { target->Append(pending); }
    void EndRead(HistIO&, std::int32_t done) override {
        if (done > target->Count()) HistReserveList(*target, done);
        target->Resize(done);
    }

    DynArray<T>* target;
    T pending{};

  private:
    const T& At(std::int32_t index) const {
        BoundsCheck(std::uint32_t(index), std::uint32_t(target->Count()));
        return (*target)[index];
    }
};

// The object's vertex colour list in 24 ("c24") or 32 bits ("colors").
class RGBPlugIn : public HistIOPlugIn, public TransTarget {
  public:
    explicit RGBPlugIn(std::int32_t bits = 24) : bits_(bits) {}
    void WriteVert(BitStream& stream, DuVert* vert) override;
    void WriteHist(BitStream& stream, HistRecord& record) override;
    std::int32_t VertBits() override { return bits_; }
    std::int32_t HistBits() override { return bits_; }
    std::int32_t FaceBits() override { return 0; }
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    void ReadVert(BitStream& stream, DuVert* vert) override;
    void ReadHist(BitStream& stream, HistRecord& record) override;
    void ApplyHist(HistRecord& record) override;
    void EndRead(HistIO& block, std::int32_t done) override;
    const char* Name() override { return "c24"; }

    std::uint32_t pending = 0;

  private:
    std::uint32_t Colour(std::int32_t index) const;
    std::int32_t bits_;
};

class RGBAPlugIn : public RGBPlugIn {
  public:
    RGBAPlugIn() : RGBPlugIn(32) {}
    const char* Name() override { return "colors"; }
};

// A colour held in 4 bytes of every vertex record ("vcolor"); the slot is
// the object's byte offset of those bytes.
class VertRGBPlugIn : public HistIOPlugIn {
  public:
    explicit VertRGBPlugIn(std::int32_t* vertSlot = nullptr) : slot(vertSlot) {}
    std::int32_t VertDataSize() override { return 4; }
    void SetVertDataOffset(std::int32_t offset) override { *slot = offset; }
    void WriteVert(BitStream& stream, DuVert* vert) override;
    void ReadVert(BitStream& stream, DuVert* vert) override;
    std::int32_t VertBits() override { return 24; }
    void WriteHist(BitStream& stream, HistRecord& record) override;
    std::int32_t HistBits() override { return VertBits(); }
    std::int32_t FaceBits() override { return 0; }
    void ReadHist(BitStream& stream, HistRecord& record) override;

    std::int32_t* slot;
};

// A 32-bit value held in every face record ("fcolor"); a record says by
// one bit whether its second face takes the split face's value or the
// value of the face across its outer edge.
template <class T>
class FacePropPlugIn;

template <>
class FacePropPlugIn<unsigned int> : public HistIOPlugIn {
  public:
    explicit FacePropPlugIn(std::int32_t* faceSlot = nullptr) : slot(faceSlot) {}
    std::int32_t FaceDataSize() override { return 4; }
    void SetFaceDataOffset(std::int32_t offset) override { *slot = offset; }
    std::int32_t VertBits() override { return 0; }
    std::int32_t HistBits() override { return 1; }
    std::int32_t FaceBits() override { return 32; }
    void WriteFace(BitStream& stream, DuFace* face) override;
    void ReadFace(BitStream& stream, DuFace* face) override;
    void WriteHist(BitStream& stream, HistRecord& record) override;
    void SetTriang(DuTriang* triang) override { triang_ = triang; }
    void ReadHist(BitStream& stream, HistRecord& record) override;

    // The face records' triangulation: the reader hands it over, a writer
    // sets it before the block is written.
    std::int32_t* slot;

  private:
    DuTriang* triang_ = nullptr;
};

// The object's transform as 8 floats ("xform").
class CTransformPlugIn : public HistIOPlugIn, public TransTarget {
  public:
    std::int32_t VertBits() override { return 0; }
    std::int32_t HistBits() override { return 0; }
    std::int32_t FaceBits() override { return 0; }
    std::int32_t HeaderBits() override { return 256; }
    void WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                     std::int32_t) override;
    void ReadHeader(BitStream& stream, std::int32_t, std::int32_t, std::int32_t) override;
    const char* Name() override { return "xform"; }
};

// Three display flags of the object as one number ("disp"): 1 no normals,
// 2 flag 0x20000, 4 flag 0x80000.
class DispSettingsPlugIn : public HistIOPlugIn, public TransTarget {
  public:
    static constexpr std::uint32_t kFlag2 = 0x20000;
    static constexpr std::uint32_t kFlag4 = 0x80000;
    std::int32_t VertBits() override { return 0; }
    std::int32_t HistBits() override { return 0; }
    std::int32_t FaceBits() override { return 0; }
    std::int32_t HeaderBits() override { return -3; }
    void WriteHeader(BitStream& stream, std::int32_t, std::int32_t,
                     std::int32_t) override;
    void ReadHeader(BitStream& stream, std::int32_t, std::int32_t, std::int32_t) override;
    const char* Name() override { return "disp"; }
};

// The object material ("objmat"): a 7-bit mask, the present colours, the
// value in 7 bits.
void HistWriteMaterial(BitStream& stream, const MatRecord& material);

class OverallMatOPlugIn : public HeaderFooterPlugIn,
                          public TransTarget,
                          public OverallMatBase {
  public:
    OverallMatOPlugIn() { footerOn = false; }
    const char* Name() override { return "objmat"; }
    void WriteHeaderBody(BitStream& body) override;
};

class OverallMatIPlugIn : public HeaderFooterPlugIn,
                          public TransTarget,
                          public OverallMatBase {
  public:
    OverallMatIPlugIn() { footerOn = false; }
    const char* Name() override { return "objmat"; }
    void ReadHeaderBody(BitStream& body) override;
};

// The quality curve of the history ("qcurve").
class QualCurveOPlugIn : public HeaderFooterPlugIn, public TransTarget {
  public:
    QualCurveOPlugIn() { footerOn = false; }
    const char* Name() override { return "qcurve"; }
    void WriteHeaderBody(BitStream& body) override;
};

class QualCurveIPlugIn : public HeaderFooterPlugIn, public TransTarget {
  public:
    QualCurveIPlugIn() { footerOn = false; }
    const char* Name() override { return "qcurve"; }
    void SetHistory(DuHistory* history) override { history_ = history; }
    void ReadHeaderBody(BitStream& body) override;

  private:
    DuHistory* history_ = nullptr;
};

// The object's named properties ("props"), as name / value strings.
class VarPropOPlugIn : public HeaderFooterPlugIn, public TransTarget {
  public:
    const char* Name() override { return "props"; }
    void WriteHeaderBody(BitStream& body) override;
};

class VarPropIPlugIn : public HeaderFooterPlugIn, public TransTarget {
  public:
    const char* Name() override { return "props"; }
    void ReadHeaderBody(BitStream& body) override;
};

}  // namespace zeb
