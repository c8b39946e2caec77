// The movie makers.
#include "app/view/moviemaker.h"
#include "app/view/movieoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "drawing/imagestreamer.h"
#include "drawing/pixels.h"
#include "platform/quicktime/settingsdialog.h"

namespace {

// A movie sample's time scale: units per second.
constexpr TimeScale kMovieTimeScale = 600;
// The longest paths the movie calls take, with and without ".mov".
constexpr std::size_t kLongestMoviePath = 254;
// A path that still needs ".mov" grows by four characters, so 249 becomes 253 and stays within the
// limit above.
constexpr std::size_t kLongestBarePath = 249;
// Offscreen sides are 16-bit.
constexpr int kLongestSide = 32767;

// Whether the movie layer was started in this run, and how that went.
bool gMoviesStarted = false;
// Kept apart from the flag above so that a failed start is remembered: Create does not start the
// layer a second time and goes on answering null.
bool gMoviesStartedOk = false;

// The static is built on the first call and destroyed at program exit, where the maker's
// destructor abandons a movie still open.
std::unique_ptr<CQuicktimeMovieMaker>& SharedMaker() {
    static std::unique_ptr<CQuicktimeMovieMaker> maker;
    return maker;
}

}  // namespace

// ---- TMovieMaker -------------------------------------------------------------

TMovieMaker::~TMovieMaker() = default;

bool TMovieMaker::EditSettings(TPixels*) {
    return true;
}

// A maker whose output is complete after each AddFrame, such as TMultiFrameMovieMaker, has nothing
// left to finish and relies on this answer.
bool TMovieMaker::Close() {
    return true;
}

void TMovieMaker::Abandon() {}

// WriteMovie sets the rate on whichever maker it has, so a maker of still images must accept the
// call and may ignore it.
void TMovieMaker::SetFrameRate(std::int32_t) {}

// ---- TMultiFrameMovieMaker ---------------------------------------------------

TMultiFrameMovieMaker::TMultiFrameMovieMaker(const TImageStreamer* streamer)
    : streamer_(streamer) {}

// With a format name of three letters, "walk.png" has 8 characters, at least 3 + 2, and a '.' at
// index 4, so it is cut to "walk". ".png" has only 4 characters and stays whole. Only the length
// of the extension counts, not its letters.
bool TMultiFrameMovieMaker::Open(TRefString path) {
    std::string text = path.CharPointer();
    const std::size_t n =
        streamer_ != nullptr ? streamer_->FormatName().GetLength() : std::size_t(0);
    // The dot stands just before the last n characters, at 1 or later.
    if (text.size() >= n + 2 && text[text.size() - n - 1] == '.') {
        text.resize(text.size() - n - 1);
    }
    // The frame index is not reset here, so a maker opened a second time goes on counting from
    // where it was.
    baseName_ = TRefString(text.c_str());
    return true;
}

std::string TMultiFrameMovieMaker::FrameName(std::uint32_t index) const {
    const TRefString format = streamer_ != nullptr ? streamer_->FormatName() : "";
    // The first call writes nothing and only measures. Base "walk", index 7 and format "png" give
    // "walk0007.png", 12 characters; index 12345 takes five digits, which is why the length is not
    // assumed.
    const int size = std::snprintf(nullptr, 0, "%s%04u.%s", baseName_.CharPointer(),
                                   index, format.CharPointer());
    std::string name(static_cast<std::size_t>(size), '\0');
    // The extra one lets snprintf put its terminator on the string's own closing null; without it
    // the last character of the name would be cut off.
    std::snprintf(name.data(), name.size() + 1, "%s%04u.%s", baseName_.CharPointer(),
                  index, format.CharPointer());
    return name;
}

bool TMultiFrameMovieMaker::AddFrame(TPixels* frame) {
    if (streamer_ == nullptr || frame == nullptr) {
        return false;
    }
    // The index grows only after a successful write, so a refused frame leaves no gap and its
    // number goes to the next one.
    if (!streamer_->Write(TRefString(FrameName(frameIndex_).c_str()), frame)) {
        return false;
    }
    ++frameIndex_;
    return true;
}

