// State objects: variables, flags, binding and the state record.
#include "model/stateobject.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/changestamp.h"
#include "model/persisttext.h"
#include "model/statevector.h"

namespace {

// Buffer of a state variable's name in the state record (31 characters).
constexpr std::size_t kVariableNameSize = 32;

// |digits| + 1, for a decimal number of any length.
std::string IncrementDecimal(std::string digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return digits;
        }
        digits[i] = '0';
    }
    return "1" + digits;
}

// The variables of a state object by name, for a record that names them
// one after another: a few are searched in order, as FindVariable does;
// past kStateLookupScanLimit a hash index of the names' characters keeps a
// record of thousands of variables linear. Either way the first variable
// of a name answers. The index looks at the strings of |names|, whose
// characters stay put while the vector grows.
class TStateNameLookup {
  public:
    explicit TStateNameLookup(const std::vector<TRefString>& names) : names_(names) {}

    // The index of the first variable named |name|, or -1.
    std::int32_t Find(const char* name) {
        if (indexed_ < names_.size() && names_.size() > kStateLookupScanLimit) IndexNew();
        if (names_.size() <= kStateLookupScanLimit) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (std::strcmp(names_[i].CharPointer(), name) == 0)
                    return static_cast<std::int32_t>(i);
            }
            return -1;
        }
        const auto found = index_.find(std::string_view(name));
        return found != index_.end() ? found->second : -1;
    }

  private:
    static constexpr std::size_t kStateLookupScanLimit = 32;

    // Adds the names behind the indexed ones; an earlier namesake stays.
    void IndexNew() {
        if (indexed_ == 0) index_.reserve(2 * names_.size());
        for (; indexed_ < names_.size(); ++indexed_) {
            index_.emplace(std::string_view(names_[indexed_].CharPointer()),
                           static_cast<std::int32_t>(indexed_));
        }
    }

    const std::vector<TRefString>& names_;
    std::unordered_map<std::string_view, std::int32_t> index_;
    std::size_t indexed_ = 0;
};

}  // namespace

TStateObject::TStateObject(std::uint32_t n)
    : values_(n, 0.0), flags_(n, 0), names_(n), stateVectorIndex_(n, -1) {}

TStateObject::TStateObject(const TStateObject& other) : TPort(), MPersistent() {
    CopyVariablesFrom(other);
}

TStateObject& TStateObject::operator=(const TStateObject& other) {
    if (this == &other) return *this;
    assert(other.GetCount() == GetCount() &&
           "state objects assigned with different counts");
    if (stateVector_ != nullptr) stateVector_->ForgetOwner(this);
    CopyVariablesFrom(other);
    return *this;
}

TStateObject::~TStateObject() {
    if (stateVector_ != nullptr) stateVector_->ForgetOwner(this);
}

void TStateObject::CopyVariablesFrom(const TStateObject& other) {
    values_ = other.values_;
    flags_ = other.flags_;
    names_ = other.names_;
    stateVectorIndex_.assign(values_.size(), -1);
    stateVector_ = nullptr;
    name_ = other.name_;
}

double TStateObject::GetValue(std::uint32_t i) {
    std::int32_t index = stateVectorIndex_[i];
    return index >= 0 ? stateVector_->GetValue(static_cast<std::uint32_t>(index))
                      : values_[i];
}

const TSparseVector& TStateObject::GetGradient(std::uint32_t i) {
    std::int32_t index = stateVectorIndex_[i];
    return index >= 0 ? stateVector_->GetGradient(static_cast<std::uint32_t>(index))
                      : TSparseVector::SharedEmpty();
}

void TStateObject::SetValue(std::uint32_t i, double value) {
    values_[i] = value;
    std::int32_t index = stateVectorIndex_[i];
    if (index >= 0) stateVector_->SetValue(static_cast<std::uint32_t>(index), value);
    AdvanceCurrentStamp();
}

void TStateObject::SetAndFreeze(std::uint32_t i, double value) {
    SetValue(i, value);
    SetFrozen(i, true);
}

void TStateObject::AddVariable(double value, const TRefString& name) {
    values_.push_back(value);
    flags_.push_back(0);
    names_.push_back(name);
    stateVectorIndex_.push_back(-1);
}

std::int32_t TStateObject::FindVariable(const TRefString& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

TRefString TStateObject::MakeUniqueVariableName(const TRefString& base) const {
    const TRefString stem = base.StripTrailing("0123456789");
    const std::size_t stemLength = stem.GetLength();
    // Counts are kept as decimal digit strings without leading zeros, so
    // that a suffix of any length compares and increments exactly.
    bool found = false;
    std::string largest = "0";
    for (const TRefString& name : names_) {
        if (name.CompareN(stem, stemLength) != 0 || name.GetLength() < stemLength)
            continue;
        std::string count(name.CharPointer(stemLength));
        if (count.find_first_not_of("0123456789") != std::string::npos) count.clear();
        count.erase(0, count.find_first_not_of('0'));
        if (count.empty()) count = "0";
        if (!found || count.size() > largest.size() ||
            (count.size() == largest.size() && count > largest)) {
            largest = count;
        }
        found = true;
    }
    if (!found) return stem;
    return stem + IncrementDecimal(largest).c_str();
}

void TStateObject::SetFlagBits(std::uint32_t i, std::uint32_t mask, bool on) {
    if (on) {
        flags_[i] |= mask;
    } else {
        flags_[i] &= ~mask;
    }
}

void TStateObject::SetAllFrozen(bool on) {
    for (std::uint32_t i = 0; i < GetCount(); ++i) SetFrozen(i, on);
}

void TStateObject::Bind(std::uint32_t i, std::int32_t index, TStateVector* stateVector) {
    stateVectorIndex_[i] = index;
    stateVector_ = stateVector;
}

void TStateObject::Unbind(std::uint32_t i) {
    stateVectorIndex_[i] = -1;
    stateVector_ = nullptr;
}

bool TStateObject::Read(TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    TStateNameLookup lookup(names_);
    for (;;) {
        char name[kVariableNameSize];
        PersistReadToken(stream, name, sizeof name);
        if (PersistCompareKeyword(name, kPersistCloseBrace)) break;
        PersistCheck(name[0] != '\0' && PersistReadKeyword(stream) == kPersistOpenBrace);
        float value;
        PersistReadFloat(stream, value);
        char token[kPersistTokenSize];
        PersistReadToken(stream, token, sizeof token);
        const bool frozen = std::strcmp(token, "f") == 0;
        if (frozen) PersistReadToken(stream, token, sizeof token);
        PersistCheck(PersistCompareKeyword(token, kPersistCloseBrace));

        // Most records name variables the object has already: those are
        // found by their characters, and only a new one is made a string.
        std::int32_t i = lookup.Find(name);
        if (i >= 0) {
            SetValue(static_cast<std::uint32_t>(i), value);
        } else {
            AddVariable(value, TRefString(name));
            i = static_cast<std::int32_t>(GetCount() - 1);
        }
        if (frozen) SetFrozen(static_cast<std::uint32_t>(i), true);
    }
    return true;
}

bool TStateObject::Write(TStream& stream) {
    PersistWriteKeyword(stream, kPersistState);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        PersistWriteToken(stream, names_[i]);
        PersistWriteKeyword(stream, kPersistOpenBrace);
        PersistWriteDouble(stream, GetValue(i));
        if (IsFrozen(i) && !TestFlags(i, kAutoFrozen)) PersistWriteToken(stream, "f");
        PersistWriteKeyword(stream, kPersistCloseBrace);
        stream.PutChar('\n');
    }
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}
