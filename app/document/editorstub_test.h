// A stand-in for an outside program in tests: a script that writes each of
// its arguments on a line of a log file, and the wait for that log.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "testutil/testutil.h"

namespace editorstub {

// A stub program that writes each of its arguments on a line of |log|
// (the log appears whole, once written), with |withName| its own name, as
// it was started, on the first line.
inline std::string WriteLoggingProgram(const testutil::ScratchDir& dir,
                                       const std::string& name, const std::string& log,
                                       bool withName = false) {
    const std::string path = (dir / name).string();
    const std::string own = withName ? "printf '%s\\n' \"$0\"; " : "";
    testutil::WriteFileBytes(path, "#!/bin/sh\n{ " + own +
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                       "done; } > '" +
                                       log + ".part'\nmv '" + log + ".part' '" + log +
                                       "'\n");
    ::chmod(path.c_str(), 0700);
    return path;
}

// What the stub logged, once it has (at most ten seconds).
inline std::string AwaitLog(const std::string& log) {
    for (int i = 0; i < 1000; ++i) {
        if (::access(log.c_str(), F_OK) == 0) {
            return testutil::ReadFileBytes(log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(nothing logged)";
}

}  // namespace editorstub
