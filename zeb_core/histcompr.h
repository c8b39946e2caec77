// The coordinate quantisers of the HistIO block, in place of the raw
// coordinate and normal lists:
//
// - "compr1.0": every vertex predicted from the centroid of three known
//   points (the box centre for base vertices), the difference quantised with
//   a fixed step, unit normals by octant subdivision, all numbers of the mesh
//   coded by the class Huffman coder. That coder writes its table before the
//   numbers, so the mesh is coded once in a counting run of the block and
//   the real run copies the coded bits item by item.
// - "compr2.0": coordinates on a grid of 2^b steps over a box, predicted in
//   grid units from three neighbours; colours reduced to a few bits per
//   channel and predicted alike; normals as raw octant codes; the residuals
//   through the static Huffman coder built in a preparation pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "zeb_core/comprcoord.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/histio.h"
#include "zeb_core/huffman.h"

namespace zeb {

class ComprPlugIn : public HistIOPlugIn {
  public:
    ComprPlugIn() = default;

    // Writing set-up: the counting run over |object|'s triangulation. The
    // block argument is not used; the run has a block of its own.
    void Prepare(DuTrans& object, HistIO* block = nullptr);
    // Reading set-up.
    void Attach(DuTrans& object);

    void ReadVert(BitStream& stream, DuVert* vert) override;
    void WriteVert(BitStream& stream, DuVert* vert) override;
    void WriteHist(BitStream& stream, HistRecord& record) override;
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    void WriteHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                     std::int32_t faces) override;
    std::int32_t HeaderBits() override { return -1; }
    void EndRead(HistIO& block, std::int32_t done) override;
    void SetTriang(DuTriang* triang) override { triang_ = triang; }
    void ReadHist(BitStream& stream, HistRecord& record) override;
    void ApplyHist(HistRecord& record) override;
    const char* Name() override { return "compr1.0"; }

    // Set before Prepare.
    FVector centre{0.5f, 0.5f, 0.5f};
    float step = 0.0005f;
    bool withNormals = true;

    // The quality the coder runs with: 1 / step, truncated.
    std::int32_t Quality() const;

  private:
    // Copies the bits the private stream advanced since |from| to |stream|.
    void CopyConsumed(BitStream& stream, std::int64_t from);
    // The reads a reader makes for one item, their bits copied to |stream|.
    void ReplayItem(BitStream& stream);
    void RecordPoints(const HistRecord& record, bool mapped, FVector out[3]) const;

    ComprCoordCoder coder_;
    DynArray<FVector> ownCoords_;
    DynArray<FVector> ownNormals_;
    DynArray<FVector>* targetCoords_ = nullptr;
    DynArray<FVector>* targetNormals_ = nullptr;
    MemBitStream private_{1023};
    FVector pendingCoord_;
    FVector pendingNormal_;
    bool collecting_ = false;
    DuTriang* triang_ = nullptr;
};

// The main plug-in of compr1.0's counting run: no connectivity bits.
class ComprCustomIO : public HistMainPlugIn {
  public:
    const char* Name() override { return "."; }
    void ReadRecord(BitStream&, DuTriang&, const DynArray<DuFace*>&, FaceSpec&) override {
    }
    std::int32_t ReadFlips(BitStream&, HistRecord&, DuHistory&) override { return 0; }
    void AddRecord(HistRecord&, DuTriang&, DuHistory&) override {}
    void WriteRecord(BitStream&, DuTriang&, Corner) override {}
    void WriteFlips(BitStream&, DuHistory&, std::int32_t, std::int32_t) override {}
};

// What both sides of compr2.0 share: the colour reduction and the grid.
class Compr2Common {
  public:
    using Triple = std::array<std::int32_t, 3>;
    // (R', R' - G', R' - B') of a colour with |bits| per channel.
    static Triple ColourTriple(std::uint32_t colour, std::int32_t bits);
    // The colour of a decoded triple, channels limited to 0 .. 2^bits - 1.
    static std::uint32_t TripleColour(const Triple& t, std::int32_t bits);
    static std::int32_t Predict(std::int32_t a, std::int32_t b, std::int32_t c) {
        return std::int32_t((std::int64_t(a) + b + c) / 3);
    }
};

class Compr2OPlugIn : public HistIOPlugIn, public Compr2Common {
  public:
    Compr2OPlugIn() = default;

    void Prepare(DuTrans& object);

    void WriteVert(BitStream& stream, DuVert* vert) override;
    void WriteHist(BitStream& stream, HistRecord& record) override;
    void WriteHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                     std::int32_t faces) override;
    std::int32_t HeaderBits() override { return -1; }
    void WriteFooter(BitStream& stream) override;
    const char* Name() override { return "compr2.0"; }

    // Set before Prepare.
    std::int32_t coordBits = 12;
    std::int32_t normalBits = 26;
    std::int32_t colourBits = 5;
    bool withNormals = true;
    bool withColours = true;
    bool withCoords = true;
    FVector boxMin{0, 0, 0};
    FVector boxMax{1, 1, 1};
    float size = 1.0f;

    const DynArray<Triple>& Grid() const { return grid_; }
    float Scale() const { return scale_; }
    std::int32_t Half() const { return half_; }

  private:
    void PutNext(BitStream& stream, int n);
    void PutNormal(BitStream& stream, std::int32_t index);

    DynArray<Triple> grid_;
    std::unique_ptr<HuffmanEncoder> coder_;
    DuTrans* object_ = nullptr;
    FVector origin_;
    float scale_ = 0;
    std::int32_t gridBits_ = 0;
    std::int32_t half_ = 0;
    bool gridReady_ = false;
    DynArray<std::int32_t> numbers_;
    bool prepared_ = false;
    std::int32_t next_ = 0;
};

class Compr2IPlugIn : public HistIOPlugIn, public Compr2Common {
  public:
    void Attach(DuTrans& object) { object_ = &object; }

    void ReadVert(BitStream& stream, DuVert* vert) override;
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    std::int32_t HeaderBits() override { return -1; }
    void EndRead(HistIO& block, std::int32_t done) override;
    void SetTriang(DuTriang* triang) override { triang_ = triang; }
    void ReadHist(BitStream& stream, HistRecord& record) override;
    void ApplyHist(HistRecord& record) override;
    const char* Name() override { return "compr2.0"; }

  private:
    FVector FromGrid(const Triple& q) const;
    void ReadItem(BitStream& stream, const Triple* prediction,
                  const Triple* colourPrediction, Triple& grid, FVector& coord,
                  std::uint32_t& colour, FVector& normal);
    void Store(std::int32_t index, const Triple& grid, const FVector& coord,
               std::uint32_t colour, const FVector& normal);

    DynArray<Triple> grid_;
    std::unique_ptr<HuffmanDecoder> coder_;
    DuTrans* object_ = nullptr;
    DuTriang* triang_ = nullptr;
    Triple pendingGrid_{};
    FVector pendingCoord_;
    FVector pendingNormal_;
    std::uint32_t pendingColour_ = 0;
    FVector origin_;
    float gridStep_ = 0;
    std::int32_t half_ = 0;
    bool gridReady_ = false;
    std::int32_t coordBits_ = 0;
    std::int32_t normalBits_ = 0;
    std::int32_t colourBits_ = 0;
    bool withCoords_ = false;
    bool withNormals_ = false;
    bool withColours_ = false;
};

}  // namespace zeb
