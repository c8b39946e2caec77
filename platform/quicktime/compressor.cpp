// The standard image compressor: its settings, and compression sequences
// that turn each offscreen frame into one sync sample through libswscale
// and libavcodec.
#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/quicktime/qtinternal.h"

// Turns 32-bit offscreen images into compressed samples, one component record holding the settings
// and the encoder objects. SCCompressSequenceBegin opens the codec from the current settings and
// fills the image description; SCCompressSequenceFrame converts, encodes and copies out one image;
// SCCompressSequenceEnd, a new Begin or CloseComponent frees the codec. Settings changed during a
// sequence therefore reach the encoder only at the next Begin. The first error of a sequence is
// kept and answered to its later frames. The sample and description handles outlast the sequence
// and belong to the record until it is closed.
struct ComponentRecord {
    SCSpatialSettings spatial;
    SCTemporalSettings temporal;
    PixMapHandle testPixMap = nullptr;
    Rect testRect;
    // The running sequence.
    bool inSequence = false;
    OSErr sequenceError = noErr;
    int width = 0;
    int height = 0;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    Handle data = nullptr;
    Handle ownDescription = nullptr;
};

namespace {

// The frame rate starts at 0, so a caller that divides by it to get a sample's duration has to set
// a rate first.
void DefaultSettings(ComponentRecord& c) {
    c.spatial = SCSpatialSettings{kJPEGCodecType, 0, 24, codecHighQuality};
    c.temporal = SCTemporalSettings{codecHighQuality, 0, 0};
}

// Frees whatever was opened, so it also serves after a half-finished OpenCodec or with no sequence
// at all. The other free calls null their pointers, but sws_freeContext cannot, and without the
// assignment after it a second call would free the scaler twice.
void EndSequence(ComponentRecord& c) {
    avcodec_free_context(&c.codec);
    sws_freeContext(c.scaler);
    c.scaler = nullptr;
    av_frame_free(&c.frame);
    av_packet_free(&c.packet);
    c.inSequence = false;
    c.sequenceError = noErr;
}

// The JPEG quantiser scale of a quality: 1 at the best, doubling each
// quarter of the range down to 16 at the least.
int JpegScale(CodecQ quality) {
    // Settling the top qualities here keeps the exponent below positive. A quality 256 steps under
    // the maximum then gives 2, and one 512 steps under gives 4.
    if (quality >= codecMaxQuality) {
        return 1;
    }
    const double q = std::pow(2.0, double(codecMaxQuality - quality) / 256.0);
    // The limits match the qmin and qmax that OpenCodec sets.
    return int(std::lround(q)) < 1    ? 1
           : int(std::lround(q)) > 31 ? 31
                                      : int(std::lround(q));
}

// Answers whether the rectangle is non-empty and lies wholly within the image; right and bottom
// are exclusive, so the full bounds pass. The width and height may be written even when the answer
// is false, so callers must go by the answer.
bool SizeOf(PixMapHandle src, const Rect* rect, int& width, int& height) {
    if (!src || !*src || !(*src)->baseAddr || !rect) {
        return false;
    }
    const Rect& b = (*src)->bounds;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return width > 0 && height > 0 && rect->left >= b.left && rect->top >= b.top &&
           rect->right <= b.right && rect->bottom <= b.bottom;
}

// Expects the size to be set and the earlier sequence to be freed, since it overwrites the
// pointers. On failure it leaves what it made in the record, where EndSequence finds it.
OSErr OpenCodec(ComponentRecord& c, const qtlayer::sCodecInfo& info) {
    const AVCodec* encoder = avcodec_find_encoder(info.id);
    if (!encoder) {
        return noCodecErr;
    }
    c.codec = avcodec_alloc_context3(encoder);
    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (!c.codec || !c.frame || !c.packet) {
        return memFullErr;
    }
    c.codec->width = c.width;
    c.codec->height = c.height;
    c.codec->pix_fmt = info.format;
    c.codec->time_base = AVRational{1, 600};
    c.codec->color_range = AVCOL_RANGE_JPEG;
    if (info.id == AV_CODEC_ID_MJPEG) {
        const int q = JpegScale(c.spatial.spatialQuality);
        // Asks for a fixed quantiser instead of a bit rate. The library takes it in lambda units,
        // hence the factor: a scale of 2 is passed as 2 * FF_QP2LAMBDA.
        c.codec->flags |= AV_CODEC_FLAG_QSCALE;
        c.codec->global_quality = FF_QP2LAMBDA * q;
        // The library's default floor is 2, which would shut out the scale of 1 that the best
        // quality asks for.
        c.codec->qmin = 1;
        c.codec->qmax = 31;
    }
    if (avcodec_open2(c.codec, encoder, nullptr) < 0) {
        return codecErr;
    }
    c.frame->format = info.format;
    c.frame->width = c.width;
    c.frame->height = c.height;
    // The format and size must be set on the frame first, as the buffer is measured from them.
    if (av_frame_get_buffer(c.frame, 0) < 0) {
        return memFullErr;
    }
    // Same size: a plain conversion, exact for the RGB targets.
    c.scaler =
        sws_getContext(c.width, c.height, AV_PIX_FMT_ARGB, c.width, c.height, info.format,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                           SWS_FULL_CHR_H_INP | SWS_BITEXACT,
                       nullptr, nullptr, nullptr);
    return c.scaler ? noErr : memFullErr;
}

}  // namespace

