// The reader factories of the library's own plugs.
#pragma once

#include "zeb_core/rfplug.h"

namespace zeb {

class DuTransFactory;
class TxtCache;

// Registers the readers of the version plugs ("zeb", "zdv"), the groups
// ("grp", "gp", "pargrp"), the bounding plugs ("bbox", "bsph") and the
// texture plugs ("txt", "txm", "jpeg") and the meshes ("umf", "hist");
// the texture readers reach their records through one view of |cache|
// (none: each texture is a record of its own). |meshFactory| (not owned,
// may be null) makes the meshes the mesh readers fill.
void RegisterReaderFactories(RFIPlugRegistry& registry,
                             DuTransFactory* meshFactory = nullptr,
                             TxtCache* cache = nullptr);

}  // namespace zeb
