// Indexed colour lists.
#include "platform/talmo/ixcolor.h"

#include "platform/talmo/talmoerror.h"

// Copies a big-endian colour list out of a resource record and keeps a current position on it.
// Both constructors find the record and hand it to Load, which checks it and copies the colours,
// so later lookups do not touch the record. A failed load leaves a status, no colours and position
// -1, and lookups then answer a default CImVector. Write produces the layout that Load accepts.
CIxColor::CIxColor(const CResourceEnv& env, const char* name, unsigned long index) {
    Load(name != nullptr ? env.Find(kIxColorResType, name) : nullptr, index);
}

CIxColor::CIxColor(const CResourceEnv& env, long id, unsigned long index) {
    Load(env.Find(kIxColorResType, id), index);
}

void CIxColor::Load(const sResRecord* record, unsigned long index) {
    if (record == nullptr) {
        SetStatus(kTalmoNoResource);
        return;
    }
    const std::string& d = record->data;
    auto word = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(d[at])) << 24 |
               std::uint32_t(static_cast<unsigned char>(d[at + 1])) << 16 |
               std::uint32_t(static_cast<unsigned char>(d[at + 2])) << 8 |
               std::uint32_t(static_cast<unsigned char>(d[at + 3]));
    };
    // The length test comes first: word(0) needs four bytes, and the subtraction would wrap on
    // shorter data. Three colours make 16 bytes, and (16 - 4) / 4 gives 3 with no remainder.
    if (d.size() < 4 || (d.size() - 4) / 4 != word(0) || (d.size() - 4) % 4 != 0) {
        SetStatus(kTalmoBadContainer);
        return;
    }
    const std::uint32_t count = word(0);
    colours_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        colours_.emplace_back(word(4 + 4 * std::size_t(i)));
    }
    entries_ = count;
    index_ = index < entries_ ? long(index) : -1;
}

CImVector CIxColor::Color(unsigned long n) const {
    return n < colours_.size() ? colours_[n] : CImVector();
}

CImVector CIxColor::Color() const {
    return index_ >= 0 ? colours_[std::size_t(index_)] : CImVector();
}

long CIxColor::SetIndex(unsigned long n) {
    // After a failed load entries_ is still 0, so any move is refused and index_ stays -1.
    if (n >= entries_) {
        return SetErr_(kTalmoNoResource);
    }
    index_ = long(n);
    return kTalmoNoErr;
}

std::string CIxColor::Write(const std::vector<CImVector>& colours) {
    std::string out;
    auto put = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(char((v >> shift) & 0xFF));
        }
    };
    put(std::uint32_t(colours.size()));
    for (const CImVector& c : colours) {
        put(c.value);
    }
    return out;
}
