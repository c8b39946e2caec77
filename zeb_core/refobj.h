// Reference counting for the library's shared records (input plugs, plug
// factories): `refobj` holds an atomic count and destroys itself when the
// last reference goes; `Ref` is the owning handle that holds one reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zeb {

class refobj {
  public:
    refobj() = default;
    refobj(const refobj&) = delete;
    refobj& operator=(const refobj&) = delete;
    virtual ~refobj() = default;

    // Deletes the object; called when the last reference is released.
    virtual void Destroy() { delete this; }

    void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
    }
    std::int32_t RefCount() const { return count_.load(std::memory_order_acquire); }

  private:
    std::atomic<std::int32_t> count_{0};
};

// One reference to a refobj-derived T; empty when null.
template <class T>
class Ref {
  public:
    Ref() = default;
    // Takes a new reference to |object| (which may be freshly created with
    // no reference yet).
    explicit Ref(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}
    ~Ref() { Reset(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    void Reset() {
        if (object_) std::exchange(object_, nullptr)->Release();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

}  // namespace zeb
