// The reading file and its reader thread.
#include "zeb_core/rfifile.h"

#include <exception>
#include <string>

namespace zeb {

// A read running on a thread of its own, and the error that ended it.
struct RFIFile::Reader {
    RFIFile* file;
    BitStream* stream;
    Thread thread;
    std::optional<ErrorX> error;
};

RFIFile::RFIFile() = default;

RFIFile::~RFIFile() {
    // Only a reader thread of this file's own is waited for: a read that was
    // started but never completed (its reader failed in an unusual way) must
    // not keep the destructor waiting for ever.
    FreeReader();
}

void RFIFile::MarkStarted() {
    if (started_) return;
    completion_.Reset();
    {
        std::lock_guard lock(lock_);
        readerThread_ = std::this_thread::get_id();
    }
    started_ = true;
}

Ref<RFIPlug> RFIFile::Current() const {
    std::lock_guard lock(lock_);
    return current_;
}

void RFIFile::CheckSignature(BitStream& stream) {
    MarkStarted();
    if (!registry_) throw ErrorX("RFIFile", "no plug registry", false);
    Ref<RFIPlug> plug = ReadTag(stream, *registry_);
    {
        std::lock_guard lock(lock_);
        current_ = plug;
    }
    const std::string name = plug->Name();
    if (expected1_ && name != expected1_ && expected2_ && name != expected2_) {
        throw RFIFileX("Bad file signature", RFIFileX::kBadSignature);
    }
}

void RFIFile::Read(BitStream& stream) {
    MarkStarted();
    // The file completes however the read ends (an RFIFileX leaves its code
    // first). A failure passes on through the completer's destructor rather
    // than being caught and thrown again, which would unwind the stack twice.
    // While a failure unwinds, the read's own error is the one that goes on:
    // a completion that throws then is dropped, never a second exception in
    // flight (which would end the program).
    struct Completer {
        RFIFile& file;
        int unwinding = std::uncaught_exceptions();
        ~Completer() noexcept(false) {
            if (std::uncaught_exceptions() == unwinding) {
                file.Complete();
                return;
            }
            try {
                file.Complete();
            } catch (...) {
            }
        }
    } completer{*this};
    try {
        if (!Current()) CheckSignature(stream);
        Ref<RFIPlug> plug = Current();
        StopWatch watch;
        ReadBody(stream, *plug, *this);
        if (DebugFlags & kDebugPlugReading) {
            LogLine(std::string("reading plug ") + plug->Name() + ": " +
                    std::to_string(plug->BodyLength() / 8) + " bytes; " +
                    std::to_string(watch.Elapsed()) + " secs.");
        }
    } catch (const RFIFileX& error) {
        lastCode_ = error.Code();
        throw;
    }
}

void RFIFile::Complete() {
    completion_.Set();
    callbacks_.Invoke(this);
}

void RFIFile::ReadNested(BitStream& stream, RFIFile& parent) {
    MarkStarted();
    registry_ = parent.registry_;
    asynchronous_ = parent.asynchronous_;
    try {
        Read(stream);
    } catch (...) {
        parent.AddErrors(TakeErrors());
        throw;
    }
    parent.AddErrors(TakeErrors());
}

std::uint32_t RFIFile::ReaderMain(void* record) {
    auto* reader = static_cast<Reader*>(record);
    RFIFile* file = reader->file;
    {
        std::lock_guard lock(file->lock_);
        file->readerThread_ = std::this_thread::get_id();
    }
    auto fail = [&](const ErrorX& error) {
        if (!file->started_ || !file->completion_.IsSet()) file->Complete();
        reader->error = error;
    };
    // Nothing may escape a thread: every failure becomes the stored error.
    try {
        file->Read(*reader->stream);
    } catch (const ErrorX& error) {
        fail(error);
    } catch (const std::exception& error) {
        fail(ErrorX("RFIFile", error.what(), true));
    } catch (...) {
        fail(ErrorX("RFIFile", "unknown failure", false));
    }
    return 0;
}

void RFIFile::FreeReader() {
    if (reader_) reader_->thread.Join();
    reader_.reset();
}

void RFIFile::ReadAsync(BitStream& stream, bool asynchronous, bool fallbackAllowed) {
    MarkStarted();
    asynchronous_ = false;
    if (asynchronous) {
        asynchronous_ = true;
        FreeReader();
        reader_ = std::make_unique<Reader>();
        reader_->file = this;
        reader_->stream = &stream;
        if (reader_->thread.Start(&RFIFile::ReaderMain, reader_.get())) return;
        reader_.reset();
        asynchronous_ = false;
        if (!fallbackAllowed) throw RFINoThreadX();
    }
    Read(stream);
}

void RFIFile::Wait(bool rethrow) {
    if (reader_) {
        reader_->thread.Join();
        std::optional<ErrorX> error = std::move(reader_->error);
        reader_.reset();
        if (rethrow && error) throw ErrorX(*error);
        return;
    }
    if (!started_) return;
    std::thread::id reader;
    {
        std::lock_guard lock(lock_);
        reader = readerThread_;
    }
    if (reader == std::this_thread::get_id()) {
        completion_.Set();
    } else {
        completion_.Wait();
    }
}

Ref<RFIPlug> RFIFile::TakePlug(bool rethrow) {
    Wait(rethrow);
    std::lock_guard lock(lock_);
    Ref<RFIPlug> plug;
    std::swap(plug, current_);
    return plug;
}

void RFIFile::AddError(const ErrorX& error) {
    std::lock_guard lock(lock_);
    errors_.push_back(error);
}

std::vector<ErrorX> RFIFile::Errors() const {
    std::lock_guard lock(lock_);
    return errors_;
}

std::vector<ErrorX> RFIFile::TakeErrors() {
    std::lock_guard lock(lock_);
    std::vector<ErrorX> taken;
    taken.swap(errors_);
    return taken;
}

void RFIFile::AddErrors(const std::vector<ErrorX>& errors) {
    if (errors.empty()) return;
    std::lock_guard lock(lock_);
    errors_.insert(errors_.end(), errors.begin(), errors.end());
}

}  // namespace zeb
