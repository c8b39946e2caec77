// TStateVector, the port that concatenates the variables the solver works
// on. Entry i holds the value of one state-object variable while the vector
// lives, and its gradient is the unit vector e_i, so every gradient computed
// from it holds at element k the derivative with respect to entry k.
//
// The most recently made state vector is the current one: function blocks
// give their gradients its entry count as declared dimension.
#pragma once

#include <cstdint>

#include "model/growarray.h"
#include "model/port.h"

class TStateObject;

class TStateVector : public TPort {
  public:
    // Empty; becomes the current state vector; advances the current stamp.
    TStateVector();
    // Unbinds every variable, stops being the current state vector and
    // advances the current stamp. Values not stored back are lost.
    ~TStateVector() override;
    TStateVector(const TStateVector&) = delete;
    TStateVector& operator=(const TStateVector&) = delete;

    // Appends variable |i| of |owner| with its current value and binds it;
    // advances the current stamp.
    void AddVariable(TStateObject& owner, std::uint32_t i);

    double GetValue(std::uint32_t i) override { return entries_[i].value; }
    // The unit vector of entry |i|, made on first request with the entry
    // count of that moment as declared dimension.
    const TSparseVector& GetGradient(std::uint32_t i) override;
    std::uint32_t GetCount() const override { return entries_.GetCount(); }
    // The owner's name of the entry's variable.
    const TRefString& GetOutputName(std::uint32_t i) const override;
    // The shared text "statevector".
    const TRefString& GetName() const override;

    // Sets entry |i|; advances the current stamp.
    void SetValue(std::uint32_t i, double value);
    // Writes every entry back into its variable, in order, skipping variables
    // that are frozen at that moment.
    void StoreToStateObjects();
    TStateObject* GetOwner(std::uint32_t i) const { return entries_[i].owner; }
    std::uint32_t GetVariable(std::uint32_t i) const { return entries_[i].variable; }

    // Called by a state object that goes away while bound: its entries stay
    // but no longer refer to it.
    void ForgetOwner(const TStateObject* owner);

    // The current state vector, or null.
    static TStateVector* Current();
    // The entry count of the current state vector, 0 when there is none.
    static std::uint32_t CurrentStateVectorCount();

  private:
    struct TStateVectorEntry {
        double value;
        TStateObject* owner;      // not owned; null once forgotten
        std::uint32_t variable;   // index in the owner
        TSparseVector* gradient;  // owned; null until asked for
    };

    TGrowArray<TStateVectorEntry> entries_;  // growth step 8
};
