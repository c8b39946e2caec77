// One reader of the image library on one file, as a load drives it: the
// header, then every row in calls of a few rows into a buffer of exactly
// the rows' size. Whatever the file claims, the reader answers a status
// and writes nothing beyond the rows it was given.
#pragma once

#include <cstdint>
#include <memory>

#include "fuzz/fuzzsupport.h"
#include "platform/talmo/filesp.h"
#include "rastrel/imfile.h"

namespace rastrelfuzz {

// Images larger than this are parsed but not read row by row: the rows of
// a huge claimed image would only cost the run its speed.
inline constexpr long kMaxReadPixels = 1 << 20;

template <typename TMake>
void ReadWith(TMake make, const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::TMemoryFile file(data, size);
    const CFileSp location(file.CPath());
    const long rowsPerCall = 1 + (size % 4);
    std::unique_ptr<CImFile> reader(make(location, rowsPerCall, 0));
    if (!reader || !reader->IsValid()) return;
    if (reader->Parse(false) != 0) return;
    const long width = reader->Width();
    const long height = reader->Height();
    FUZZ_CHECK(width >= 0 && height >= 0);
    if (width == 0 || height == 0 || width * height > kMaxReadPixels) return;
    const long perCall = reader->NumRows() > 0 ? reader->NumRows() : 1;
    // Left uninitialised: the reader writes the rows, and clearing a large
    // buffer first would cost more than most reads.
    const std::unique_ptr<std::uint8_t[]> rows(
        new std::uint8_t[std::size_t(width) * 4 * std::size_t(perCall)]);
    for (long row = 0; row < height; row += perCall) {
        if (reader->ReadRows(rows.get(), std::size_t(width) * 4) != 0) return;
    }
}

}  // namespace rastrelfuzz
