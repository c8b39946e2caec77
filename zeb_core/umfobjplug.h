// The per-object plugs of the "umf" body, each written once in its header
// record: display settings ("ds"), the object material ("m"), the
// transform ("xf"), the named string properties ("vp") and the quality
// curve of the vertex-split history ("qc2"; readers also take the older
// "qc"). All but "m" carry length codes, so a reader without them steps
// over their records.
#pragma once

#include <cstdint>

#include "zeb_core/umfplug.h"

namespace zeb {

class UMFHistory;

// Display bits: 1 no normals, 2 and 4 the object's flags 0x20000 and
// 0x80000, 8 normals current without any normal data.
class UMFODispSettingsPlug : public UMFOCommonPlug {
  public:
    static std::uint32_t DisplayBits(const DuTrans& object);
    bool HasLengths() override { return true; }
    std::int32_t HeaderLength() override { return kUMFLengthVarUInt; }
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
};

class UMFIDispSettingsPlug : public UMFICommonPlug {
  public:
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    const char* Description() override { return "Display Settings Plugin"; }
};

class UMFOOverallMatPlug : public UMFOCommonPlug {
  public:
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;
};

class UMFIOverallMatPlug : public UMFICommonPlug {
  public:
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    const char* Description() override { return "Overall Material Plugin"; }
};

// Eight floats: rotation x, y, z, w, translation x, y, z, scale.
class UMFOCTransformPlug : public UMFOSkippableHeaderPlug {
  public:
    void WriteHeaderBody(BitStream& stream, UMFTriang& view,
                         const UMFHeaderInfo& info) override;
};

class UMFICTransformPlug : public UMFISkippableHeaderPlug {
  public:
    void ReadHeaderBody(BitStream& stream, UMFTriang& view,
                        const UMFHeaderInfo& info) override;
    const char* Description() override { return "Transform Plugin"; }
};

// The entry count, then name and value of every entry as strings.
class UMFOVarPropPlug : public UMFOSkippableHeaderPlug {
  public:
    void WriteHeaderBody(BitStream& stream, UMFTriang& view,
                         const UMFHeaderInfo& info) override;
};

class UMFIVarPropPlug : public UMFISkippableHeaderPlug {
  public:
    void ReadHeaderBody(BitStream& stream, UMFTriang& view,
                        const UMFHeaderInfo& info) override;
    const char* Description() override { return "Property String Plugin"; }
};

// A block of the pair count, the pairs and the two parameters (4-bit count
// numbers, so below 2^15).
class UMFOQualCurvePlug : public UMFOCommonPlug {
  public:
    static UMFHistory* HistoryOf(const DuTrans& object);
    bool HasLengths() override { return true; }
    std::int32_t HeaderLength() override { return kUMFLengthBlock; }
    void SetFirstPass(bool first) override { curveFirstPass_ = first; }
    void WriteHeader(BitStream& stream, UMFTriang& view,
                     const UMFHeaderInfo& info) override;

  private:
    std::uint8_t curveFirstPass_ = 0;
};

class UMFIQualCurvePlug : public UMFICommonPlug {
  public:
    void ReadHeader(BitStream& stream, UMFTriang& view,
                    const UMFHeaderInfo& info) override;
    const char* Description() override { return "Quality Curve Plugin"; }

  protected:
    // The older block has no parameters and keeps x squared.
    bool old_ = false;
};

namespace old {
class UMFIQualCurvePlug : public zeb::UMFIQualCurvePlug {
  public:
    UMFIQualCurvePlug() { old_ = true; }
    const char* Description() override { return "Old Quality Curve Plugin"; }
};
}  // namespace old

class UMFPerObjectFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

class UMFQualCurveFactory : public UMFPlugFactory {
  public:
    void MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) override;
    void MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) override;
};

}  // namespace zeb
