// The HistIO block: one triangle mesh with its progressive history as a
// bit-granular block. The block itself carries only connectivity (faces as
// vertex and neighbour numbers, history records as vertex splits with their
// flips); every attribute travels in the sections of named plug-ins that
// the block lists in a table with the bit lengths of their data, so that a
// reader can skip what it does not know.
//
//   magic "hist" (32) | flags (32) | signature (string) | main header
//   nv nf nhist nverthole nfacehole 0 0          (variable-length numbers)
//   plug-in table: name, codes + bias, header ... , empty name
//   vertex data | faces (+ face data) | records (head, data, flips)
//   plug-in footers (flag 0x1) | main footer
//
// Length codes: n >= 0 exactly n bits; -1 not skippable; -2 a variable-
// length number n, then n bits; -3 one variable-length number; -4 one
// short variable-length number (4-bit count).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zeb_core/bitstream.h"
#include "zeb_core/dutriang.h"
#include "zeb_core/dynarray.h"
#include "zeb_core/strhashtable.h"

namespace zeb {

class DuHistory;
class HistIO;
class HistObject;

// Throws ErrorX("BoundsCheck", "index range error") when |index| >= |bound|.
void BoundsCheck(std::uint32_t index, std::uint32_t bound);

// A float as its 32-bit pattern.
void HistWriteFloat(BitStream& stream, float value);
float HistReadFloat(BitStream& stream);

// A variable-length number with a 4-bit count.
std::uint32_t ReadShortVarUInt(BitStream& stream);
void WriteShortVarUInt(BitStream& stream, std::uint32_t value);

// One history record as the plug-ins see it: the new vertex v, the corner
// (H, FI) of the face it splits, (G, LI) of the second new face and (F, RI)
// of the record's own face (F.vert[RI] = v). The writer's index map is a
// borrowed view from new vertex numbers to the vertices' own indices.
struct HistRecord {
    DuVert* v = nullptr;
    Corner h;
    Corner g;
    Corner f;
    DynArray<std::int32_t> indexMap;
};

// The record head the main plug-in decodes.
struct FaceSpec {
    std::int32_t fi = 0;
    std::int32_t li = 0;
    std::int32_t ri = 0;
    DuFace* h = nullptr;
};

// The interface of a plug-in; every operation does nothing by default.
class HistIOPlugIn {
  public:
    HistIOPlugIn() = default;
    HistIOPlugIn(const HistIOPlugIn&) = delete;
    HistIOPlugIn& operator=(const HistIOPlugIn&) = delete;
    virtual ~HistIOPlugIn() = default;

