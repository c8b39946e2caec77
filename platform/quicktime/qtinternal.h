// What the movie layer's files share: the last error, the libraries'
// logging and the codecs each compressor type is written with.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include "platform/quicktime/quicktime.h"

namespace qtlayer {

void SetError(OSErr err);
// Quiets the libraries' logging unless MODEVA_MOVIE_DEBUG is set.
void SetUpLogging();

struct sCodecInfo {
    CodecType type;
    AVCodecID id;
    AVPixelFormat format;  // what the encoder is given
    std::int16_t depth;
};
// The codec of |type|; null for a type we do not write.
const sCodecInfo* FindCodec(CodecType type);

}  // namespace qtlayer
