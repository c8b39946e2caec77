/*
 * Calls each kind's registration function in turn, so that its readers enter the kind table. This
 * can run while the table is being set up, so a registration may store creators but must not look
 * a kind up, which would re-enter that setup.
 */
#include "model/primitives/primitivekinds.h"

#include "model/primitives/arch.h"
#include "model/primitives/boxprimitives.h"
#include "model/primitives/facetedsolids.h"
#include "model/primitives/flatpolygon.h"
#include "model/primitives/importedgeometry.h"
#include "model/primitives/line.h"
#include "model/primitives/polygonprimitive.h"
#include "model/primitives/quadricprimitives.h"
#include "model/primitives/stair.h"
#include "model/primitives/table.h"
#include "model/primitives/translationsweep.h"

void RegisterPrimitiveKinds() {
    RegisterBoxPrimitives();
    RegisterPolygonPrimitive();
    RegisterFlatPolygonAndCurtain();
    RegisterLinePrimitive();
    RegisterArchPrimitive();
    RegisterTablePrimitive();
    RegisterFacetedPrimitives();
    RegisterStairPrimitive();
    RegisterTranslationSweepPrimitive();
    RegisterImportedGeometryPrimitive();
    RegisterQuadricPrimitives();
}
