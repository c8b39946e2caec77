// CTeCanvas, the one-line text-edit element: it takes key events while an
// edit runs (Begin .. End), keeps the text within a limit of characters and
// to the accepted ones, and can show it masked.
//
// The key filter sees every key first: it may change the event (another
// character) and answers kFilterPass to let the edit handle it, or
// kFilterHandled to swallow it. The notification procedure hears
// kNotifyChanged after each change of the text and kNotifyEnded when the
// edit ends; |user| is the element's user value, handed back unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/talmo/eventqueue.h"

class CTeCanvas {
  public:
    static constexpr long kFilterPass = 0;
    static constexpr long kFilterHandled = 1;
    static constexpr long kNotifyChanged = 1025;
    static constexpr long kNotifyEnded = 1026;
    using KeyFilter = std::function<long(CTeCanvas* canvas, sTalmoEvent* event)>;
    using Notify = std::function<void(CTeCanvas* canvas, long what, void* user)>;

    // Starts an edit of |text| (cut to |limit| bytes, on a character
    // boundary; 0 for no limit). The text is UTF-8; the limit counts bytes
    // so that the text fits the caller's buffer.
    void Begin(const std::string& text, std::size_t limit);
    // Replaces the text (kept to the limit and the accepted characters).
    void Set(const std::string& text);
    // Takes key events again after a pause (End keeps the text).
    void Resume() { editing_ = true; }
    // Ends the edit; the text stays readable.
    void End();
    bool Editing() const { return editing_; }
    std::size_t Length() const { return text_.size(); }
    // Copies the text into |buffer| of |size| bytes, cut to fit and always
    // ended by a zero, converted to resource text unless NoConversion;
    // answers the bytes copied (without the zero).
    std::size_t Copy(char* buffer, std::size_t size) const;
    const std::string& Text() const { return text_; }
    // What the element shows: the text, or one |mask| per character.
    std::string Shown() const;

    // Only these characters are taken (empty: every printable one).
    void SetAccepted(const std::string& accepted) { accepted_ = accepted; }
    // 0 shows the text itself.
    void SetMask(char mask) { mask_ = mask; }
    void SetKeyFilter(KeyFilter filter) { filter_ = std::move(filter); }
    // The text as typed, without the conversion to resource text that
    // copying it out makes otherwise (CIntlSupport::CharWinToMac).
    void SetNoConversion(bool noConversion) { noConversion_ = noConversion; }
    bool NoConversion() const { return noConversion_; }
    void* User() const { return user_; }
    void SetNotify(Notify notify, void* user) {
        notify_ = std::move(notify);
        user_ = user;
    }

    // Handles a key press while editing: answers whether it was used (by
    // the filter or the edit). Backspace removes the last character;
    // Return, Escape and keys without a character are left to others.
    bool Key(const sTalmoEvent& event);

  private:
    bool Accepts(char c) const;
    void Changed();

    std::string text_;
    std::string accepted_;
    std::size_t limit_ = 0;
    char mask_ = 0;
    bool editing_ = false;
    bool noConversion_ = false;
    KeyFilter filter_;
    Notify notify_;
    void* user_ = nullptr;
};
