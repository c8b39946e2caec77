// The interface between the plug-in host and its modules: what a module
// file carries (its resources) and the parameter records its entry points
// are called with. Modules include this header alone.
//
// A module is a shared object. It exports
//
//   extern "C" const unsigned char* RsModuleResources(std::size_t* size);
//
// answering its resources as one block (all numbers little-endian):
//
//   u32 count | count x { 8-byte type name, NUL-padded | u32 length |
//                         length bytes, padded to a multiple of 4 }
//
// A "PiPL" resource is a property list:
//
//   u32 version (0) | u32 count | count x { u32 vendor | u32 key | u32 id |
//                                           u32 length | data, padded to 4 }
//
// Four-character codes inside property data are stored first character
// first. Old-style modules carry resources typed "_8BAM", "_8BEM", "_8BFM"
// or "_8BIF" (one module each: two bytes, then a length-prefixed name) and
// "PiMI" (its information record, see RsPiMI). Entry points are
//
//   extern "C" void Entry(std::int16_t selector, void* record,
//                         std::intptr_t* data, std::int16_t* result);
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t RsCode(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) |
           (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) |
           std::uint32_t(std::uint8_t(text[3]));
}

using RsModuleResourcesProc = const unsigned char* (*)(std::size_t* size);
using RsPluginEntry = void (*)(std::int16_t selector, void* record, std::intptr_t* data,
                               std::int16_t* result);

// Image modes of the records, and their bits in a supported-modes word.
enum : std::int16_t {
    kRsModeBitmap = 0,
    kRsModeGrey = 1,
    kRsModeIndexed = 2,
    kRsModeRGB = 3,
};
inline constexpr std::uint32_t kRsSupportsBitmap = 0x80000000u;
inline constexpr std::uint32_t kRsSupportsGrey = 0x40000000u;
inline constexpr std::uint32_t kRsSupportsIndexed = 0x20000000u;
inline constexpr std::uint32_t kRsSupportsRGB = 0x10000000u;

// Results a module may give.
inline constexpr std::int16_t kRsUserCanceled = -128;
inline constexpr std::int16_t kRsMemoryFull = -108;
inline constexpr std::int16_t kRsBadHost = -30900;

// Selectors.
enum : std::int16_t {
    kRsSelectorAbout = 0,
    kRsAcquireStart = 1,
    kRsAcquireContinue = 2,
    kRsAcquireFinish = 3,
    kRsAcquirePrepare = 4,
    kRsAcquireFinalize = 5,
    kRsExportStart = 1,
    kRsExportContinue = 2,
    kRsExportFinish = 3,
    kRsExportPrepare = 4,
    kRsFilterParameters = 1,
    kRsFilterPrepare = 2,
    kRsFilterStart = 3,
    kRsFilterContinue = 4,
    kRsFilterFinish = 5,
    kRsReadPrepare = 1,
    kRsReadStart = 2,
    kRsReadContinue = 3,
    kRsReadFinish = 4,
    kRsOptionsPrepare = 5,
    kRsOptionsStart = 6,
    kRsOptionsContinue = 7,
    kRsOptionsFinish = 8,
    kRsEstimatePrepare = 9,
    kRsEstimateStart = 10,
    kRsEstimateContinue = 11,
    kRsEstimateFinish = 12,
    kRsWritePrepare = 13,
    kRsWriteStart = 14,
    kRsWriteContinue = 15,
    kRsWriteFinish = 16,
};

struct RsRect {
    std::int32_t top, left, bottom, right;
};

// The host's memory: buffers (zeroed, reached by handle) and handles.
using RsHandle = void*;
struct RsBufferProcs {
    std::int16_t version;  // 2
    std::int16_t count;    // 5
    std::int16_t (*allocate)(std::int32_t size, RsHandle* buffer);
    void* (*lock)(RsHandle buffer, std::uint8_t moveHigh);
    void (*unlock)(RsHandle buffer);
    void (*free)(RsHandle buffer);
    std::int32_t (*space)();
};
struct RsHandleProcs {
    std::int16_t version;  // 1
    std::int16_t count;    // 7
    RsHandle (*newHandle)(std::int32_t size);
    void (*dispose)(RsHandle handle);
    std::int32_t (*getSize)(RsHandle handle);
    std::int16_t (*setSize)(RsHandle handle, std::int32_t size);
    void* (*lock)(RsHandle handle, std::uint8_t moveHigh);
    void (*unlock)(RsHandle handle);
    void (*recoverSpace)(std::int32_t size);
};