ComponentInstance OpenDefaultComponent(OSType type, OSType subType) {
    qtlayer::SetUpLogging();
    if (type != StandardCompressionType || subType != StandardCompressionSubType) {
        qtlayer::SetError(badComponentSelector);
        return nullptr;
    }
    // The nothrow form lets a lack of memory come back as a null component with an error set, not
    // as an exception.
    auto* c = new (std::nothrow) ComponentRecord;
    if (!c) {
        qtlayer::SetError(memFullErr);
        return nullptr;
    }
    DefaultSettings(*c);
    qtlayer::SetError(noErr);
    return c;
}

// A description that Begin supplied itself dies here with the last sample, so the caller must be
// done with both.
OSErr CloseComponent(ComponentInstance ci) {
    if (!ci) {
        return badComponentInstance;
    }
    EndSequence(*ci);
    DisposeHandle(ci->data);
    DisposeHandle(ci->ownDescription);
    delete ci;
    return noErr;
}

ComponentResult SCSetTestImagePixMap(ComponentInstance ci, PixMapHandle src,
                                     const Rect* testRect, std::int16_t) {
    if (!ci) {
        return badComponentInstance;
    }
    int w = 0;
    int h = 0;
    // The rectangle is checked only when there is an image to check it against. A refused call
    // returns before the assignments and so keeps the earlier test image.
    if (src && testRect && !SizeOf(src, testRect, w, h)) {
        return paramErr;
    }
    ci->testPixMap = src;
    ci->testRect = testRect ? *testRect : (src ? (*src)->bounds : Rect{});
    return noErr;
}

// The image is only checked for being there; its pixels do not affect the defaults. The frame rate
// is reset too, so SCSetInfo has to come after this call.
ComponentResult SCDefaultPixMapSettings(ComponentInstance ci, PixMapHandle src, Boolean) {
    if (!ci) {
        return badComponentInstance;
    }
    if (!src || !*src) {
        return paramErr;
    }
    DefaultSettings(*ci);
    return noErr;
}

ComponentResult SCGetInfo(ComponentInstance ci, OSType type, void* info) {
    if (!ci) {
        return badComponentInstance;
    }
    if (!info) {
        return paramErr;
    }
    if (type == scSpatialSettingsType) {
        *static_cast<SCSpatialSettings*>(info) = ci->spatial;
    } else if (type == scTemporalSettingsType) {
        *static_cast<SCTemporalSettings*>(info) = ci->temporal;
    } else {
        return scTypeNotFoundErr;
    }
    return noErr;
}

ComponentResult SCSetInfo(ComponentInstance ci, OSType type, void* info) {
    if (!ci) {
        return badComponentInstance;
    }
    if (!info) {
        return paramErr;
    }
    if (type == scSpatialSettingsType) {
        const auto& s = *static_cast<const SCSpatialSettings*>(info);
        // Everything is checked before the assignment, so a refused call changes nothing.
        if (!qtlayer::FindCodec(s.codecType) || s.spatialQuality > codecLosslessQuality) {
            return paramErr;
        }
        ci->spatial = s;
    } else if (type == scTemporalSettingsType) {
        const auto& t = *static_cast<const SCTemporalSettings*>(info);
        // Zero passes, as it is the unset rate of the defaults.
        if (t.frameRate < 0) {
            return paramErr;
        }
        ci->temporal = t;
    } else {
        return scTypeNotFoundErr;
    }
    return noErr;
}