// ---- CQuicktimeMovieMaker ----------------------------------------------------

CQuicktimeMovieMaker::CQuicktimeMovieMaker() {
    // From here on record_ is not null: Finish also ends by making a fresh one, and the other
    // methods use it without a test.
    ResetRecord();
}

CQuicktimeMovieMaker::~CQuicktimeMovieMaker() {
    // Finish is called directly since virtual dispatch to a derived class no longer works in a
    // destructor.
    Finish(false);
}

CQuicktimeMovieMaker* CQuicktimeMovieMaker::Instance() {
    std::unique_ptr<CQuicktimeMovieMaker>& shared = SharedMaker();
    // A Create that answered null leaves the pointer empty, so the next call asks again; the layer
    // itself is not started again.
    if (shared == nullptr) {
        shared.reset(Create());
    }
    return shared.get();
}

void CQuicktimeMovieMaker::DeleteInstance() {
    SharedMaker().reset();
}

CQuicktimeMovieMaker* CQuicktimeMovieMaker::Create() {
    if (!gMoviesStarted) {
        const OSErr started = InitializeQTML(1);
        QuickTimeAvailable();
        const OSErr entered = EnterMovies();
        // Set whatever the two calls answered, so that the start is attempted once per run.
        gMoviesStarted = true;
        gMoviesStartedOk = started == noErr && entered == noErr;
    }
    if (!gMoviesStartedOk || !QuickTimeAvailable()) {
        return nullptr;
    }
    unsigned short major = 0;
    unsigned short minor = 0;
    GetQuickTimeVersion(&major, &minor);
    // GetQuickTimeVersion gives 0 when the version cannot be read, which is refused here as well.
    if (major < 3) {
        return nullptr;
    }
    return new (std::nothrow) CQuicktimeMovieMaker();
}

// The new record drops the path, the compressor settings and the first error together, so the next
// movie needs its own Open before AddFrame. The frame rate is kept outside the record and
// survives.
void CQuicktimeMovieMaker::ResetRecord() {
    record_ = std::make_unique<QuickTimeMovieRecord>();
    error_ = noErr;
}

// The first error stays until ResetRecord, while the answer concerns this result alone. A call
// that succeeds after a failure therefore still gives true here, and callers that care about the
// whole movie look at error_.
bool CQuicktimeMovieMaker::Check(long result) {
    if (result != noErr && error_ == noErr) {
        error_ = static_cast<OSErr>(result);
    }
    return result == noErr;
}

bool CQuicktimeMovieMaker::Open(TRefString path) {
    // A movie left unfinished is not continued by the next one.
    if (record_->movie != nullptr) {
        Abandon();
    }
    std::string text = path.CharPointer();
    // The record is reached through record_ and not through a reference taken earlier, because
    // Abandon above replaces it. When no movie was under way the record is kept, so settings
    // chosen before Open still hold.
    record_->openOk = 0;
    if (NormalizeMoviePath(text)) {
        // A missing file is no obstacle, since the first frame creates it. The result does not go
        // through Check: a refused path leaves error_ alone, and AddFrame refuses by openOk
        // instead.
        const OSErr found = NativePathNameToFSSpec(text.c_str(), &record_->fileSpec, 0);
        record_->openOk = found == noErr || found == fnfErr ? 1 : 0;
    }
    return record_->openOk != 0;
}

void CQuicktimeMovieMaker::SetFrameRate(std::int32_t framesPerSecond) {
    frameRate_ = framesPerSecond;
}

