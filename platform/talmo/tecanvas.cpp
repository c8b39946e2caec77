// The framework's text editor.
#include "platform/talmo/tecanvas.h"

#include <algorithm>
#include <cstring>

#include "platform/talmo/intlsupport.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/talmoerror.h"

namespace {

// Edits text kept as UTF-8 bytes, with the caret and the selection's anchor as byte offsets that
// the moves keep on character starts. Key is the entry for typing: it runs the filter, then moves
// the caret, erases, uses the clipboard or inserts a character. Text from outside passes through
// DecodeAt and Accepts, and limit_ counts bytes, with 0 meaning no limit. The low-level erase and
// replace steps do not notify; their callers call Changed once the edit is complete. When a mask
// is set, Shown and ShownOffset translate between the real text and what is displayed.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The UTF-8 bytes of |ch|.
std::string Utf8Of(std::uint32_t ch) {
    // The lead byte tells the length and each later byte carries six bits: 0x20AC becomes E2 82
    // AC. The range is not checked here, so Key calls this only after Accepts has passed the
    // character.
    std::string bytes;
    if (ch < 0x80) {
        bytes.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        bytes = {static_cast<char>(0xC0 | (ch >> 6)),
                 static_cast<char>(0x80 | (ch & 0x3F))};
    } else if (ch < 0x10000) {
        bytes = {static_cast<char>(0xE0 | (ch >> 12)),
                 static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (ch & 0x3F))};
    } else {
        bytes = {static_cast<char>(0xF0 | (ch >> 18)),
                 static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (ch & 0x3F))};
    }
    return bytes;
}

// The code point of the character of |text| at |at| and its length in
// |length|; 0 for a bad sequence.
std::uint32_t DecodeAt(const std::string& text, std::size_t at, std::size_t& length) {
    // |at| must be below the text's size, as this byte is read unchecked.
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t more = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
        length = 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0) {
        more = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        more = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        more = 3;
        c = b & 0x07;
    }
    // Failures report a length of 1, so a caller's loop steps over the bad byte and tries again at
    // the next one. A stray continuation byte and a sequence cut off by the end of the text both
    // leave here.
    length = 1;
    if (more == 0 || at + more >= text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i <= more; ++i) {
        if (!IsContinuation(text[at + i])) {
            return 0;
        }
        // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives 0xE9.
        c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    length = 1 + more;
    return c;
}

// Overwrites what |text| holds, whatever its length.
void WipeText(CTeText& text) {
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // soon cleared or freed. Going up to the capacity also covers bytes left over from a longer
    // text.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.capacity(); ++i) {
        bytes[i] = 0;
    }
}

// Zero stands for a failed decode. The other tests matter because DecodeAt can produce surrogates
// from three bytes and values above 0x10FFFF from four.
bool IsCharacter(std::uint32_t ch) {
    return ch != 0 && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
}

}  // namespace

// A line feed depends on severalLines_ alone and need not be in the accepted list. Other control
// characters, including 0x80 to 0x9F, are refused even when the list names them.
bool CTeCanvas::Accepts(std::uint32_t ch) const {
    if (ch == '\n') {
        return severalLines_;
    }
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || !IsCharacter(ch)) {
        return false;
    }
    if (accepted_.empty()) {
        return true;
    }
    // A list of accepted characters is of single bytes.
    return ch < 0x80 &&
           std::memchr(accepted_.data(), int(ch), accepted_.size()) != nullptr;
}

bool CTeCanvas::TakesRaw(std::uint32_t ch, char byte) const {
    // A byte that starts no character of UTF-8 is kept as it came (text of
    // an older encoding), to be replaced when copied out as resource text.
    return ch == 0 && static_cast<unsigned char>(byte) >= 0xC0 && accepted_.empty();
}

