// TStateObject, a port whose outputs are free, named variables: the values
// the solver may change (a camera's eye position, a primitive's size, a
// variable shared between primitives).
//
// While a variable is bound into a state vector its value lives there:
// GetValue reads the entry, SetValue writes both the own value and the entry,
// and the solver's changes reach the own value only through
// TStateVector::StoreToStateObjects. All bound variables of one object belong
// to the same state vector.
#pragma once

#include <cstdint>
#include <vector>

#include "model/persistent.h"
#include "model/port.h"
#include "model/refstring.h"

class TStateVector;

class TStateObject : public TPort, public MPersistent {
  public:
    // Flag bits of a variable; other bits are always 0.
    static constexpr std::uint32_t kFrozen = 1;      // held fixed by the user
    static constexpr std::uint32_t kShared = 2;      // driven by another port
    static constexpr std::uint32_t kAutoFrozen = 8;  // frozen by the solver set-up

    // |n| variables of value 0.0, flags 0, empty names, unbound.
    explicit TStateObject(std::uint32_t n = 0);
    // Copies values, flags and names; the copy is unbound.
    TStateObject(const TStateObject& other);
    // As the copy constructor; the target's variables end unbound. Both
    // objects are expected to have the same count.
    TStateObject& operator=(const TStateObject& other);
    // A variable still bound at destruction is taken out of its state vector.
    ~TStateObject() override;

    double GetValue(std::uint32_t i) override;
    // The state vector's unit gradient when bound, else the shared empty one.
    const TSparseVector& GetGradient(std::uint32_t i) override;
    std::uint32_t GetCount() const override {
        return static_cast<std::uint32_t>(values_.size());
    }
    const TRefString& GetOutputName(std::uint32_t i) const override { return names_[i]; }
    const TRefString& GetName() const override { return name_; }
    // Sets variable |i| (and its state vector entry when bound); advances the
    // current change stamp. Flags are not touched.
    virtual void SetValue(std::uint32_t i, double value);

    // SetValue, then sets kFrozen on variable |i|.
    void SetAndFreeze(std::uint32_t i, double value);
    // Appends an unbound variable with flags 0; the current stamp stays.
    void AddVariable(double value, const TRefString& name);
    // Index of the variable named |name|, or -1.
    std::int32_t FindVariable(const TRefString& name) const;
    // A name for a new variable: |base| without its trailing digits (the
    // stem) when no variable name begins with the stem; otherwise the stem
    // followed by one more than the largest number found after the stem in
    // those names (a suffix that is not all digits counts as 0).
    TRefString MakeUniqueVariableName(const TRefString& base) const;

    std::uint32_t GetFlags(std::uint32_t i) const { return flags_[i]; }
    void SetFlags(std::uint32_t i, std::uint32_t word) { flags_[i] = word; }
    // Sets (|on|) or clears the bits of |mask|.
    void SetFlagBits(std::uint32_t i, std::uint32_t mask, bool on);
    // True when any bit of |mask| is set.
    bool TestFlags(std::uint32_t i, std::uint32_t mask) const {
        return (flags_[i] & mask) != 0;
    }
    bool IsFrozen(std::uint32_t i) const { return TestFlags(i, kFrozen); }
    void SetFrozen(std::uint32_t i, bool on) { SetFlagBits(i, kFrozen, on); }
    void SetAllFrozen(bool on);

    // Used by TStateVector only: variable |i| lives in entry |index| of
    // |stateVector| / lives here again.
    void Bind(std::uint32_t i, std::int32_t index, TStateVector* stateVector);
    void Unbind(std::uint32_t i);
    std::int32_t GetStateVectorIndex(std::uint32_t i) const {
        return stateVectorIndex_[i];
    }
    TStateVector* GetStateVector() const { return stateVector_; }

    void SetName(const TRefString& name) { name_ = name; }
    void SetVariableName(std::uint32_t i, const TRefString& name) { names_[i] = name; }

    // The state record of the scene text. Read starts after the keyword
    // "state": "{", then per variable its name, "{", its value, "f" when
    // frozen, "}"; then "}". A known name sets that variable (SetValue), an
    // unknown one appends a variable; "f" freezes, its absence leaves the
    // flags alone. Write puts out the keyword too, and the marker "f" for
    // variables frozen by the user (not by the solver set-up).
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

    bool IsConsistent() const { return true; }

  private:
    void CopyVariablesFrom(const TStateObject& other);

    std::vector<double> values_;
    std::vector<std::uint32_t> flags_;
    std::vector<TRefString> names_;
    std::vector<std::int32_t> stateVectorIndex_;
    TStateVector* stateVector_ = nullptr;
    TRefString name_;
};