bool CQuicktimeMovieMaker::OpenCompressor(TPixels* sample) {
    // An open compressor keeps its settings and the sample is not looked at, so callers that need
    // the world at the sample's size call PrepareGWorld themselves.
    if (record_->compressor != nullptr) {
        return true;
    }
    QuickTimeMovieRecord& r = *record_;
    r.compressor =
        OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    if (r.compressor == nullptr) {
        // The layer may report no error although no component came back; badComponentInstance then
        // makes sure that Check records a failure.
        return Check(GetMoviesError() != noErr ? GetMoviesError() : badComponentInstance);
    }
    if (!PrepareGWorld(sample)) {
        return false;
    }
    if (r.imageDescription == nullptr) {
        r.imageDescription = reinterpret_cast<ImageDescriptionHandle>(NewHandle(4));
    }
    // From here a failure only clears ok, so that ReleaseGWorld below is reached on each path.
    bool ok = Check(r.imageDescription != nullptr ? noErr : memFullErr);
    CopyPixelsToGWorld(sample);
    PixMapHandle map = GetGWorldPixMap(r.offscreen);
    // One pixel in the middle, in the order top, left, bottom, right: a 640 by 480 sample gives
    // 240, 320, 241, 321.
    const Rect test{std::int16_t(r.bounds.bottom / 2), std::int16_t(r.bounds.right / 2),
                    std::int16_t(r.bounds.bottom / 2 + 1),
                    std::int16_t(r.bounds.right / 2 + 1)};
    // The defaults are derived from the pixels, so the sample must already be in the world. They
    // are then read back into the record, from where EditSettings hands them to the compressor
    // again.
    ok = ok && Check(SCSetTestImagePixMap(r.compressor, map, &test, 1)) &&
         Check(SCDefaultPixMapSettings(r.compressor, map, 1)) &&
         Check(SCGetInfo(r.compressor, scSpatialSettingsType, &r.spatial)) &&
         Check(SCGetInfo(r.compressor, scTemporalSettingsType, &r.temporal));
    ReleaseGWorld();
    return ok;
}

bool CQuicktimeMovieMaker::EditSettings(TPixels* sample) {
    // PrepareGWorld is needed besides OpenCompressor, which does nothing for a compressor already
    // open, while this sample may have another size than the last.
    if (sample == nullptr || !OpenCompressor(sample) || !PrepareGWorld(sample)) {
        return false;
    }
    QuickTimeMovieRecord& r = *record_;
    CopyPixelsToGWorld(sample);
    PixMapHandle map = GetGWorldPixMap(r.offscreen);
    const Rect test{std::int16_t(r.bounds.bottom / 2), std::int16_t(r.bounds.right / 2),
                    std::int16_t(r.bounds.bottom / 2 + 1),
                    std::int16_t(r.bounds.right / 2 + 1)};
    // The record's settings go to the compressor first, so the dialog opens with the ones now in
    // force.
    bool ok = Check(SCSetTestImagePixMap(r.compressor, map, &test, 1)) &&
              Check(SCSetInfo(r.compressor, scSpatialSettingsType, &r.spatial)) &&
              Check(SCSetInfo(r.compressor, scTemporalSettingsType, &r.temporal));
    if (ok) {
        // A cancelled dialog keeps the settings the compressor had.
        SCRequestSequenceSettings(r.compressor);
        ok = Check(SCGetInfo(r.compressor, scSpatialSettingsType, &r.spatial));
        // The call stands before "&& ok" so that the temporal settings are fetched even when the
        // spatial ones failed.
        ok = SCGetInfo(r.compressor, scTemporalSettingsType, &r.temporal) == noErr && ok;
    }
    ReleaseGWorld();
    return ok;
}

bool CQuicktimeMovieMaker::SetSettings(TPixels* sample, const SCSpatialSettings& spatial,
                                       const SCTemporalSettings& temporal) {
    if (sample == nullptr || !OpenCompressor(sample)) {
        return false;
    }
    QuickTimeMovieRecord& r = *record_;
    // Stored only after OpenCompressor, which on its first run overwrites both fields with the
    // compressor's defaults.
    r.spatial = spatial;
    r.temporal = temporal;
    return Check(SCSetInfo(r.compressor, scSpatialSettingsType, &r.spatial)) &&
           Check(SCSetInfo(r.compressor, scTemporalSettingsType, &r.temporal));
}

