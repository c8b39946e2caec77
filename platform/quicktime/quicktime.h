// The movie calls: movie files with one video track written through
// libavformat's "mov" muxer, the standard image compressor over libavcodec
// (each frame one sync sample: 'jpeg', 'png ' or 'raw '), 32-bit offscreen
// worlds whose big-endian ARGB pixels libswscale converts for the codecs,
// file specifications from native paths, and the fixed-point helpers.
//
// Every call answers an error the caller can test (noErr is 0); calls that
// answer an object answer null on failure and leave the error for
// GetMoviesError. A compression sequence or a movie that failed once fails
// every later call with that error, so that nothing half-made is written.
//
// A movie goes to a temporary file in its target's folder; CloseMovieFile
// renames it over the target only after AddMovieResource wrote it whole.
// Otherwise (an error on the way, or DisposeMovie without that) the
// temporary is removed and an existing file of the target's name is kept.
#pragma once

#include <cstdint>
#include <string>

using OSErr = std::int16_t;
using OSType = std::uint32_t;
using Fixed = std::int32_t;
using TimeValue = std::int32_t;
using TimeScale = std::int32_t;
using CodecType = OSType;
using CodecQ = std::uint32_t;
using ComponentResult = std::int32_t;
using Boolean = unsigned char;
using Ptr = char*;
using Handle = Ptr*;
using StringPtr = unsigned char*;
using ConstStr255Param = const unsigned char*;

// Four characters as one number, the first in the most significant byte.
constexpr OSType QtFourCC(const char (&c)[5]) {
    return OSType(std::uint8_t(c[0])) << 24 | OSType(std::uint8_t(c[1])) << 16 |
           OSType(std::uint8_t(c[2])) << 8 | OSType(std::uint8_t(c[3]));
}

// --- errors -----------------------------------------------------------------
constexpr OSErr noErr = 0;
constexpr OSErr ioErr = -36;        // reading or writing a file failed
constexpr OSErr bdNamErr = -37;     // a name that cannot be a file's
constexpr OSErr fnfErr = -43;       // the file does not exist (its folder does)
constexpr OSErr dupFNErr = -48;     // the file exists and may not be replaced
constexpr OSErr paramErr = -50;     // a null or out-of-range argument
constexpr OSErr memFullErr = -108;  // out of memory
constexpr OSErr dirNFErr = -120;    // the folder does not exist
constexpr OSErr invalidMedia = -2008;
constexpr OSErr invalidTrack = -2009;
constexpr OSErr invalidMovie = -2010;
constexpr OSErr badEditList = -2023;   // an insertion other than the whole media at 0
constexpr OSErr codecErr = -8960;      // the codec failed to encode
constexpr OSErr codecSizeErr = -8969;  // a frame whose size differs from the sequence's
constexpr OSErr noCodecErr = -8961;    // no such codec
constexpr OSErr scTypeNotFoundErr = -8971;
constexpr OSErr badComponentInstance = -2101;
constexpr OSErr badComponentSelector = -2102;
constexpr OSErr gestaltUndefSelectorErr = -5551;

// --- constants --------------------------------------------------------------
constexpr OSType kQTVersionSelector = QtFourCC("qtim");
constexpr OSType StandardCompressionType = QtFourCC("scdi");
constexpr OSType StandardCompressionSubType = QtFourCC("imag");
constexpr OSType scSpatialSettingsType = QtFourCC("sptl");
constexpr OSType scTemporalSettingsType = QtFourCC("tprl");
constexpr OSType VideoMediaType = QtFourCC("vide");
constexpr CodecType kJPEGCodecType = QtFourCC("jpeg");
constexpr CodecType kPNGCodecType = QtFourCC("png ");
constexpr CodecType kRawCodecType = QtFourCC("raw ");

constexpr CodecQ codecMinQuality = 0x000;
constexpr CodecQ codecLowQuality = 0x100;
constexpr CodecQ codecNormalQuality = 0x200;
constexpr CodecQ codecHighQuality = 0x300;
constexpr CodecQ codecMaxQuality = 0x3FF;
constexpr CodecQ codecLosslessQuality = 0x400;

constexpr std::int32_t createMovieFileDeleteCurFile = std::int32_t(0x80000000u);
constexpr std::int16_t smCurrentScript = -2;
constexpr std::int16_t movieInDataForkResID = -1;
constexpr std::int16_t mediaSampleNotSync = 1;
constexpr Fixed fixed1 = 0x10000;

// --- plain types ------------------------------------------------------------
struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

// A file: its folder (absolute, no trailing '/' but for the root) and its
// name as a length byte followed by at most 255 characters. The image
// library has a file record of the same name: in a namespace of its own,
// a program that links both keeps one definition of each.
namespace qtfile {
struct FSSpec {
    std::string folder;
    unsigned char name[256] = {};
};
}  // namespace qtfile
using FSSpec = qtfile::FSSpec;

struct SCSpatialSettings {
    CodecType codecType = 0;
    std::uint32_t codec = 0;  // 0: any compressor of the type
    std::int16_t depth = 0;
    CodecQ spatialQuality = 0;
};

struct SCTemporalSettings {
    CodecQ temporalQuality = 0;
    Fixed frameRate = 0;  // 0: not set, the caller's own rate
    std::int32_t keyFrameRate = 0;
};

