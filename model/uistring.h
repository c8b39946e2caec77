// TUIString, the interface string through which the modeling core hands
// texts to the host (messages, progress texts). Its lengths are counted in
// bytes of international text; an empty string holds no text at all (its
// text pointer is null).
#pragma once

#include <cstddef>

class TUIString {
  public:
    // The size of the buffer a formatted text is built in; longer results
    // are cut on a character boundary.
    static constexpr std::size_t kFormatBytes = 2048;

    TUIString() = default;
    // A copy of |text|; empty for null or "".
    TUIString(const char* text);  // NOLINT: converts implicitly, as texts do
    TUIString(const TUIString& other);
    TUIString(TUIString&& other) noexcept;
    TUIString& operator=(const TUIString& other);
    TUIString& operator=(TUIString&& other) noexcept;
    virtual ~TUIString();

    // The text, or null for an empty string.
    const char* GetText() const { return text_; }
    operator const char*() const { return text_; }  // NOLINT
    bool IsEmpty() const;

    // Both texts one after the other; empty when both are.
    TUIString operator+(const TUIString& other) const;

    // This string used as a format with |arg| (and |second|) as its string
    // arguments. The format may only hold "%%" and up to as many "%s"
    // conversions (with optional "-", width and precision) as arguments are
    // given; a format that asks for anything else (another conversion, a
    // "*" width, a positional argument) is not formatted: the result is the
    // format's text itself. An empty argument stands for "". An empty
    // format or an empty result gives an empty string.
    TUIString Format(const TUIString& arg) const;
    TUIString Format(const TUIString& first, const TUIString& second) const;

    // Whether |format| holds only "%%" and at most |strings| "%s"
    // conversions, as Format requires.
    static bool IsStringFormat(const char* format, int strings);

  private:
    TUIString FormatWith(int count, const char* first, const char* second) const;
    void Assign(const char* text, std::size_t bytes);
    char* text_ = nullptr;
};
