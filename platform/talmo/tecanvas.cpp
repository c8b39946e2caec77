// The text-edit element.
#include "platform/talmo/tecanvas.h"

#include <cstring>

#include "platform/talmo/intlsupport.h"

bool CTeCanvas::Accepts(char c) const {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
        return false;
    }
    return accepted_.empty() || accepted_.find(c) != std::string::npos;
}

void CTeCanvas::Begin(const std::string& text, std::size_t limit) {
    limit_ = limit;
    editing_ = true;
    Set(text);
}

void CTeCanvas::Set(const std::string& text) {
    std::string kept;
    std::size_t next = 0;
    for (; next < text.size(); ++next) {
        if (limit_ != 0 && kept.size() >= limit_) {
            break;
        }
        if (Accepts(text[next])) {
            kept.push_back(text[next]);
        }
    }
    // A limit never cuts a character in two: when the next byte would have
    // continued the last character, that character goes.
    if (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
        while (!kept.empty() &&
               (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) {
            kept.pop_back();
        }
        if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0) {
            kept.pop_back();
        }
    }
    if (kept != text_) {
        text_ = kept;
        Changed();
    }
}

void CTeCanvas::End() {
    if (editing_) {
        editing_ = false;
        if (notify_) {
            notify_(this, kNotifyEnded, user_);
        }
    }
}

std::size_t CTeCanvas::Copy(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::size_t n = text_.size() < size - 1 ? text_.size() : size - 1;
    std::memcpy(buffer, text_.data(), n);
    buffer[n] = '\0';
    if (!noConversion_) {
        CIntlSupport::CharWinToMac(buffer);
    }
    return n;
}

std::string CTeCanvas::Shown() const {
    if (mask_ == 0) {
        return text_;
    }
    // One mask per character, not per byte.
    std::size_t characters = 0;
    for (char c : text_) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return std::string(characters, mask_);
}

void CTeCanvas::Changed() {
    if (notify_) {
        notify_(this, kNotifyChanged, user_);
    }
}

bool CTeCanvas::Key(const sTalmoEvent& event) {
    if (!editing_ || event.kind != eTalmoEvent::kKeyDown) {
        return false;
    }
    sTalmoEvent filtered = event;
    if (filter_ && filter_(this, &filtered) == kFilterHandled) {
        return true;
    }
    if (filtered.vkey == kVkBack || filtered.character == 8) {
        if (!text_.empty()) {
            // The whole last character, however many bytes it takes.
            std::size_t end = text_.size() - 1;
            while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) {
                --end;
            }
            text_.erase(end);
            Changed();
        }
        return true;
    }
    const std::uint32_t ch = filtered.character;
    if (ch == 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF) ||
        filtered.vkey == kVkReturn || filtered.vkey == kVkEscape) {
        return false;
    }
    // Characters beyond ASCII go in as UTF-8; a list of accepted
    // characters is of single bytes, so it refuses them.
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
    const bool accepted =
        ch < 0x80 ? Accepts(bytes[0]) : accepted_.empty() && !(ch >= 0x80 && ch < 0xA0);
    if (!accepted || (limit_ != 0 && text_.size() + bytes.size() > limit_)) {
        return true;  // refused, but the key was the edit's
    }
    text_ += bytes;
    Changed();
    return true;
}
