// Test helper: runs a shell command of the test's own making and returns
// what it wrote to standard output, with its exit status.
#pragma once

#include <cstdio>
#include <string>

namespace zeb::testing {

inline std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

}  // namespace zeb::testing
