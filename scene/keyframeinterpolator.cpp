// Camera key frames: editing, retiming, the curves and playback, and the
// "animation" record.
#include "scene/keyframeinterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "model/persisttext.h"
#include "model/vector2d.h"

namespace {

// The modeling core's pi and full turn, rounded to nine decimals.
constexpr double kPi = 3.141592654;
constexpr double kTwoPi = 6.283185308;

// Tokens of the record are at most 127 characters.
constexpr std::size_t kRecordTokenSize = 128;
const char kLoopToken[] = "loop";

// |angle| moved by whole turns until it lies within half a turn of
// |reference| (a difference of exactly half a turn stays). The number of
// turns is computed, not counted out, so that no value makes this loop long;
// a value too large to move by a turn, or one that is not finite, stays.
double UnwrapAngle(double angle, double reference) {
    if (!std::isfinite(angle) || !std::isfinite(reference)) return angle;
    const double diff = angle - reference;
    if (diff > kPi) {
        angle -= std::ceil((diff - kPi) / kTwoPi) * kTwoPi;
    } else if (diff < -kPi) {
        angle += std::ceil((-kPi - diff) / kTwoPi) * kTwoPi;
    }
    // Rounding in the product may leave the angle one turn off.
    for (int i = 0; i < 2 && angle - reference > kPi; ++i) angle -= kTwoPi;
    for (int i = 0; i < 2 && angle - reference < -kPi; ++i) angle += kTwoPi;
    return angle;
}

}  // namespace

// ---- the curves -------------------------------------------------------------

TCameraSpline::TCameraSpline(const std::vector<TVector3D>& points, bool looping) {
    const std::size_t n = points.size();
    const std::size_t count = looping ? n : (n >= 2 ? n - 1 : 0);
    segments_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Neighbours: around the ring when looping; otherwise the ends stand
        // in for the missing keys before the first and after the last.
        std::size_t prev, next, after;
        if (looping) {
            prev = (i + n - 1) % n;
            next = (i + 1) % n;
            after = (i + 2) % n;
        } else {
            prev = i == 0 ? 0 : i - 1;
            next = i + 1;
            after = i + 2 < n ? i + 2 : n - 1;
        }
        sSegment s;
        s.t0 = static_cast<double>(i);
        s.t1 = static_cast<double>(next);
        if (s.t1 < s.t0)
            s.t1 += static_cast<double>(n);  // from the last key to the first
        s.length = s.t1 - s.t0;

        const TVector3D& p0 = points[i];
        const TVector3D& p1 = points[next];
        const TVector3D d = p1 - p0;
        const double a = 1.0 / (s.length + 1.0);
        const double b = s.length / (s.length + 1.0);
        s.p0 = p0;
        s.m0 = (p0 - points[prev]) * a + d * a;
        const TVector3D m1 = (points[after] - p1) * b + d * b;
        // The Hermite cubic through p0 and p1 with the tangents m0 and m1.
        s.c2 = 3.0 * d - 2.0 * s.m0 - m1;
        s.c3 = s.m0 + m1 - 2.0 * d;
        segments_.push_back(s);
    }
}

TVector3D TCameraSpline::Evaluate(double t) const {
    if (segments_.empty()) return TVector3D(0.0, 0.0, 0.0);
    const sSegment* seg = &segments_.front();
    double s = 0.0;
    if (t <= segments_.front().t0) {
        s = 0.0;
    } else if (t >= segments_.back().t1) {
        seg = &segments_.back();
        s = 1.0;
    } else {
        for (const sSegment& candidate : segments_) {
            if (candidate.t1 > t) {
                seg = &candidate;
                break;
            }
        }
        s = seg->length > 0.0 ? (t - seg->t0) / seg->length : 0.0;
    }
    return ((seg->c3 * s + seg->c2) * s + seg->m0) * s + seg->p0;
}

// ---- editing ----------------------------------------------------------------

TKeyframeInterpolator::TKeyframeInterpolator() = default;
TKeyframeInterpolator::~TKeyframeInterpolator() = default;

bool TKeyframeInterpolator::AddKeyframe(const TWorldCamera& camera,
                                        std::int32_t position) {
    const std::int32_t n = KeyframeCount();
    if (position < -1 || position > n) return false;
    auto copy = std::make_unique<TWorldCamera>(camera);
    if (!keys_.empty()) {
        // Keep the angles continuous with the last key frame, so that the
        // curves do not spin the camera through a whole turn.
        const TVector3D reference = keys_.back()->GetAngles();
        const TVector3D angles = copy->GetAngles();
        copy->SetAngles(TVector3D(UnwrapAngle(angles.x, reference.x),
                                  UnwrapAngle(angles.y, reference.y),
                                  UnwrapAngle(angles.z, reference.z)));
    }
    if (position == -1) position = n;
    keys_.insert(keys_.begin() + position, std::move(copy));
    Retime(+1);
    return true;
}

