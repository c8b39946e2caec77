// The vertex-split records of the "umf" body: writing the record at the
// history's level (applying it) and reading one record (building it,
// applying it and appending it to the history). The manifold split, two
// new faces round a new vertex with its flips, is the record kind coded
// here; a history holding any other kind goes out as its top level.
#pragma once

#include "zeb_core/umfhistory.h"

namespace zeb {

class UMFComprReader;
class UMFComprWriter;
class UMFTriang;
class VirtHistory;
struct SplitContext;

// True when every record of |history| is one this coding writes.
bool UMFRecordsWritable(UMFHistory& history);
// Writes and applies the record at the level of |history| (a UMFHistory).
void UMFWriteNextRecord(VirtHistory& history, UMFComprWriter& writer, UMFTriang& view,
                        SplitContext& context);
// Reads one record into |history| and the mesh of |view|. A record that does
// not fit the mesh throws ErrorX("UMF Reader", "File is corrupt").
void UMFReadRecord(UMFHistory& history, UMFComprReader& reader, UMFTriang& view,
                   SplitContext& context);

}  // namespace zeb
