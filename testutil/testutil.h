// Helpers shared by the unit tests: named float tolerances, array
// comparison, fixture paths and scratch folders.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace testutil {

// Tolerances, named so that a test says which kind of agreement it expects.
inline constexpr double kExact = 0.0;
inline constexpr double kRounding = 1e-12;
inline constexpr double kTight = 1e-9;
inline constexpr double kLoose = 1e-6;

// Expects |a| and |b| of |n| values to agree within |tolerance|, relative to
// max(1, |b[i]|). Reports the first few offending indices.
void ExpectArraysClose(std::size_t n, const double* a, const double* b, double tolerance);

// The path of a committed fixture, given relative to the source tree root.
std::filesystem::path SourcePath(const std::string& relative);

// A fresh, empty folder under the system's temporary folder, removed when
// the object goes away.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; throws std::runtime_error when it cannot.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes |bytes| to |path|, replacing it; throws std::runtime_error.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Runs |command| through the shell and answers its standard output;
// |status| gets the exit status as pclose reports it (-1 when it could not
// be started).
std::string RunCommand(const std::string& command, int& status);

// A copy of |text| with one to four random edits, each replacing a byte by
// one of |alphabet|, inserting one, or erasing a run of up to |maxErase|
// bytes; never empty. For feeding readers corrupted input.
std::string MutateText(const std::string& text, std::mt19937& random,
                       const std::string& alphabet, std::size_t maxErase = 8);

}  // namespace testutil