long CTeCanvas::TeBegin(const CResourceEnv& env, long id, const char* name,
                        const CiRect* where) {
    const sResRecord* record =
        name != nullptr ? env.Find(kTeEditResType, name) : env.Find(kTeEditResType, id);
    if (record == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    const std::string& d = record->data;
    // Two big-endian words, the options and the byte limit, come before at most 255 accepted
    // characters, so 8 to 263 bytes are valid. Exactly 8 bytes leave the accepted list empty,
    // which lifts that restriction.
    if (d.size() < 8 || d.size() > 8 + 255) {
        return SetErr_(kTalmoBadContainer);
    }
    const auto word = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(d[at])) << 24 |
               std::uint32_t(static_cast<unsigned char>(d[at + 1])) << 16 |
               std::uint32_t(static_cast<unsigned char>(d[at + 2])) << 8 |
               std::uint32_t(static_cast<unsigned char>(d[at + 3]));
    };
    const std::uint32_t options = word(0);
    severalLines_ = (options & kTeSeveralLines) != 0;
    SetMasked((options & kTeMasked) != 0);
    noConversion_ = (options & kTeNoConversion) != 0;
    limit_ = word(4);
    accepted_ = d.substr(8);
    if (where != nullptr) {
        location_ = *where;
    }
    // Loading sets the field up but does not start editing: Key answers false until the other
    // TeBegin is called. The old text goes without a change notice.
    editing_ = false;
    Wipe();
    return kTalmoNoErr;
}

// The limit must be set before TeSet, which cuts the text to it. Editing is already on if TeSet
// sends its change notice.
void CTeCanvas::TeBegin(const std::string& text, std::size_t limit) {
    limit_ = limit;
    editing_ = true;
    TeSet(text);
}

// Filters |text| into a copy first, so refused characters are skipped and do not count against the
// limit. The caret ends behind the text; with |selectAll| the anchor goes to 0, which selects
// everything.
void CTeCanvas::TeSet(const std::string& text, unsigned char selectAll) {
    CTeText kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        const std::uint32_t ch = DecodeAt(text, at, length);
        if (Accepts(ch) || TakesRaw(ch, text[at])) {
            if (limit_ != 0 && kept.size() + length > limit_) {
                break;  // never a character cut in two
            }
            kept.append(text, at, length);
        }
        at += length;
    }
    // The comparison has to come before the old text is wiped. Wiping precedes the assignment
    // because assigning may move the text to a new buffer and free the old one with its contents.
    const bool changed = kept != text_;
    WipeText(text_);
    text_.assign(kept);
    WipeText(kept);
    caret_ = text_.size();
    anchor_ = selectAll ? 0 : caret_;
    if (changed) {
        Changed();
    }
}

void CTeCanvas::TeEnd() {
    if (editing_) {
        // Cleared before the callback, so a TeEnd called from inside it does nothing and the end
        // is reported once.
        editing_ = false;
        if (notify_) {
            notify_(this, kNotifyEnded, user_);
        }
    }
}

void CTeCanvas::Wipe() {
    WipeText(text_);
    text_.clear();
    caret_ = 0;
    anchor_ = 0;
}

std::size_t CTeCanvas::TeTextCopy(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // One byte is kept for the terminator. If the cut falls inside a character, the whole
    // character is left out: for 61 C3 A9 and a size of 3, n starts at 2, where A9 is a
    // continuation byte, and drops to 1.
    std::size_t n = std::min(text_.size(), size - 1);
    while (n > 0 && n < text_.size() && IsContinuation(text_[n])) {
        --n;
    }
    std::memcpy(buffer, text_.data(), n);
    buffer[n] = '\0';
    if (!noConversion_) {
        CIntlSupport::CharWinToMac(buffer);
    }
    return n;
}

long CTeCanvas::TeTextCopy(CMemBlock& block) const {
    // Grows the block only when the text and its terminator do not fit, so the copy below is never
    // cut short.
    if (block.Size() < text_.size() + 1 && block.Resize(text_.size() + 1) != 0) {
        return SetErr_(kTalmoMemory);
    }
    TeTextCopy(static_cast<char*>(block.Ptr()), block.Size());
    return kTalmoNoErr;
}

std::string CTeCanvas::Shown() const {
    if (mask_.empty()) {
        return std::string(text_.data(), text_.size());
    }
    std::string shown;
    for (char c : text_) {
        // Line feeds stay so that the masked text keeps its lines. Skipping continuation bytes
        // gives one mask per character, whatever its length in bytes.
        if (c == '\n') {
            shown.push_back('\n');
        } else if (!IsContinuation(c)) {
            shown += mask_;
        }
    }
    return shown;
}

// Must count just as Shown builds its string, or a caret placed by it would drift. With a 3-byte
// mask and the text C3 A9 0A 62, offset 3 gives 3 for the first character and 1 for the line feed,
// so 4.
std::size_t CTeCanvas::ShownOffset(std::size_t textOffset) const {
    if (mask_.empty()) {
        return textOffset;
    }
    std::size_t shown = 0;
    for (std::size_t i = 0; i < textOffset && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++shown;
        } else if (!IsContinuation(text_[i])) {
            shown += mask_.size();
        }
    }
    return shown;
}

