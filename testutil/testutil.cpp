// Helpers shared by the unit tests.
#include "testutil/testutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace testutil {

void ExpectArraysClose(std::size_t n, const double* a, const double* b,
                       double tolerance) {
    int reported = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The allowance grows with the expected value b[i] but never falls below the plain
        // tolerance: with 1e-6, a b[i] of 1000 allows 0.001, while 0.5 allows 1e-6.
        const double scale = std::max(1.0, std::fabs(b[i]));
        // Comparisons with NaN are false, so a pair of NaNs needs its own test to count as
        // agreement.
        const bool ok = std::fabs(a[i] - b[i]) <= tolerance * scale ||
                        (std::isnan(a[i]) && std::isnan(b[i]));
        if (!ok && reported < 8) {
            ADD_FAILURE() << "index " << i << ": " << a[i] << " vs " << b[i]
                          << " (tolerance " << tolerance << ")";
            ++reported;
        }
    }
}

std::filesystem::path SourcePath(const std::string& relative) {
    return std::filesystem::path(MODEVA_SOURCE_DIR) / relative;
}

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a mutable buffer,
    // which afterwards holds the real path.
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "modeva-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Appending by count keeps zero bytes in the output. Reading to the end before pclose lets the
    // command finish writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    // This is a wait status, not the bare exit code: 0 means success, and other values need
    // WIFEXITED and WEXITSTATUS.
    status = ::pclose(pipe);
    return out;
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("short write to " + path.string());
}

// The alphabet must not be empty and maxErase must be at least 1, since both serve as divisors.
// The same generator state gives the same edits.
std::string MutateText(const std::string& text, std::mt19937& random,
                       const std::string& alphabet, std::size_t maxErase) {
    std::string out = text.empty() ? alphabet.substr(0, 1) : text;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = random() % out.size();
        const char ch = alphabet[random() % alphabet.size()];
        switch (random() % 3) {
            case 0:
                out[at] = ch;
                break;
            case 1:
                // A run reaching past the end is cut there: erasing 5 bytes at index 2 of "abc"
                // removes only "c".
                out.erase(at, 1 + random() % maxErase);
                break;
            default:
                out.insert(at, 1, ch);
        }
        // Refilled at once, because the next edit takes a remainder by the size.
        if (out.empty()) out.assign(1, ch);
    }
    return out;
}

}  // namespace testutil