    // Bytes of storage inside every vertex / face record, and where the
    // reader put them.
    virtual std::int32_t VertDataSize() { return 0; }
    virtual void SetVertDataOffset(std::int32_t /*offset*/) {}
    virtual std::int32_t FaceDataSize() { return 0; }
    virtual void SetFaceDataOffset(std::int32_t /*offset*/) {}
    virtual void ReadVert(BitStream& /*stream*/, DuVert* /*vert*/) {}
    virtual void WriteVert(BitStream& /*stream*/, DuVert* /*vert*/) {}
    virtual std::int32_t VertBits() { return -1; }
    virtual void WriteHist(BitStream& /*stream*/, HistRecord& /*record*/) {}
    virtual std::int32_t HistBits() { return -1; }
    virtual void ReadFace(BitStream& /*stream*/, DuFace* /*face*/) {}
    virtual void WriteFace(BitStream& /*stream*/, DuFace* /*face*/) {}
    virtual std::int32_t FaceBits() { return -1; }
    // |verts| data-carrying base vertices, |records| history records,
    // |faces| base faces (holes included).
    virtual void ReadHeader(BitStream& /*stream*/, std::int32_t /*verts*/,
                            std::int32_t /*records*/, std::int32_t /*faces*/) {}
    virtual void WriteHeader(BitStream& /*stream*/, std::int32_t /*verts*/,
                             std::int32_t /*records*/, std::int32_t /*faces*/) {}
    virtual std::int32_t HeaderBits() { return 0; }
    virtual void ReadFooter(BitStream& /*stream*/) {}
    virtual void WriteFooter(BitStream& /*stream*/) {}
    virtual std::int32_t FooterBits() { return 0; }
    // |done|: data-carrying vertices plus records actually read.
    virtual void EndRead(HistIO& /*block*/, std::int32_t /*done*/) {}
    virtual void SetTriang(DuTriang* /*triang*/) {}
    virtual void ReadHist(BitStream& /*stream*/, HistRecord& /*record*/) {}
    // After the main plug-in applied the split: the new vertex exists.
    virtual void ApplyHist(HistRecord& /*record*/) {}
    // The default registry name, or null.
    virtual const char* Name() { return nullptr; }
    virtual void SetHistory(DuHistory* /*history*/) {}
};

// A plug-in whose contribution is one body in the header and / or footer
// section, each prefixed by its length as a variable-length number.
class HeaderFooterPlugIn : public HistIOPlugIn {
  public:
    std::int32_t VertBits() override { return 0; }
    std::int32_t HistBits() override { return 0; }
    std::int32_t FaceBits() override { return 0; }
    std::int32_t HeaderBits() override { return -2; }
    std::int32_t FooterBits() override { return -2; }
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    void WriteHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                     std::int32_t faces) override;
    void ReadFooter(BitStream& stream) override;
    void WriteFooter(BitStream& stream) override;

    // The body streams: reading ones end where the body ends.
    virtual void ReadHeaderBody(BitStream& /*body*/) {}
    virtual void WriteHeaderBody(BitStream& /*body*/) {}
    virtual void ReadFooterBody(BitStream& /*body*/) {}
    virtual void WriteFooterBody(BitStream& /*body*/) {}

    bool headerOn = true;
    bool footerOn = true;
};

// The connectivity part of every record: its head (the split face and
// three corner numbers) and its flip bits. Signature "histio".
class HistMainPlugIn {
  public:
    HistMainPlugIn() = default;
    HistMainPlugIn(const HistMainPlugIn&) = delete;
    HistMainPlugIn& operator=(const HistMainPlugIn&) = delete;
    virtual ~HistMainPlugIn() = default;

    virtual const char* Name() { return "histio"; }
    virtual void ReadHeader(BitStream& /*stream*/, HistObject* /*object*/,
                            DuTriang* /*triang*/) {}
    virtual void ReadFooter(BitStream& /*stream*/, HistObject* /*object*/,
                            DuTriang* /*triang*/) {}
    virtual void WriteHeader(BitStream& /*stream*/, HistObject* /*object*/,
                             DuTriang* /*triang*/) {}
    virtual void WriteFooter(BitStream& /*stream*/, HistObject* /*object*/,
                             DuTriang* /*triang*/) {}
    virtual void ReadRecord(BitStream& stream, DuTriang& triang,
                            const DynArray<DuFace*>& faceTable, FaceSpec& faceRecord);
    // Appends the record's flips and its corner (F, RI) to |history|;
    // returns the record count.
    virtual std::int32_t ReadFlips(BitStream& stream, HistRecord& record,
                                   DuHistory& history);
    virtual void AddRecord(HistRecord& record, DuTriang& triang, DuHistory& history);
    virtual void WriteRecord(BitStream& stream, DuTriang& triang, Corner r);
    virtual void WriteFlips(BitStream& stream, DuHistory& history, std::int32_t first,
                            std::int32_t count);
};

// What a block is read into: makes the triangulation, takes it and the
// history, and holds the lock under which the reader changes the mesh.
class HistObject {
  public:
    HistObject() = default;
    HistObject(const HistObject&) = delete;
    HistObject& operator=(const HistObject&) = delete;
    virtual ~HistObject() = default;

    virtual void SetTriang(DuTriang* /*triang*/) {}
    // Deferred pools, 1000 records a block.
    virtual DuTriang* NewTriang();
    virtual void SetHistory(DuHistory* /*history*/) {}

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

