// The libjpeg glue: error exits that jump back to guarded calls, the
// destination and source records, compression with the scan script by
// quality, one-shot decompression, and the file and memory front ends.
#include "zeb_core/jpegio.h"

#include "zeb_core/jpegio_internal.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace jpeg_custom {

namespace internal {

namespace {

// The message is formatted into the error record, not a local, because the jump discards this
// stack frame; ThrowKept reads it afterwards. libjpeg requires that an error exit does not return.
extern "C" void ErrorExit(j_common_ptr common) {
    auto* record = reinterpret_cast<ErrorRecord*>(common->err);
    (*common->err->format_message)(common, record->message);
    std::longjmp(record->jump, 1);
}

// Warnings (corrupt data the decoder got over) go to the library log.
extern "C" void OutputMessage(j_common_ptr common) {
    char text[JMSG_LENGTH_MAX];
    (*common->err->format_message)(common, text);
    // An exception must not unwind through libjpeg's C frames, so whatever LogLine throws ends
    // here.
    try {
        zeb::LogLine(std::string("JPEG lib: ") + text);
    } catch (...) {
        // A lost warning is no reason to stop decoding.
    }
}

}  // namespace

// jpeg_std_error fills in the whole table, so the two replacements have to follow it. This must
// run before the libjpeg create call, which already reports errors through err. The record has to
// stay at its address as long as the libjpeg struct points to it.
void InitErrorRecord(ErrorRecord& record, jpeg_common_struct& common) {
    jpeg_std_error(&record.pub);
    record.pub.error_exit = ErrorExit;
    record.pub.output_message = OutputMessage;
    record.message[0] = '\0';
    record.raised = nullptr;
    common.err = &record.pub;
}

// Takes ownership of |error| and does not return. An error kept earlier is freed first, so the
// record holds at most one. It may be called only while Guarded is running a step on this record,
// since the jump target is dead once Guarded has returned.
void JumpWith(j_common_ptr common, zeb::ErrorX* error) {
    auto* record = reinterpret_cast<ErrorRecord*>(common->err);
    delete record->raised;
    record->raised = error;
    std::longjmp(record->jump, 1);
}

bool Guarded(ErrorRecord& record, void (*step)(void*), void* argument) {
    // setjmp returns 0 when it is set up and 1 when ErrorExit or JumpWith lands here, so false
    // means that the step was cut short and the reason is in the record. The jump runs no
    // destructors: a step, and the callbacks below it, must hold no object that needs one at a
    // point where libjpeg may exit.
    if (setjmp(record.jump) != 0) return false;
    step(argument);
    return true;
}

// A kept exception from a callback wins over the libjpeg message. The heap copy moves into a
// unique_ptr first, so it is freed while the thrown copy travels on and the record is left empty.
void ThrowKept(ErrorRecord& record) {
    if (record.raised) {
        std::unique_ptr<zeb::ErrorX> raised(std::exchange(record.raised, nullptr));
        throw zeb::ErrorX(*raised);
    }
    throw zeb::ErrorX("JPEG lib", record.message, true);
}

void DropKept(ErrorRecord& record) {
    delete std::exchange(record.raised, nullptr);
}

namespace {

// The error a callback caught, as a heap copy for JumpWith.
zeb::ErrorX* CurrentError() {
    // Rethrowing is how the active exception gets its type back, so this may be called only from
    // inside a catch block. The heap copy outlives that block, which the jump needs: the handler
    // is left normally first, and JumpWith gets a plain pointer.
    try {
        throw;
    } catch (const zeb::ErrorX& error) {
        return new zeb::ErrorX(error);
    } catch (const std::exception& error) {
        return new zeb::ErrorX("JPEG glue", error.what(), true);
    } catch (...) {
        return new zeb::ErrorX("JPEG glue", "unknown exception", false);
    }
}

// ---------------------------------------------------------------------------
// Pulling source

// The source's Read, with its exceptions caught into |error|.
std::int32_t CallRead(virt_src_mgr& source, JOCTET* buffer, std::int32_t count,
                      zeb::ErrorX** error) {
    // libjpeg's C frames lie between this call and Guarded, so exceptions are turned into a
    // pointer here. The caller has to look at |error| before the result, because -1 may also be
    // the source's own answer.
    try {
        return source.Read(buffer, count);
    } catch (...) {
        *error = CurrentError();
        return -1;
    }
}

constexpr std::int32_t kMaxEmptyReads = 100;

// libjpeg runs this when it starts on the header. The buffer pointers are left alone: SetSource
// has set them to empty, so the first byte wanted leads to FillPull.
extern "C" void InitPull(j_decompress_ptr decompress) {
    auto* record = reinterpret_cast<PullSource*>(decompress->src);
    record->startOfFile = true;
    record->pendingSkip = 0;
    record->emptyReads = 0;
    record->leftAfterFill = -1;
}

extern "C" boolean FillPull(j_decompress_ptr decompress) {
    auto* record = reinterpret_cast<PullSource*>(decompress->src);
    for (;;) {
        // The count covers the whole image, as a successful read does not reset it. After 100
        // empty reads the next fill jumps out, which is what ends the retry loops in RunReadHeader
        // and RunReadRows on a truncated stream.
        if (record->emptyReads >= kMaxEmptyReads) {
            JumpWith(
                reinterpret_cast<j_common_ptr>(decompress),
                new zeb::ErrorX("Unknown", "Tried to read from broken pipe ZILLION times",
                                false));
        }
        // A read never asks for more than the rest of the limit. With the limit used up the source
        // is not called at all, and the fill counts as an empty read.
        const std::int32_t want = std::int32_t(
            std::min<std::int64_t>(record->limit, std::int64_t(sizeof(record->buffer))));
        zeb::ErrorX* error = nullptr;
        const std::int32_t n =
            want > 0 ? CallRead(*record->source, record->buffer, want, &error) : 0;
        if (error) JumpWith(reinterpret_cast<j_common_ptr>(decompress), error);
        if (n < 0) return FALSE;
        if (n == 0) {
            ++record->emptyReads;
            return FALSE;
        }
        record->limit -= n;
        record->startOfFile = false;
        // Bytes still to be skipped come off the front of the new data. With 150 pending, a read
        // of 1000 leaves 850 starting at buffer + 150; a read of 120 is swallowed whole and leaves
        // 30 pending. In that case the loop reads again, because returning TRUE promises libjpeg
        // at least one byte.
        const std::int64_t skip = std::min<std::int64_t>(record->pendingSkip, n);
        record->pendingSkip -= skip;
        record->leftAfterFill = n - std::int32_t(skip);
        if (record->leftAfterFill > 0) {
            record->pub.next_input_byte = record->buffer + skip;
            record->pub.bytes_in_buffer = std::size_t(record->leftAfterFill);
            return TRUE;
        }
    }
}

// Drops |count| bytes: what the buffer holds at once, the rest from the
// following fills.
template <class Record>
void SkipBytes(Record* record, long count) {
    // libjpeg may pass zero or a negative count, which must do nothing. With 100 bytes buffered,
    // skipping 40 just moves the pointer, while skipping 250 empties the buffer and leaves 150
    // pending. Pending bytes therefore always go with an empty buffer.
    if (count <= 0) return;
    const std::size_t n = std::size_t(count);
    if (n <= record->pub.bytes_in_buffer) {
        record->pub.next_input_byte += n;
        record->pub.bytes_in_buffer -= n;
    } else {
        record->pendingSkip += std::int64_t(n - record->pub.bytes_in_buffer);
        record->pub.next_input_byte += record->pub.bytes_in_buffer;
        record->pub.bytes_in_buffer = 0;
    }
}

extern "C" void SkipPull(j_decompress_ptr decompress, long count) {
    auto* record = reinterpret_cast<PullSource*>(decompress->src);
    SkipBytes(record, count);
    record->leftAfterFill = std::int32_t(record->pub.bytes_in_buffer);
}

extern "C" void TermSource(j_decompress_ptr) {}

// ---------------------------------------------------------------------------
// Pushed source: every byte there is sits in the buffer already, so a fill
// means "nothing more yet" and suspends; libjpeg resumes from its last
// committed byte, which AppendToSource keeps.

extern "C" void InitPush(j_decompress_ptr) {}

extern "C" boolean FillPush(j_decompress_ptr) {
    // FALSE makes libjpeg suspend and return to its caller, who supplies more through
    // AppendToSource and calls again.
    return FALSE;
}

extern "C" void SkipPush(j_decompress_ptr decompress, long count) {
    SkipBytes(reinterpret_cast<PushSource*>(decompress->src), count);
}

}  // namespace

// |limit| is the total number of bytes that may be read from |source| for this image. The empty
// buffer forces a fill before the first byte is used. Both |record| and |source| are kept by
// pointer and must outlive the decompression.
void SetSource(jpeg_decompress_struct& decompress, PullSource& record,
               virt_src_mgr& source, std::int64_t limit) {
    record.pub.init_source = InitPull;
    record.pub.fill_input_buffer = FillPull;
    record.pub.skip_input_data = SkipPull;
    record.pub.resync_to_restart = jpeg_resync_to_restart;
    record.pub.term_source = TermSource;
    record.pub.next_input_byte = nullptr;
    record.pub.bytes_in_buffer = 0;
    record.source = &source;
    record.limit = limit;
    record.pendingSkip = 0;
    record.emptyReads = 0;
    record.startOfFile = true;
    record.leftAfterFill = -1;
    decompress.src = &record.pub;
}

// The source starts empty, so libjpeg suspends until AppendToSource has delivered the first bytes.
void SetSource(jpeg_decompress_struct& decompress, PushSource& record) {
    record.pub.init_source = InitPush;
    record.pub.fill_input_buffer = FillPush;
    record.pub.skip_input_data = SkipPush;
    record.pub.resync_to_restart = jpeg_resync_to_restart;
    record.pub.term_source = TermSource;
    record.pub.next_input_byte = nullptr;
    record.pub.bytes_in_buffer = 0;
    record.pendingSkip = 0;
    record.emptyReads = 0;
    record.endOfInput = false;
    decompress.src = &record.pub;
}

void AppendToSource(jpeg_decompress_struct& decompress, PushSource& record,
                    const std::uint8_t* bytes, std::int32_t count) {
    // A pending skip swallows the front of the new bytes.
    const std::int32_t skip =
        std::int32_t(std::min<std::int64_t>(record.pendingSkip, count));
    // With 30 bytes pending and 20 arriving, all 20 are dropped and 10 stay pending; the rest of
    // the function then runs with a count of 0.
    record.pendingSkip -= skip;
    bytes += skip;
    count -= skip;
    // The bytes libjpeg has not committed move to the front.
    const std::size_t kept = record.pub.bytes_in_buffer;
    // Old and new place can overlap, hence memmove. These bytes must survive because libjpeg reads
    // them again when it resumes after a suspension.
    if (kept > 0 && record.pub.next_input_byte != record.data.Data()) {
        std::memmove(record.data.Data(), record.pub.next_input_byte, kept);
    }
    record.data.SetCount(std::int32_t(kept));
    record.data.Reserve(std::int32_t(kept) + count);
    if (count > 0) {
        std::memcpy(record.data.Data() + kept, bytes, std::size_t(count));
        record.data.SetCount(std::int32_t(kept) + count);
    }
    // The read pointer is taken afresh, since the kept bytes have moved to the front and growing
    // the array can move its storage.
    record.pub.next_input_byte = record.data.Data();
    record.pub.bytes_in_buffer = std::size_t(record.data.Count());
    decompress.src = &record.pub;
}

// Guards RunReadRows, which writes decoded rows straight into the picture's memory. The component
// count must match exactly because it sets the layout of a row, while a larger picture is
// accepted. The output sizes have to be known already, so this comes after jpeg_start_decompress.
void CheckTarget(const jpeg_decompress_struct& decompress, const zeb::Snap& picture) {
    if (picture.Components() != decompress.output_components ||
        picture.Width() < std::int64_t(decompress.output_width) ||
        picture.Height() < std::int64_t(decompress.output_height)) {
        zeb::STR text;
        text << "JPEG: picture " << picture.Width() << " x " << picture.Height() << " of "
             << picture.Components() << " components cannot hold the image "
             << decompress.output_width << " x " << decompress.output_height << " of "
             << decompress.output_components;
        throw zeb::ErrorX("Unknown", text.Text(), true);
    }
}

}  // namespace internal

