// Registration of the library's reader factories.
#include "zeb_core/readerfactories.h"

#include "zeb_core/boundplug.h"
#include "zeb_core/rfgpplug.h"
#include "zeb_core/rfgroup.h"
#include "zeb_core/rfpargroup.h"
#include "zeb_core/versplug.h"

namespace zeb {

void RegisterReaderFactories(RFIPlugRegistry& registry) {
    registry.Insert("zeb", new RFIPlugFactoryTmpl<RFIZebPlug>());
    registry.Insert("zdv", new RFIPlugFactoryTmpl<RFIZdvPlug>());
    registry.Insert("grp", new RFIPlugFactoryTmpl<RFIGroupPlug>());
    registry.Insert("gp", new RFIPlugFactoryTmpl<RFIGpPlug>());
    registry.Insert("pargrp", new RFIPlugFactoryTmpl<RFIParGroupPlug>());
    registry.Insert("bbox", new RFIPlugFactoryTmpl<RFIBBoxPlug>());
    registry.Insert("bsph", new RFIPlugFactoryTmpl<RFIBSpherePlug>());
}

}  // namespace zeb
