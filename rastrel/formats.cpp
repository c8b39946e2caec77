// The built-in formats' factories, as the format table registers them.
#include "rastrel/formats_internal.h"

#include "rastrel/bmpfile.h"
#include "rastrel/jpegfile.h"
#include "rastrel/pictfile.h"
#include "rastrel/psdfile.h"
#include "rastrel/tgafile.h"
#include "rastrel/tifffile.h"

// Builds one table of factory pointers on the first call and hands out a reference to that same
// table afterwards; as a static local it is filled once, even when first calls race. The fill goes
// by field name, so the order of the lines carries no meaning. slideReader is not assigned and
// keeps its null default, while the readers taken from CImAbsentFile are real functions, so
// callers see a non-null factory there.
const sBuiltinFactories& BuiltinFactories() {
    static const sBuiltinFactories factories = [] {
        sBuiltinFactories f;
        f.bmpReader = &CImBitmapFile::Make;
        f.bmpWriter = &CExBitmapFile::Make;
        f.targaReader = &CImTargaFile::Make;
        f.jpegReader = &CImJpegFile::Make;
        f.jpegMemReader = &CImJpegFile::MakeInMemory;
        f.jpegWriter = &CExJpegFile::Make;
        f.jpegCheck = &CExJpegFile::CheckOption;
        f.psdReader = &CImPhotoShopFile::Make;
        f.psdWriter = &CExPhotoShopFile::Make;
        f.psdCheck = &CExPhotoShopFile::CheckOption;
        f.tiffReader = &CImTiffFile::Make;
        f.pictReader = &CImAbsentFile::MakePict;
        f.pictWriter = &CExPICTFile::Make;
        f.pictCheck = &CExPICTFile::CheckOption;
        f.flashPixReader = &CImAbsentFile::MakeFlashPix;
        f.flashPixWriter = &CExFlashPixFile::Make;
        f.flashPixCheck = &CExFlashPixFile::CheckOption;
        f.metafileReader = &CImAbsentFile::MakeMetafile;
        f.tiffWriter = &CExTiffFile::Make;
        return f;
    }();
    return factories;
}
