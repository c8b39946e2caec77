// Movie files: one video track, its media's samples written as they come
// through libavformat's "mov" muxer into a temporary file beside the
// target, renamed over it when the movie is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "platform/quicktime/qtinternal.h"

// The three records form a chain that the movie owns: movie to track to media, each with a pointer
// back to the movie, so that a call given only a track or a media reaches the muxer and the
// recorded error. The calls depend on an order: CreateMovieFile opens the output, NewMovieTrack
// and NewTrackMedia fill the chain, the first AddMediaSample writes the header,
// InsertMediaIntoTrack confirms the edit, AddMovieResource writes the trailer and CloseMovieFile
// renames the result. DisposeMovie frees all three records, so track and media pointers held by a
// caller end with it.
struct MediaRecord {
    MovieRecord* movie = nullptr;
    TimeScale timeScale = 0;
    // The running sum of the sample durations, in timeScale units; it is also the start time of
    // the next sample.
    TimeValue duration = 0;
    bool editing = false;
    ImageDescription description;  // of the first sample
};

struct TrackRecord {
    MovieRecord* movie = nullptr;
    int width = 0;
    int height = 0;
    MediaRecord* media = nullptr;
    bool inserted = false;
};

struct MovieRecord {
    std::string target;
    std::string temporary;
    AVFormatContext* format = nullptr;
    // Belongs to the format context and is freed with it, so the two are cleared together.
    AVStream* stream = nullptr;
    TrackRecord* track = nullptr;
    // The key in gOpenFiles; 0 once CloseMovieFile has taken the movie out of the map.
    std::int16_t refNum = 0;
    // Set by the first good sample, since the codec and size are known only from its description.
    bool headerWritten = false;
    bool complete = false;  // AddMovieResource wrote the trailer
    OSErr error = noErr;    // the first failure; every later call answers it
};

namespace {

std::map<std::int16_t, MovieRecord*> gOpenFiles;
std::int16_t gNextRefNum = 1;

// Keeps the first error and hands back the one passed in, so a later failure cannot hide the
// cause. The movie stays failed from then on.
OSErr Fail(MovieRecord* m, OSErr err) {
    if (m && m->error == noErr) {
        m->error = err;
    }
    return err;
}

// Ends the muxer and the file; removes the temporary unless it was renamed.
void CloseOutput(MovieRecord& m) {
    // The I/O context is closed first because avformat_free_context does not close it. Both
    // pointers are cleared, so CloseMovieFile followed by DisposeMovie can run this twice on one
    // movie.
    if (m.format) {
        if (m.format->pb) {
            avio_closep(&m.format->pb);
        }
        avformat_free_context(m.format);
        m.format = nullptr;
        m.stream = nullptr;
    }
    if (!m.temporary.empty()) {
        ::unlink(m.temporary.c_str());
        m.temporary.clear();
    }
}

OSErr WriteHeader(MovieRecord& m, const MediaRecord& media, const ImageDescription& d) {
    const qtlayer::sCodecInfo* info = qtlayer::FindCodec(d.cType);
    if (!info) {
        return noCodecErr;
    }
    AVCodecParameters* par = m.stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = info->id;
    // The muxer's tags hold the first character in the lowest byte, while an OSType holds it in
    // the highest: 'jpeg' is 0x6A706567 here and becomes 0x6765706A. For 'raw ' the 0 leaves the
    // choice of tag to the muxer.
    par->codec_tag = d.cType == kRawCodecType ? 0 : __builtin_bswap32(d.cType);
    par->width = d.width;
    par->height = d.height;
    par->format = info->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_RGB24 : info->format;
    par->bits_per_coded_sample = d.depth;
    par->color_range = AVCOL_RANGE_JPEG;
    // Only a request: avformat_write_header may settle on another time base, which is why
    // AddMediaSample rescales its times to the stream's.
    m.stream->time_base = AVRational{1, media.timeScale};
    AVDictionary* options = nullptr;
    // Without it the muxer multiplies small time scales up.
    av_dict_set_int(&options, "video_track_timescale", media.timeScale, 0);
    const int r = avformat_write_header(m.format, &options);
    // The muxer takes out the options it used and leaves the rest in the dictionary, so it has to
    // be freed on success and on failure alike.
    av_dict_free(&options);
    if (r < 0) {
        return ioErr;
    }
    m.headerWritten = true;
    return noErr;
}

}  // namespace

