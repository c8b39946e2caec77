// Incremental decoding in libjpeg's buffered-image mode over a pushed
// source, and display of complete scans.
#include "zeb_core/jpegprogressive.h"

#include "zeb_core/jpegio_internal.h"

#include <cstring>

namespace zeb {

using namespace jpeg_custom::internal;

// Decodes a JPEG whose bytes arrive in pieces and paints its complete scans into a picture. Begin
// sets up the libjpeg record; each Feed then appends bytes to the push source, runs RunStart until
// header and start are through, and lets RunConsume count finished scans. Display compares that
// count with the scans shown and runs an output pass for the newest one. The Run functions take a
// void pointer to a step struct, which carries their results back to the caller. Public methods
// take lock_, while those ending in Locked expect it held.
struct JpegProgressive::State {
    ErrorRecord error;
    jpeg_decompress_struct record;
    PushSource source;
};

namespace {

struct ConsumeStep {
    jpeg_decompress_struct* record;
    bool headerRead;
    bool started;
    bool suspended;
    int headerResult;
    std::int32_t completed;
};

// Header and start of decompression, as far as the data allows.
void RunStart(void* argument) {
    auto& step = *static_cast<ConsumeStep*>(argument);
    step.suspended = false;
    if (!step.headerRead) {
        // FALSE lets a stream holding only tables return without an error. It then leaves
        // headerRead and suspended both false, which FeedLocked reports as a bad header.
        step.headerResult = jpeg_read_header(step.record, FALSE);
        if (step.headerResult == JPEG_SUSPENDED) {
            step.suspended = true;
            return;
        }
        if (step.headerResult != JPEG_HEADER_OK) return;
        // Must be set between reading the header and starting decompression. It makes libjpeg run
        // separate output passes, so earlier scans can be painted while later ones arrive.
        step.record->buffered_image = TRUE;
        step.headerRead = true;
    }
    if (!step.started) {
        // FALSE means the data ran out. The header stays marked as read, so the next Feed resumes
        // here.
        if (!jpeg_start_decompress(step.record)) {
            step.suspended = true;
            return;
        }
        step.started = true;
    }
}

// Consumes input until it suspends or the image ends.
void RunConsume(void* argument) {
    auto& step = *static_cast<ConsumeStep*>(argument);
    while (!jpeg_input_complete(step.record)) {
        const int result = jpeg_consume_input(step.record);
        if (result == JPEG_REACHED_EOI) {
            // At the end of the image the scan being read is itself complete.
            step.completed = step.record->input_scan_number;
        } else if (result == JPEG_REACHED_SOS) {
            // The counter already names the scan whose header was just read: on reaching the start
            // of scan 3, scans 1 and 2 are complete, giving 2.
            step.completed = step.record->input_scan_number - 1;
        } else if (result == JPEG_SUSPENDED) {
            return;
        }
    }
}

struct OutputStep {
    jpeg_decompress_struct* record;
    Snap* picture;
    std::int32_t scan;
    bool startSuspended;
    bool finishSuspended;
};

void RunOutput(void* argument) {
    auto& step = *static_cast<OutputStep*>(argument);
    jpeg_decompress_struct& d = *step.record;
    step.startSuspended = step.finishSuspended = false;
    if (!jpeg_start_output(&d, step.scan)) {
        step.startSuspended = true;
        return;
    }
    for (;;) {
        if (d.output_scanline >= d.output_height) break;
        // Rows are stored bottom up: with a height of 100, scanline 0 goes to Row(99). The address
        // is taken before the read, which advances output_scanline.
        JSAMPROW row =
            step.picture->Row(std::int32_t(d.output_height - 1 - d.output_scanline));
        if (jpeg_read_scanlines(&d, &row, 1) == 0) break;
    }
    // This looks for the end of the shown scan in the input. Display asks only for complete scans,
    // so that point has normally been consumed already.
    if (!jpeg_finish_output(&d)) step.finishSuspended = true;
}

void RunFinish(void* argument) {
    jpeg_finish_decompress(static_cast<jpeg_decompress_struct*>(argument));
}

}  // namespace

JpegProgressive::JpegProgressive() = default;

// Uses the Locked forms because lock_ is not recursive and End() would deadlock. The input is
// marked as ended before DestroyLocked lets libjpeg look for the rest of it.
JpegProgressive::~JpegProgressive() {
    std::lock_guard<std::mutex> hold(lock_);
    EndLocked();
    DestroyLocked();
}

void JpegProgressive::DestroyLocked() {
    if (!state_) return;
    // Finishing is tried only for a decode that started and did not fail. An error here is dropped
    // so that teardown always reaches the destroy call.
    if (!stopped_ && decompressionBegun_) {
        if (!Guarded(state_->error, RunFinish, &state_->record)) DropKept(state_->error);
    }
    jpeg_destroy_decompress(&state_->record);
    DropKept(state_->error);
    state_.reset();
}

// May be called again: the earlier decode is torn down first, while the picture is kept. A
// negative total counts as 0, so the first Feed is cut to nothing and ends the input.
void JpegProgressive::Begin(std::int64_t totalBytes) {
    std::lock_guard<std::mutex> hold(lock_);
    DestroyLocked();
    state_ = std::make_unique<State>();
    std::memset(&state_->record, 0, sizeof(state_->record));
    // Comes before jpeg_create_decompress, because creation can already report errors.
    InitErrorRecord(state_->error,
                    *reinterpret_cast<jpeg_common_struct*>(&state_->record));
    RunGuarded(
        state_->error,
        [](void* r) { jpeg_create_decompress(static_cast<jpeg_decompress_struct*>(r)); },
        &state_->record);
    SetSource(state_->record, state_->source);
    bytesExpected_ = totalBytes < 0 ? 0 : totalBytes;
    decompressionBegun_ = headerRead_ = started_ = stopped_ = false;
    completedScans_ = shownScans_ = 0;
    active_ = begun_ = true;
}

void JpegProgressive::Feed(const std::uint8_t* bytes, std::int32_t count, bool last) {
    std::lock_guard<std::mutex> hold(lock_);
    // Bytes fed before Begin, or after the last piece, End or a failure, are ignored.
    if (!active_ || !state_) return;
    try {
        FeedLocked(bytes, count, last);
    } catch (...) {
        // An exception ends this decode for good: GetInfo and Display then return false and
        // teardown skips the finish, until Begin clears the flag.
        stopped_ = true;
        state_->source.endOfInput = true;
        active_ = false;
        throw;
    }
}

void JpegProgressive::FeedLocked(const std::uint8_t* bytes, std::int32_t count,
                                 bool last) {
    if (count < 0) count = 0;
    // With 10 bytes expected and 16 given, 10 are taken and the piece becomes the last. The cast
    // fits, as the value is below count here.
    if (count > bytesExpected_) count = std::int32_t(bytesExpected_);
    bytesExpected_ -= count;
    if (bytesExpected_ == 0 || !bytes) last = true;
    AppendToSource(state_->record, state_->source, bytes, bytes ? count : 0);
    if (last) state_->source.endOfInput = true;

    // Seeded with the progress so far, so a piece that completes no scan leaves the count as it
    // was.
    ConsumeStep step{&state_->record, headerRead_,    started_,
                     false,           JPEG_HEADER_OK, completedScans_};
    RunGuarded(state_->error, RunStart, &step);
    headerRead_ = step.headerRead;
    started_ = step.started;
    if (!step.suspended && !headerRead_) {
        throw ErrorX("Unknown", "JPEG: header is bad", false);
    }
    if (started_ && !decompressionBegun_) {
        decompressionBegun_ = true;
        // The component count is settled only once decompression has started, so the check waits
        // until here. A four-component CMYK image is refused.
        if (state_->record.output_components != 1 &&
            state_->record.output_components != 3) {
            throw ErrorX("Unknown", "JPEG: can read only images with 1 or 3 components",
                         false);
        }
    }
    if (started_) {
        RunGuarded(state_->error, RunConsume, &step);
        completedScans_ = step.completed;
    }
    // Only feeding stops; state_ stays alive so Display can still paint the last scans.
    if (last) active_ = false;
}

void JpegProgressive::End() {
    std::lock_guard<std::mutex> hold(lock_);
    EndLocked();
}

void JpegProgressive::EndLocked() {
    if (!begun_) return;
    if (state_) state_->source.endOfInput = true;
    active_ = false;
}

bool JpegProgressive::GetInfo(std::int32_t& width, std::int32_t& height,
                              std::int32_t& components) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_ || completedScans_ == 0 || !state_) return false;
    width = std::int32_t(state_->record.output_width);
    height = std::int32_t(state_->record.output_height);
    components = state_->record.output_components;
    return true;
}