bool TKeyframeInterpolator::RemoveKeyframe(std::int32_t i) {
    if (i < 0 || i >= KeyframeCount()) return false;
    keys_.erase(keys_.begin() + i);
    Retime(-1);
    return true;
}

void TKeyframeInterpolator::Clear() {
    keys_.clear();
    duration_ = 0.0;
}

void TKeyframeInterpolator::SetLooping(bool looping) {
    if (looping == looping_) return;
    looping_ = looping;
    Retime(looping ? +1 : -1);
}

void TKeyframeInterpolator::Retime(std::int32_t delta) {
    const std::int32_t segments = SegmentCount();
    const std::int32_t before = segments - delta;
    if (delta < 0) {
        duration_ = before < 1 ? 0.0 : duration_ + delta * duration_ / before;
    } else if (duration_ == 0.0) {
        // The first segments get one second each.
        if (segments > 0) duration_ = segments;
    } else if (delta > 0 && before > 0) {
        duration_ += delta * duration_ / before;
    }
}

TWorldCamera* TKeyframeInterpolator::GetKeyframe(std::int32_t i) const {
    if (i < 0 || i >= KeyframeCount()) return nullptr;
    return keys_[static_cast<std::size_t>(i)].get();
}

std::int32_t TKeyframeInterpolator::SegmentCount() const {
    const std::int32_t n = KeyframeCount();
    if (n == 0) return 0;
    return looping_ ? n : n - 1;
}