bool CQuicktimeMovieMaker::AddFrame(TPixels* frame) {
    if (frame == nullptr || error_ != noErr || record_->openOk == 0) {
        // The value passed is not noErr in either case, so the answer is false. A null frame or a
        // missing Open thereby becomes the movie's error: later frames are refused and Close will
        // not keep the movie.
        return Check(error_ != noErr ? error_ : paramErr);
    }
    if (!OpenCompressor(frame) || !PrepareGWorld(frame)) {
        return false;
    }
    QuickTimeMovieRecord& r = *record_;
    PixMapHandle map = GetGWorldPixMap(r.offscreen);
    CopyPixelsToGWorld(frame);
    bool ok = true;
    // The file waits for the first frame because the track needs the frame's size, known only now.
    // A maker opened and closed without frames creates no file.
    if (r.frameCount == 0) {
        ok = Check(CreateMovieFile(&r.fileSpec, QtFourCC("TVOD"), smCurrentScript,
                                   createMovieFileDeleteCurFile, &r.resourceFile,
                                   &r.movie));
        if (ok) {
            // Track sides are 16.16 fixed-point numbers: a width of 640 becomes 0x02800000. The
            // last argument is the volume, 0 for a picture track.
            r.track = NewMovieTrack(r.movie, FixRatio(r.bounds.right, 1),
                                    FixRatio(r.bounds.bottom, 1), 0);
            ok = Check(r.track != nullptr ? noErr : GetMoviesError());
        }
        if (ok) {
            r.media = NewTrackMedia(r.track, VideoMediaType, kMovieTimeScale, nullptr, 0);
            ok = Check(r.media != nullptr ? noErr : GetMoviesError());
        }
        // Media edits must be open before AddMediaSample, and the sequence begun before its first
        // frame. Finish holds the matching ends.
        ok = ok && Check(BeginMediaEdits(r.media)) &&
             Check(SCCompressSequenceBegin(r.compressor, map, &r.bounds,
                                           &r.imageDescription));
    }
    Handle data = nullptr;
    std::int32_t size = 0;
    // Receives the sample's flags, which AddMediaSample stores so that a player can tell key
    // frames from those that depend on earlier ones.
    std::int16_t sync = 0;
    ok = ok && Check(SCCompressSequenceFrame(r.compressor, map, &r.bounds, &data, &size,
                                             &sync));
    SCTemporalSettings temporal;
    ok = ok && Check(SCGetInfo(r.compressor, scTemporalSettingsType, &temporal));
    if (ok) {
        // A rate the settings leave open is the animation's own.
        double rate = Fix2X(temporal.frameRate);
        if (!(rate > 0.0)) {
            rate = frameRate_;
        }
        // At 24 frames a second a sample lasts 600 / 24 = 25 units; at 7 it is 85.7, cut to 85. At
        // 1000 the quotient is cut to 0 and the next line raises it to 1. With no positive rate
        // from either source it is 1 as well.
        const double units = rate > 0.0 ? std::trunc(kMovieTimeScale / rate) : 1.0;
        const auto duration = static_cast<TimeValue>(std::max(1.0, units));
        ok = Check(
            AddMediaSample(r.media, data, 0, static_cast<std::uint32_t>(size), duration,
                           reinterpret_cast<SampleDescriptionHandle>(r.imageDescription),
                           1, sync, nullptr));
    }
    if (ok) {
        // Counted only once the sample is stored; the count also tells the next call that the file
        // exists and Finish that a sequence has to be ended.
        ++r.frameCount;
    }
    ReleaseGWorld();
    return ok;
}

