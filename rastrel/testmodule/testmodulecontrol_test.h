// What the plug-in host's tests tell the test module and read back from it.
// The tests keep the module loaded themselves and reach this record through
// its exported RsTestModuleControl; the host's own loads then share it.
#pragma once

#include <cstdint>

#include "rastrel/psplugin.h"

struct sRsTestModuleControl {
    // Acquire: images per acquisition, their mode, depth and size, and a
    // result for the Start selector (0: none).
    std::int32_t images = 1;
    std::int16_t mode = 3;
    std::int16_t depth = 8;
    std::int16_t planes = 3;
    std::int32_t width = 6;
    std::int32_t height = 5;
    std::int16_t startResult = 0;
    // What the host's space routine answered at Start.
    std::int32_t space = 0;
    // Rename the acquired file (keeps a single image in the target).
    std::uint8_t renameFile = 0;
    // Ask the host for its private request at Start: 0 none, else the
    // request's selector + 1.
    std::int16_t hostRequest = 0;
    char requestName[64] = {};
    char requestPath[260] = {};
    std::int32_t requestResult = -1;
    void* requestAnswer = nullptr;
    // Filter: the input rate (16.16), and what the module saw of its
    // parameters handle (the value kept there, bumped each run).
    std::int32_t inputRate = 0x10000;
    std::int32_t parameterRuns = 0;
    std::int32_t filterRows = 0;
    // Export: the pixels received, three bytes each, row by row.
    std::int32_t exportWidth = 0, exportHeight = 0, exportPlanes = 0;
    std::uint8_t exported[64 * 64 * 4] = {};
    // Format: a result for the write phase's Continue (0: none).
    std::int16_t writeResult = 0;
    // Acquire: colour requests put to the host at Prepare, answered in place,
    // with the host's result for each.
    std::int32_t colourCount = 0;
    RsColorServicesInfo colours[16] = {};
    std::int16_t colourResults[16] = {};
    // Selectors called, in order.
    std::int32_t selectorCount = 0;
    std::int16_t selectors[256] = {};
    std::int32_t aboutCalls = 0;
    std::int32_t finalizeCalls = 0;
};

using RsTestModuleControlProc = sRsTestModuleControl* (*)();

// The pixel the acquire module delivers at (|x|, |y|) of image |n|, for RGB
// plane |plane|; for the other modes the index, grey value or bit.
inline std::uint8_t RsTestModulePixel(int n, int x, int y, int plane) {
    return static_cast<std::uint8_t>(40 * n + 30 * x + 7 * y + 80 * plane);
}
inline int RsTestModuleIndex(int n, int x, int y) {
    return (x + 2 * y + n) % 4;
}
inline std::uint8_t RsTestModuleGrey(int x, int y) {
    return static_cast<std::uint8_t>(16 * x + 40 * y);
}
inline bool RsTestModuleBit(int x, int y) {
    return ((x ^ y) & 1) != 0;
}
