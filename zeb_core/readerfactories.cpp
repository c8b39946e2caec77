// Registration of the library's reader factories.
#include "zeb_core/readerfactories.h"

#include "zeb_core/boundplug.h"
#include "zeb_core/histplug.h"
#include "zeb_core/rfgpplug.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfpargroup.h"
#include "zeb_core/txtplugs.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/versplug.h"

namespace zeb {

void RegisterReaderFactories(RFIPlugRegistry& registry, DuTransFactory* meshFactory,
                             TxtCache* cache) {
    registry.Insert("zeb", new RFIPlugFactoryTmpl<RFIZebPlug>());
    registry.Insert("zdv", new RFIPlugFactoryTmpl<RFIZdvPlug>());
    registry.Insert("grp", new RFIPlugFactoryTmpl<RFIGroupPlug>());
    registry.Insert("gp", new RFIPlugFactoryTmpl<RFIGpPlug>());
    registry.Insert("pargrp", new RFIPlugFactoryTmpl<RFIParGroupPlug>());
    registry.Insert("bbox", new RFIPlugFactoryTmpl<RFIBBoxPlug>());
    registry.Insert("bsph", new RFIPlugFactoryTmpl<RFIBSpherePlug>());
    // Both texture kinds share one view, made now: the ids of the file start
    // at the cache's size when its registry was filled.
    auto view = cache ? std::make_shared<TxtCacheView>(*cache) : nullptr;
    registry.Insert("txt", new RFITxtPlugFactory(view));
    registry.Insert("txm", new RFITxmPlugFactory(view));
    registry.Insert("jpeg", new RFIPlugFactoryTmpl<RFIJpegPlug>());
    // One mesh source for every mesh of the file, its factory set now so
    // that readers on several threads never make it.
    auto source = std::make_shared<UMFMeshSource>();
    if (meshFactory) {
        source->SetFactory(meshFactory, false);
    } else {
        source->Factory();
    }
    registry.Insert("umf", new RFIUMFPlugFactory(view, source));
    registry.Insert("hist", new RFIHistPlugFactory(view, source));
}

}  // namespace zeb
