// Test helper: captures the lines of the mesh library's log while in scope
// (they are not written to standard error meanwhile).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zeb_core/zebsys.h"

namespace zeb::testing {

class LogCapture {
  public:
    LogCapture() {
        previous_ = sys::SetLogSink([this](std::string_view line) {
            std::lock_guard<std::mutex> hold(mutex_);
            lines_.emplace_back(line);
            return true;
        });
    }
    ~LogCapture() { sys::SetLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    // The lines without their newlines.
    std::vector<std::string> Trimmed() const {
        std::vector<std::string> out;
        for (std::string line : Lines()) {
            while (!line.empty() && line.back() == '\n') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    sys::LogSink previous_;
};

}  // namespace zeb::testing