ComponentResult SCCompressSequenceBegin(ComponentInstance ci, PixMapHandle src,
                                        const Rect* srcRect,
                                        ImageDescriptionHandle* desc) {
    if (!ci) {
        return badComponentInstance;
    }
    EndSequence(*ci);
    // Set before the checks, so that after a failed Begin the frames answer with Begin's own error
    // and not with the one for having no sequence.
    ci->inSequence = true;
    int w = 0;
    int h = 0;
    if (!desc || !SizeOf(src, srcRect, w, h)) {
        ci->sequenceError = paramErr;
        return paramErr;
    }
    const qtlayer::sCodecInfo* info = qtlayer::FindCodec(ci->spatial.codecType);
    ci->width = w;
    ci->height = h;
    OSErr err = info ? OpenCodec(*ci, *info) : noCodecErr;
    // The caller may pass a handle of any size, as it is resized below, or a null one to be given
    // the component's own.
    Handle h2 = reinterpret_cast<Handle>(*desc);
    if (err == noErr && !h2) {
        if (!ci->ownDescription) {
            ci->ownDescription = NewHandle(0);
        }
        h2 = ci->ownDescription;
        if (!h2) {
            err = memFullErr;
        }
    }
    if (err == noErr) {
        err = SetHandleSize(h2, sizeof(ImageDescription));
    }
    if (err != noErr) {
        ci->sequenceError = err;
        return err;
    }
    // The handle is followed only after the resizing, which may move its block.
    auto* d = reinterpret_cast<ImageDescription*>(*h2);
    *d = ImageDescription{};
    d->idSize = sizeof(ImageDescription);
    d->cType = info->type;
    d->width = std::int16_t(w);
    d->height = std::int16_t(h);
    // The depth comes from the codec's entry, whatever depth the spatial settings name.
    d->depth = info->depth;
    *desc = reinterpret_cast<ImageDescriptionHandle>(h2);
    return noErr;
}

ComponentResult SCCompressSequenceFrame(ComponentInstance ci, PixMapHandle src,
                                        const Rect* srcRect, Handle* data,
                                        std::int32_t* dataSize,
                                        std::int16_t* notSyncFlag) {
    // The results are cleared before any check, so a caller that ignores the error holds a null
    // handle and a size of 0, not the previous sample. The sync flag is left alone on failure.
    if (data) {
        *data = nullptr;
    }
    if (dataSize) {
        *dataSize = 0;
    }
    if (!ci) {
        return badComponentInstance;
    }
    if (!ci->inSequence) {
        return paramErr;
    }
    if (ci->sequenceError != noErr) {
        return ci->sequenceError;
    }
    int w = 0;
    int h = 0;
    if (!data || !dataSize || !SizeOf(src, srcRect, w, h)) {
        return ci->sequenceError = paramErr;
    }
    // The codec and scaler were opened for one size. After a 41 x 30 frame in a 40 x 30 sequence,
    // even frames of the right size are refused.
    if (w != ci->width || h != ci->height) {
        return ci->sequenceError = codecSizeErr;
    }
    const PixMap& pm = **src;
    // The rectangle is in the coordinates of the bounds, which need not start at 0. With bounds
    // from 0, rows of 16 bytes and a rectangle at row 1, column 1, the offset is 16 + 4 = 20.
    const std::uint8_t* origin = reinterpret_cast<const std::uint8_t*>(pm.baseAddr) +
                                 std::size_t(srcRect->top - pm.bounds.top) * pm.rowBytes +
                                 std::size_t(srcRect->left - pm.bounds.left) * 4;
    const std::uint8_t* planes[1] = {origin};
    const int strides[1] = {pm.rowBytes};
    // The encoder may still hold a reference to the last frame's buffer, so the frame must get its
    // own before new pixels go in.
    if (av_frame_make_writable(ci->frame) < 0 ||
        sws_scale(ci->scaler, planes, strides, 0, h, ci->frame->data,
                  ci->frame->linesize) != h) {
        return ci->sequenceError = codecErr;
    }
    // The times run 0, 1, 2 and so on, because encoders expect them to rise. They do not set the
    // movie's timing, which AddMediaSample is given separately.
    ci->frame->pts = ci->frame->pts == AV_NOPTS_VALUE ? 0 : ci->frame->pts + 1;
    // One frame in must give one packet out. An encoder that holds frames back would answer the
    // second call with a negative code and fail the sequence.
    if (avcodec_send_frame(ci->codec, ci->frame) < 0 ||
        avcodec_receive_packet(ci->codec, ci->packet) < 0) {
        return ci->sequenceError = codecErr;
    }
    OSErr err = noErr;
    // One handle serves all frames, so each sample overwrites the one before and must be used
    // before the next call.
    if (!ci->data) {
        ci->data = NewHandle(0);
    }
    err = ci->data ? SetHandleSize(ci->data, ci->packet->size) : memFullErr;
    if (err == noErr) {
        std::memcpy(*ci->data, ci->packet->data, std::size_t(ci->packet->size));
        *data = ci->data;
        *dataSize = ci->packet->size;
        if (notSyncFlag) {
            *notSyncFlag = (ci->packet->flags & AV_PKT_FLAG_KEY) ? 0 : mediaSampleNotSync;
        }
    } else {
        ci->sequenceError = err;
    }
    // Reached whether or not the copy succeeded, so the packet's buffer is released in both cases.
    av_packet_unref(ci->packet);
    return err;
}

// Answers noErr even after failed frames and forgets their error, so callers must watch the result
// of each frame.
ComponentResult SCCompressSequenceEnd(ComponentInstance ci) {
    if (!ci) {
        return badComponentInstance;
    }
    EndSequence(*ci);
    return noErr;
}
