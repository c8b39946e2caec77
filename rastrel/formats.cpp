// The built-in formats' factories, as the format table registers them.
#include "rastrel/formats_internal.h"

const sBuiltinFactories& BuiltinFactories() {
    static const sBuiltinFactories factories = [] {
        sBuiltinFactories f;
        return f;
    }();
    return factories;
}
