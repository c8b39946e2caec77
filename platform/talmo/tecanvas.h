// CTeCanvas, the framework's text editor: a text with a caret and a
// selection that key events change while an edit runs (TeResume ..
// TeEnd). It edits one line, or several lines where Return inserts a line
// feed; it keeps the text within a limit of bytes and to the accepted
// characters, can show it masked, and cuts, copies and pastes through the
// window system's clipboard.
//
// Keys: characters replace the selection; Left and Right move by one
// character, Home and End to the ends of the line (with Control: of the
// text), Up and Down a line in several-lines mode; Shift with any of them
// extends the selection from its anchor. Backspace and Delete remove the
// selection or the character before or after the caret. Control-A selects
// all, Control-X, -C and -V cut, copy and paste. A masked field copies and
// cuts nothing: what it holds does not leave it.
//
// The text is UTF-8; the caret and the selection lie on character
// boundaries, one character per code point. The text's storage is wiped
// whenever it is freed (Wipe also empties the text).
//
// The key filter sees every key first: it may change the event (another
// character) and answers kFilterPass to let the edit handle it, or
// kFilterHandled to swallow it. The notification procedure hears
// kNotifyChanged after each change of the text and kNotifyEnded when the
// edit ends; |user| is the element's user value, handed back unchanged.
//
// Text-edit records ('tedt') of resource environments hold, big-endian:
// options u32 (kTeSeveralLines, kTeMasked, kTeNoConversion), limit u32
// (bytes; 0 for none), then the accepted characters (the rest of the
// record, at most 255 bytes; none: every printable character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/mempool.h"
#include "platform/talmo/resourceenv.h"
#include "platform/talmo/talmogeom.h"

// The record type of text-edit records.
inline constexpr std::uint32_t kTeEditResType = FourCC_("tedt");

// An allocator that overwrites what it frees, for texts that may be
// secrets.
template <class T>
struct CWipingAllocator {
    using value_type = T;
    CWipingAllocator() = default;
    template <class U>
    CWipingAllocator(const CWipingAllocator<U>&) {}  // NOLINT: rebinding
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(p);
        for (std::size_t i = 0; i < n * sizeof(T); ++i) {
            bytes[i] = 0;
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const CWipingAllocator<U>&) const {
        return true;
    }
};
using CTeText = std::basic_string<char, std::char_traits<char>, CWipingAllocator<char>>;

class CTeCanvas {
  public:
    static constexpr long kFilterPass = 0;
    static constexpr long kFilterHandled = 1;
    static constexpr long kNotifyChanged = 1025;
    static constexpr long kNotifyEnded = 1026;
    static constexpr std::uint32_t kTeSeveralLines = 0x1;
    static constexpr std::uint32_t kTeMasked = 0x2;
    static constexpr std::uint32_t kTeNoConversion = 0x4;
    // The bullet a masked field shows for each character.
    static constexpr const char* kBullet = "\xE2\x80\xA2";
    using KeyFilter = std::function<long(CTeCanvas* canvas, sTalmoEvent* event)>;
    using Notify = std::function<void(CTeCanvas* canvas, long what, void* user)>;

    // The text lives on the heap from the start, where every buffer it
    // leaves is wiped.
    CTeCanvas() { text_.reserve(32); }
    ~CTeCanvas() { Wipe(); }
    CTeCanvas(const CTeCanvas&) = delete;
    CTeCanvas& operator=(const CTeCanvas&) = delete;