// Offsets past the end are clamped, and those inside a character move back to its start. The
// anchor may lie behind or ahead of the caret.
void CTeCanvas::SetSelection(std::size_t anchor, std::size_t caret) {
    const auto boundary = [&](std::size_t at) {
        at = std::min(at, text_.size());
        while (at > 0 && at < text_.size() && IsContinuation(text_[at])) {
            --at;
        }
        return at;
    };
    anchor_ = boundary(anchor);
    caret_ = boundary(caret);
}

void CTeCanvas::Changed() {
    if (notify_) {
        notify_(this, kNotifyChanged, user_);
    }
}

std::size_t CTeCanvas::Previous(std::size_t at) const {
    if (at == 0) {
        return 0;
    }
    --at;
    while (at > 0 && IsContinuation(text_[at])) {
        --at;
    }
    return at;
}

std::size_t CTeCanvas::Next(std::size_t at) const {
    if (at >= text_.size()) {
        return text_.size();
    }
    ++at;
    while (at < text_.size() && IsContinuation(text_[at])) {
        ++at;
    }
    return at;
}

// The line feed belongs to the line it ends: this gives the offset just behind the previous one,
// while LineEnd gives the offset of the next one or the text's size.
std::size_t CTeCanvas::LineStart(std::size_t at) const {
    while (at > 0 && text_[at - 1] != '\n') {
        --at;
    }
    return at;
}

std::size_t CTeCanvas::LineEnd(std::size_t at) const {
    while (at < text_.size() && text_[at] != '\n') {
        ++at;
    }
    return at;
}

// The column is counted in characters and worked out anew for each move, so passing a short line
// loses it. In "abc\nd\nefg", going down from offset 3 stops at 5, the end of "d"; the next move
// down has column 1 and lands on 7. Up from the first line goes to the start of the text, down
// from the last one to its end.
std::size_t CTeCanvas::VerticalMove(bool up) const {
    const std::size_t start = LineStart(caret_);
    std::size_t column = 0;
    for (std::size_t at = start; at < caret_; at = Next(at)) {
        ++column;
    }
    std::size_t line;
    if (up) {
        if (start == 0) {
            return 0;
        }
        // start - 1 is the line feed ending the previous line, so this finds that line's start
        // even when it is empty.
        line = LineStart(start - 1);
    } else {
        const std::size_t end = LineEnd(caret_);
        if (end >= text_.size()) {
            return text_.size();
        }
        line = end + 1;
    }
    const std::size_t lineEnd = LineEnd(line);
    std::size_t at = line;
    for (; column > 0 && at < lineEnd; --column) {
        at = Next(at);
    }
    return at;
}

void CTeCanvas::MoveTo(std::size_t to, bool extend) {
    caret_ = to;
    if (!extend) {
        anchor_ = to;
    }
}

// Answers whether anything was erased, which lets Delete and Backspace fall back to a single
// character.
bool CTeCanvas::EraseSelection() {
    if (!HasSelection()) {
        return false;
    }
    const std::size_t from = SelStart();
    text_.erase(from, SelEnd() - from);
    caret_ = anchor_ = from;
    return true;
}

void CTeCanvas::ReplaceSelection(const std::string& bytes) {
    EraseSelection();
    text_.insert(caret_, bytes.data(), bytes.size());
    caret_ += bytes.size();
    anchor_ = caret_;
}

bool CTeCanvas::Insert(const std::string& text) {
    // The selection is about to be replaced, so its bytes count as free: with a limit of 10, 9
    // bytes of text and 3 selected, 4 may come in.
    const std::size_t room =
        limit_ == 0 ? std::string::npos : limit_ + (SelEnd() - SelStart()) - text_.size();
    std::string taken;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        std::uint32_t ch = DecodeAt(text, at, length);
        if (ch == '\r') {
            ch = 0;  // a CR LF pair pastes as one line feed
        }
        if (Accepts(ch) || TakesRaw(ch, text[at])) {
            if (limit_ != 0 && taken.size() + length > room) {
                break;
            }
            taken.append(text, at, length);
        }
        at += length;
    }
    // False tells Paste that nothing changed and no notice is due.
    if (taken.empty() && !HasSelection()) {
        return false;
    }
    ReplaceSelection(taken);
    return true;
}

