// Text helpers the export writers share: names made safe for the formats,
// quoted strings, texture coordinates read past the end of short texture
// polygons, and the exact-match vertex sharing of the OBJ-like formats.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "model/growarray.h"
#include "model/vector2d.h"
#include "model/vector3d.h"

namespace writertext {

// |name| with every character that is not an ASCII letter or digit replaced
// by '_'; with |identifier| a name that would start with a digit, or be
// empty, gets a leading '_' (an identifier of VRML and the like).
std::string SafeName(const char* name, bool identifier);

// |stem| with every character other than ASCII letters, digits, '.', '-'
// and '_' replaced by '_', for file names written into model files.
std::string SafeFileStem(const char* stem);

// |text| with '"' and '\' escaped by '\', for a quoted VRML string.
std::string QuotedVrml(const char* text);

// Texture coordinate |i| of |texture|; (0, 0) past its end or without one.
TVector2D TexturePoint(const TGrowArray<TVector2D>* texture, std::uint32_t i);

// The distinct points of one object, in the order they were first seen;
// a point is found again by exact equality of its coordinates (as == sees
// them: -0 equals 0, and a point with a NaN coordinate is never found),
// through an open-addressing hash table of indices into the points, so
// that sharing the corners of a large mesh takes time in proportion to
// their number.
template <class TPoint>
class TSharedPoints {
  public:
    // The index of |p| among the points, appending it when absent; |added|
    // tells which.
    std::uint32_t Share(const TPoint& p, bool& added) {
        const auto c = Coordinates(p);
        bool comparable = true;
        for (const double v : c) comparable = comparable && v == v;
        if (!comparable) {
            added = true;
            return Append(p);
        }
        if (2 * (points_.size() + 1) > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t hash = Hash(c);
        const std::uint64_t tag = hash & kTagMask;
        for (std::size_t at = std::size_t(hash) & mask;; at = (at + 1) & mask) {
            const std::uint64_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = tag | (points_.size() + 1);
                added = true;
                return Append(p);
            }
            // The points themselves are compared only where the tags agree.
            if ((slot & kTagMask) == tag) {
                const std::uint32_t index = std::uint32_t(slot & kIndexMask) - 1;
                if (Coordinates(points_[index]) == c) {
                    added = false;
                    return index;
                }
            }
        }
    }
    void clear() {
        points_.clear();
        slots_.clear();
    }
    std::size_t size() const { return points_.size(); }
    typename std::vector<TPoint>::const_iterator begin() const { return points_.begin(); }
    typename std::vector<TPoint>::const_iterator end() const { return points_.end(); }

  private:
    static std::array<double, 3> Coordinates(const TVector3D& p) {
        return {p.x, p.y, p.z};
    }
    static std::array<double, 2> Coordinates(const TVector2D& p) { return {p.x, p.y}; }

    // A slot holds the point's index + 1 in its low half (0: empty) and the
    // high half of the point's hash.
    static constexpr std::uint64_t kIndexMask = 0xFFFFFFFFull;
    static constexpr std::uint64_t kTagMask = ~kIndexMask;

    // Of the coordinates' bits, -0 taken as 0 (adding 0 turns it into 0).
    template <std::size_t N>
    static std::uint64_t Hash(const std::array<double, N>& c) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (const double v : c) {
            h ^= std::bit_cast<std::uint64_t>(v + 0.0);
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
        }
        return h ^ (h >> 32) * 0x9E3779B97F4A7C15ull;
    }

    // Doubles the table (at least 64 slots) and enters every comparable
    // point again.
    void Grow() {
        slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const auto c = Coordinates(points_[i]);
            bool comparable = true;
            for (const double v : c) comparable = comparable && v == v;
            if (!comparable) continue;
            const std::uint64_t hash = Hash(c);
            std::size_t at = std::size_t(hash) & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = (hash & kTagMask) | (i + 1);
        }
    }

    std::uint32_t Append(const TPoint& p) {
        points_.push_back(p);
        return static_cast<std::uint32_t>(points_.size() - 1);
    }

    std::vector<TPoint> points_;
    // A power of two in size.
    std::vector<std::uint64_t> slots_;
};

}  // namespace writertext
