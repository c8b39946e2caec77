// The registration of every primitive kind's reader.
#include "scene/primitivekinds.h"

#include "model/primitives/boxprimitives.h"
#include "model/primitives/polygonprimitive.h"

void RegisterPrimitiveKinds() {
    RegisterBoxPrimitives();
    RegisterPolygonPrimitive();
}
