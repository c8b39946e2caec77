// Picture buffers: checked geometry, copies and conversions, the raw
// stream form, power-of-two padding and the rectangle cursor.
#include "zeb_core/snap.h"

#include "zeb_core/errorx.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

namespace zeb {

namespace {

// Byte counts are worked out in 64 bits and held against this limit, so they always fit the 32-bit
// strides and sizes used here.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

// Takes 64-bit values so that a stride too big for 32 bits is reported as computed, not cut off.
[[noreturn]] void BadGeometry(std::int64_t width, std::int64_t height,
                              std::int64_t stride, std::int64_t components) {
    STR text;
    text << "bad picture geometry " << width << " x " << height << ", stride " << stride
         << ", " << components << " components";
    throw ErrorX("Snap", text.Text(), true);
}

void WriteInt(std::ostream& out, std::int32_t v) {
    const std::uint32_t u = std::uint32_t(v);
    // Lowest byte first, whatever the byte order of the machine; ReadInt puts the bytes together
    // in the same order.
    const std::uint8_t bytes[4] = {std::uint8_t(u), std::uint8_t(u >> 8),
                                   std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
    STR::WriteChecked(out, bytes, 4);
}

bool ReadInt(std::istream& in, std::int32_t& v) {
    std::uint8_t bytes[4];
    // On a short read |v| keeps its old value.
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) return false;
    v = std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    return true;
}

std::unique_ptr<Snap> BadSnapData() {
    LogLine("bad snap data");
    return nullptr;
}

}  // namespace

std::int32_t Snap::DefaultStride(std::int32_t width, std::int32_t components) {
    // Rounds the row up to a multiple of 4: 5 pixels of 3 components take 15 bytes, and (15 + 3) &
    // ~3 gives 16. The product is made in 64 bits, so it cannot overflow before the check below.
    const std::int64_t stride = (std::int64_t(width) * components + 3) & ~std::int64_t(3);
    if (width < 0 || components < 1 || stride > kMaxBytes) {
        BadGeometry(width, 0, stride, components);
    }
    return std::int32_t(stride);
}

Snap::Snap(std::int32_t width, std::int32_t height, std::int32_t stride,
           std::int32_t components)
    : width_(width), height_(height), components_(components), owned_(true) {
    // Checked before any size is computed from these values.
    if (components < 1 || components > 4 || width < 0 || height < 0 || width > kMaxSide ||
        height > kMaxSide) {
        BadGeometry(width, height, stride, components);
    }
    stride_ = stride == 0 ? DefaultStride(width, components) : stride;
    const std::int64_t bytes = std::int64_t(stride_) * height;
    // Refuses rows too short for their pixels, which covers a negative stride given by the caller.
    // Extra bytes at the end of a row are allowed.
    if (stride_ < std::int64_t(width) * components || bytes > kMaxBytes) {
        BadGeometry(width, height, stride_, components);
    }
    // At least one byte is asked for, because malloc(0) may return null and an empty picture would
    // then look like a failed allocation.
    pixels_ = static_cast<std::uint8_t*>(
        std::malloc(std::size_t(std::max<std::int64_t>(bytes, 1))));
    if (!pixels_) throw MemErrorX("malloc failed", bytes);
}

// Wraps pixels that already exist, without checking that they cover |stride| * |height| bytes; the
// caller must see to that. With |owned| set they are released by std::free, so they must come from
// malloc.
Snap::Snap(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
           std::int32_t stride, std::int32_t components, bool owned)
    : pixels_(pixels),
      width_(width),
      height_(height),
      stride_(stride == 0 ? DefaultStride(width, components) : stride),
      components_(components),
      owned_(owned) {}

Snap::~Snap() {
    if (owned_) std::free(pixels_);
}

// Moves pixels, geometry and ownership out of |other|, which is left with null pixels but its old
// size, fit only to be destroyed. If |other| merely borrowed its pixels, so does this picture
// afterwards.
void Snap::Adopt(Snap& other) {
    if (owned_) std::free(pixels_);
    pixels_ = std::exchange(other.pixels_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    components_ = other.components_;
    owned_ = std::exchange(other.owned_, false);
}

std::unique_ptr<Snap> Snap::Clone() const {
    // The copy has the same stride, so one memcpy covers all rows, the bytes between them
    // included.
    auto copy = NewLike();
    if (ByteSize() > 0) std::memcpy(copy->pixels_, pixels_, ByteSize());
    return copy;
}

std::unique_ptr<Snap> Snap::NewLike() const {
    return std::make_unique<Snap>(width_, height_, stride_, components_);
}

// Copies the overlap of the two pictures from the top left corner and leaves the rest of |target|
// as it was. False, with nothing copied, when the component counts differ.
bool Snap::CopyInto(Snap& target) const {
    if (target.components_ != components_) return false;
    const std::int32_t rows = std::min(height_, target.height_);
    const std::size_t bytes = std::size_t(std::min(width_, target.width_)) * components_;
    // Goes row by row because the strides may differ; |bytes| covers pixels only, so the target's
    // row padding is not touched.
    for (std::int32_t r = 0; r < rows; ++r) {
        std::memcpy(target.Row(r), Row(r), bytes);
    }
    return true;
}

Snap* Snap::ToRGB() {
    if (components_ == 3) return this;
    if (components_ != 4) throw ErrorX("Snap", "ToRGB needs 3 or 4 components", false);
    auto rgb = std::make_unique<Snap>(width_, height_, 0, 3);
    for (std::int32_t r = 0; r < height_; ++r) {
        const std::uint8_t* from = Row(r);
        std::uint8_t* to = rgb->Row(r);
        for (std::int32_t c = 0; c < width_; ++c, from += 4, to += 3) {
            to[0] = from[1];
            to[1] = from[2];
            to[2] = from[3];
        }
    }
    return rgb.release();
}

// Returns this picture itself when it already has 4 components, else a new one that the caller
// must delete. Callers have to compare the pointer with their own before freeing it, as MakeRGBX
// does.
Snap* Snap::ToRGBX() {
    if (components_ == 4) return this;
    if (components_ != 3) throw ErrorX("Snap", "ToRGBX needs 3 or 4 components", false);
    // Rows of 4-byte pixels are multiples of 4 already, so this stride needs no rounding.
    auto rgbx = std::make_unique<Snap>(width_, height_, width_ * 4, 4);
    for (std::int32_t r = 0; r < height_; ++r) {
        const std::uint8_t* from = Row(r);
        std::uint8_t* to = rgbx->Row(r);
        for (std::int32_t c = 0; c < width_; ++c, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0;
        }
    }
    return rgbx.release();
}

void Snap::MakeRGB() {
    Snap* rgb = ToRGB();
    if (rgb == this) return;
    // Adopt empties the temporary, so deleting it through |hold| frees the object and not the
    // pixels now in use here.
    std::unique_ptr<Snap> hold(rgb);
    Adopt(*hold);
}

void Snap::MakeRGBX() {
    Snap* rgbx = ToRGBX();
    if (rgbx == this) return;
    std::unique_ptr<Snap> hold(rgbx);
    Adopt(*hold);
}

// The right and bottom edges are exclusive: |fromX| 2 and |toX| 5 give three columns, and equal
// edges give an empty picture. The result has 4 components whatever the source has.
std::unique_ptr<Snap> Snap::Crop4(std::int32_t fromX, std::int32_t fromY,
                                  std::int32_t toX, std::int32_t toY) const {
    if (fromX < 0 || fromY < 0 || toX < fromX || toY < fromY || toX > width_ ||
        toY > height_ || (components_ != 3 && components_ != 4)) {
        throw ErrorX("Snap", "crop area outside the picture", false);
    }
    auto out = std::make_unique<Snap>(toX - fromX, toY - fromY, 0, 4);
    for (std::int32_t r = fromY; r < toY; ++r) {
        const std::uint8_t* from = Row(r) + std::ptrdiff_t(fromX) * components_;
        std::uint8_t* to = out->Row(r - fromY);
        for (std::int32_t c = fromX; c < toX; ++c, from += components_, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            // A source with 3 components has no fourth byte to copy, so it becomes 0.
            to[3] = components_ == 4 ? from[3] : 0;
        }
    }
    return out;
}

void Snap::FillChannel(std::int32_t channel, std::uint8_t value) {
    // A channel the picture does not have is ignored without an error.
    if (channel < 0 || channel >= components_) return;
    for (std::int32_t r = 0; r < height_; ++r) {
        std::uint8_t* p = Row(r) + channel;
        for (std::int32_t c = 0; c < width_; ++c, p += components_) *p = value;
    }
}

void Snap::SwapChannels(std::int32_t a, std::int32_t b) {
    if (a < 0 || b < 0 || a >= components_ || b >= components_) return;
    for (std::int32_t r = 0; r < height_; ++r) {
        std::uint8_t* p = Row(r);
        for (std::int32_t c = 0; c < width_; ++c, p += components_) std::swap(p[a], p[b]);
    }
}

void Snap::Clear() {
    // Clears the row padding too, not only the pixels.
    if (ByteSize() > 0) std::memset(pixels_, 0, ByteSize());
}

// Four numbers and then the whole buffer, row padding included, so ReadRaw needs the stored stride
// to find the rows again.
void Snap::WriteRaw(std::ostream& out) const {
    WriteInt(out, width_);
    WriteInt(out, height_);
    WriteInt(out, components_);
    WriteInt(out, stride_);
    if (ByteSize() > 0) STR::WriteChecked(out, pixels_, std::streamsize(ByteSize()));
}

std::unique_ptr<Snap> Snap::ReadRaw(std::istream& in) {
    std::int32_t width = 0, height = 0, components = 0, stride = 0;
    if (!ReadInt(in, width) || !ReadInt(in, height) || !ReadInt(in, components) ||
        !ReadInt(in, stride)) {
        return BadSnapData();
    }
    // The constructor throws on such values; here they are tested first, so that bad data ends in
    // a log line and null. The stride test also refuses negative strides.
    if (width < 0 || width > kMaxSide || height < 0 || height > kMaxSide ||
        components < 1 || components > 4 ||
        std::int64_t(stride) < std::int64_t(components) * width) {
        return BadSnapData();
    }
    if (stride == 0) stride = DefaultStride(width, components);
    const std::int64_t bytes = std::int64_t(stride) * height;
    if (bytes > kMaxBytes) return BadSnapData();
    // Read in runs first, so that a short stream never makes the whole
    // buffer its header announces.
    constexpr std::int64_t kRun = 1 << 20;
    std::vector<std::uint8_t> data;
    for (std::int64_t done = 0; done < bytes;) {
        const std::int64_t run = std::min(kRun, bytes - done);
        // Grows by at most 1 MiB, and only after the previous run arrived: 2.5 MiB come as two
        // full runs and one of half a MiB.
        data.resize(std::size_t(done + run));
        if (!in.read(reinterpret_cast<char*>(data.data() + done), run))
            return BadSnapData();
        done += run;
    }
    auto snap = std::make_unique<Snap>(width, height, stride, components);
    if (bytes > 0) std::memcpy(snap->pixels_, data.data(), std::size_t(bytes));
    return snap;
}

bool Snap::ReadRawInPlace(std::istream& in) {
    std::unique_ptr<Snap> read = ReadRaw(in);
    if (!read) return false;
    // Reached only after a complete read, so a failure leaves the present picture unchanged.
    Adopt(*read);
    return true;
}

std::ostream& operator<<(std::ostream& out, const Snap& snap) {
    return out << "snap: size: " << snap.Width() << " x " << snap.Height()
               << "; comps: " << snap.Components()
               << "; extra: " << snap.Stride() - snap.Width() * snap.Components();
}

// A 5 x 3 picture becomes 8 x 4, or 8 x 8 when |square|. If the size fits already, |picture|
// itself is returned; otherwise the caller gets a new picture to delete and still has the old one.
Snap* ToPowerOfTwo(Snap* picture, bool square) {
    auto side = [](std::int32_t n) {
        // An empty side becomes 1, since 0 is not a power of two.
        return n <= 1 ? 1 : std::int32_t(std::bit_ceil(std::uint32_t(n)));
    };
    std::int32_t pw = side(picture->Width());
    std::int32_t ph = side(picture->Height());
    if (square) pw = ph = std::max(pw, ph);
    if (pw == picture->Width() && ph == picture->Height()) return picture;
    auto out = std::make_unique<Snap>(pw, ph, 0, picture->Components());
    // CopyInto fills only the top left part, and malloc does not zero the rest.
    out->Clear();
    picture->CopyInto(*out);
    return out.release();
}

// ---------------------------------------------------------------------------
// SnapWindow

SnapWindow::SnapWindow(Snap& picture, std::int32_t left, std::int32_t top,
                       std::int32_t width, std::int32_t height)
    : picture_(&picture), left_(left), top_(top) {
    // The corner is pulled inside the picture first, and the size is then cut to what remains:
    // left 8 and width 5 in a picture 10 wide give a width of 2. A negative size means everything
    // up to the edge.
    left_ = std::clamp(left, 0, picture.Width());
    top_ = std::clamp(top, 0, picture.Height());
    const std::int32_t maxWidth = picture.Width() - left_;
    const std::int32_t maxHeight = picture.Height() - top_;
    width_ = width < 0 ? maxWidth : std::min(width, maxWidth);
    height_ = height < 0 ? maxHeight : std::min(height, maxHeight);
    first_ = picture.Pixels() + std::ptrdiff_t(picture.Components()) * left_ +
             std::ptrdiff_t(picture.Stride()) * top_;
}

// Counts from the window's corner, not the picture's, and does not check the range.
std::uint8_t* SnapWindow::At(std::int32_t column, std::int32_t row) const {
    return first_ + std::ptrdiff_t(picture_->Stride()) * row +
           std::ptrdiff_t(picture_->Components()) * column;
}

// Walks the window row by row from the left and returns null after the last pixel, and on every
// later call.
std::uint8_t* SnapWindow::Next() {
    // The width test is needed because the column is compared after being raised to 1, so with a
    // width of 0 the row would never end.
    if (row_ >= height_ || width_ <= 0) return nullptr;
    std::uint8_t* pixel = At(column_, row_);
    if (++column_ == width_) {
        column_ = 0;
        ++row_;
    }
    return pixel;
}

}  // namespace zeb
