// The vertex and face colour plugs of the "umf" body.
#include "zeb_core/umfcolorplug.h"

#include "zeb_core/crease.h"
#include "zeb_core/dutrans.h"
#include "zeb_core/errorx.h"
#include "zeb_core/rfoumfplug.h"
#include "zeb_core/umfreader.h"
#include "zeb_core/umftriang.h"

namespace zeb {

namespace {

// Indexed like the six coders: 0-2 for differences to a parent, 3-5 for absolute values.
const char* const kVertColourNames[6] = {"rcoder",      "gcoder",      "bcoder",
                                         "bare rcoder", "bare gcoder", "bare bcoder"};

// For the colour 0x00332211, channels 0, 1 and 2 give 0x11, 0x22 and 0x33. The result is signed so
// that callers can subtract two channels and get a negative number.
std::int32_t Channel(std::uint32_t colour, int c) {
    return std::int32_t((colour >> (8 * c)) & 0xffu);
}

}  // namespace

void UMFOVertColorPlug::SetObject(DuTrans* object) {
    UMFOCommonPlug::SetObject(object);
    if (object->vertColours.IsEmpty()) throw ErrorX("Unknown", "no colors", false);
}

std::uint32_t UMFOVertColorPlug::ColourOf(UMFTriang& view, DuVert* vertex) const {
    // The colour array is in the object's order while the vertex carries the view's number, hence
    // the mapping.
    return object_->vertColours[view.VertexMap(vertex->index)];
}

void UMFOVertColorPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                    const UMFHeaderInfo& info) {
    // The writer runs twice. The first pass only collects values; the second writes the coder
    // headers here, which needs the values complete, and then the vertices one by one.
    if (firstPass_) {
        for (int i = 0; i < 3; ++i) coders_[i].Values().Reserve(info.maxVertCount);
        return;
    }
    // The reader starts its six decoders in this same order.
    for (int i = 0; i < 6; ++i) {
        if (statistics_ && i < 3) coders_[i].SetStatistics(true);
        coders_[i].Encode(stream, kVertColourNames[i]);
    }
}

void UMFOVertColorPlug::WriteVertex(BitStream& stream, UMFTriang& view, DuVert* parent,
                                    DuVert* vertex) {
    FieldEncoder* coders = parent ? coders_ : coders_ + 3;
    if (!firstPass_) {
        // Values come out in the order they were collected, so the second pass must visit the same
        // vertices in the same order and with the same parents as the first.
        for (int c = 0; c < 3; ++c) coders[c].EmitNext(stream);
        return;
    }
    const std::uint32_t colour = ColourOf(view, vertex);
    const std::uint32_t base = parent ? ColourOf(view, parent) : 0;
    // A red of 190 under a parent with 200 is stored as -10 in coder 0; without a parent, 190
    // itself goes to coder 3.
    for (int c = 0; c < 3; ++c) {
        coders[c].Values().Append(Channel(colour, c) - (parent ? Channel(base, c) : 0));
    }
}

void UMFOVColorPlug::SetObject(DuTrans* object) {
    // Skips the direct base class on purpose: its check would reject an object that has a colour
    // slot but an empty colour array.
    UMFOCommonPlug::SetObject(object);
    if (!object->vertColourSlot) throw ErrorX("Unknown", "no vcolors", false);
}

