// The texture plugs: JPEG bodies through bit streams, the "txm" and "txt"
// layouts, progressive reading and the texture readers' factories.
#include "zeb_core/txtplugs.h"

#include "zeb_core/errorx.h"
#include "zeb_core/rfifile.h"

#include <algorithm>

namespace zeb {

namespace {

// Writes textures to bit streams as drawing parameters, write id, quality and name followed by
// JPEG data, and reads them back. A reader parses the header first, since the id picks the record
// from the cache view and the parameters go into that record; the bytes after it feed a JPEG
// decoder. The picture is made late: once the decoder knows the size, Refresh calls CreateSnap,
// which goes through the snap creator to the texture, and the new picture is handed back to the
// decoder. Update drives this and notifies the record's owner when the picture changed.
constexpr std::int32_t kFeedPiece = 256;

// Order of the six drawing parameters on the stream.
void ParamsOf(const TxtInfo& texture, std::int32_t params[6]) {
    // StoreParams reads these positions back, so the two must change together; mipmap is third
    // here although TxtInfo declares it first.
    params[0] = texture.minfilt;
    params[1] = texture.magfilt;
    params[2] = texture.mipmap;
    params[3] = texture.wraps;
    params[4] = texture.wrapt;
    params[5] = texture.applymode;
}

void LogTextureLines(const std::int32_t params[6], std::int32_t quality,
                     const std::string& name) {
    if (!(DebugFlags & kDebugPlugReading)) return;
    STR line;
    line << "minfilt: " << params[0] << "; magfilt: " << params[1]
         << "; mipmap: " << params[2];
    LogLine(line.Text());
    line << "wraps: " << params[3] << "; wrapt: " << params[4]
         << "; applymode: " << params[5];
    LogLine(line.Text());
    line << "quality: " << quality << "; name: " << name;
    LogLine(line.Text());
}

// writeId starts at -1, so a number has to be set before writing; 0 is valid.
void CheckWriteId(const TxtInfo* texture) {
    if (!texture || texture->writeId < 0) throw ErrorX("Bad texture write id");
}

}  // namespace

// ---------------------------------------------------------------------------
// Output plugs

void RFOJpegPlug::SetSnap(Snap* picture, bool owned) {
    SetSnapArea(picture, owned, picture ? picture->Width() : 0,
                picture ? picture->Height() : 0);
}

void RFOJpegPlug::SetSnapArea(Snap* picture, bool owned, std::int32_t width,
                              std::int32_t height) {
    picture_.Set(picture, owned);
    width_ = width;
    height_ = height;
}

void RFOJpegPlug::Write(BitStream& stream, void*) {
    if (!picture_) throw ErrorX("rfjpeg", "no picture to write", false);
    jpeg_custom::bitstr_dest_mgr destination(stream);
    jpeg_custom::SnapPixelSource source(*picture_.Get(), width_, height_);
    jpeg_custom::WriteJpeg(destination, source, quality_, true);
}

void RFOGeneralTxmPlug::SetTexture(TxtInfo* texture, RFOPlug* imagePlug, bool owned) {
    texture_ = Ref<TxtInfo>(texture);
    image_.Set(imagePlug, owned);
}

std::int32_t RFOGeneralTxmPlug::GetQuality() const {
    return texture_ ? texture_->quality : 85;
}

void RFOGeneralTxmPlug::Write(BitStream& stream, void* context) {
    CheckWriteId(texture_.Get());
    if (!image_) throw ErrorX("rftxm", "no image plug to write", false);
    std::int32_t params[6];
    ParamsOf(*texture_, params);
    for (std::int32_t p : params) stream.WriteBit(std::uint32_t(p) & 1u);
    stream.WriteVarUInt(std::uint32_t(texture_->writeId));
    // A negative quality cast to unsigned would become a huge number, so it is written as 0.
    stream.WriteVarUInt(std::uint32_t(std::max(GetQuality(), 0)));
    stream.WriteString(texture_->Name(), true);
    LogTextureLines(params, GetQuality(), texture_->Name());
    WriteTag(context, stream, *image_.Get());
}

RFOTxmPlug::RFOTxmPlug(TxtInfo* texture) {
    jpeg_.SetQuality(texture->quality);
    // The picture is borrowed and its size captured now, so the texture must keep both until Write
    // has run.
    jpeg_.SetSnapArea(texture->Picture(), false, texture->Width(), texture->Height());
    SetTexture(texture, &jpeg_, false);
}

RFOTxmPlug::~RFOTxmPlug() {
    // jpeg_ is destroyed before the base class, so the base lets go of its pointer to it first.
    SetTexture(nullptr, nullptr, false);
}

// The base constructor named the plug "jpeg", so the body renames it. The texture is held by a
// bare pointer and must outlive the plug.
RFOTxtPlug::RFOTxtPlug(TxtInfo* texture) : texture_(texture) {
    SetName("txt", false);
    SetQuality(texture->quality);
}

void RFOTxtPlug::Write(BitStream& stream, void* context) {
    CheckWriteId(texture_);
    std::int32_t params[6];
    ParamsOf(*texture_, params);
    for (std::int32_t p : params) stream.WriteVarUInt(std::uint32_t(p));
    stream.WriteVarUInt(std::uint32_t(texture_->writeId));
    stream.WriteVarUInt(std::uint32_t(std::max(Quality(), 0)));
    // These bring the count to the 11 numbers that RFITxtPlug::Read takes: 6 parameters, write id,
    // quality and 3 zeros.
    for (int reserved = 0; reserved < 3; ++reserved) stream.WriteVarUInt(0);
    stream.WriteString(texture_->Name(), true);
    LogTextureLines(params, Quality(), texture_->Name());
    // A texture that uses part of its picture sends only that part.
    if (texture_->ScaleX() != 1.0f || texture_->ScaleY() != 1.0f) {
        std::unique_ptr<Snap> area = texture_->CopyPicture();
        // The sides are read before release() empties the pointer, as call arguments have no fixed
        // order of evaluation. Without a picture both are 0 and RFOJpegPlug::Write throws.
        const std::int32_t w = area ? area->Width() : 0;
        const std::int32_t h = area ? area->Height() : 0;
        SetSnapArea(area.release(), true, w, h);
    } else {
        SetSnapArea(texture_->Picture(), false, texture_->Width(), texture_->Height());
    }
    RFOJpegPlug::Write(stream, context);
}

// ---------------------------------------------------------------------------
// RFIJpegPlug

void RFIJpegPlug::Read(BitStream& stream, RFIFile&) {
    // BodyLength counts bits. A body of 600 bytes goes in as pieces of 256, 256 and 88, and the
    // last is flagged because remaining is lowered before Feed; a body of 0 feeds nothing.
    std::int64_t remaining = std::max(BodyLength(), 0) / 8;
    decoder_.Begin(remaining);
    std::uint8_t piece[kFeedPiece];
    while (remaining > 0) {
        const std::int32_t n =
            std::int32_t(std::min<std::int64_t>(remaining, kFeedPiece));
        stream.Get(piece, 0, 8 * std::int64_t(n));
        remaining -= n;
        decoder_.Feed(piece, n, remaining == 0);
    }
    decoder_.End();
}

bool RFIJpegPlug::StartPartialRead(RFIFile&) {
    decoder_.Begin(std::max(BodyLength(), 0) / 8);
    return true;
}

// Which piece is the last is not known here, so the flag stays false and EndPartialRead ends the
// decoding.
void RFIJpegPlug::ReadPart(const std::uint8_t* bytes, std::int32_t count) {
    decoder_.Feed(bytes, count, false);
}

Snap* RFIJpegPlug::CreateSnap(std::int32_t width, std::int32_t height,
                              std::int32_t components) {
    if (creator_) return creator_->CreateSnap(width, height, components);
    auto* picture = new Snap(width, height, 0, components);
    SetSnap(picture, true);
    return picture;
}

bool RFIJpegPlug::Refresh() {
    std::int32_t width = 0, height = 0, components = 0;
    if (!decoder_.GetSnap() && decoder_.GetInfo(width, height, components)) {
        CreateSnap(width, height, components);
        ownsSnap_ = creator_ == nullptr;
    }
    return decoder_.Display();
}

bool RFIJpegPlug::GetImageInfo(std::int32_t& width, std::int32_t& height,
                               std::int32_t& components) {
    return decoder_.GetInfo(width, height, components);
}

bool RFIJpegPlug::IsComplete() {
    return decoder_.IsBegun() && !decoder_.IsActive();
}

Snap* RFIJpegPlug::TakeResult(bool* owned) {
    Refresh();
    *owned = ownsSnap_;
    ownsSnap_ = false;
    return decoder_.TakeSnap();
}

// ---------------------------------------------------------------------------
// Texture readers

void RFITextureBase::TakeTexture(std::int32_t id) {
    // With base 10, id 3 in the file means record 13 of the cache. Without a view, or when the
    // view returns none, the texture gets a record of its own that keeps the file's id.
    TxtInfo* record = view_ ? view_->Get(id) : nullptr;
    if (!record) {
        record = new TxtInfo();
        record->SetId(id);
    }
    // The cache holds no reference, so this one keeps the record alive.
    texture_ = Ref<TxtInfo>(record);
}

void RFITextureBase::StoreParams(const std::int32_t params[6], std::int32_t quality) {
    TxtInfo& t = *texture_;
    t.minfilt = params[0];
    t.magfilt = params[1];
    t.mipmap = params[2];
    t.wraps = params[3];
    t.wrapt = params[4];
    t.applymode = params[5];
    t.quality = quality;
}

void RFITextureBase::LogParams() const {
    std::int32_t params[6];
    ParamsOf(*texture_, params);
    LogTextureLines(params, texture_->quality, texture_->Name());
}

Snap* RFITextureBase::MakePictureFor(RFISnapPlug* image, std::int32_t width,
                                     std::int32_t height, std::int32_t components) {
    if (!image) throw ErrorX("rftxm", "bad image type", false);
    // The picture may be larger than the image after the power-of-two and square rules; the
    // texture owns it and the decoder only borrows it.
    texture_->MakePicture(width, height, components);
    image->SetSnap(texture_->Picture(), false);
    return texture_->Picture();
}

void RFITxmPlug::ReadHeader(BitStream& stream, RFIFile& file) {
    std::int32_t params[6];
    for (auto& p : params) p = std::int32_t(stream.ReadBit());
    const std::int32_t id = std::int32_t(stream.ReadVarUInt());
    const std::int32_t quality = std::int32_t(stream.ReadVarUInt());
    // Must come before StoreParams and SetName, which write into texture_. A record shared with
    // another reader has its values replaced.
    TakeTexture(id);
    StoreParams(params, quality);
    std::string name;
    stream.ReadString(name, true);
    texture_->SetName(name.c_str());
    LogParams();
    if (!file.Registry())
        throw ErrorX("rftxm", "no plug registry to read the image", false);
    imageRef_ = ReadTag(stream, *file.Registry());
    // The tag may name a plug of another kind. imageRef_ holds the reference, and image_ is the
    // same object seen as a picture plug.
    image_ = dynamic_cast<RFISnapPlug*>(imageRef_.Get());
    if (!image_) throw ErrorX("rftxm", "bad image type", false);
    // Set before any body bytes arrive; otherwise the plug would make its own picture and the
    // texture would get none.
    image_->SetSnapCreator(this);
}

void RFITxmPlug::Read(BitStream& stream, RFIFile& file) {
    ReadHeader(stream, file);
    // ReadBody reports a failure through this object; a message that is still null afterwards
    // means there was none.
    ErrorX error(nullptr, nullptr, false);
    ReadBody(stream, *image_, file, &error);
    if (error.Message()) throw error;
}

bool RFITxmPlug::StartPartialRead(RFIFile& file) {
    file_ = &file;
    header_.Reset(BitStream::kWriting);
    headerPending_ = true;
    return true;
}

void RFITxmPlug::ReadPart(const std::uint8_t* bytes, std::int32_t count) {
    if (!headerPending_) {
        if (image_) image_->ReadPart(bytes, count);
        return;
    }
    if (!file_) throw ErrorX("rftxm", "piece before the partial read started", false);
    header_.Put(bytes, 0, 8 * std::int64_t(count));
    header_.Reset(BitStream::kReading);
    // The nested plug's length is checked against the whole body, of which
    // this piece is the start.
    header_.limit = std::max(BodyLength(), header_.buffer.end);
    ReadHeader(header_, *file_);
    headerPending_ = false;
    // Rounds the bit position up to whole bytes: 205 bits give (205 + 7) / 8 = 26, so the image
    // data starts at byte 26 of the piece.
    const std::int32_t used = std::int32_t((header_.Position() + 7) / 8);
    image_->StartPartialRead(*file_);
    if (count > used) image_->ReadPart(bytes + used, count - used);
    header_.Reset(BitStream::kWriting);
}

void RFITxmPlug::EndPartialRead() {
    if (image_) image_->EndPartialRead();
}

void RFITxmPlug::Update() {
    if (image_ && image_->Refresh() && texture_) texture_->NotifyOwner();
}

bool RFITxmPlug::GetImageInfo(std::int32_t& width, std::int32_t& height,
                              std::int32_t& components) {
    return image_ && image_->GetImageInfo(width, height, components);
}

bool RFITxmPlug::IsComplete() {
    return image_ && image_->IsComplete();
}

Snap* RFITxmPlug::CreateSnap(std::int32_t width, std::int32_t height,
                             std::int32_t components) {
    return MakePictureFor(image_, width, height, components);
}

void RFITxtPlug::Read(BitStream& stream, RFIFile& file) {
    const std::int64_t start = stream.Position();
    std::int32_t numbers[11];
    // Numbers 0 to 5 are the parameters, 6 the write id and 7 the quality; 8 to 10 are read but
    // not used.
    for (auto& n : numbers) n = std::int32_t(stream.ReadVarUInt());
    TakeTexture(numbers[6]);
    StoreParams(numbers, numbers[7]);
    std::string name;
    stream.ReadString(name, true);
    texture_->SetName(name.c_str());
    LogParams();
    // All in bits: a body of 8000 with a header of 400 leaves 7600, which is 950 bytes of JPEG
    // data.
    const std::int64_t left = BodyLength() - (stream.Position() - start);
    if (left < 0) throw ErrorX("rftxt", "texture header beyond the plug's body", false);
    jpeg_.SetBodyLength(std::int32_t(left));
    jpeg_.SetSnapCreator(this);
    // This only feeds the decoder; the texture gets its picture when Update runs.
    jpeg_.Read(stream, file);
}

void RFITxtPlug::Update() {
    if (jpeg_.Refresh() && texture_) texture_->NotifyOwner();
}

bool RFITxtPlug::GetImageInfo(std::int32_t& width, std::int32_t& height,
                              std::int32_t& components) {
    return jpeg_.GetImageInfo(width, height, components);
}

Snap* RFITxtPlug::CreateSnap(std::int32_t width, std::int32_t height,
                             std::int32_t components) {
    return MakePictureFor(&jpeg_, width, height, components);
}

template <class Plug>
RFIPlug* RFITexturePlugFactory<Plug>::Create() {
    auto* plug = new Plug();
    // A bare pointer, which stays valid because KeepFactory below holds the factory that shares
    // the view.
    plug->SetCacheView(view_.get());
    plug->KeepFactory(this);
    return plug;
}

// Create is defined in this file and not in the header, so each plug type used with the factory
// needs its instantiation here.
template class RFITexturePlugFactory<RFITxtPlug>;
template class RFITexturePlugFactory<RFITxmPlug>;

}  // namespace zeb
