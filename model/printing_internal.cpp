// Printing of number tuples for the value types.
#include "model/printing_internal.h"

#include <ios>
#include <ostream>

namespace printing {

std::ostream& PrintTuple(std::ostream& out, std::initializer_list<double> values) {
    const std::streamsize precision = out.precision(17);
    out << '(';
    const char* separator = "";
    for (double v : values) {
        out << separator << v;
        separator = ", ";
    }
    out << ')';
    out.precision(precision);
    return out;
}

}  // namespace printing