void CTeCanvas::Copy() const {
    if (HasSelection() && !Masked()) {
        CPlatform::SetClipboardText(
            std::string(text_, SelStart(), SelEnd() - SelStart()));
    }
}

void CTeCanvas::Cut() {
    // A masked text is not put on the clipboard, and Cut then leaves it unerased as well.
    if (HasSelection() && !Masked()) {
        Copy();
        EraseSelection();
        Changed();
    }
}

void CTeCanvas::Paste() {
    std::string text = CPlatform::ClipboardText();
    const bool changed = Insert(text);
    std::fill(text.begin(), text.end(), '\0');
    if (changed) {
        Changed();
    }
}

// Answers whether the edit used up the key; false leaves it to the caller. Outside editing, and
// for events other than key presses, that is the answer before the filter is asked.
bool CTeCanvas::Key(const sTalmoEvent& event) {
    if (!editing_ || event.kind != eTalmoEvent::kKeyDown) {
        return false;
    }
    // The filter works on a copy, so it can change the key for the code below without touching the
    // caller's event.
    sTalmoEvent filtered = event;
    if (filter_ && filter_(this, &filtered) == kFilterHandled) {
        return true;
    }
    const bool shift = (filtered.modifiers & kModShift) != 0;
    const bool control = (filtered.modifiers & kModControl) != 0;
    // Editing keys type no character (a '.' may share Delete's key code).
    switch (filtered.character == 0 ? filtered.vkey : 0) {
        case kVkLeft:
            // Without Shift, an arrow key collapses a selection to the edge on its side and does
            // not step further.
            MoveTo(HasSelection() && !shift ? SelStart() : Previous(caret_), shift);
            return true;
        case kVkRight:
            MoveTo(HasSelection() && !shift ? SelEnd() : Next(caret_), shift);
            return true;
        case kVkHome:
            MoveTo(control ? 0 : LineStart(caret_), shift);
            return true;
        case kVkEnd:
            MoveTo(control ? text_.size() : LineEnd(caret_), shift);
            return true;
        case kVkUp:
        case kVkDown:
            if (!severalLines_) {
                return false;
            }
            MoveTo(VerticalMove(filtered.vkey == kVkUp), shift);
            return true;
        case kVkDelete:
            if (!EraseSelection()) {
                if (caret_ >= text_.size()) {
                    return true;
                }
                text_.erase(caret_, Next(caret_) - caret_);
            }
            Changed();
            return true;
        default:
            break;
    }
    // Tested ahead of the Control shortcuts, so Backspace erases one character with Control down
    // too.
    if (filtered.vkey == kVkBack || filtered.character == 8) {
        if (!EraseSelection()) {
            if (caret_ == 0) {
                return true;
            }
            const std::size_t from = Previous(caret_);
            text_.erase(from, caret_ - from);
            caret_ = anchor_ = from;
        }
        Changed();
        return true;
    }
    // Control together with Alt goes on to typing, since AltGr reports both on Windows keyboards
    // and produces ordinary characters.
    if (control && !(filtered.modifiers & kModAlt)) {
        switch (filtered.vkey) {
            case 'A':
                SelectAll();
                return true;
            case 'C':
                Copy();
                return true;
            case 'X':
                Cut();
                return true;
            case 'V':
                Paste();
                return true;
            default:
                return false;
        }
    }
    std::uint32_t ch = filtered.character;
    if (filtered.vkey == kVkReturn || ch == '\r' || ch == '\n') {
        if (!severalLines_) {
            return false;  // Return confirms: the dialog's
        }
        ch = '\n';
    }
    if (ch == 0 || filtered.vkey == kVkEscape || filtered.vkey == kVkTab || ch == '\t') {
        return false;
    }
    if (!Accepts(ch)) {
        return true;  // refused, but the key was the edit's
    }
    const std::string bytes = Utf8Of(ch);
    // The size after replacing the selection is checked before anything is erased, so a character
    // that does not fit leaves text and selection as they were. The key still counts as used.
    const std::size_t after = text_.size() - (SelEnd() - SelStart()) + bytes.size();
    if (limit_ != 0 && after > limit_) {
        return true;
    }
    ReplaceSelection(bytes);
    Changed();
    return true;
}