std::uint32_t UMFOVColorPlug::ColourOf(UMFTriang&, DuVert* vertex) const {
    const std::uint8_t* bytes = vertex->Extra(object_->vertColourSlot);
    // Built byte by byte, lowest first, so the word does not depend on the machine's byte order.
    // The casts keep the shift by 24 out of the sign bit.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
           std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

void UMFIVertColorPlug::ReadHeader(BitStream& stream, UMFTriang&,
                                   const UMFHeaderInfo& info) {
    // Runs even without an object, since the decoder headers have to be consumed from the stream
    // either way.
    for (FieldDecoder& decoder : decoders_) decoder.Begin(stream);
    if (!object_) return;
    object_->vertColours.SetCount(0);
    // The base counts were checked against the body; later vertices grow
    // the array as they come.
    object_->vertColours.Reserve(info.minVertCount);
}

void UMFIVertColorPlug::ReadVertex(BitStream& stream, UMFTriang&, DuVert* parent,
                                   DuVert* vertex) {
    FieldDecoder* decoders = parent ? decoders_ : decoders_ + 3;
    std::int32_t rgb[3];
    // Decoded before the object is checked, so that the stream stays in step when the colours are
    // not wanted.
    for (int c = 0; c < 3; ++c) rgb[c] = decoders[c].Decode(stream);
    if (!object_) return;
    DynArray<std::uint32_t>& colours = object_->vertColours;
    if (parent) {
        // The parent's colour must have been read already; an index at or past the count means a
        // corrupt stream.
        if (parent->index >= colours.Count()) UMFThrowCorrupt();
        const std::uint32_t base = colours[parent->index];
        for (int c = 0; c < 3; ++c) rgb[c] += Channel(base, c);
    }
    std::uint32_t colour = 0;
    // Masking keeps a channel from spilling into its neighbour: a sum of 260 is stored as 4.
    for (int c = 0; c < 3; ++c) colour |= (std::uint32_t(rgb[c]) & 0xffu) << (8 * c);
    (void)vertex;
    // Colours are found by position, so this works only while vertices arrive in index order; the
    // parent lookup above depends on it.
    colours.Append(colour);
}

void UMFOFaceColorPlug::WriteHeader(BitStream& stream, UMFTriang&,
                                    const UMFHeaderInfo& info) {
    static const char* const kNames[3] = {"rcoder", "gcoder", "bcoder"};
    if (firstPass_) {
        for (FieldEncoder& coder : coders_) coder.Values().Reserve(info.maxFaceCount);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (statistics_) coders_[i].SetStatistics(true);
        coders_[i].Encode(stream, kNames[i]);
    }
}

void UMFOFaceColorPlug::WriteFace(BitStream& stream, UMFTriang&, DuFace* face) {
    if (!firstPass_) {
        for (FieldEncoder& coder : coders_) coder.EmitNext(stream);
        return;
    }
    // Red is stored as it is, the others as their distance from it: 200, 190, 210 becomes 200, 10,
    // -10, and a grey becomes its level and two zeros.
    const std::uint32_t colour = GetSlot(face, object_->faceColourSlot);
    const std::int32_t red = Channel(colour, 0);
    coders_[0].Values().Append(red);
    coders_[1].Values().Append(red - Channel(colour, 1));
    coders_[2].Values().Append(red - Channel(colour, 2));
}

void UMFIFaceColorPlug::ReadHeader(BitStream& stream, UMFTriang& view,
                                   const UMFHeaderInfo&) {
    DuTriang* triang = view.Triang();
    // Face records get their colour bytes before the first record exists.
    if (!triang || triang->HasPools()) UMFThrowCorrupt();
    // Four bytes hold one colour word; the slot is kept in the object because ReadFace stores
    // through it.
    object_->faceColourSlot = triang->AddFaceData(4);
    for (FieldDecoder& decoder : decoders_) decoder.Begin(stream);
}

void UMFIFaceColorPlug::ReadFace(BitStream& stream, UMFTriang&, DuFace* face) {
    // Separate statements fix the decoding order to that of the writer. The values 200, 10, -10
    // give back green 200 - 10 = 190 and blue 200 + 10 = 210.
    const std::int32_t red = decoders_[0].Decode(stream);
    const std::int32_t green = red - decoders_[1].Decode(stream);
    const std::int32_t blue = red - decoders_[2].Decode(stream);
    SetSlot(face, object_->faceColourSlot,
            (std::uint32_t(red) & 0xffu) | (std::uint32_t(green) & 0xffu) << 8 |
                (std::uint32_t(blue) & 0xffu) << 16);
}

void UMFFaceColorFactory::MakeReaderPlugs(RFIUMFPlug& plug, DuTrans& object) {
    plug.GetPlugTable().RegisterBound<UMFIFaceColorPlug>("fc", object);
}

void UMFFaceColorFactory::MakeWriterPlugs(RFOUMFPlug& plug, DuTrans& object) {
    const WriteOptions& options = plug.Options().options;
    // Without the option or without a face colour slot no plug is added, so WriteFace can count on
    // the slot.
    if (!(options.flags0 & WriteOptions::kFaceColors) || !object.faceColourSlot) return;
    auto* writer = new UMFOFaceColorPlug();
    writer->SetStatistics(options.statistics != 0);
    writer->SetObject(&object);
    plug.Table().Add(writer, "fc", true);
}

}  // namespace zeb
