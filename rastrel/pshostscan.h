// Scanning for the plug-in host: the two library routines around the
// scanner object (see twain.h).
#pragma once

#include "rastrel/pshostbridge.h"
#include "rastrel/rastrelexport.h"

// Scans into |bridge| from the source named |sourceName| (null or empty:
// the default source): 0, or 26 when the images were delivered as
// separate files (more than one image read), or the scan's error.
RASTREL_EXPORT long ScanIntoBridge(sImageInfo* bridge, const char* sourceName);
// Lets the user choose the scanner source: 0 or 26.
RASTREL_EXPORT long ChooseScannerSource();