bool CQuicktimeMovieMaker::Finish(bool keep) {
    QuickTimeMovieRecord& r = *record_;
    // An error from an earlier frame counts here too, so Close answers false and the movie is not
    // kept even if the calls below succeed.
    bool ok = error_ == noErr;
    if (r.compressor != nullptr) {
        if (r.frameCount > 0) {
            ok = Check(SCCompressSequenceEnd(r.compressor)) && ok;
        }
    }
    // The sequence compresses from this world, so the world goes only after the sequence has
    // ended.
    if (r.offscreen != nullptr) {
        DisposeOffscreen();
    }
    if (r.compressor != nullptr) {
        CloseComponent(r.compressor);
        r.compressor = nullptr;
    }
    if (r.movie != nullptr) {
        if (keep && ok) {
            // The samples lie in the media but are not part of the movie until they are inserted
            // into the track. The edits must be ended first, and the movie resource is written
            // last so that it describes the finished track.
            ok = Check(EndMediaEdits(r.media)) &&
                 Check(SetTrackLoadSettings(r.track, -1, 0, 1, 0)) &&
                 Check(InsertMediaIntoTrack(r.track, 0, 0, GetMediaDuration(r.media),
                                            fixed1));
            // Puts the movie resource into the data fork, so that the movie is one ordinary file.
            std::int16_t id = movieInDataForkResID;
            ok = ok && Check(AddMovieResource(r.movie, r.resourceFile, &id, nullptr)) &&
                 Check(CloseMovieFile(r.resourceFile));
        }
        // Without a finished resource the layer removes what it wrote.
        DisposeMovie(r.movie);
        r.movie = nullptr;
    }
    if (r.imageDescription != nullptr) {
        DisposeHandle(reinterpret_cast<Handle>(r.imageDescription));
        r.imageDescription = nullptr;
    }
    // This destroys the record r refers to and clears error_, so the outcome has to be in ok by
    // now.
    ResetRecord();
    return ok;
}

// Without frames there is no movie to write, and the answer is true unless an error was recorded.
bool CQuicktimeMovieMaker::Close() {
    return Finish(true);
}

void CQuicktimeMovieMaker::Abandon() {
    Finish(false);
}

bool CQuicktimeMovieMaker::PrepareGWorld(TPixels* frame) {
    if (frame == nullptr) {
        return Check(paramErr);
    }
    QuickTimeMovieRecord& r = *record_;
    const int w = frame->GetWidth();
    const int h = frame->GetHeight();
    // The sides are stored in a Rect of 16-bit fields, where a larger value would wrap.
    if (w <= 0 || h <= 0 || w > kLongestSide || h > kLongestSide) {
        return Check(paramErr);
    }
    if (r.offscreen != nullptr && r.bounds.right == w && r.bounds.bottom == h) {
        return true;
    }
    if (r.offscreen != nullptr) {
        // This also puts back the port that was current before, so the port saved below is not the
        // world just disposed of.
        DisposeOffscreen();
    }
    r.bounds = Rect{0, 0, std::int16_t(h), std::int16_t(w)};
    if (!Check(NewGWorld(&r.offscreen, 32, &r.bounds, nullptr, nullptr, 0))) {
        // The pointer is what the other methods test to know whether there is a world, so a failed
        // call must not leave anything in it.
        r.offscreen = nullptr;
        return false;
    }
    LockPixels(GetGWorldPixMap(r.offscreen));
    // Must come before SetGWorld, or the world itself would be saved as the port to return to.
    GetGWorld(&r.savedPort, &r.savedDevice);
    SetGWorld(r.offscreen, nullptr);
    return true;
}

// The world is kept for the next frame of the same size; only the lock and the current port are
// given back.
void CQuicktimeMovieMaker::ReleaseGWorld() {
    QuickTimeMovieRecord& r = *record_;
    if (r.offscreen != nullptr) {
        UnlockPixels(GetGWorldPixMap(r.offscreen));
    }
    SetGWorld(r.savedPort, r.savedDevice);
}

void CQuicktimeMovieMaker::DisposeOffscreen() {
    QuickTimeMovieRecord& r = *record_;
    if (r.offscreen == nullptr) {
        return;
    }
    UnlockPixels(GetGWorldPixMap(r.offscreen));
    // The earlier port becomes current before the world goes, so that drawing is not left directed
    // at a disposed one.
    SetGWorld(r.savedPort, r.savedDevice);
    DisposeGWorld(r.offscreen);
    r.offscreen = nullptr;
}

