// The reader of ASCII .cob scene files: the polygon objects of the file
// (with the transforms of their objects and groups applied), their corner
// texture coordinates and the texture files of their materials, gathered
// into one TImportedPolyhedronTopology.
//
// A file is a header line that starts with "Caligari V00.01A" and a
// sequence of chunks, each a header line ("PolH V0.08 Id 1 Parent 0 Size
// 00000395") and a body, closed by a line that starts with "END ". Three
// kinds of chunk are read; all others are skipped line by line:
//   PolH  a polygon object: name, centre and axes, a 4 x 4 transform, its
//         vertices, its texture vertices and its faces, each face a list
//         of <vertex,texture vertex> pairs;
//   Mat1  a material: its number, three lines of shading, and an optional
//         "texture: <length><name>" line;
//   Grou  a group: name, centre and axes and a transform that applies to
//         every later object.
#pragma once

#include <cstddef>
#include <string>

class TImportedPolyhedronTopology;

// Files larger than this are refused before anything is read.
inline constexpr std::size_t kCobMaxFileBytes = std::size_t{256} << 20;
// The longest texture file name a material may carry.
inline constexpr std::size_t kCobMaxTextureName = 199;

// Reads the file at |path| into |topology|, which must be empty. Only a
// regular file is opened (a pipe or a device is refused without being read).
// Every vertex is stored as the object's transform, under the transform of
// the latest group, makes it; a texture vertex (u, v) becomes the corner
// coordinate (u, 1 - v); face materials count the materials of the objects
// read before, so that they index GetMaterialTexture. Answers true on
// success. On failure answers false, leaves |topology| in an unspecified
// but destructible state and sets |error| to a message that names the line
// and the broken rule: a missing header, a line that does not have the
// expected form, a negative count or one larger than the rest of the file
// can hold, a vertex or texture vertex index beyond its object's, a
// texture name longer than kCobMaxTextureName, a file without objects or
// without its "END " line.
bool ReadCobFile(const std::string& path, TImportedPolyhedronTopology& topology,
                 std::string& error);
