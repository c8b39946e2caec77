// TProgressBar, the progress interface the shell hands to long operations
// of the modeling core (the shell's progress bar implements it), and
// TScriptedProgressBar, an implementation without a window that records
// every call and cancels when told to, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/uistring.h"

class TProgressBar {
  public:
    virtual ~TProgressBar() = default;
    virtual void SetRange(std::int32_t minimum, std::int32_t maximum) = 0;
    // Advances by one.
    virtual void Step() = 0;
    // Moves to |value| clamped to the range.
    virtual void SetValue(std::int32_t value) = 0;
    virtual void SetMessage(const TUIString& text) = 0;
    // True once the user interrupted or Cancel was called.
    virtual bool IsCancelled() = 0;
    // Remembers the current time in milliseconds.
    virtual void StartTimer() = 0;
    // Milliseconds since StartTimer.
    virtual std::uint32_t ElapsedMilliseconds() = 0;
    // Marks the operation cancelled.
    virtual void Cancel() = 0;
};

class TScriptedProgressBar : public TProgressBar {
  public:
    // One recorded call: its name ("SetRange", "Step", "SetValue",
    // "SetMessage", "Cancel"), the value after it and, for messages, the text.
    struct sEvent {
        std::string call;
        std::int32_t value;
        std::string text;
    };

    void SetRange(std::int32_t minimum, std::int32_t maximum) override;
    void Step() override;
    void SetValue(std::int32_t value) override;
    void SetMessage(const TUIString& text) override;
    bool IsCancelled() override;
    void StartTimer() override { timerStart_ = clock_; }
    std::uint32_t ElapsedMilliseconds() override { return clock_ - timerStart_; }
    void Cancel() override;

    // The script: the user interrupts once |steps| more Step calls were made
    // (0: at once, negative: never).
    void CancelAfterSteps(std::int32_t steps) { cancelAfter_ = steps; }
    // Moves the bar's clock on by |ms| milliseconds.
    void AdvanceClock(std::uint32_t ms) { clock_ += ms; }

    std::int32_t GetValue() const { return value_; }
    std::int32_t GetMinimum() const { return minimum_; }
    std::int32_t GetMaximum() const { return maximum_; }
    std::int32_t GetSteps() const { return steps_; }
    const std::string& GetMessage() const { return message_; }
    const std::vector<sEvent>& GetEvents() const { return events_; }

  private:
    std::int32_t Clamp(std::int64_t value) const;

    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 100;
    std::int32_t value_ = 0;
    std::int32_t steps_ = 0;
    std::int32_t cancelAfter_ = -1;
    bool cancelled_ = false;
    std::uint32_t clock_ = 0;
    std::uint32_t timerStart_ = 0;
    std::string message_;
    std::vector<sEvent> events_;
};
