// Scanning: the library routines the plug-in host calls for load mode 2.
#include "rastrel/pshostscan.h"

long ScanIntoBridge(sImageInfo*, const char*) {
    return 2;
}
long ChooseScannerSource() {
    return 26;
}