void CQuicktimeMovieMaker::CopyPixelsToGWorld(TPixels* frame) {
    QuickTimeMovieRecord& r = *record_;
    if (r.offscreen == nullptr || frame == nullptr) {
        return;
    }
    PixMapHandle map = GetGWorldPixMap(r.offscreen);
    // The pixels may move in memory until they are locked, so the base address is read only after
    // this.
    LockPixels(map);
    auto* base = reinterpret_cast<std::uint8_t*>((*map)->baseAddr);
    // Both strides as they are: the world's row bytes may exceed 13 bits,
    // and the frame's rows follow one another.
    const std::size_t rowBytes = static_cast<std::size_t>(GetPixRowBytes(map));
    const Rect bounds = (*map)->bounds;
    const int width = frame->GetWidth();
    // The smaller of both sizes, so that neither the world nor the frame is overrun when they
    // differ.
    const int rows = std::min<int>(bounds.bottom - bounds.top, frame->GetHeight());
    const int cols = std::min<int>(bounds.right - bounds.left, width);
    {
        TPixelsLock lock(frame, true);
        const std::uint32_t* words = lock.Words();
        if (base != nullptr && words != nullptr) {
            for (int y = 0; y < rows; ++y) {
                // The frame advances by width in 32-bit words, the world by rowBytes in bytes.
                const std::uint32_t* src = words + std::size_t(y) * std::size_t(width);
                std::uint8_t* dst = base + std::size_t(y) * rowBytes;
                for (int x = 0; x < cols; ++x) {
                    // A R G B, most significant byte first.
                    const std::uint32_t p = src[x];
                    // The word 0x80102030 is stored as the bytes 80 10 20 30. Shifts give this
                    // order on a processor of either byte order, where copying the whole word
                    // would not.
                    dst[4 * x] = std::uint8_t(p >> 24);
                    dst[4 * x + 1] = std::uint8_t(p >> 16);
                    dst[4 * x + 2] = std::uint8_t(p >> 8);
                    dst[4 * x + 3] = std::uint8_t(p);
                }
            }
        }
    }
    UnlockPixels(map);
}

// ---- helpers -------------------------------------------------------------------

bool NormalizeMoviePath(std::string& path) {
    if (path.size() > kLongestMoviePath) {
        return false;
    }
    std::string extension;
    // The last dot may belong to a folder: "take.1/walk" gives ".1/walk", which is not ".mov", so
    // it becomes "take.1/walk.mov". Another extension is kept as well: "walk.avi" becomes
    // "walk.avi.mov".
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        extension = path.substr(dot);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    }
    if (extension == ".mov") {
        // Only the copy was lowered, so "walk.MOV" keeps its letters as given.
        return true;
    }
    if (path.size() > kLongestBarePath) {
        return false;
    }
    path += ".mov";
    return true;
}

bool QuickTimeAvailable() {
    std::int32_t response = 0;
    return Gestalt(kQTVersionSelector, &response) == noErr;
}

void GetQuickTimeVersion(unsigned short* major, unsigned short* minor) {
    std::int32_t response = 0;
    if (Gestalt(kQTVersionSelector, &response) != noErr) {
        response = 0;
    }
    // Unsigned, so that the shifts bring in zeros. A response of 0x03020000 gives major 3 and
    // minor 2.
    const auto bits = static_cast<std::uint32_t>(response);
    if (major != nullptr) {
        *major = static_cast<unsigned short>(bits >> 24);
    }
    if (minor != nullptr) {
        *minor = static_cast<unsigned short>((bits >> 16) & 0xFFu);
    }
}

// Each byte is shifted to its mirrored place: 0x11223344 becomes 0x44332211.
std::uint32_t SwapBytes32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Asking makes the shared maker when there is none, and so may start the movie layer.
bool MovieFilesAvailable() {
    return CQuicktimeMovieMaker::Instance() != nullptr;
}

// The settings go to the shared maker, the one WriteMovie uses, and hold until its next movie
// ends.
bool EditMovieSettings(TPixels* sample) {
    CQuicktimeMovieMaker* maker = CQuicktimeMovieMaker::Instance();
    return maker != nullptr && maker->EditSettings(sample);
}

void SetMovieSettingsHost(CElement* host) {
    QTSetDialogHost(host);
}
