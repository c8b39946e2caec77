// The reading file: reads one top plug (tag and body) from a bit stream,
// synchronously or on a reader thread of its own, collects the errors of
// plug bodies that did not stop the reading, and tells others of its end
// through a completion and a callback list.
//
//   not started -> started (completion reset) -> completed (completion
//   set, callbacks called) -> waited (reader joined, plug taken)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "zeb_core/bitstream.h"
#include "zeb_core/callbacklist.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/thread.h"

namespace zeb {

class RFIFile {
  public:
    RFIFile();
    // Joins a reader thread of its own; never waits for a read that runs
    // elsewhere.
    virtual ~RFIFile();
    RFIFile(const RFIFile&) = delete;
    RFIFile& operator=(const RFIFile&) = delete;

    // Reads the head (unless read already) and the body of one tagged plug,
    // then completes. An RFIFileX stores its code in LastCode and passes on;
    // any other exception also completes the file and passes on.
    virtual void Read(BitStream& stream);
    // Reads the head: the plug becomes the current one. A name that is
    // neither expected name throws RFIFileX("Bad file signature", 1).
    void CheckSignature(BitStream& stream);
    // Reads with |parent|'s registry and asynchronous flag, then moves the
    // collected errors to |parent| (also when the read fails).
    void ReadNested(BitStream& stream, RFIFile& parent);
    // With |asynchronous|, reads on a thread of its own and returns at once;
    // a thread that cannot start throws RFINoThreadX unless |fallbackAllowed|,
    // which reads on this thread instead.
    void ReadAsync(BitStream& stream, bool asynchronous, bool fallbackAllowed);
    // Joins the reader thread (throwing a copy of the error that ended it
    // when |rethrow|), or waits for the completion of a read on another
    // thread.
    void Wait(bool rethrow);
    // Wait, then the current plug moves out to the caller.
    Ref<RFIPlug> TakePlug(bool rethrow);
    // Sets the completion and calls every callback with this file.
    void Complete();

    // Creates plugs by name; not owned, must outlive the reading.
    void SetRegistry(const RFIPlugRegistry* registry) { registry_ = registry; }
    const RFIPlugRegistry* Registry() const { return registry_; }
    // Accepted names of the top plug (null: no check). With only the first
    // set, every name is accepted.
    void SetExpectedNames(const char* first, const char* second) {
        expected1_ = first;
        expected2_ = second;
    }

    bool IsAsynchronous() const { return asynchronous_; }
    bool IsStarted() const { return started_; }
    bool IsCompleted() const { return completion_.IsSet(); }
    // Waits at most |milliseconds| for the end of a read; false on time out.
    bool WaitCompleted(std::int64_t milliseconds) const {
        return completion_.Wait(milliseconds);
    }
    std::int32_t LastCode() const { return lastCode_; }
    Ref<RFIPlug> Current() const;

    // The errors of plug bodies that did not stop the reading.
    void AddError(const ErrorX& error);
    std::vector<ErrorX> Errors() const;
    std::vector<ErrorX> TakeErrors();
    void AddErrors(const std::vector<ErrorX>& errors);

    CallbackList& Callbacks() { return callbacks_; }

  private:
    struct Reader;
    static std::uint32_t ReaderMain(void* record);

    void MarkStarted();
    void FreeReader();

    std::int32_t lastCode_ = 0;
    std::unique_ptr<Reader> reader_;
    const RFIPlugRegistry* registry_ = nullptr;
    bool asynchronous_ = false;
    const char* expected1_ = nullptr;
    const char* expected2_ = nullptr;
    Ref<RFIPlug> current_;
    Completion completion_;
    std::atomic<bool> started_ = false;
    std::vector<ErrorX> errors_;
    mutable std::mutex lock_;  // guards errors_, current_ and readerThread_
    std::thread::id readerThread_;
    CallbackList callbacks_;
};

}  // namespace zeb