using namespace internal;

namespace {

// ---------------------------------------------------------------------------
// Destination

struct DestRecord {
    // Must stay the first member: the callbacks get a pointer to it from libjpeg and cast that to
    // the whole record.
    jpeg_destination_mgr pub;
    virt_dest_mgr* destination;
    JOCTET buffer[8192];
};

// The destination's Write (or Finish for a null |bytes|); false or an
// exception make the error the jump carries.
zeb::ErrorX* CallDestination(virt_dest_mgr& destination, const JOCTET* bytes,
                             std::int32_t count, bool finish) {
    // Null means success. Finish is called only if the write went through, and an empty write is
    // left out. Exceptions are caught here for the same reason as in CallRead.
    try {
        bool ok = true;
        if (count > 0) ok = destination.Write(bytes, count);
        if (ok && finish) ok = destination.Finish();
        return ok ? nullptr : new zeb::ErrorX("Write to stream failed");
    } catch (...) {
        return CurrentError();
    }
}

extern "C" void InitDestination(j_compress_ptr compress) {
    auto* record = reinterpret_cast<DestRecord*>(compress->dest);
    record->pub.next_output_byte = record->buffer;
    record->pub.free_in_buffer = sizeof(record->buffer);
}

extern "C" boolean EmptyOutput(j_compress_ptr compress) {
    auto* record = reinterpret_cast<DestRecord*>(compress->dest);
    // libjpeg calls this with the buffer full, so all 8192 bytes go out and free_in_buffer is not
    // consulted.
    zeb::ErrorX* error = CallDestination(*record->destination, record->buffer,
                                         std::int32_t(sizeof(record->buffer)), false);
    if (error) JumpWith(reinterpret_cast<j_common_ptr>(compress), error);
    // Without this reset libjpeg would go on writing past the end of the buffer.
    record->pub.next_output_byte = record->buffer;
    record->pub.free_in_buffer = sizeof(record->buffer);
    return TRUE;
}

extern "C" void TermDestination(j_compress_ptr compress) {
    auto* record = reinterpret_cast<DestRecord*>(compress->dest);
    // The last part is usually not full: with 8000 bytes free, 192 are written. Finish follows
    // even when nothing is left to write.
    const auto filled = std::int32_t(sizeof(record->buffer) - record->pub.free_in_buffer);
    zeb::ErrorX* error =
        CallDestination(*record->destination, record->buffer, filled, true);
    if (error) JumpWith(reinterpret_cast<j_common_ptr>(compress), error);
}

void SetDestination(jpeg_compress_struct& compress, DestRecord& record,
                    virt_dest_mgr& destination) {
    record.pub.init_destination = InitDestination;
    record.pub.empty_output_buffer = EmptyOutput;
    record.pub.term_destination = TermDestination;
    record.destination = &destination;
    compress.dest = &record.pub;
}

// ---------------------------------------------------------------------------
// Progression by quality

struct Scan {
    int count;  // 3: components 0, 1, 2 interleaved (DC); 1: |component|
    int component;
    // These are the JPEG scan parameters: the first and last coefficient of the band, then the bit
    // position reached by the previous scan and by this one. The first scan of a band has ah = 0,
    // and each later one starts where the last stopped. In the low table luma goes 0,3 then 3,2
    // then 2,1 then 1,0; a table must keep such chains whole and end them at 0.
    int ss, se, ah, al;
};

// Only DC scans may interleave components in progressive JPEG, so bands from 1 to 63 are listed
// per component.
constexpr int kAll = 3;
constexpr int kY = 0, kCb = 1, kCr = 2;

constexpr Scan kLowQuality[] = {
    {kAll, 0, 0, 0, 0, 2}, {1, kY, 1, 63, 0, 3},  {kAll, 0, 0, 0, 2, 1},
    {1, kY, 1, 63, 3, 2},  {kAll, 0, 0, 0, 1, 0}, {1, kY, 1, 63, 2, 1},
    {1, kCr, 1, 63, 0, 0}, {1, kCb, 1, 63, 0, 0}, {1, kY, 1, 63, 1, 0}};
constexpr Scan kMidQuality[] = {
    {kAll, 0, 0, 0, 0, 3}, {1, kY, 1, 63, 0, 4},  {kAll, 0, 0, 0, 3, 2},
    {1, kY, 1, 63, 4, 3},  {kAll, 0, 0, 0, 2, 1}, {1, kY, 1, 63, 3, 2},
    {kAll, 0, 0, 0, 1, 0}, {1, kY, 1, 63, 2, 1},  {1, kCr, 1, 63, 0, 0},
    {1, kCb, 1, 63, 0, 0}, {1, kY, 1, 63, 1, 0}};
constexpr Scan kHighQuality[] = {
    {kAll, 0, 0, 0, 0, 4}, {1, kY, 1, 63, 0, 5},  {kAll, 0, 0, 0, 4, 3},
    {1, kY, 1, 63, 5, 4},  {kAll, 0, 0, 0, 3, 2}, {1, kY, 1, 63, 4, 3},
    {1, kY, 1, 63, 3, 2},  {kAll, 0, 0, 0, 2, 1}, {1, kY, 1, 63, 2, 1},
    {kAll, 0, 0, 0, 1, 0}, {1, kCr, 1, 63, 0, 0}, {1, kCb, 1, 63, 0, 0},
    {1, kY, 1, 63, 1, 0}};

// Must be at least the length of the longest table, at present 13 scans; the copy loop does not
// check it.
constexpr int kScanRoom = 20;

// The scan script of |quality|, into room for 20 scans from the image
// pool. Runs guarded (libjpeg's allocator may exit).
void ProgressionByQuality(jpeg_compress_struct& compress, std::int32_t quality) {
    const Scan* scans = kHighQuality;
    int count = int(std::size(kHighQuality));
    // Quality 40 gets the low table, 41 to 70 the middle one and 71 upwards the high one.
    // ScanCountForQuality repeats these limits, so both must change together.
    if (quality < 41) {
        scans = kLowQuality;
        count = int(std::size(kLowQuality));
    } else if (quality <= 70) {
        scans = kMidQuality;
        count = int(std::size(kMidQuality));
    }
    // The image pool lives until the compression is finished or destroyed, so libjpeg can read the
    // script throughout and nobody has to free it.
    auto* script = static_cast<jpeg_scan_info*>(
        (*compress.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&compress),
                                     JPOOL_IMAGE, kScanRoom * sizeof(jpeg_scan_info)));
    for (int i = 0; i < count; ++i) {
        jpeg_scan_info& s = script[i];
        s.comps_in_scan = scans[i].count;
        for (int c = 0; c < scans[i].count; ++c) {
            // An interleaved scan lists components 0, 1 and 2; a single one names its own
            // component in entry 0.
            s.component_index[c] = scans[i].count == 1 ? scans[i].component : c;
        }
        s.Ss = scans[i].ss;
        s.Se = scans[i].se;
        s.Ah = scans[i].ah;
        s.Al = scans[i].al;
    }
    compress.scan_info = script;
    compress.num_scans = count;
}