    // Prepares an edit as the text-edit record |id| (|name| null) or |name|
    // of |env| says, placed at |where| (framework desktop coordinates;
    // null: unchanged): kTalmoNoResource, or kTalmoBadContainer for a
    // malformed record. The text is emptied; keys are taken from TeResume.
    long TeBegin(const CResourceEnv& env, long id, const char* name, const CiRect* where);
    // Prepares a one-line edit of |text| within |limit| bytes (0 for none)
    // and takes keys at once.
    void TeBegin(const std::string& text, std::size_t limit);
    // Replaces the text (kept to the limit and the accepted characters, a
    // limit never cutting a character in two); the caret goes to the end,
    // with the whole text selected when |selectAll|.
    void TeSet(const std::string& text, unsigned char selectAll = 0);
    // Takes key events again (after TeBegin or TeEnd).
    void TeResume() { editing_ = true; }
    // Ends the edit; the text stays readable.
    void TeEnd();
    bool Editing() const { return editing_; }
    std::size_t TeLength() const { return text_.size(); }
    // Copies the text into |buffer| of |size| bytes, cut to fit on a
    // character boundary and always ended by a zero, converted to resource
    // text unless NoConversion; answers the bytes copied (without the
    // zero).
    std::size_t TeTextCopy(char* buffer, std::size_t size) const;
    // The same into |block|, grown to the text and its zero when smaller:
    // kTalmoMemory when it cannot grow.
    long TeTextCopy(CMemBlock& block) const;
    const CTeText& Text() const { return text_; }
    // Overwrites the text's storage and empties it.
    void Wipe();

    // What the element shows: the text, or one mask per character (line
    // feeds kept).
    std::string Shown() const;
    // Where the caret and the selection lie in Shown(), in bytes.
    std::size_t ShownOffset(std::size_t textOffset) const;

    // The caret and the selection's other end (the anchor), byte offsets
    // of the text; the selection is between them.
    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    std::size_t SelStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t SelEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    bool HasSelection() const { return caret_ != anchor_; }
    // Puts the anchor and the caret at |anchor| and |caret| (moved back to
    // character boundaries inside the text).
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SelectAll() { SetSelection(0, text_.size()); }

    // Only these characters are taken (empty: every printable one).
    void SetAccepted(const std::string& accepted) { accepted_ = accepted; }
    void SetLimit(std::size_t limit) { limit_ = limit; }
    std::size_t Limit() const { return limit_; }
    // Return inserts a line feed; Up and Down move between lines.
    void SetSeveralLines(bool on) { severalLines_ = on; }
    bool SeveralLines() const { return severalLines_; }
    // Shows one |mask| character per character (0 shows the text itself).
    void SetMask(char mask) { mask_ = mask != 0 ? std::string(1, mask) : std::string(); }
    // Shows a bullet per character.
    void SetMasked(bool on) { mask_ = on ? kBullet : ""; }
    bool Masked() const { return !mask_.empty(); }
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
    // Where the edit is shown, framework desktop coordinates.
    const CiRect& Location() const { return location_; }
    void SetLocation(const CiRect& where) { location_ = where; }

    // Handles a key press while editing: answers whether it was used (by
    // the filter or the edit). Escape, Tab, Return on one line and keys
    // without a character or an editing meaning are left to others.
    bool Key(const sTalmoEvent& event);

    // Clipboard operations, as the keys make them.
    void Cut();
    void Copy() const;
    void Paste();

  private:
    bool Accepts(std::uint32_t ch) const;
    bool TakesRaw(std::uint32_t ch, char byte) const;
    void Changed();
    // Replaces the selection by |bytes| (already checked), caret after it.
    void ReplaceSelection(const std::string& bytes);
    bool EraseSelection();
    // Inserts what of |text| the accepted characters and the limit allow.
    bool Insert(const std::string& text);
    void MoveTo(std::size_t to, bool extend);
    std::size_t Previous(std::size_t at) const;
    std::size_t Next(std::size_t at) const;
    std::size_t LineStart(std::size_t at) const;
    std::size_t LineEnd(std::size_t at) const;
    // The offset in the line before (|up|) or after with the caret's
    // character column.
    std::size_t VerticalMove(bool up) const;

    CTeText text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::string accepted_;
    std::string mask_;
    std::size_t limit_ = 0;
    CiRect location_;
    bool editing_ = false;
    bool severalLines_ = false;
    bool noConversion_ = false;
    KeyFilter filter_;
    Notify notify_;
    void* user_ = nullptr;
};
