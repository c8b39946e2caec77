// The modeling core's exceptions. They are thrown by value and caught by
// reference; GetMessage gives a diagnostic text (never shown to the user as
// is: the shell reacts to a caught exception with its own message).
#pragma once

#include <cstdint>

// Base of every failure the modeling core throws.
class TReconException {
  public:
    virtual ~TReconException() = default;
    // The diagnostic text of the failure, or null when there is none.
    virtual const char* GetMessage() const = 0;
};

// Memory could not be obtained (pool exhausted, pixels not held, image not
// allocated).
class TMemoryException : public TReconException {
  public:
    const char* GetMessage() const override;
};

// A numeric method failed: code 0 when an iteration did not converge, code 1
// when a matrix to decompose is singular.
class TNumericsException : public TReconException {
  public:
    static constexpr std::int32_t kTooManyIterations = 0;
    static constexpr std::int32_t kSingularMatrix = 1;

    explicit TNumericsException(std::int32_t code) : code_(code) {}
    std::int32_t GetCode() const { return code_; }
    // "$$$ Too many iterations" for code 0, "$$$ Singular matrix in LU
    // decomp" for code 1, null for any other code.
    const char* GetMessage() const override;

  private:
    std::int32_t code_;
};
