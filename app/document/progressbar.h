// CProgressBar, the shell's progress bar for one long operation of the
// modeling core (opening a document, extracting textures, exporting,
// rendering a movie), made on the stack for the length of the operation.
// It drives the framework's progress (CProgress, whose hooks draw the bar
// and may ask to stop), shows the busy pointer while it lives and tells the
// document's views that it came (kHintProgressCreated) and went
// (kHintProgressDestroyed).
#pragma once

#include <cstdint>
#include <memory>

#include "model/progressbar.h"
#include "platform/talmo/mempool.h"

class CProgress;

class CProgressBar : public TProgressBar, public CBaseObject {
  public:
    // The range 0 to 0, |minimum| to |maximum|, or 0 to |maximum|.
    CProgressBar();
    CProgressBar(std::int32_t minimum, std::int32_t maximum);
    explicit CProgressBar(std::int32_t maximum);
    // Ends the framework's progress and the busy pointer; an operation
    // cancelled through Cancel is reported to the user.
    ~CProgressBar() override;
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // A new range: the framework's progress starts over.
    void SetRange(std::int32_t minimum, std::int32_t maximum) override;
    // One step on; a refusal of the progress's hooks (the user stops the
    // operation) marks the bar aborted and is reported.
    void Step() override;
    // Moves on to |value| clamped to the range; a value below the one
    // reached leaves the bar where it stands.
    void SetValue(std::int32_t value) override;
    // The progress's message (cut to 1024 bytes); nothing once cancelled.
    void SetMessage(const TUIString& text) override;
    // True once the user held the cancel key, a step was refused, or Cancel
    // was called.
    bool IsCancelled() override;
    void StartTimer() override;
    std::uint32_t ElapsedMilliseconds() override;
    void Cancel() override;

    // The framework's progress (null when it could not be made).
    CProgress* Progress() const { return progress_.get(); }

  private:
    // Replaces the framework's progress by one of |range| steps.
    void Restart(std::uint32_t range);
    // Makes a progress of 100 steps when there is none.
    void EnsureProgress();
    // The answer of an advance: a refusal aborts.
    void Advanced(long status);

    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    std::unique_ptr<CProgress> progress_;
    bool aborted_ = false;
    bool cancelled_ = false;
    std::uint32_t timerStart_ = 0;
};
