// Member contexts and the demultiplexing shared by the interleaved groups.
#include "zeb_core/rfparcontext.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <optional>

namespace zeb {

// ---------------------------------------------------------------------------
// RFOParContext

RFOParContext::RFOParContext(void* writer, RFOPlug& plug) {
    stream_.Reset(BitStream::kWriting);
    WriteTag(writer, stream_, plug);
    totalBytes = std::int32_t(stream_.Position() / 8);
    stream_.Reset(BitStream::kReading);
}

RFOParContext::RFOParContext(void* writer, RFOPlug& plug, BitStream& stream,
                             std::int64_t field, bool saved) {
    stream_.Reset(BitStream::kWriting);
    WriteTagBody(writer, stream_, plug, stream, field, saved);
    totalBytes = std::int32_t(stream_.Position() / 8);
    stream_.Reset(BitStream::kReading);
}

void RFOParContext::CopyOut(BitStream& destination, std::int32_t n) {
    stream_.NeedRead(8 * n);
    destination.Put(stream_.buffer.data, stream_.buffer.position, 8 * std::int64_t(n));
    stream_.buffer.position += 8 * n;
    bytesDone += n;
}

// ---------------------------------------------------------------------------
// RFIParContext

RFIParContext::RFIParContext(RFIFile& parent, std::int32_t grain)
    : pipe_(std::min(grain, kFeedStepBytes)), stream_(std::min(grain, 256), &pipe_) {
    pipe_.SetWaitForFull(false);
    file_.SetRegistry(parent.Registry());
}

RFIParContext::~RFIParContext() {
    pipe_.Close();
    file_.Wait(false);
}

void RFIParContext::ReadMemberTag(BitStream& stream) {
    file_.CheckSignature(stream);
    totalBytes = std::int32_t((std::int64_t(file_.Current()->BodyLength()) + 7) / 8);
}

void RFIParContext::StartBuffered() {
    buffered_ = true;
    // The buffer grows with the bytes that come; the announced size is only
    // trusted up to a start.
    constexpr std::int32_t kFirstBuffer = 4 * 1024;
    stream_.SetBufferSize(std::min(totalBytes, kFirstBuffer));
    stream_.Reset(BitStream::kWriting);
}

void RFIParContext::Start(bool threaded) {
    Ref<RFIPlug> plug = file_.Current();
    if (threaded && plug && plug->StartPartialRead(file_)) {
        piecewise_ = true;
        return;
    }
    if (stream_.mode != BitStream::kReading) stream_.Reset(BitStream::kReading);
    // The member's stream holds its body and nothing more: the tags read
    // from it are checked against that length, on a reader thread too.
    stream_.limit =
        std::int32_t(std::min<std::int64_t>(8 * std::int64_t(totalBytes), stream_.limit));
    file_.ReadAsync(stream_, threaded, false);
}

void RFIParContext::Feed(const std::uint8_t* bytes, std::int32_t n) {
    if (buffered_) {
        stream_.Put(bytes, 0, 8 * std::int64_t(n));
    } else if (piecewise_) {
        if (!failed_) {
            try {
                file_.Current()->ReadPart(bytes, n);
            } catch (const ErrorX&) {
                failed_ = true;
            }
        }
    } else {
        pipe_.Write(bytes, n, true);
    }
    bytesDone += n;
}

void RFIParContext::CloseInput() {
    if (piecewise_) {
        file_.Current()->EndPartialRead();
        file_.Complete();
    } else {
        pipe_.Close();
    }
}

void RFIParContext::Finish(bool rethrow) {
    if (piecewise_) {
        CloseInput();
    } else {
        file_.Wait(rethrow);
    }
}

// ---------------------------------------------------------------------------
// Shared steps of the interleaved groups

void FinishMembers(RFIParContexts& contexts, std::mutex& lock, RFIFile& parent,
                   bool rethrow) {
    std::lock_guard guard(lock);
    std::optional<ErrorX> last;
    for (auto& context : contexts) {
        try {
            context->CloseInput();
            if (context->IsBuffered()) {
                context->Start(false);
            } else {
                // The error that ended a member's own thread counts as much
                // as a buffered member's: reading with or without threads
                // gives the same outcome.
                context->Finish(true);
            }
        } catch (const ErrorX& error) {
            last = error;
        }
        parent.AddErrors(context->File().TakeErrors());
    }
    if (rethrow && last && last->Message()) throw ErrorX(*last);
}

void FeedChunks(BitStream& stream, RFMplex& mplex, std::int32_t grain, RFIFile& parent) {
    while (!mplex.IsDone()) {
        auto* context = static_cast<RFIParContext*>(mplex.Current());
        // A chunk goes over in steps the stream buffers one at a time: on a
        // stream of unknown length (a pipe) the announced sizes cannot be
        // checked before the bytes come, and a buffer made for a whole
        // chunk would be made, and cleared, before the data is found missing.
        std::int32_t left = std::min(context->Remaining(), grain);
        do {
            const std::int32_t n = std::min(left, kFeedStepBytes);
            stream.Provide(8 * n);
            context->Feed(stream.buffer.data + stream.buffer.position / 8, n);
            stream.buffer.position += 8 * n;
            left -= n;
        } while (left > 0);
        if (context->Remaining() == 0) parent.AddErrors(context->File().TakeErrors());
        mplex.Advance();
    }
}

void CopyChunks(BitStream& stream, RFMplex& mplex, std::int32_t grain) {
    while (!mplex.IsDone()) {
        auto* source = static_cast<RFOParContext*>(mplex.Current());
        source->CopyOut(stream, std::min(source->Remaining(), grain));
        mplex.Advance();
    }
}

void SortMembers(RFIParContexts& contexts, bool skipUnknown, std::vector<RFIPlug*>* done,
                 std::vector<Ref<RFIPlug>>* taken, std::vector<RFIPlug*>* pending) {
    if (done) done->clear();
    if (pending) pending->clear();
    for (auto& context : contexts) {
        RFIFile& member = context->File();
        const Ref<RFIPlug> plug = member.Current();
        if (!plug && skipUnknown) continue;
        if (plug && member.IsStarted() && member.IsCompleted()) {
            if (done) done->push_back(plug.Get());
            if (taken) taken->push_back(member.TakePlug(false));
        } else if (pending) {
            pending->push_back(plug.Get());
        }
    }
}

void CheckMemberBytes(std::int64_t totalBytes, std::int64_t bodyEnd,
                      const BitStream& stream, const char* where) {
    if (totalBytes > (bodyEnd - stream.Position()) / 8) {
        throw ErrorX(where, "Bad plug size", false);
    }
}

}  // namespace zeb
