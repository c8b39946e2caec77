// The named colours, fixed before any code runs.
#include "model/color.h"

#include <ostream>

#include "model/printing_internal.h"

// Defines the shared colour constants and prints a colour as text. With constinit the build fails
// if an initialiser cannot be evaluated at compile time, so start-up code in other files can read
// these colours whatever order it runs in.
constinit const TColor TColor::Red(1, 0, 0);
constinit const TColor TColor::Yellow(1, 1, 0);
constinit const TColor TColor::Cyan(0, 1, 1);
constinit const TColor TColor::Green(0, 1, 0);
constinit const TColor TColor::Blue(0, 0, 1);
constinit const TColor TColor::Magenta(1, 0, 1);
constinit const TColor TColor::Gray(0.5, 0.5, 0.5);
constinit const TColor TColor::LightGray(0.75, 0.75, 0.75);
constinit const TColor TColor::DarkGray(0.25, 0.25, 0.25);
constinit const TColor TColor::Black(0, 0, 0);
constinit const TColor TColor::White(1, 1, 1);

std::ostream& operator<<(std::ostream& out, const TColor& c) {
    out << "rgb";
    return printing::PrintTuple(out, {c.r, c.g, c.b});
}
