// Internals shared by the JPEG glue and the incremental decoder: the error
// record whose exit routine jumps back to a guarded call instead of
// throwing through libjpeg's C frames, and the source records.
//
//   Guarded(step)  --setjmp-->  step: libjpeg calls ... error_exit
//        ^                                                 |
//        +----------------- longjmp (message kept) -------+
//   the caller then throws the kept ErrorX at the boundary.
//
// Steps run under Guarded hold only trivially destructible locals, since a
// jump skips their frames.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "zeb_core/dynarray.h"
#include "zeb_core/errorx.h"
#include "zeb_core/jpegio.h"

namespace jpeg_custom::internal {

struct ErrorRecord {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // An error one of our callbacks raised; the jump carries it out.
    zeb::ErrorX* raised;
};

// Installs the record's error manager on |common| (before creating it).
void InitErrorRecord(ErrorRecord& record, jpeg_common_struct& common);
// Keeps |error| (heap, taken over) in the record and jumps back to the
// guarded call.
[[noreturn]] void JumpWith(j_common_ptr common, zeb::ErrorX* error);

// Runs |step|(|argument|); libjpeg's fatal errors and the errors our
// callbacks raise land here and answer false. The locals are trivial.
bool Guarded(ErrorRecord& record, void (*step)(void*), void* argument);
// After a failed Guarded: throws the kept error (ErrorX("JPEG lib", message)
// for libjpeg's own).
[[noreturn]] void ThrowKept(ErrorRecord& record);
// Runs |step| and throws at this boundary when it failed.
inline void RunGuarded(ErrorRecord& record, void (*step)(void*), void* argument) {
    if (!Guarded(record, step, argument)) ThrowKept(record);
}
// Frees a kept error without throwing it.
void DropKept(ErrorRecord& record);

// The source record of a pulling source: libjpeg's callbacks over a
// virt_src_mgr, with the fill rules (limit, pending skip, empty reads).
struct PullSource {
    jpeg_source_mgr pub;
    virt_src_mgr* source;
    std::int64_t limit;
    std::int64_t pendingSkip;
    std::int32_t emptyReads;
    bool startOfFile;
    std::int32_t leftAfterFill;
    JOCTET buffer[8192];
};

// The source record of the incremental decoder: every byte fed so far that
// libjpeg has not committed stays in one growing buffer, so a suspended
// decode re-reads them in order when it resumes.
struct PushSource {
    jpeg_source_mgr pub;
    zeb::DynArray<std::uint8_t> data;  // committed bytes are trimmed off the front
    std::int64_t pendingSkip;
    std::int32_t emptyReads;
    bool endOfInput;
};

// Installs |record| as |decompress|'s source, reading at most |limit| bytes.
void SetSource(jpeg_decompress_struct& decompress, PullSource& record,
               virt_src_mgr& source, std::int64_t limit);
void SetSource(jpeg_decompress_struct& decompress, PushSource& record);
// Adds |count| fed bytes behind the bytes libjpeg has not committed.
void AppendToSource(jpeg_decompress_struct& decompress, PushSource& record,
                    const std::uint8_t* bytes, std::int32_t count);

// Throws ErrorX("Unknown", ...) unless |picture| has the output's
// components and room for all its rows and columns.
void CheckTarget(const jpeg_decompress_struct& decompress, const zeb::Snap& picture);

}  // namespace jpeg_custom::internal
