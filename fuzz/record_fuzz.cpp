// The document's records one kind at a time: the first byte picks the
// record keyword (a primitive kind or one of the document's own records),
// the rest is what follows it, after a version record. The property is the
// whole document's: what opens saves and reopens to the same text.
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz/scenedocument_fuzz.h"
#include "fuzz/stackframes_fuzz.h"

namespace {

const char* const kKeywords[] = {
    // The primitive kinds.
    "cube", "truncatedpyramid", "pyramid", "rectangle", "verticalrectangle", "roof",
    "slantedroof", "disk", "polygon", "flatpolygon", "curtain", "line", "arch", "table",
    "fcone", "fcylinder", "sphere", "cylinder", "stairs", "translationsweep", "teapot",
    "imported",
    // The document's records.
    "state", "camera", "image", "functions", "constraints", "controls", "selection",
    "calibration", "animation", "textures"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ReleaseStackFrames();
    if (size == 0) return 0;
    const char* keyword = kKeywords[data[0] % std::size(kKeywords)];
    std::string text = std::string("version 1\n") + keyword + " ";
    text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    scenefuzz::CheckDocument(text);
    return 0;
}
