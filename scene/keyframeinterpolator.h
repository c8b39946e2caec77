// Camera key frames: the scene's list of camera poses that the animation
// panel edits and plays, the movie makers step through frame by frame and
// the document keeps as its "animation" record.
//
// Between key frames the eye, the look-at point and the up vector follow
// cubic curves through the key frames (one unit of curve time per key
// frame); the angles are derived from the three, focal length and image
// centre run linearly from one key frame to the next.
//
//   key   0 ------- 1 ------- 2 ------- 3        (looping: 3 ------- 0)
//   time  0         1         2         3                  3         4
//   frame 0 1 2 ... steps ... 2 steps ... 3 steps = the last frame
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/persistent.h"
#include "model/stream.h"
#include "model/vector3d.h"
#include "scene/camera/worldcamera.h"

// A piecewise cubic curve through points at the times 0, 1, ..., n - 1.
// Segment i runs from key i to its next key (key 0 again after the last one
// when looping); each segment's start tangent mixes the chords before and
// after its start point, its end tangent those around its end point.
class TCameraSpline {
  public:
    // One segment per pair of neighbouring keys: n - 1 of them, n when
    // |looping| (the last one running from key n - 1 back to key 0 over the
    // times n - 1 .. n). Fewer than two points (one when looping) give no
    // segments.
    TCameraSpline(const std::vector<TVector3D>& points, bool looping);

    std::uint32_t GetSegmentCount() const {
        return static_cast<std::uint32_t>(segments_.size());
    }
    // The point at time |t|: the start of the first segment at or before its
    // start, the end of the last one at or after its end. (0, 0, 0) without
    // segments.
    TVector3D Evaluate(double t) const;

  private:
    // point(s) = ((c3 s + c2) s + m0) s + p0 for s in 0..1 over t0..t1.
    struct sSegment {
        TVector3D p0;
        TVector3D m0;
        TVector3D c2;
        TVector3D c3;
        double t0;
        double t1;
        double length;
    };
    std::vector<sSegment> segments_;
};

// The scene's camera key frames with their timing and playback position.
//
// Timing: the animation lasts |duration| seconds at |frameRate| frames per
// second, shared equally by the segments; adding or removing key frames
// keeps the time per segment (Retime). Playback poses StepsPerSegment frames
// per segment and one more at the very end without looping. Playback needs
// at least two key frames, a frame rate above 0, a duration of at least 0 and
// a frame count that fits 31 bits; otherwise there are no frames and Step
// answers false at once.
class TKeyframeInterpolator : public MPersistent {
  public:
    static constexpr std::int32_t kDefaultFrameRate = 20;

    // No key frames, duration 0, 20 frames per second, not looping,
    // position 0, no curves.
    TKeyframeInterpolator();
    ~TKeyframeInterpolator() override;
    TKeyframeInterpolator(const TKeyframeInterpolator&) = delete;
    TKeyframeInterpolator& operator=(const TKeyframeInterpolator&) = delete;

    // Stores a copy of |camera| at |position| (0 .. KeyframeCount; -1 is the
    // end), its angles moved by whole turns to within half a turn of the
    // last key frame's, then retimes for one more segment. False, and
    // nothing stored, for any other position.
    bool AddKeyframe(const TWorldCamera& camera, std::int32_t position = -1);
    // Deletes key frame |i| and retimes for one segment less; false when
    // there is no key frame |i|.
    bool RemoveKeyframe(std::int32_t i);
    // Deletes every key frame; the duration becomes 0.
    void Clear();
    // Switching looping on adds a segment, switching it off removes one;
    // both retime. Setting the current value does nothing.
    void SetLooping(bool looping);
    bool IsLooping() const { return looping_; }
    // Keeps the time per segment when the segment count has just changed by
    // |delta| (the first segments get one second each).
    void Retime(std::int32_t delta);

    // Key frame |i|, owned by the interpolator, or null when out of range.
    TWorldCamera* GetKeyframe(std::int32_t i) const;
    std::int32_t KeyframeCount() const { return static_cast<std::int32_t>(keys_.size()); }
    // n when looping, n - 1 otherwise, 0 without key frames.
    std::int32_t SegmentCount() const;
    // Frames per segment, at least 1: frameRate x duration / segments
    // rounded; 0 when playback is impossible (see the class comment).
    std::int32_t StepsPerSegment() const;
    // (n - 1) x steps + 1, or n x steps when looping; 0 when playback is
    // impossible.
    std::int32_t FrameCount() const;
    bool CanPlay() const { return StepsPerSegment() > 0; }

    // Seconds; the setter refuses (false) a negative duration, one beyond
    // the document's range of 1000000 and a non-number.
    double GetDuration() const { return duration_; }
    bool SetDuration(double seconds);
    // Frames per second; the setter refuses values outside 1 .. 10000.
    std::int32_t GetFrameRate() const { return frameRate_; }
    bool SetFrameRate(std::int32_t framesPerSecond);

    // The playback position: the segment and the frame within it.
    std::int32_t CurrentSegment() const { return currentSegment_; }
    std::int32_t CurrentStep() const { return currentStep_; }

    // Moves the position to segment |keyframe| (clamped to the key frames)
    // and frame |step|, and builds the curves through the key frames as
    // they are now; later edits do not change the curves.
    void BeginPlayback(std::int32_t keyframe, std::int32_t step);
    // Sets |camera| to the pose of the current frame and moves on; false
    // when this was the last frame (the position then stays), and false
    // without posing when playback is impossible or BeginPlayback has not
    // built the curves. A position past the end is taken as the last frame.
    bool Step(TWorldCamera& camera);

    // Takes |other|'s key frames, timing, looping flag, curves and position,
    // dropping its own key frames; |other| keeps neither key frames nor
    // curves.
    void TakeOver(TKeyframeInterpolator& other);

    // The "animation" record: "animation", "{", the playback step, the frame
    // rate, the duration, "loop" when looping, one camera record per key
    // frame, "}". Write writes nothing without key frames. Read starts after
    // the keyword, appends the key frames read and takes the timing of the
    // record; on any failure it throws an MPersistent::EError code and
    // leaves the interpolator as it was.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

  private:
    // The curve channels BeginPlayback builds.
    enum eChannel {
        kEyeChannel = 0,
        kLookAtChannel,
        kUpChannel,
        kAnglesChannel,
        kChannelCount
    };

    std::vector<std::unique_ptr<TWorldCamera>> keys_;
    double duration_ = 0.0;
    std::int32_t frameRate_ = kDefaultFrameRate;
    bool looping_ = false;
    std::int32_t currentSegment_ = 0;
    std::int32_t currentStep_ = 0;
    std::unique_ptr<TCameraSpline> curves_[kChannelCount];
};