// A pixel map: 32-bit pixels, A R G B bytes in that order. rowBytes is the
// true distance between rows in bytes (no flag bits, may exceed 8191).
struct PixMap {
    Ptr baseAddr = nullptr;
    std::int32_t rowBytes = 0;
    Rect bounds;
    std::int16_t pixelSize = 32;
    OSType pixelFormat = QtFourCC("ARGB");
};
using PixMapPtr = PixMap*;
using PixMapHandle = PixMap**;

// What a compressed sequence's samples are.
struct ImageDescription {
    std::int32_t idSize = 0;
    CodecType cType = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t depth = 0;
    std::int32_t dataSize = 0;
};
using ImageDescriptionPtr = ImageDescription*;
using ImageDescriptionHandle = ImageDescription**;
using SampleDescriptionHandle = ImageDescriptionHandle;

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct ComponentRecord;
struct GrafPortRecord;
struct GDeviceRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using ComponentInstance = ComponentRecord*;
using CGrafPtr = GrafPortRecord*;
using GWorldPtr = CGrafPtr;
using GDHandle = GDeviceRecord*;

// --- start ------------------------------------------------------------------
OSErr InitializeQTML(std::int32_t flags);
OSErr EnterMovies();
// 'qtim': the version, major in the top byte, when the libraries mux "mov"
// and encode the default codec; gestaltUndefSelectorErr otherwise.
OSErr Gestalt(OSType selector, std::int32_t* response);
// The error of the last call that answered an object or a value.
OSErr GetMoviesError();
// Tests: makes Gestalt report that movies cannot be written (as does the
// environment variable MODEVA_MOVIES_ABSENT, for tests of the program).
void QTSetAbsentForTesting(bool absent);

// --- memory -----------------------------------------------------------------
Handle NewHandle(std::int32_t size);
OSErr SetHandleSize(Handle h, std::int32_t size);
std::int32_t GetHandleSize(Handle h);
void DisposeHandle(Handle h);

// --- offscreen worlds -------------------------------------------------------
OSErr NewGWorld(GWorldPtr* offscreen, std::int16_t pixelDepth, const Rect* bounds,
                void* cTable, GDHandle device, std::int32_t flags);
void DisposeGWorld(GWorldPtr offscreen);
void GetGWorld(CGrafPtr* port, GDHandle* device);
void SetGWorld(CGrafPtr port, GDHandle device);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreen);
Boolean LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
std::int32_t GetPixRowBytes(PixMapHandle pm);

// --- the standard image compressor -----------------------------------------
ComponentInstance OpenDefaultComponent(OSType type, OSType subType);
OSErr CloseComponent(ComponentInstance ci);
ComponentResult SCSetTestImagePixMap(ComponentInstance ci, PixMapHandle src,
                                     const Rect* testRect, std::int16_t testFlags);
ComponentResult SCDefaultPixMapSettings(ComponentInstance ci, PixMapHandle src,
                                        Boolean motion);
ComponentResult SCGetInfo(ComponentInstance ci, OSType type, void* info);
ComponentResult SCSetInfo(ComponentInstance ci, OSType type, void* info);
// The settings dialog (settingsdialog.cpp); 1 when the user cancelled.
ComponentResult SCRequestSequenceSettings(ComponentInstance ci);
// Begins a sequence of |srcRect|'s size. |desc|: a handle of the caller's
// is filled (the caller disposes of it); a null one gets a handle the
// compressor owns until CloseComponent.
ComponentResult SCCompressSequenceBegin(ComponentInstance ci, PixMapHandle src,
                                        const Rect* srcRect,
                                        ImageDescriptionHandle* desc);
// One frame in, one sample out: |data| is the compressor's handle (valid
// until the next frame), |notSyncFlag| 0 for a sync sample. On an error the
// data is null and the size 0.
ComponentResult SCCompressSequenceFrame(ComponentInstance ci, PixMapHandle src,
                                        const Rect* srcRect, Handle* data,
                                        std::int32_t* dataSize,
                                        std::int16_t* notSyncFlag);
ComponentResult SCCompressSequenceEnd(ComponentInstance ci);

// --- movies -----------------------------------------------------------------
OSErr CreateMovieFile(const FSSpec* file, OSType creator, std::int16_t scriptTag,
                      std::int32_t flags, std::int16_t* resRefNum, Movie* movie);
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, std::int16_t volume);
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);
OSErr AddMediaSample(Media media, Handle data, std::int32_t offset, std::uint32_t size,
                     TimeValue duration, SampleDescriptionHandle description,
                     std::int32_t samples, std::int16_t flags, TimeValue* sampleTime);
OSErr SetTrackLoadSettings(Track track, TimeValue preloadTime, TimeValue preloadDuration,
                           std::int32_t preloadFlags, std::int32_t defaultHints);
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate);
TimeValue GetMediaDuration(Media media);
OSErr AddMovieResource(Movie movie, std::int16_t resRefNum, std::int16_t* resId,
                       ConstStr255Param resName);
OSErr CloseMovieFile(std::int16_t resRefNum);
void DisposeMovie(Movie movie);

// --- files and numbers ------------------------------------------------------
// noErr: the file exists; fnfErr: it does not, in an existing folder;
// dirNFErr: the folder does not exist; bdNamErr: no usable name.
OSErr NativePathNameToFSSpec(const char* path, FSSpec* fileSpec, std::int32_t flags);
// The full path it names.
std::string FSSpecPath(const FSSpec& fileSpec);
// Turns the length-prefixed text in place into a NUL-ended one.
char* p2cstr(StringPtr text);
Fixed FixRatio(std::int16_t numer, std::int16_t denom);
double Fix2X(Fixed x);
