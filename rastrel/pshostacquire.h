// Acquisition for image links of the scanner and acquire-module kinds: the
// acquire menu (scanner source, scan, the acquire modules) and the images
// the chosen source delivers as files, handed to the link's procedure.
#pragma once

#include <cstdint>

#include "rastrel/exfile.h"
#include "rastrel/imageq.h"
#include "rastrel/imlink.h"
#include "rastrel/rastrelexport.h"

// With |scannerMenu| the menu offers the scanner's two commands above the
// acquire modules; without, only the acquire modules. Each image delivered
// as a file goes to |proc| with |data|. 0, 25 when nothing was chosen, 26
// when the images came only as files, or the acquisition's error.
// Reads |file| through the format modules that take its extension (when no
// reader of the format table does): 0 with the image and its description,
// 2 when no format module takes the extension, else the modules' answer.
RASTREL_EXPORT long ReadThroughFormatModules(const CFileSp& file, CImageQ* image,
                                             long& width, long& height, float& hRes,
                                             float& vRes, long& bitsPerPixel,
                                             std::uint32_t& type);
// Saves through the format module that writes |params|' type or extension
// (when no writer of the format table does): 2 when none does.
RASTREL_EXPORT long SaveThroughFormatModules(sSaveImageParams* params);
RASTREL_EXPORT long AcquireForLink(bool scannerMenu, CImageQ* image, AcquireFileProc proc,
                                   void* data);
