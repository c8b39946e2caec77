// The conversion of documents written before the format carried a version:
// box-like primitives then had their reference point at a corner of the
// base; now it is the centre of the base. The document reader runs
// ConvertLegacyPrimitives once after reading such a document (one with no
// "version" record, or version 0) and never for a document of version 1.
#pragma once

class TPrimitive;
class TWorldScene;

// Converts, in list order: boxes, pyramids, rectangles, truncated pyramids
// and gable roofs by their parameters 6 and 7 (the base's extents), and
// translation sweeps along x or y by parameter 6 (along x it is the first
// extent, along y the second; sweeps along z are left alone). Every other
// kind is left alone.
void ConvertLegacyPrimitives(TWorldScene& scene);

// Moves |primitive|'s reference point from the corner of its base to the
// centre of a base of extents |a| by |b|: the offset (a/2, b/2, 0), turned
// by the primitive's angles, is added to its position (parameters 3 to 5).
// A primitive stacked on another one, whose position comes from a z-plane
// block, has the offset added to the block's in-plane inputs instead (not
// to its height). Answers false, changing nothing, when the position is
// driven in any other way: by another block, or by a z-plane block whose
// in-plane inputs are not two variables of one state object.
bool ConvertLegacyPrimitive(TPrimitive& primitive, double a, double b);
