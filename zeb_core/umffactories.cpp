// The registry of the library's attribute plug factories.
#include "zeb_core/umfcolorplug.h"
#include "zeb_core/umfcoordplug.h"
#include "zeb_core/umfnormplug.h"
#include "zeb_core/umfobjplug.h"
#include "zeb_core/umfplug.h"
#include "zeb_core/umftxtplug.h"

namespace zeb {

// Appends seven factories, in a fixed order, to the caller's list as raw pointers from new. The
// list isn't checked first, so a second call on it appends a second set.
void RegisterUMFPlugFactories(DynArray<UMFPlugFactory*>& factories) {
    factories.Append(new UMFCoordFactory());
    factories.Append(new UMFQualCurveFactory());
    factories.Append(new UMFFaceColorFactory());
    factories.Append(new UMFTxtFactory());
    factories.Append(new UMFCreaseTxtFactory());
    factories.Append(new UMFCreaseNormFactory());
    factories.Append(new UMFPerObjectFactory());
}

}  // namespace zeb
