// One reader of the image library on one file, as a load drives it: the
// header, then every row in calls of a few rows into a buffer of exactly
// the rows' size. Whatever the file claims, the reader answers a status
// and writes nothing beyond the rows it was given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "fuzz/fuzzsupport.h"
#include "platform/talmo/filesp.h"
#include "rastrel/imfile.h"

namespace rastrelfuzz {

// Of a larger image only the first rows up to this many pixels are read,
// and the reader is then dropped in the middle of its rows: a header of a
// few bytes may claim a picture of millions of pixels, which a reader that
// fills what the data lacks (the JPEG reader does) decodes in full, and
// whose further rows take the same paths as the first.
inline constexpr long kMaxReadPixels = 1 << 16;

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
    if (width == 0 || height == 0) return;
    const long perCall = reader->NumRows() > 0 ? reader->NumRows() : 1;
    if (width > kMaxReadPixels || perCall > kMaxReadPixels / width) return;
    // Left uninitialised: the reader writes the rows, and clearing a large
    // buffer first would cost more than most reads.
    const std::unique_ptr<std::uint8_t[]> rows(
        new std::uint8_t[std::size_t(width) * 4 * std::size_t(perCall)]);
    const long rowsToRead =
        std::min(height, std::max(perCall, (kMaxReadPixels + width - 1) / width));
    for (long row = 0; row < rowsToRead; row += perCall) {
        if (reader->ReadRows(rows.get(), std::size_t(width) * 4) != 0) return;
    }
}

}  // namespace rastrelfuzz
