// The geometry of the marks the photo view draws over a photograph: the
// halo colour, the scale of marks for a photograph's size, the disk that
// stands for an image pin and the wedge of a point pin. The 2D handlers
// draw these outlines; nothing here draws.
#pragma once

#include <array>
#include <vector>

#include "model/box2d.h"
#include "model/color.h"
#include "model/vector2d.h"

// The halo colour that sets off a mark drawn in |color|: dark grey behind
// yellow, white behind every other colour.
TColor ContrastColor(const TColor& color);

// The size factor of marks on a photograph whose pixel rectangle is
// |screenBox|: 0.7 + its diagonal / 3000.
double MarkScaleForScreenBox(const TBox2D& screenBox);

// The path of a filled disk of radius |radius| about |center|: the move
// point (center.x, center.y + radius), then the line points of a regular
// 10-gon from that lowest vertex round back to it (11 points, the angle
// summed step by step).
std::vector<TVector2D> DiskPath(const TVector2D& center, double radius);

// The triangle of a pin mark with its tip at |tip|, sides |length| long and
// the opening angle |openingRadians|, opening upwards and leaning 20 degrees
// to the left.
std::array<TVector2D, 3> PinWedge(const TVector2D& tip, double length,
                                  double openingRadians);