// ---------------------------------------------------------------------------
// Guarded steps

struct CompressStep {
    jpeg_compress_struct* compress;
    virt_pixel_source* source;
    std::int32_t quality;
    bool progressive;
    std::int32_t width, height, components;
};

void RunCompress(void* argument) {
    auto& step = *static_cast<CompressStep*>(argument);
    jpeg_compress_struct& c = *step.compress;
    c.image_width = JDIMENSION(step.width);
    c.image_height = JDIMENSION(step.height);
    // Component count and colour space have to be set before jpeg_set_defaults, which derives the
    // file's colour space and the sampling from them. Quality and scan script come after it,
    // because it would overwrite them.
    c.input_components = step.components;
    c.in_color_space = step.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    c.optimize_coding = TRUE;
    // TRUE limits the quantization values to 255, the range baseline decoders accept.
    jpeg_set_quality(&c, step.quality, TRUE);
    if (step.progressive) {
        // The tables name components 0 to 2 as luma and two chroma planes, so other images, such
        // as grey ones, take libjpeg's standard script.
        if (c.num_components == 3 && c.jpeg_color_space == JCS_YCbCr) {
            ProgressionByQuality(c, step.quality);
        } else {
            jpeg_simple_progression(&c);
        }
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // JPEG starts at the top and the source is read from its last row down: with a height of
        // 4, scanline 0 comes from row 3 and scanline 3 from row 0. The const_cast serves
        // libjpeg's signature; it does not write to input rows.
        JSAMPROW row = const_cast<JSAMPROW>(
            step.source->GetRow(step.height - 1 - std::int32_t(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
}

struct HeaderStep {
    jpeg_decompress_struct* decompress;
    int result;
};

void RunReadHeader(void* argument) {
    auto& step = *static_cast<HeaderStep*>(argument);
    // With FALSE, a stream that holds only tables is returned as a result instead of raising an
    // error. That result and a suspension both leave here with something other than
    // JPEG_HEADER_OK, which DecompressPicture turns into its own exception.
    step.result = jpeg_read_header(step.decompress, FALSE);
    if (step.result != JPEG_HEADER_OK) return;
    while (!jpeg_start_decompress(step.decompress)) {
        // Suspended: the source counts its empty reads and gives up.
    }
}

struct RowsStep {
    jpeg_decompress_struct* decompress;
    zeb::Snap* picture;
};

void RunReadRows(void* argument) {
    auto& step = *static_cast<RowsStep*>(argument);
    jpeg_decompress_struct& d = *step.decompress;
    // A suspended call delivers no row and leaves output_scanline as it was, so the same row is
    // asked for again. Scanline 0 goes to row output_height - 1, the reverse of RunCompress; in a
    // taller picture the image fills the rows from 0 up and the rest stays untouched.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row =
            step.picture->Row(std::int32_t(d.output_height - 1 - d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
    // A FALSE result means the source ran dry before the end of the image; the call is repeated
    // until it succeeds or FillPull gives up.
    while (!jpeg_finish_decompress(&d)) {
    }
}

// One compression or decompression record with its error record; the
// record is destroyed with the holder.
struct Compressor {
    ErrorRecord error;
    jpeg_compress_struct record;
    DestRecord dest;

    Compressor() {
        // The clearing comes first because InitErrorRecord stores the err pointer in this struct.
        // That pointer leads into the holder itself, so a holder must not be copied or moved.
        std::memset(&record, 0, sizeof(record));
        InitErrorRecord(error, *reinterpret_cast<jpeg_common_struct*>(&record));
        RunGuarded(
            error,
            [](void* r) { jpeg_create_compress(static_cast<jpeg_compress_struct*>(r)); },
            &record);
    }
    ~Compressor() {
        // CompressPicture has usually destroyed the record already. A second call does no harm,
        // since libjpeg clears its memory manager pointer the first time.
        jpeg_destroy_compress(&record);
        DropKept(error);
    }
};

struct Decompressor {
    ErrorRecord error;
    jpeg_decompress_struct record;
    PullSource source;

    Decompressor() {
        std::memset(&record, 0, sizeof(record));
        InitErrorRecord(error, *reinterpret_cast<jpeg_common_struct*>(&record));
        RunGuarded(
            error,
            [](void* r) {
                jpeg_create_decompress(static_cast<jpeg_decompress_struct*>(r));
            },
            &record);
    }
    ~Decompressor() {
        jpeg_destroy_decompress(&record);
        DropKept(error);
    }
};

ErrorRecord& ErrorOf(jpeg_common_struct& common) {
    // Valid only for records prepared by InitErrorRecord: err then points to the start of an
    // ErrorRecord, whereas with a plain libjpeg error manager the cast would read foreign memory.
    return *reinterpret_cast<ErrorRecord*>(common.err);
}

// fread over an open file.
class FileSrcMgr : public virt_src_mgr {
  public:
    explicit FileSrcMgr(std::FILE* file) : file_(file) {}
    std::int32_t Read(std::uint8_t* buffer, std::int32_t count) override {
        // End of file and a read error both come back as a short count or 0, which FillPull treats
        // as an empty read.
        return std::int32_t(std::fread(buffer, 1, std::size_t(count), file_));
    }

  private:
    std::FILE* file_;
};

// fwrite into an open file.
class FileDestMgr : public virt_dest_mgr {
  public:
    explicit FileDestMgr(std::FILE* file) : file_(file) {}
    bool Write(const std::uint8_t* bytes, std::int32_t count) override {
        return std::fwrite(bytes, 1, std::size_t(count), file_) == std::size_t(count);
    }
    bool Finish() override { return std::fflush(file_) == 0; }

  private:
    std::FILE* file_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<zeb::Snap> DecompressFrom(virt_src_mgr& source,
                                          zeb::RFIJpegSnapCreator* creator) {
    Decompressor d;
    // 2 to the power 62 bytes amounts to no limit.
    SetSource(d.record, d.source, source, std::int64_t(1) << 62);
    zeb::Snap* picture = DecompressPicture(d.record, creator);
    // With a creator the picture stays the creator's, so the result is null even on success;
    // wrapping it here would free it twice.
    return creator ? nullptr : std::unique_ptr<zeb::Snap>(picture);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

bool bitstr_dest_mgr::Write(const std::uint8_t* bytes, std::int32_t count) {
    // Put counts in bits, and the product is formed in 64 bits: 8192 bytes become 65536 bits.
    stream_.Put(bytes, 0, 8 * std::int64_t(count));
    return true;
}

bool bitstr_dest_mgr::Finish() {
    stream_.Flush();
    return true;
}

std::int32_t data_src_mgr::Read(std::uint8_t* buffer, std::int32_t count) {
    // A negative count is treated as 0, and the copy never passes the end of the data. Once all is
    // consumed each call returns 0.
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(count, 0)), left_);
    if (n > 0) std::memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    return std::int32_t(n);
}

// The size reported is the area to be written, which may be smaller than the picture;
// CompressPicture rejects one that is larger. The component count is always the picture's own.
const zeb::Snap* SnapPixelSource::GetInfo(std::int32_t& width, std::int32_t& height,
                                          std::int32_t& components) {
    width = width_;
    height = height_;
    components = picture_.Components();
    return &picture_;
}

const std::uint8_t* SnapPixelSource::GetRow(std::int32_t row) {
    return picture_.Row(row);
}

std::int32_t ScanCountForQuality(std::int32_t quality) {
    if (quality < 41) return std::int32_t(std::size(kLowQuality));
    if (quality <= 70) return std::int32_t(std::size(kMidQuality));
    return std::int32_t(std::size(kHighQuality));
}

// Uses the record up: every normal return and every error raised here destroys it first. The
// result is true or an exception, never false. |record| needs an error record from InitErrorRecord
// and a destination already set.
bool CompressPicture(jpeg_compress_struct& record, virt_pixel_source& source,
                     std::int32_t quality, bool progressive) {
    CompressStep step{&record, &source, quality, progressive, 0, 0, 0};
    const zeb::Snap* picture = source.GetInfo(step.width, step.height, step.components);
    if (step.components != 1 && step.components != 3) {
        jpeg_destroy_compress(&record);
        throw zeb::ErrorX("Unknown", "write jpeg: snap must have 1 or 3 comps", false);
    }
    // An area of 120 x 50 on a 100 x 50 picture is refused here, because RunCompress would read
    // past the end of each row.
    if (!picture || step.width < 1 || step.height < 1 || step.width > picture->Width() ||
        step.height > picture->Height()) {
        jpeg_destroy_compress(&record);
        throw zeb::ErrorX("Unknown", "write jpeg: area outside the snap", false);
    }
    ErrorRecord& error = ErrorOf(*reinterpret_cast<jpeg_common_struct*>(&record));
    const bool ok = Guarded(error, RunCompress, &step);
    // Destroying the record before throwing loses nothing, as message and kept exception live in
    // the error record and not in libjpeg's pools.
    jpeg_destroy_compress(&record);
    if (!ok) ThrowKept(error);
    return true;
}

// Works in two guarded steps with the choice of the picture between them, because the output size
// is known only after the first. Each way out destroys |record|. Without a creator the caller owns
// the result; with one, the creator's picture is returned and its ownership is unchanged.
zeb::Snap* DecompressPicture(jpeg_decompress_struct& record,
                             zeb::RFIJpegSnapCreator* creator) {
    ErrorRecord& error = ErrorOf(*reinterpret_cast<jpeg_common_struct*>(&record));
    HeaderStep header{&record, 0};
    if (!Guarded(error, RunReadHeader, &header)) {
        jpeg_destroy_decompress(&record);
        ThrowKept(error);
    }
    if (header.result != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&record);
        throw zeb::ErrorX("Unknown", "JPEG: header is bad", false);
    }
    if (record.output_components != 1 && record.output_components != 3) {
        jpeg_destroy_decompress(&record);
        throw zeb::ErrorX("Can read only 1 or 3 component images");
    }
    std::unique_ptr<zeb::Snap> made;
    zeb::Snap* picture = nullptr;
    // This part runs outside Guarded on purpose: it creates objects and throws, which must not be
    // mixed with a jump. The catch block only frees the decoder and passes the exception on.
    try {
        if (creator) {
            picture = creator->CreateSnap(std::int32_t(record.output_width),
                                          std::int32_t(record.output_height),
                                          record.output_components);
            if (!picture)
                throw zeb::ErrorX("Unknown", "JPEG: no picture to decode into", false);
        } else {
            made = std::make_unique<zeb::Snap>(std::int32_t(record.output_width),
                                               std::int32_t(record.output_height), 0,
                                               record.output_components);
            picture = made.get();
        }
        CheckTarget(record, *picture);
    } catch (...) {
        jpeg_destroy_decompress(&record);
        throw;
    }
    RowsStep rows{&record, picture};
    const bool ok = Guarded(error, RunReadRows, &rows);
    jpeg_destroy_decompress(&record);
    if (!ok) ThrowKept(error);
    // Until here |made| frees the picture if decoding fails. Now the caller takes over; with a
    // creator |made| is empty and this does nothing.
    made.release();
    return picture;
}

bool WriteJpeg(virt_dest_mgr& destination, virt_pixel_source& source,
               std::int32_t quality, bool progressive) {
    Compressor c;
    SetDestination(c.record, c.dest, destination);
    const bool result = CompressPicture(c.record, source, quality, progressive);
    // TermDestination has already called Finish through jpeg_finish_compress, so a destination
    // must put up with a second call.
    if (!destination.Finish()) throw zeb::ErrorX("Write to stream failed");
    return result;
}

bool WriteJpegFile(std::FILE* file, const zeb::Snap& picture, std::int32_t quality,
                   bool progressive) {
    // A null file is reported by the result; failures during compression come out as exceptions
    // instead.
    if (!file) {
        zeb::LogLine("write jpeg: file was not opened");
        return false;
    }
    FileDestMgr destination(file);
    SnapPixelSource source(picture, picture.Width(), picture.Height());
    const bool result = WriteJpeg(destination, source, quality, progressive);
    std::fflush(file);
    return result;
}

bool WriteJpegPath(const char* path, const zeb::Snap& picture, std::int32_t quality,
                   bool progressive) {
    // The file is closed on every way out, exceptions included. unique_ptr does not call its
    // deleter for null, so a failed fopen never reaches fclose.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) return false;
    return WriteJpegFile(file.get(), picture, quality, progressive);
}

std::unique_ptr<zeb::Snap> ReadJpegFile(std::FILE* file) {
    if (!file) return nullptr;
    FileSrcMgr source(file);
    return DecompressFrom(source, nullptr);
}

std::unique_ptr<zeb::Snap> ReadJpegPath(const char* path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return nullptr;
    return ReadJpegFile(file.get());
}

// Null stands for empty input and also for success with a creator, so callers that pass one must
// look at the creator's picture. Data that cannot be decoded throws.
std::unique_ptr<zeb::Snap> ReadJpegMemory(const std::uint8_t* data, std::size_t size,
                                          zeb::RFIJpegSnapCreator* creator) {
    if (!data || size == 0) return nullptr;
    data_src_mgr source(data, size);
    return DecompressFrom(source, creator);
}

namespace {

// A creator over a row sink: rows go through a picture of the sink's
// rows, so the sink sees them last row first.
class SinkPicture : public zeb::RFIJpegSnapCreator {
  public:
    explicit SinkPicture(RowSink& sink) : sink_(sink) {}
    zeb::Snap* CreateSnap(std::int32_t width, std::int32_t height,
                          std::int32_t components) override {
        // The sink learns the size before any row is asked of it. The picture is made to exactly
        // that size, so it passes CheckTarget, and it stays owned by this object.
        sink_.Create(width, height, components);
        picture_ = std::make_unique<zeb::Snap>(width, height, 0, components);
        return picture_.get();
    }
    void Deliver() {
        if (!picture_) return;
        // Only the pixels are copied, not any padding a picture row may have: 5 pixels of 3
        // components give 15 bytes.
        const std::size_t bytes = std::size_t(picture_->Width()) * picture_->Components();
        // The decoder put the top line of the image into the last row, so counting down hands the
        // sink the lines from top to bottom, each followed by RowDone.
        for (std::int32_t r = picture_->Height() - 1; r >= 0; --r) {
            std::memcpy(sink_.Row(r), picture_->Row(r), bytes);
            sink_.RowDone();
        }
    }

  private:
    RowSink& sink_;
    std::unique_ptr<zeb::Snap> picture_;
};

}  // namespace

bool ReadJpegRows(virt_src_mgr& source, RowSink& sink) {
    try {
        SinkPicture picture(sink);
        DecompressFrom(source, &picture);
        // Rows are delivered only once the whole image is decoded. If decoding fails, the sink has
        // seen Create at most and no rows.
        picture.Deliver();
        return true;
    } catch (const zeb::ErrorX&) {
        return false;
    }
}

}  // namespace jpeg_custom