  private:
    std::recursive_mutex lock_;
};

class HistIO {
  public:
    static constexpr std::uint32_t kMagic = 0x68697374;  // "hist"
    static constexpr std::uint32_t kFooters = 0x1;
    static constexpr std::uint32_t kLengthPrefixed = 0x2;
    static constexpr std::uint32_t kDebugBuild = 0x4;
    static constexpr std::uint32_t kNegativeCodes = 0x8;
    static constexpr std::uint32_t kReservedBits = 0xfffff0;
    static constexpr std::uint32_t kVersionBits = 0xff000000u;

    HistIO();
    ~HistIO();
    HistIO(const HistIO&) = delete;
    HistIO& operator=(const HistIO&) = delete;

    // Registers |plugIn| under |name|, or under its Name() when |name| is
    // null; an entry of that name is replaced. The plug-in is not owned.
    void AddPlugIn(HistIOPlugIn* plugIn, const char* name = nullptr);
    bool RemovePlugIn(const char* name);
    // Null makes the default main plug-in current again.
    void SetMainPlugIn(HistMainPlugIn* main);
    // Registers |main| under its name and makes it current.
    void UseMainPlugIn(HistMainPlugIn* main);
    HistMainPlugIn* MainPlugIn() const { return main_; }

    void Write(BitStream& stream, DuTriang& triang);
    // Reads one block into |object|. A failing history record ends the
    // history there and keeps the records before it.
    void Read(BitStream& stream, HistObject& object);

    void ApplyHistAll(HistRecord& record);

    // Skips one item of the length |code|.
    static void SkipData(BitStream& stream, std::int32_t code);
    std::int32_t CodeBias() const;

    std::uint32_t writeFlags = kFooters | kLengthPrefixed | kNegativeCodes;
    std::uint32_t BlockFlags() const { return blockFlags_; }

    // Reader progress, and a request to stop after the current record.
    std::int32_t VerticesDone() const { return done_; }
    std::int32_t ExpectedTotal() const { return expected_; }
    std::int32_t VertexTotal() const { return vertexTotal_; }
    void RequestAbort() { abort_ = 1; }
    bool AbortRequested() const { return abort_ != 0; }

    const DynArray<HistIOPlugIn*>& ActivePlugIns() const { return active_; }

  private:
    void WriteMesh(DuTriang& triang);
    void WritePlugInTable(std::int32_t verts, std::int32_t records, std::int32_t faces);
    void ReadMesh(std::unique_ptr<DuTriang>& triang, std::unique_ptr<DuHistory>& history);
    void ReadPlugInTable(DuTriang& triang, DuHistory& history, std::int32_t verts,
                         std::int32_t records, std::int32_t faces);
    void ReadVertData(DuVert* vert);
    void ReadFaceData(DuFace* face);
    void ReadHistData(HistRecord& record);
    void ReadFooters();
    void ReadRecords(DuTriang& triang, DuHistory& history, DynArray<DuVert*>& vertTable,
                     DynArray<DuFace*>& faceTable, std::int32_t records,
                     std::int32_t& dataIndex);

    DynArray<HistIOPlugIn*> active_;
    DynArray<std::int32_t> vertCodes_;
    DynArray<std::int32_t> recordCodes_;
    DynArray<std::int32_t> faceCodes_;
    DynArray<std::int32_t> footerCodes_;
    StrHashTable plugIns_{31};
    StrHashTable mains_{31};
    BitStream* stream_ = nullptr;
    std::uint32_t blockFlags_ = 0;
    std::int32_t done_ = 0;
    std::int32_t vertexTotal_ = 0;
    std::int32_t expected_ = 0;
    std::atomic<std::int32_t> abort_{0};
    std::int64_t start_ = 0;
    HistObject* object_ = nullptr;
    HistMainPlugIn* main_ = nullptr;
    std::unique_ptr<HistMainPlugIn> defaultMain_;
};

}  // namespace zeb
