// The scanner library's "test" device for the tests, configured by a file of
// ours: an image of 1 x 0.5 inch at 100 dots per inch.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "testutil/testutil.h"

namespace sanetest {

// The folder of the device's configuration. The library reads the folder
// once per process (a child process forked later included), so all tests
// share one folder and rewrite the device's file in it.
inline const std::filesystem::path& SaneFolder() {
    static testutil::ScratchDir folder;
    // The test device keeps a block of its reader when a scan ends at times;
    // held loaded, its frames can be named, and left out of the leak report.
    static void* device = ::dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1",
                                   RTLD_NOW | RTLD_LOCAL);
    (void)device;
    return folder.path();
}

// Two devices of |mode|, |depth| bits and |picture|.
inline void Configure(const char* mode, int depth, const char* picture) {
    testutil::WriteFileBytes(SaneFolder() / "dll.conf", "test\n");
    testutil::WriteFileBytes(
        SaneFolder() / "test.conf",
        std::string("number_of_devices 2\nmode ") + mode + "\ndepth " +
            std::to_string(depth) +
            "\nhand-scanner false\nthree-pass false\nthree-pass-order RGB\n"
            "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
            "resolution 100.0\ntest-picture \"" +
            picture +
            "\"\ninvert-endianess false\nread-limit false\nread-limit-size 1\n"
            "read-delay false\nread-delay-duration 1000\nread-status-code "
            "\"Default\"\n"
            "fuzzy-parameters false\nppl-loss 0\nnon-blocking false\nselect-fd "
            "false\n"
            "enable-test-options false\ngeometry_min 0.0\ngeometry_max 200.0\n"
            "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 25.6\nbr_y 12.8\n");
}

}  // namespace sanetest
