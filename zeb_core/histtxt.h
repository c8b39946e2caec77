// The texture plug-ins of the HistIO block: "txtid" (which texture the
// object uses), "txt" (the texture and quantised per-vertex coordinates)
// and "mtc" (multi-texture data: the texture list, a texture per face and
// up to two coordinates per vertex, quantised per texture). Textures are
// named by write id; readers turn ids back into records through a texture
// cache view.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zeb_core/dutrans.h"
#include "zeb_core/histio.h"
#include "zeb_core/quaternion.h"

namespace zeb {

class DuMultiTxt;
class TxtCacheView;

// Texture coordinates quantised over the box of the points it was given,
// with a bit count that follows the texture's pixel size.
class TxtQuantiser {
  public:
    // Points outside -10000 .. 10000 (or not numbers) are logged and left
    // out of the box.
    void AddPoint(const FPoint& p);
    // |width| x |height| pixels, |f| steps per pixel.
    void SetPrecision(std::int32_t width, std::int32_t height, std::int32_t f);
    void Quantise(const FPoint& p, std::uint32_t& qu, std::uint32_t& qv) const;
    FPoint Dequantise(std::uint32_t qu, std::uint32_t qv) const;
    void WriteHeader(BitStream& stream) const;
    // A header with more than 31 bits per value throws
    // ErrorX("txt compr", "bad quantiser header").
    void ReadHeader(BitStream& stream);
    void WritePoint(BitStream& stream, const FPoint& p) const;
    FPoint ReadPoint(BitStream& stream) const;

    float minU = 3.4028235e38f, minV = 3.4028235e38f;
    float maxU = -3.4028235e38f, maxV = -3.4028235e38f;
    std::int32_t xBits = -1, yBits = -1;
    std::int32_t xFactor = -1, yFactor = -1;
    std::int32_t count = 0;
    float xStep = 0, yStep = 0;
};

class TxtIDPlugIn : public HeaderFooterPlugIn {
  public:
    // Both sides; the writer passes no view.
    void Attach(DuTrans* object, TxtCacheView* view) {
        object_ = object;
        view_ = view;
    }
    const char* Name() override { return "txtid"; }
    void ReadHeaderBody(BitStream& body) override;
    void WriteHeaderBody(BitStream& body) override;

  private:
    TxtCacheView* view_ = nullptr;
    DuTrans* object_ = nullptr;
};

class TxtInfoPlugIn : public HistIOPlugIn {
  public:
    void Setup(DuTrans* object, std::int32_t textureParameter);
    void Attach(DuTrans* object, TxtCacheView* view) {
        object_ = object;
        view_ = view;
    }

    void ReadVert(BitStream& stream, DuVert* vert) override;
    void WriteVert(BitStream& stream, DuVert* vert) override;
    std::int32_t VertBits() override { return -1; }
    void WriteHist(BitStream& stream, HistRecord& record) override;
    std::int32_t HistBits() override { return VertBits(); }
    std::int32_t FaceBits() override { return 0; }
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    void WriteHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                     std::int32_t faces) override;
    std::int32_t HeaderBits() override { return -1; }
    void EndRead(HistIO& block, std::int32_t done) override;
    void ReadHist(BitStream& stream, HistRecord& record) override;
    void ApplyHist(HistRecord& record) override;
    const char* Name() override { return "txt"; }

    const TxtQuantiser& Quantiser() const { return quantiser_; }

  private:
    TxtCacheView* view_ = nullptr;
    TxtQuantiser quantiser_;
    FPoint pending_;
    DuTrans* object_ = nullptr;
};

class MultiTxtPlugIn : public HistIOPlugIn {
  public:
    MultiTxtPlugIn();
    ~MultiTxtPlugIn() override;

    void Setup(DuTrans* object, std::int32_t textureParameter);
    void Attach(DuTrans* object, TxtCacheView* view) {
        object_ = object;
        view_ = view;
    }

    void ReadVert(BitStream& stream, DuVert* vert) override;
    void WriteVert(BitStream& stream, DuVert* vert) override;
    std::int32_t VertBits() override { return -1; }
    void WriteHist(BitStream& stream, HistRecord& record) override;
    std::int32_t HistBits() override { return -1; }
    void ReadFace(BitStream& stream, DuFace* face) override;
    void WriteFace(BitStream& stream, DuFace* face) override;
    std::int32_t FaceBits() override { return -1; }
    void ReadHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                    std::int32_t faces) override;
    void WriteHeader(BitStream& stream, std::int32_t verts, std::int32_t records,
                     std::int32_t faces) override;
    std::int32_t HeaderBits() override { return -1; }
    void EndRead(HistIO& block, std::int32_t done) override;
    void SetTriang(DuTriang* triang) override;
    void ReadHist(BitStream& stream, HistRecord& record) override;
    void ApplyHist(HistRecord& record) override;
    const char* Name() override { return "mtc"; }

    std::int32_t IdBits() const { return idBits_; }

  private:
    // v's coordinate for texture |t|: the secondary one when t is v's own
    // texture id, else the primary.
    const FPoint& CoordFor(DuVert* v, std::int32_t t) const;
    const FPoint& Primary(DuVert* v) const;
    TxtQuantiser& QuantiserOf(std::int32_t t);
    std::int32_t ReadId(BitStream& stream);

    std::vector<std::unique_ptr<TxtQuantiser>> quantisers_;
    DuMultiTxt* data_ = nullptr;
    DynArray<FPoint>* primary_ = nullptr;
    DynArray<FPoint>* secondary_ = nullptr;
    DynArray<std::int32_t> faceTexMap_;
    std::int32_t idBits_ = 0;
    std::int32_t textureCount_ = 0;
    FPoint pendingPrimary_;
    FPoint pendingSecondary_;
    DuTrans* object_ = nullptr;
    std::int32_t textureParameter_ = 8;
    TxtCacheView* view_ = nullptr;
};

}  // namespace zeb
