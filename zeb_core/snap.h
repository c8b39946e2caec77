// Pictures of the mesh library: `Snap`, a buffer of 8-bit pixels with 1, 3
// or 4 components, stored bottom row first, and `SnapWindow`, a cursor over
// a rectangle of one; plus `HeldPtr`, the pointer-with-owned-flag by which
// textures and plugs hold pictures that may or may not be theirs.
//
//   row height-1  (top of the image)
//   ...
//   row 0         (bottom)   pixels + stride x row
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>

namespace zeb {

// A pointer that deletes its object only when it owns it. Setting another
// object deletes an owned old one unless it is the same object.
template <class T>
class HeldPtr {
  public:
    HeldPtr() = default;
    HeldPtr(const HeldPtr&) = delete;
    HeldPtr& operator=(const HeldPtr&) = delete;
    ~HeldPtr() { Reset(); }

    void Set(T* object, bool owned) {
        if (owned_ && object_ != object) delete object_;
        object_ = object;
        owned_ = object != nullptr && owned;
    }
    void Reset() { Set(nullptr, false); }
    // Gives up the object; the caller owns it when Owned() was true.
    T* Release() {
        owned_ = false;
        return std::exchange(object_, nullptr);
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    bool Owned() const { return owned_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
    bool owned_ = false;
};

class Snap {
  public:
    // Sides above this, or a buffer beyond 2^31 - 1 bytes, are refused.
    static constexpr std::int32_t kMaxSide = 100000;

    // A stride of 0 becomes width x components rounded up to 4 bytes.
    static std::int32_t DefaultStride(std::int32_t width, std::int32_t components);

    // Owned pixels of stride x height bytes, not initialised. Negative or
    // oversized geometry, 0 or more than 4 components, or a stride below
    // width x components throw ErrorX("Snap", ...); a failed allocation
    // MemErrorX.
    Snap(std::int32_t width, std::int32_t height, std::int32_t stride,
         std::int32_t components);
    // A view of foreign |pixels| (owned: freed with free()).
    Snap(std::uint8_t* pixels, std::int32_t width, std::int32_t height,
         std::int32_t stride, std::int32_t components, bool owned);
    ~Snap();
    Snap(const Snap&) = delete;
    Snap& operator=(const Snap&) = delete;

    std::uint8_t* Pixels() const { return pixels_; }
    std::uint8_t* Row(std::int32_t row) const {
        return pixels_ + std::ptrdiff_t(stride_) * row;
    }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::int32_t Stride() const { return stride_; }
    std::int32_t Components() const { return components_; }
    bool Owned() const { return owned_; }
    std::size_t ByteSize() const { return std::size_t(stride_) * std::size_t(height_); }

    // Same geometry, all bytes copied / not initialised.
    std::unique_ptr<Snap> Clone() const;
    std::unique_ptr<Snap> NewLike() const;
    // Copies the common area row by row; false when the components differ.
    bool CopyInto(Snap& target) const;

    // This picture when it already has 3 (4) components, else a new one
    // the caller owns: RGB drops the first byte of 4-component pixels, RGBX
    // appends a 0 byte to 3-component ones. Other component counts throw
    // ErrorX.
    Snap* ToRGB();
    Snap* ToRGBX();
    // The same conversions in place.
    void MakeRGB();
    void MakeRGBX();
    // A new 4-component picture of columns [from x, to x) and rows
    // [from y, to y); the area must lie inside the picture.
    std::unique_ptr<Snap> Crop4(std::int32_t fromX, std::int32_t fromY, std::int32_t toX,
                                std::int32_t toY) const;
    void FillChannel(std::int32_t channel, std::uint8_t value);
    void SwapChannels(std::int32_t a, std::int32_t b);
    void Clear();

    // Width, height, components and stride as 4-byte little-endian
    // integers, then the stride x height bytes.
    void WriteRaw(std::ostream& out) const;
    // The same layout; a bad header or short data logs "bad snap data" and
    // gives none.
    static std::unique_ptr<Snap> ReadRaw(std::istream& in);
    // Takes over the read picture; unchanged (false) on failure.
    bool ReadRawInPlace(std::istream& in);

  private:
    void Adopt(Snap& other);

    std::uint8_t* pixels_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t stride_ = 0;
    std::int32_t components_ = 0;
    bool owned_ = false;
};

// "snap: size: W x H; comps: C; extra: E".
std::ostream& operator<<(std::ostream& out, const Snap& snap);

// |picture| itself when its sides are powers of two (and equal, with
// |square|); else a new 3-component picture the caller owns, with the image
// in its bottom-left corner and the rest cleared. Pictures of other than 3
// components are padded the same way with their own component count.
Snap* ToPowerOfTwo(Snap* picture, bool square);

// A cursor over a rectangle of a picture, row by row from the rectangle's
// first row. A width or height of -1 takes everything to the picture's edge.
class SnapWindow {
  public:
    SnapWindow(Snap& picture, std::int32_t left, std::int32_t top, std::int32_t width,
               std::int32_t height);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // The pixel at |column|, |row| of the rectangle.
    std::uint8_t* At(std::int32_t column, std::int32_t row) const;
    // The pixel under the cursor, then the cursor moves on (along the row,
    // then to the next row); null once the rectangle is done.
    std::uint8_t* Next();
    void Rewind() { column_ = row_ = 0; }

  private:
    Snap* picture_;
    std::uint8_t* first_;
    std::int32_t column_ = 0;
    std::int32_t row_ = 0;
    std::int32_t left_;
    std::int32_t top_;
    std::int32_t width_;
    std::int32_t height_;
};

}  // namespace zeb
