// The scripted progress bar.
#include "model/progressbar.h"

// Keeps a value inside a range and logs the calls that act on it, each with the value that
// results. SetRange, Step and SetValue pass the value through Clamp before recording it. Step also
// runs the scripted countdown towards 0, and the next IsCancelled call turns a 0 into a lasting
// flag.
std::int32_t TScriptedProgressBar::Clamp(std::int64_t value) const {
    if (value < minimum_) {
        return minimum_;
    }
    return value > maximum_ ? maximum_ : static_cast<std::int32_t>(value);
}

void TScriptedProgressBar::SetRange(std::int32_t minimum, std::int32_t maximum) {
    minimum_ = minimum;
    // An inverted range collapses to its minimum: (5, 2) becomes 5 to 5.
    maximum_ = maximum < minimum ? minimum : maximum;
    value_ = Clamp(value_);
    events_.push_back({"SetRange", value_, std::string()});
}

void TScriptedProgressBar::Step() {
    ++steps_;
    // Widened first, so that adding one to the largest 32-bit value cannot overflow.
    value_ = Clamp(std::int64_t(value_) + 1);
    if (cancelAfter_ > 0) {
        --cancelAfter_;
    }
    events_.push_back({"Step", value_, std::string()});
}

void TScriptedProgressBar::SetValue(std::int32_t value) {
    value_ = Clamp(value);
    events_.push_back({"SetValue", value_, std::string()});
}

void TScriptedProgressBar::SetMessage(const TUIString& text) {
    message_ = text.IsEmpty() ? std::string() : std::string(text.GetText());
    events_.push_back({"SetMessage", value_, message_});
}

bool TScriptedProgressBar::IsCancelled() {
    if (cancelAfter_ == 0) {
        cancelled_ = true;
    }
    return cancelled_;
}

void TScriptedProgressBar::Cancel() {
    cancelled_ = true;
    events_.push_back({"Cancel", value_, std::string()});
}
