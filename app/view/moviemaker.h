// Movie makers: what a rendered animation is handed to, one frame at a
// time. TMultiFrameMovieMaker writes each frame as a numbered still image
// through an image streamer; CQuicktimeMovieMaker writes one movie file
// (".mov") through the movie calls of platform/quicktime, one sample a
// frame, with the standard image compressor's settings.
//
// Every operation that can fail answers it: a maker that failed once
// writes nothing more, and Abandon ends a movie without keeping it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/refstring.h"
#include "platform/quicktime/quicktime.h"

class TImageStreamer;
class TPixels;

class TMovieMaker {
  public:
    virtual ~TMovieMaker();

    // Names the output: false when it cannot be written there.
    virtual bool Open(TRefString path) = 0;
    // Lets the user choose how frames are compressed, |sample| showing
    // them; true when the choice was taken (the base has nothing to ask).
    virtual bool EditSettings(TPixels* sample);
    // Writes |frame|; false when it could not be written.
    virtual bool AddFrame(TPixels* frame) = 0;
    // Finishes the output with the frames added: false when that failed.
    virtual bool Close();
    // Ends the output early without keeping an unfinished file; what was
    // written whole already stays.
    virtual void Abandon();
    // The animation's own frames per second, used unless the settings name
    // another rate (the base keeps no rate).
    virtual void SetFrameRate(std::int32_t framesPerSecond);
};

// Frames as still images: base name, a four-digit (at least) frame number
// and the streamer's format name, in the working folder.
class TMultiFrameMovieMaker : public TMovieMaker {
  public:
    // |streamer| is not owned; it must outlive the maker.
    explicit TMultiFrameMovieMaker(const TImageStreamer* streamer);

    // The base name becomes |path| without its extension, when the text
    // before its last FormatName-length characters ends in a '.' that is
    // not its first character. Always true.
    bool Open(TRefString path) override;
    // Writes frame "<base><index>.<format>" ("%s%04d.%s") and counts it;
    // false (the index kept) when the streamer refused.
    bool AddFrame(TPixels* frame) override;

    std::uint32_t FrameIndex() const { return frameIndex_; }
    const TRefString& BaseName() const { return baseName_; }
    // The file name frame |index| gets.
    std::string FrameName(std::uint32_t index) const;

  private:
    std::uint32_t frameIndex_ = 0;
    const TImageStreamer* streamer_;
    TRefString baseName_ = "movie";
};

// What the QuickTime maker keeps of the movie being written.
struct QuickTimeMovieRecord {
    Boolean openOk = 0;
    Movie movie = nullptr;
    Media media = nullptr;
    Track track = nullptr;
    std::int16_t resourceFile = 0;
    FSSpec fileSpec;
    Rect bounds;
    std::uint32_t frameCount = 0;
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    GWorldPtr offscreen = nullptr;
    ComponentInstance compressor = nullptr;
    ImageDescriptionHandle imageDescription = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

class CQuicktimeMovieMaker : public TMovieMaker {
  public:
    ~CQuicktimeMovieMaker() override;
    CQuicktimeMovieMaker(const CQuicktimeMovieMaker&) = delete;
    CQuicktimeMovieMaker& operator=(const CQuicktimeMovieMaker&) = delete;

    // The program's one maker, made on the first call; null when movies
    // cannot be written (no movie layer of version 3 or later).
    static CQuicktimeMovieMaker* Instance();
    // Deletes the shared maker (an unfinished movie is abandoned); the next
    // Instance makes a new one.
    static void DeleteInstance();
    // A new maker, starting the movie layer once per run; null as Instance.
    static CQuicktimeMovieMaker* Create();

    // NormalizeMoviePath, then the file reference of the result: true
    // when it names a file that exists or may be made in an existing
    // folder.
    bool Open(TRefString path) override;
    // The compressor's settings dialog over |sample|: true when the
    // settings were taken (a cancel keeps the earlier ones and is true
    // too); false without a sample or on a failure of the calls.
    bool EditSettings(TPixels* sample) override;
    // The first frame creates the movie file, its track and media and
    // begins the compression; each frame adds one sample of
    // max(1, trunc(600 / rate)) units. False on any failure, and every
    // later frame is refused too.
    bool AddFrame(TPixels* frame) override;
    // Writes the movie (when it has frames) and resets the record for the
    // next one; false when any call of this movie failed (no movie file is
    // then left, an earlier file of its name stays).
    bool Close() override;
    void Abandon() override;
    void SetFrameRate(std::int32_t framesPerSecond) override;

    // Replaces the record by a fresh one (the compressor and files of the
    // old one must have been let go).
    void ResetRecord();
    const QuickTimeMovieRecord& Record() const { return *record_; }
    // The settings the next frames are compressed with (the compressor is
    // opened over |sample| when it is not yet): false on a failure.
    bool SetSettings(TPixels* sample, const SCSpatialSettings& spatial,
                     const SCTemporalSettings& temporal);
    // The first error a call of this movie answered (noErr while none).
    OSErr LastError() const { return error_; }

    // The offscreen operations: a 32-bit world of |frame|'s size, made
    // current (false when it cannot be had); the world let go of; the
    // world disposed of; |frame|'s pixels stored into it as big-endian
    // A R G B, row by row at the world's own row bytes.
    bool PrepareGWorld(TPixels* frame);
    void ReleaseGWorld();
    void DisposeOffscreen();
    void CopyPixelsToGWorld(TPixels* frame);

  private:
    CQuicktimeMovieMaker();
    // Opens the standard compressor with its defaults for |sample|.
    bool OpenCompressor(TPixels* sample);
    // Keeps |result| as the movie's error when it is the first; true when
    // it is noErr.
    bool Check(long result);
    // Ends the compression, the offscreen and the movie; the movie is
    // written when |keep|.
    bool Finish(bool keep);

    std::unique_ptr<QuickTimeMovieRecord> record_;
    std::int32_t frameRate_ = 0;
    OSErr error_ = noErr;
};

// The movie path |path| made ready for the movie calls: false when it is
// longer than 254 characters, or longer than 249 without the extension
// ".mov" (in any case), which is otherwise appended.
bool NormalizeMoviePath(std::string& path);
// Whether the movie layer answers its version, and that version's major
// and minor numbers (0 and 0 when it does not).
bool QuickTimeAvailable();
void GetQuickTimeVersion(unsigned short* major, unsigned short* minor);
// The four bytes of |v| in reverse order.
std::uint32_t SwapBytes32(std::uint32_t v);
