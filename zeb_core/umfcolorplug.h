// The colour plugs of the "umf" body: per-vertex colours ("vc", from the
// object's colour array or from a colour slot in every vertex record) and
// per-face colours ("fc"), 8-bit red, green and blue through adaptive
// field coders; vertex colours are coded as differences to the parent
// vertex when the record names one.
//
//   colour word: red bits 0-7, green 8-15, blue 16-23, bits 24-31 unused
#pragma once

#include <cstdint>

#include "zeb_core/fieldcoder.h"
#include "zeb_core/umfplug.h"

namespace zeb {

// The vertex colour writer over the object's colour array.
class UMFOVertColorPlug : public UMFOCommonPlug {
  public:
    // "no colors" when the object has no colour array.
    void SetObject(DuTrans* object) override;
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                     DuVert* vertex) override;

  protected:
    virtual std::uint32_t ColourOf(UMFTriang& view, DuVert* vertex) const;

  private:
    // Differences to the parent, then absolute values.
    FieldEncoder coders_[6];
};

// The same over the colour slot of the vertex records.
class UMFOVColorPlug : public UMFOVertColorPlug {
  public:
    // "no vcolors" when the object has no vertex-colour slot.
    void SetObject(DuTrans* object) override;

  protected:
    std::uint32_t ColourOf(UMFTriang& view, DuVert* vertex) const override;
};

class UMFIVertColorPlug : public UMFIPlug {
  public:
    void SetObject(DuTrans* object) { object_ = object; }
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void ReadVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                    DuVert* vertex) override;
    const char* Description() override { return "Vertex Color Plugin"; }

  private:
    FieldDecoder decoders_[6];
    DuTrans* object_ = nullptr;
};

class UMFOFaceColorPlug : public UMFOCommonPlug {
  public:
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
    void WriteFace(BitStream& stream, UMFTriang& view, DuFace* face) override;

  private:
    // Red, red - green, red - blue.
    FieldEncoder coders_[3];
};

class UMFIFaceColorPlug : public UMFICommonPlug {
  public:
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    void ReadFace(BitStream& stream, UMFTriang& view, DuFace* face) override;
    const char* Description() override { return "Face Color Plugin"; }

  private:
    FieldDecoder decoders_[3];
};

class UMFFaceColorFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

}  // namespace zeb