bool JpegProgressive::Display() {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_ || !picture_ || !state_ || completedScans_ <= shownScans_) return false;
    try {
        CheckTarget(state_->record, *picture_.Get());
        // Intermediate scans are skipped: if scans 2 to 4 completed since the last call, only 4 is
        // painted.
        OutputStep step{&state_->record, picture_.Get(), completedScans_, false, false};
        RunGuarded(state_->error, RunOutput, &step);
        if (step.startSuspended)
            throw ErrorX("Unknown", "jpeg_start_output suspended", false);
        if (step.finishSuspended) {
            throw ErrorX("Unknown", "jpeg_finish_output suspended", false);
        }
        // Updated only after a full pass, so a failed one leaves the scan counted as not shown.
        // The failure does not set stopped_.
        shownScans_ = completedScans_;
        return true;
    } catch (const ErrorX&) {
        return false;
    }
}

Snap* JpegProgressive::GetSnap() {
    std::lock_guard<std::mutex> hold(lock_);
    return picture_.Get();
}

Snap* JpegProgressive::TakeSnap() {
    std::lock_guard<std::mutex> hold(lock_);
    return picture_.Release();
}

void JpegProgressive::SetSnap(Snap* picture, bool owned) {
    std::lock_guard<std::mutex> hold(lock_);
    picture_.Set(picture, owned);
}

bool JpegProgressive::IsBegun() {
    std::lock_guard<std::mutex> hold(lock_);
    return begun_;
}

bool JpegProgressive::IsActive() {
    std::lock_guard<std::mutex> hold(lock_);
    return active_;
}

bool JpegProgressive::IsStopped() {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
}

std::int32_t JpegProgressive::CompletedScans() {
    std::lock_guard<std::mutex> hold(lock_);
    return completedScans_;
}

std::int32_t JpegProgressive::ShownScans() {
    std::lock_guard<std::mutex> hold(lock_);
    return shownScans_;
}

}  // namespace zeb
