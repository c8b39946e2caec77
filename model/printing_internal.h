// Printing helpers the value types share: numbers with all their significant
// digits, so that test failures show the exact values.
#pragma once

#include <initializer_list>
#include <iosfwd>

namespace printing {

// Writes "(a, b, ...)" with 17 significant digits.
std::ostream& PrintTuple(std::ostream& out, std::initializer_list<double> values);

}  // namespace printing