OSErr CreateMovieFile(const FSSpec* file, OSType, std::int16_t, std::int32_t flags,
                      std::int16_t* resRefNum, Movie* movie) {
    qtlayer::SetUpLogging();
    if (resRefNum) {
        *resRefNum = 0;
    }
    if (movie) {
        *movie = nullptr;
    }
    if (!file || !resRefNum || !movie || file->name[0] == 0) {
        return paramErr;
    }
    struct stat info {};
    if (::stat(file->folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return dirNFErr;
    }
    const std::string target = FSSpecPath(*file);
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return bdNamErr;
        }
        // An existing file is only checked for here, not removed; it stays in place until
        // CloseMovieFile renames the new one over it.
        if (!(flags & createMovieFileDeleteCurFile)) {
            return dupFNErr;
        }
    }
    // The limit is far below the 32767 positive reference numbers, so the search for a free one
    // further down is sure to end.
    if (gOpenFiles.size() >= 1000) {
        return ioErr;
    }
    auto* m = new (std::nothrow) MovieRecord;
    if (!m) {
        return memFullErr;
    }
    m->target = target;
    // A hidden name beside the target, so that the rename stays in one file
    // system and never crosses a half-written file into the target's place.
    std::string pattern = FSSpecPath(*file);
    // A dot in front and seven characters behind add 8 to the name: 240 becomes 248, which still
    // fits in the usual 255. Longer names are cut off the path and a fixed pattern takes their
    // place.
    if (file->name[0] > 240) {
        // The name and the suffix would not fit in a file name.
        pattern.resize(pattern.size() - file->name[0]);
        pattern += ".movie.XXXXXX";
    } else {
        // FSSpecPath ends with exactly name[0] bytes of name, so this position is where the name
        // begins: "/x/a.mov" becomes "/x/.a.mov" and then "/x/.a.mov.XXXXXX".
        pattern.insert(pattern.size() - file->name[0], ".");
        pattern += ".XXXXXX";
    }
    // Creates the file under a name nobody else has and writes that name into the pattern. Only
    // the name is kept; the muxer opens the file again through avio_open.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        delete m;
        return ioErr;
    }
    ::close(fd);
    m->temporary = pattern;
    // If the context cannot be made, the file is not opened. CloseOutput copes with either stage
    // and also removes the temporary that mkstemp left.
    if (avformat_alloc_output_context2(&m->format, nullptr, "mov", m->temporary.c_str()) <
            0 ||
        avio_open(&m->format->pb, m->temporary.c_str(), AVIO_FLAG_WRITE) < 0) {
        CloseOutput(*m);
        delete m;
        return ioErr;
    }
    // Skips numbers still in use. Past 32767 the counter turns negative and starts again at 1, so
    // 0 and negative numbers are never handed out.
    while (gOpenFiles.count(gNextRefNum) || gNextRefNum <= 0) {
        gNextRefNum = std::int16_t(gNextRefNum <= 0 ? 1 : gNextRefNum + 1);
    }
    m->refNum = gNextRefNum++;
    gOpenFiles[m->refNum] = m;
    *resRefNum = m->refNum;
    *movie = m;
    return noErr;
}

// A refusal is reported through SetError only and is not recorded in the movie, so the caller may
// try again with other arguments.
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, std::int16_t) {
    OSErr err = noErr;
    if (!movie) {
        err = invalidMovie;
    } else if (movie->error != noErr) {
        err = movie->error;
    } else if (movie->track || !movie->format) {
        err = invalidMovie;  // one video track a movie
    } else if (width < fixed1 || height < fixed1) {
        err = paramErr;
    }
    TrackRecord* t = nullptr;
    if (err == noErr) {
        t = new (std::nothrow) TrackRecord;
        // If the track was allocated but the stream was not, the track is deleted again and the
        // movie is left without one.
        movie->stream = t ? avformat_new_stream(movie->format, nullptr) : nullptr;
        if (!movie->stream) {
            delete t;
            t = nullptr;
            err = memFullErr;
        }
    }
    if (t) {
        t->movie = movie;
        // Rounds 16.16 to the nearest whole pixel: 320.5 is 0x01408000, and adding 0x8000 gives
        // 0x01410000, thus 321. The check for at least fixed1 above keeps the result from being 0.
        // AddMediaSample compares the first sample's size with these numbers.
        t->width = (width + 0x8000) >> 16;
        t->height = (height + 0x8000) >> 16;
        movie->track = t;
    }
    qtlayer::SetError(err);
    return t;
}

