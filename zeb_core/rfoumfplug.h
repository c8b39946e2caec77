// The output plug "umf": one mesh object as a chunked, compressed body.
//
//   header chunk   L0, then L0 bits: version, format flags, plug table,
//                  header numbers, field headers, plug headers, base mesh
//                  with its plug data, the plugs' after-base records
//   record chunks  L, then L bits: up to records-per-chunk split records
//   closing chunk  L, then L bits: the plugs' chunk-end records
//
// Every L is a variable-length number. The body is produced by two runs of
// one traversal: the first gathers the values of the arithmetic-coded
// fields, the second writes.
#pragma once

#include <cstdint>

#include "zeb_core/dynarray.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/umfcolorplug.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/umftriang.h"
#include "zeb_core/umfwriter.h"
#include "zeb_core/writeoptions.h"

namespace zeb {

class DuTrans;

struct UMFOptions {
    WriteOptions options;
    std::int32_t recordsPerChunk = 70;
};

// Writes the record of |history| at its current level, applies it and
// raises the level by one; the connectivity symbols go to |writer|, the
// plugs get |context|.
using UMFRecordWriter = void (*)(VirtHistory& history, UMFComprWriter& writer,
                                 UMFTriang& view, SplitContext& context);

class RFOUMFPlug : public RFOPlug {
  public:
    RFOUMFPlug();
    ~RFOUMFPlug() override;

    // Copies |options|, binds the view to |object|'s triangulation (not
    // owned) and adds the vertex colour plug and the factories' plugs.
    void Setup(DuTrans& object, const WriteOptions& options);
    void Write(BitStream& stream, void* context) override { WriteBody(stream, context); }
    // Both runs; "no triang" when the view is unbound, "no plugs" without a
    // table (ErrorX, location "Unknown").
    void WriteBody(BitStream& stream, void* context);
    void WriteRun(std::int32_t recordsPerChunk, UMFTriang& view);

    // The factories asked to add plugs in Setup (not owned; may be null).
    void SetHook(const DynArray<UMFPlugFactory*>* factories) { hook_ = factories; }
    void SetRecordWriter(UMFRecordWriter writer) { recordWriter_ = writer; }

    const UMFOptions& Options() const { return options_; }
    UMFOPlugTable& Table() { return table_; }
    UMFTriang& View() { return view_; }
    UMFComprWriter& Compressor() { return compressor_; }
    // The header info of the bound mesh, with |recordsPerChunk|.
    UMFHeaderInfo HeaderInfo(std::int32_t recordsPerChunk) const;
    // Record counts of the chunks of the last run, for the log and tests.
    const DynArray<std::int32_t>& ChunkRecords() const { return chunkRecords_; }

  private:
    std::int32_t EmitChunk();

    UMFComprWriter compressor_;
    UMFOPlugTable table_;
    UMFTriang view_;
    UMFOVertColorPlug colourList_;
    UMFOVColorPlug colourRecords_;
    const DynArray<UMFPlugFactory*>* hook_ = nullptr;
    UMFOptions options_;
    UMFRecordWriter recordWriter_;
    DynArray<std::int32_t> chunkRecords_;
};

}  // namespace zeb
