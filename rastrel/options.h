// The image library's switches, set by the program from its preferences and
// read by the parts of the library they steer. Each setter's value holds for
// the whole process until it is set again.
#pragma once

#include "platform/talmo/mempool.h"
#include "rastrel/rastrelexport.h"

class RASTREL_EXPORT CRastrel_Options : public CBaseObject {
  public:
    // Whether the internal folder walker descends into sub-folders (off at
    // start).
    static void Set_Option_FolderwalkSubfolders(unsigned char on);
    static unsigned char Option_FolderwalkSubfolders();

    // Whether filter plug-ins are offered and run.
    static void Set_Option_EnablePSFilterPlugins(unsigned char on);
    static bool PSFilterPluginsEnabled();
    // Whether an image an acquire plug-in hands over is saved to a temporary
    // file before it is opened.
    static void Set_Option_AlwaysSavePSImportedImagesToTempFile(unsigned char on);
    static bool AlwaysSaveImportedToTempFile();
    // Whether an acquisition that yields several images keeps only the first.
    static void Set_Option_ForMultipleImageAcquire_AcceptFirstImageAndIgnoreTheRest(
        unsigned char on);
    static bool AcceptFirstImageOnly();
};
