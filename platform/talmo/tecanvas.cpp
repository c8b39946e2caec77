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
    for (char c : text) {
        if (limit_ != 0 && kept.size() >= limit_) {
            break;
        }
        if (Accepts(c)) {
            kept.push_back(c);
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
    return mask_ != 0 ? std::string(text_.size(), mask_) : text_;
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
            text_.pop_back();
            Changed();
        }
        return true;
    }
    if (filtered.character == 0 || filtered.character > 0xFF ||
        filtered.vkey == kVkReturn || filtered.vkey == kVkEscape) {
        return false;
    }
    const char c = static_cast<char>(filtered.character);
    if (!Accepts(c) || (limit_ != 0 && text_.size() >= limit_)) {
        return true;  // refused, but the key was the edit's
    }
    text_.push_back(c);
    Changed();
    return true;
}