// Colour services: selector 0 picks a colour, 1 converts, 2 and 3 ask for
// special colours (white; white or black by |flag|). Components: RGB 0..255
// each; HSB and HSL hue in tenths of a degree (0..3599), then saturation and
// brightness or lightness 0..255; CMYK the amounts of ink, 0..255 (255 full).
// Conversions between RGB, HSB, HSL and CMYK are served; others answer the
// source space.
struct RsColorServicesInfo {
    std::int16_t selector;
    std::int16_t sourceSpace;  // 0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 grey, 5 HSL
    std::int16_t resultSpace;
    std::int16_t flag;
    std::int16_t components[4];
};
enum : std::int16_t {
    kRsSpaceRGB = 0,
    kRsSpaceHSB = 1,
    kRsSpaceCMYK = 2,
    kRsSpaceLab = 3,
    kRsSpaceGrey = 4,
    kRsSpaceHSL = 5,
};

// A pixel block a module asks the host to show.
struct RsPixelMap {
    std::int32_t width, height;
    std::int32_t imageMode;
    std::int32_t rowBytes, colBytes, planeBytes;
    void* baseAddr;
};

// The host's private request ('vELm'): selector 0 answers the application
// object, 1 saves an image into a temporary file.
inline constexpr std::uint32_t kRsHostRequest = RsCode("vELm");
struct RsHostRequest {
    std::uint32_t code;
    std::int32_t selector;
    void* answer;
    void* image;             // the image to save (null: the current save's image)
    char format[8];          // "JPEG", or a format's type text
    std::int32_t params[4];  // bit depth, option, horizontal and vertical dpi
    char name[64];           // the file name wanted, no folder
    char path[260];          // out: where it was saved
    std::int32_t result;
};

// What every record carries from the host.
struct RsHostServices {
    std::int32_t serialNumber;
    std::uint8_t (*abortProc)();
    void (*progressProc)(std::int32_t done, std::int32_t total);
    std::uint32_t hostSig;  // '8BIM'
    void (*hostProc)(RsHostRequest* request);
    std::int32_t maxData;
    std::int32_t diskSpace;
    std::int16_t hostModes;
    std::uint8_t planeMap[16];
    void* platformData;  // points at the main window
    RsBufferProcs* bufferProcs;
    RsHandleProcs* handleProcs;
    std::int16_t (*colorServices)(RsColorServicesInfo* info);
    std::int16_t (*displayPixels)(const RsPixelMap* source, const RsRect* rect,
                                  std::int32_t dstRow, std::int32_t dstCol,
                                  void* platformContext);
    void (*processEvent)(void* event);
};

// The image a module delivers (acquire, format read) or is given (export,
// format write), and the block of the current call.
struct RsImageBlock {
    std::int16_t imageMode;
    std::int32_t width, height;
    std::int16_t depth;
    std::int16_t planes;
    std::int32_t imageHRes, imageVRes;  // 16.16 dots per inch
    std::uint8_t redLUT[256], greenLUT[256], blueLUT[256];
    void* data;
    RsRect theRect;
    std::int16_t loPlane, hiPlane;
    std::int16_t colBytes;
    std::int32_t rowBytes;
    std::int32_t planeBytes;
};

struct RsAcquireRecord {
    RsHostServices host;
    RsImageBlock image;
    char filename[256];
    std::uint8_t acquireAgain;
    std::uint8_t wantFinalize;
    std::int32_t (*spaceProc)();
};

struct RsExportRecord {
    RsHostServices host;
    RsImageBlock image;
    char filename[256];
};

struct RsFormatRecord {
    RsHostServices host;
    RsImageBlock image;
    std::int32_t dataFork;  // the open file's descriptor
    std::uint32_t fileType;
    std::uint32_t creator;
    std::int32_t minDataBytes, maxDataBytes;
    RsHandle revertInfo;
};

struct RsFilterRecord {
    RsHostServices host;
    RsHandle parameters;
    std::int32_t width, height;
    std::int16_t planes;
    std::int16_t imageMode;
    RsRect filterRect;
    std::uint8_t background[4], foreground[4];
    std::int32_t maxSpace, bufferSpace;
    RsRect inRect;
    std::int16_t inLoPlane, inHiPlane;
    RsRect outRect;
    std::int16_t outLoPlane, outHiPlane;
    void* inData;
    std::int32_t inRowBytes;
    void* outData;
    std::int32_t outRowBytes;
    RsRect maskRect;
    void* maskData;
    std::int32_t maskRowBytes;
    std::int32_t inputRate;  // 16.16
    std::int32_t imageHRes, imageVRes;
    // Monitor: gamma, red, green, blue and white chromaticities, ambient,
    // all 16.16.
    std::int32_t gamma;
    std::int32_t redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
    std::int32_t ambient;
};

// The information record of an old-style module ("PiMI"), as bytes:
//   two bytes (unused) | length-prefixed text (the filter's category) |
//   then, for format modules only: u8 canRead | u8 canWrite |
//   u8 read type count | codes | u8 extension count | codes |
//   write type | creator | u16 maximum channels | u16 supported modes
//   (bit n: mode n)
