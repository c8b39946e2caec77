// The reader factories of the library's own plugs.
#pragma once

#include "zeb_core/rfplug.h"

namespace zeb {

// Registers the readers of the version plugs ("zeb", "zdv"), the groups
// ("grp", "gp", "pargrp") and the bounding plugs ("bbox", "bsph").
void RegisterReaderFactories(RFIPlugRegistry& registry);

}  // namespace zeb