std::int32_t TKeyframeInterpolator::StepsPerSegment() const {
    const std::int32_t n = KeyframeCount();
    if (n < 2 || frameRate_ <= 0 || !(duration_ >= 0.0)) return 0;
    const std::int32_t segments = SegmentCount();
    const double raw = frameRate_ * duration_ / segments + 0.5;
    // Beyond 31 bits the frame numbers would wrap: no playback then.
    constexpr double kLimit = std::numeric_limits<std::int32_t>::max();
    if (!(raw < kLimit)) return 0;
    std::int64_t steps = static_cast<std::int64_t>(raw);
    if (steps == 0) steps = 1;
    const std::int64_t frames = looping_ ? n * steps : (n - 1) * steps + 1;
    if (frames > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(steps);
}

std::int32_t TKeyframeInterpolator::FrameCount() const {
    const std::int32_t steps = StepsPerSegment();
    if (steps == 0) return 0;
    const std::int32_t n = KeyframeCount();
    return looping_ ? n * steps : (n - 1) * steps + 1;
}

bool TKeyframeInterpolator::SetDuration(double seconds) {
    if (!(seconds >= 0.0 && seconds <= kPersistRealLimit)) return false;
    duration_ = seconds;
    return true;
}

bool TKeyframeInterpolator::SetFrameRate(std::int32_t framesPerSecond) {
    if (framesPerSecond < 1 || framesPerSecond > kPersistSignedLimit) return false;
    frameRate_ = framesPerSecond;
    return true;
}

// ---- playback ---------------------------------------------------------------

void TKeyframeInterpolator::BeginPlayback(std::int32_t keyframe, std::int32_t step) {
    const std::int32_t n = KeyframeCount();
    currentSegment_ = std::clamp(keyframe, 0, std::max(n - 1, 0));
    currentStep_ = step;

    std::vector<TVector3D> channels[kChannelCount];
    for (const auto& key : keys_) {
        channels[kEyeChannel].push_back(key->GetEye());
        channels[kLookAtChannel].push_back(key->GetViewDirection());
        channels[kUpChannel].push_back(key->GetLookAt());
        channels[kAnglesChannel].push_back(key->GetAngles());
    }
    for (int c = 0; c < kChannelCount; ++c) {
        curves_[c].reset();
        if (n == 0) continue;
        // A channel whose curve cannot be had stays without one.
        curves_[c].reset(new (std::nothrow) TCameraSpline(channels[c], looping_));
    }
}

bool TKeyframeInterpolator::Step(TWorldCamera& camera) {
    const std::int32_t steps = StepsPerSegment();
    if (steps == 0 || !curves_[kEyeChannel] || !curves_[kLookAtChannel] ||
        !curves_[kUpChannel]) {
        return false;
    }
    const std::int32_t n = KeyframeCount();
    const std::int32_t last = looping_ ? n - 1 : n - 2;
    // The step at which the last segment ends: its final frame is the last
    // key frame itself without looping, one step before the first with it.
    const std::int32_t lastStep = looping_ ? steps - 1 : steps;

    // Bring the position into range: the key frames, the timing or the
    // looping flag may have changed since it was set, and a document may
    // hold any step. Surplus steps carry into the following segments; a
    // position past the end is the last frame.
    std::int32_t k = std::max(currentSegment_, 0);
    std::int32_t j = std::max(currentStep_, 0);
    if (k < last && j >= steps) {
        const std::int32_t carry = std::min(j / steps, last - k);
        k += carry;
        j -= carry * steps;
    }
    if (k > last || (k == last && j > lastStep)) {
        k = last;
        j = lastStep;
    }

    // Pose the camera at curve time k + s.
    const double s = static_cast<double>(j) / steps;
    const double t = k + s;
    const TVector3D eye = curves_[kEyeChannel]->Evaluate(t);
    const TVector3D target = curves_[kLookAtChannel]->Evaluate(t);
    const TVector3D up = curves_[kUpChannel]->Evaluate(t);
    camera.SetAngles(CameraAnglesFromLookAt(eye, target, up));
    camera.SetEye(eye);
    const TWorldCamera& from = *keys_[static_cast<std::size_t>(k)];
    const TWorldCamera& to = *keys_[static_cast<std::size_t>((k + 1) % n)];
    camera.SetFocalLength((1.0 - s) * from.GetFocalLength() + s * to.GetFocalLength());
    const TVector2D c0 = from.GetCenter();
    const TVector2D c1 = to.GetCenter();
    camera.SetCenter(TVector2D((1.0 - s) * c0.x + s * c1.x, (1.0 - s) * c0.y + s * c1.y));

    // Advance.
    bool more = true;
    if (k == last) {
        if (j >= lastStep) {
            more = false;
        } else {
            ++j;
        }
    } else if (j >= steps - 1) {
        j = 0;
        ++k;
    } else {
        ++j;
    }
    currentSegment_ = k;
    currentStep_ = j;
    return more;
}

void TKeyframeInterpolator::TakeOver(TKeyframeInterpolator& other) {
    if (&other == this) return;
    keys_ = std::move(other.keys_);
    other.keys_.clear();
    duration_ = other.duration_;
    frameRate_ = other.frameRate_;
    looping_ = other.looping_;
    currentSegment_ = other.currentSegment_;
    currentStep_ = other.currentStep_;
    for (int c = 0; c < kChannelCount; ++c) curves_[c] = std::move(other.curves_[c]);
}

// ---- the "animation" record -------------------------------------------------

bool TKeyframeInterpolator::Write(TStream& stream) {
    if (keys_.empty()) return true;
    PersistWriteKeyword(stream, kPersistAnimation);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    // The step and the duration are written within the ranges the reader
    // accepts, so that the record always saves and reopens.
    PersistWriteLong(stream, std::clamp<long>(currentStep_, 0, kPersistSignedLimit));
    PersistWriteLong(stream, frameRate_);
    PersistWriteDouble(stream,
                       std::clamp(duration_, -kPersistRealLimit, kPersistRealLimit));
    if (looping_) PersistWriteToken(stream, kLoopToken);
    stream.PutChar('\n');
    for (const auto& key : keys_) key->Write(stream);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}

bool TKeyframeInterpolator::Read(TStream& stream) {
    PersistCheck(PersistReadKeyword(stream) == kPersistOpenBrace);
    std::int32_t step = 0;
    std::int32_t rate = 0;
    PersistReadLong(stream, step);
    PersistReadLong(stream, rate);

    // An optional duration and an optional "loop" come before the cameras.
    char token[kRecordTokenSize];
    PersistReadToken(stream, token, sizeof token);
    double duration = 0.0;
    bool looping = false;
    if (!PersistCompareKeyword(token, kPersistCamera)) {
        if (std::strcmp(token, kLoopToken) != 0) {
            PersistParseDouble(token, duration);
            PersistReadToken(stream, token, sizeof token);
        }
        if (std::strcmp(token, kLoopToken) == 0) {
            looping = true;
            PersistReadToken(stream, token, sizeof token);
        }
    }

    // At least one camera record, then "}". The cameras are kept aside until
    // the whole record has been read.
    std::vector<std::unique_ptr<TWorldCamera>> read;
    for (;;) {
        PersistCheck(PersistCompareKeyword(token, kPersistCamera));
        auto camera = std::make_unique<TWorldCamera>();
        camera->Read(stream);
        read.push_back(std::move(camera));
        PersistReadToken(stream, token, sizeof token);
        if (PersistCompareKeyword(token, kPersistCloseBrace)) break;
    }

    for (auto& camera : read) keys_.push_back(std::move(camera));
    currentStep_ = std::max(step, 0);
    frameRate_ = rate;
    duration_ = duration;
    looping_ = looping;
    if (duration_ == 0.0) duration_ = SegmentCount();
    return true;
}