// Takes one video media per track. As in NewMovieTrack, a refusal does not mark the movie as
// failed.
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle, OSType) {
    OSErr err = noErr;
    if (!track) {
        err = invalidTrack;
    } else if (track->movie->error != noErr) {
        err = track->movie->error;
    } else if (track->media) {
        err = invalidTrack;
    } else if (mediaType != VideoMediaType || timeScale <= 0) {
        err = paramErr;
    }
    MediaRecord* media = nullptr;
    if (err == noErr) {
        media = new (std::nothrow) MediaRecord;
        if (!media) {
            err = memFullErr;
        } else {
            media->movie = track->movie;
            media->timeScale = timeScale;
            track->media = media;
        }
    }
    qtlayer::SetError(err);
    return media;
}

OSErr BeginMediaEdits(Media media) {
    if (!media) {
        return invalidMedia;
    }
    if (media->movie->error != noErr) {
        return media->movie->error;
    }
    media->editing = true;
    return noErr;
}

// Answers the movie's recorded error, so a failed AddMediaSample whose result was not looked at
// still shows up here.
OSErr EndMediaEdits(Media media) {
    if (!media) {
        return invalidMedia;
    }
    media->editing = false;
    return media->movie->error;
}

// Writes one sample at the end of the media. Once the media and the movie's earlier error have
// been checked, every refusal goes through Fail, so a single bad sample ends the movie and
// CloseMovieFile will not rename it into place.
OSErr AddMediaSample(Media media, Handle data, std::int32_t offset, std::uint32_t size,
                     TimeValue duration, SampleDescriptionHandle description,
                     std::int32_t samples, std::int16_t flags, TimeValue* sampleTime) {
    if (!media) {
        return invalidMedia;
    }
    MovieRecord* m = media->movie;
    if (m->error != noErr) {
        return m->error;
    }
    if (!media->editing || m->complete) {
        return Fail(m, invalidMedia);
    }
    // The sum is taken in 64 bits so that it cannot wrap. As it may not exceed the handle's 32-bit
    // size, the cast of size to int below keeps its value.
    if (!data || !*data || size == 0 || offset < 0 || samples != 1 || duration <= 0 ||
        !description || !*description ||
        std::int64_t(offset) + size > std::int64_t(GetHandleSize(data))) {
        return Fail(m, paramErr);
    }
    const ImageDescription& d = **description;
    if (!m->headerWritten) {
        if (d.width <= 0 || d.height <= 0) {
            return Fail(m, paramErr);
        }
        if (d.width != m->track->width || d.height != m->track->height) {
            // Samples of another size than the track's would be shown
            // stretched, or not at all.
            return Fail(m, codecSizeErr);
        }
        // Kept by value, because later samples are compared with it and the caller's handle may
        // have changed or gone by then.
        media->description = d;
        const OSErr err = WriteHeader(*m, *media, d);
        if (err != noErr) {
            return Fail(m, err);
        }
    } else if (d.cType != media->description.cType ||
               d.width != media->description.width ||
               d.height != media->description.height) {
        // One sample description a movie: a change would be read as garbage.
        return Fail(m, codecSizeErr);
    }
    // Times are 32-bit: with 2147483000 units written, a sample of 1000 more would pass 2147483647
    // and is refused before anything reaches the muxer.
    if (std::int64_t(media->duration) + duration > INT32_MAX) {
        return Fail(m, paramErr);
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(size)) < 0) {
        av_packet_free(&packet);
        return Fail(m, memFullErr);
    }
    std::memcpy(packet->data, *data + offset, size);
    const AVRational scale{1, media->timeScale};
    packet->stream_index = m->stream->index;
    // The samples are shown in the order they are written, so the decoding and presentation times
    // are equal.
    packet->pts = packet->dts =
        av_rescale_q(media->duration, scale, m->stream->time_base);
    packet->duration = av_rescale_q(duration, scale, m->stream->time_base);
    if (!(flags & mediaSampleNotSync)) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    // av_write_frame does not take over the packet, so it is freed here whether or not the write
    // succeeded.
    const int r = av_write_frame(m->format, packet);
    av_packet_free(&packet);
    if (r < 0) {
        return Fail(m, ioErr);
    }
    if (sampleTime) {
        *sampleTime = media->duration;
    }
    // Moved on only after a successful write; sampleTime above therefore gets the start of this
    // sample, not its end.
    media->duration += duration;
    return noErr;
}

