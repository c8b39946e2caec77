// The solver's state vector and the current-state-vector pointer.
#include "model/statevector.h"

#include "model/changestamp.h"
#include "model/stateobject.h"

namespace {
// Not owned. The constructor points it at the newest vector and only the destructor of that same
// vector clears it, so it is null afterwards even if an older vector still lives.
TStateVector* currentStateVector = nullptr;
}  // namespace

TStateVector::TStateVector() {
    currentStateVector = this;
    AdvanceCurrentStamp();
}

TStateVector::~TStateVector() {
    for (TStateVectorEntry& e : entries_) {
        // Entries that ForgetOwner has cleared are skipped, since their owner is already gone.
        if (e.owner != nullptr) e.owner->Unbind(e.variable);
        delete e.gradient;
    }
    // An older vector that goes away leaves a newer current one in place.
    if (currentStateVector == this) currentStateVector = nullptr;
    AdvanceCurrentStamp();
}

void TStateVector::AddVariable(TStateObject& owner, std::uint32_t i) {
    entries_.Append({owner.GetValue(i), &owner, i, nullptr});
    // The entry is appended first, so its index is the new count minus one: 0 for the first
    // variable.
    owner.Bind(i, static_cast<std::int32_t>(entries_.GetCount() - 1), this);
    AdvanceCurrentStamp();
}

const TSparseVector& TStateVector::GetGradient(std::uint32_t i) {
    TStateVectorEntry& e = entries_[i];
    if (e.gradient == nullptr) {
        // Kept on the heap, so a returned reference survives entries_ growing in AddVariable.
        // Later calls return the same object with its original dimension.
        e.gradient = new TSparseVector(entries_.GetCount());
        e.gradient->Append(1.0, i);
    }
    return *e.gradient;
}

const TRefString& TStateVector::GetOutputName(std::uint32_t i) const {
    const TStateVectorEntry& e = entries_[i];
    return e.owner != nullptr ? e.owner->GetOutputName(e.variable) : Unnamed();
}

const TRefString& TStateVector::GetName() const {
    static const TRefString name("statevector");
    return name;
}

void TStateVector::SetValue(std::uint32_t i, double value) {
    entries_[i].value = value;
    AdvanceCurrentStamp();
}

void TStateVector::StoreToStateObjects() {
    for (std::uint32_t i = 0; i < entries_.GetCount(); ++i) {
        const TStateVectorEntry& e = entries_[i];
        // A frozen variable keeps the owner's value, even where the entry holds a different one.
        if (e.owner != nullptr && !e.owner->IsFrozen(e.variable)) {
            e.owner->SetValue(e.variable, e.value);
        }
    }
}

void TStateVector::ForgetOwner(const TStateObject* owner) {
    for (TStateVectorEntry& e : entries_) {
        // The loop runs on after a match because one owner may have several entries.
        if (e.owner == owner) e.owner = nullptr;
    }
}

TStateVector* TStateVector::Current() {
    return currentStateVector;
}

std::uint32_t TStateVector::CurrentStateVectorCount() {
    return currentStateVector != nullptr ? currentStateVector->GetCount() : 0;
}
