// Text helpers the export writers share: names made safe for the formats,
// quoted strings, texture coordinates read past the end of short texture
// polygons, and the exact-match vertex sharing of the OBJ-like formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/growarray.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

namespace writertext {

// |name| with every character that is not an ASCII letter or digit replaced
// by '_'; with |identifier| a name that would start with a digit, or be
// empty, gets a leading '_' (an identifier of VRML and the like).
std::string SafeName(const char* name, bool identifier);

// |stem| with every character other than ASCII letters, digits, '.', '-'
// and '_' replaced by '_', for file names written into model files.
std::string SafeFileStem(const char* stem);

// |text| with '"' and '\' escaped by '\', for a quoted VRML string.
std::string QuotedVrml(const char* text);

// Texture coordinate |i| of |texture|; (0, 0) past its end or without one.
TVector2D TexturePoint(const TGrowArray<TVector2D>* texture, std::uint32_t i);

// The index of |p| among |list| by exact equality, appending it when absent;
// |added| tells which.
std::uint32_t ShareVertex(std::vector<TVector3D>& list, const TVector3D& p, bool& added);
std::uint32_t ShareVertex(std::vector<TVector2D>& list, const TVector2D& p, bool& added);

}  // namespace writertext