OSErr SetTrackLoadSettings(Track track, TimeValue, TimeValue, std::int32_t,
                           std::int32_t) {
    if (!track) {
        return invalidTrack;
    }
    // Everything is written as it comes; there is nothing to preload.
    return track->movie->error;
}

// Writes nothing: it checks that the edit asked for is the one the file already holds and sets the
// mark that AddMovieResource requires. mediaDuration must equal what GetMediaDuration answers at
// this moment.
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate) {
    if (!track || !track->media) {
        return invalidTrack;
    }
    MovieRecord* m = track->movie;
    if (m->error != noErr) {
        return m->error;
    }
    // The samples go into the track as they are written: only the whole
    // media at time 0 and normal rate is what the file holds.
    if (trackStart != 0 || mediaTime != 0 || mediaDuration != track->media->duration ||
        mediaRate != fixed1 || track->inserted) {
        return Fail(m, badEditList);
    }
    track->inserted = true;
    return noErr;
}

// The 0 for a null media looks the same as that of an empty one; GetMoviesError tells them apart.
TimeValue GetMediaDuration(Media media) {
    qtlayer::SetError(media ? noErr : invalidMedia);
    return media ? media->duration : 0;
}

OSErr AddMovieResource(Movie movie, std::int16_t resRefNum, std::int16_t* resId,
                       ConstStr255Param) {
    if (!movie) {
        return invalidMovie;
    }
    if (movie->error != noErr) {
        return movie->error;
    }
    if (resRefNum != movie->refNum || !movie->format) {
        return Fail(movie, paramErr);
    }
    if (!movie->headerWritten || !movie->track || !movie->track->inserted) {
        // A movie without samples in its track has nothing to show.
        return Fail(movie, invalidMovie);
    }
    // Closing flushes what is still buffered, so a full disk may show only here. Its result
    // therefore counts as much as the trailer's, and complete is set after both.
    if (av_write_trailer(movie->format) < 0 || avio_closep(&movie->format->pb) < 0) {
        return Fail(movie, ioErr);
    }
    movie->complete = true;
    if (resId) {
        *resId = movieInDataForkResID;
    }
    return noErr;
}

OSErr CloseMovieFile(std::int16_t resRefNum) {
    const auto it = gOpenFiles.find(resRefNum);
    if (it == gOpenFiles.end()) {
        return paramErr;
    }
    MovieRecord* m = it->second;
    // The movie leaves the map but is not freed; the caller still has to call DisposeMovie. With
    // refNum at 0, that call cannot erase another movie that has since been given the same number.
    gOpenFiles.erase(it);
    m->refNum = 0;
    OSErr err = m->error;
    // Without AddMovieResource the file has no trailer, so it is treated as failed and CloseOutput
    // removes it.
    if (err == noErr && !m->complete) {
        err = Fail(m, invalidMovie);
    }
    if (err == noErr) {
        // Keep the permissions a file made anew would have.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(m->temporary.c_str(), 0666 & ~mask);
        // Clearing the name tells CloseOutput that there is no temporary left to remove.
        if (::rename(m->temporary.c_str(), m->target.c_str()) == 0) {
            m->temporary.clear();
        } else {
            err = Fail(m, ioErr);
        }
    }
    CloseOutput(*m);
    return err;
}

void DisposeMovie(Movie movie) {
    if (!movie) {
        return;
    }
    // True only when CloseMovieFile was not called; the movie is then abandoned and its temporary
    // is removed, even if the trailer was written.
    if (movie->refNum != 0) {
        gOpenFiles.erase(movie->refNum);
    }
    CloseOutput(*movie);
    if (movie->track) {
        delete movie->track->media;
        delete movie->track;
    }
    delete movie;
}
