// Camera key frames: retiming, frame counts, angle continuity, the curves
// against an independent Catmull-Rom evaluation (scipy), playback with its
// safe ends, the "animation" record with truncated and mutated input.
#include "scene/keyframeinterpolator.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/persisttext.h"
#include "model/stream.h"
#include "testutil/testutil.h"

namespace {

// Twice the nine-decimal pi 3.141592654, not the full double value. The unwrapping cases need this
// exact constant: over the 40 turns of ManyTurns the difference from the full value adds up to
// about 3e-8, well beyond their tolerance of 1e-9.
constexpr double kTwoPi = 6.283185308;

// A failure is reported at these lines, not at the caller's, so loops over cases set a
// SCOPED_TRACE to tell which case failed.
void ExpectNear(const TVector3D& a, const TVector3D& b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Sets the eye alone. The angles, focal length and centre keep the defaults of TWorldCamera, so
// cameras made here never differ in angle and unwrapping leaves them as they are.
TWorldCamera CameraAt(const TVector3D& eye) {
    TWorldCamera camera;
    camera.SetEye(eye);
    return camera;
}

// An interpolator over |n| key frames with distinct poses along a path.
void AddPath(TKeyframeInterpolator& keys, int n) {
    // Angles grow by at most 0.3 per key frame, far less than half a turn, so AddKeyframe stores
    // them unmoved. Key frame 2 gets focal length 40 and centre (0.02, -0.04), numbers that later
    // tests rely on.
    for (int i = 0; i < n; ++i) {
        TWorldCamera camera;
        camera.SetEye(TVector3D(10.0 * i, 3.0 - i, 2.0 + 0.5 * i));
        camera.SetAngles(TVector3D(0.3 * i, 1.0 + 0.1 * i, 0.02 * i));
        camera.SetFocalLength(30.0 + 5.0 * i);
        camera.SetCenter(TVector2D(0.01 * i, -0.02 * i));
        keys.AddKeyframe(camera);
    }
}

// Gives an empty string for an interpolator without key frames, because Write then puts out
// nothing, not even the keyword.
std::string WriteRecord(TKeyframeInterpolator& keys) {
    TStringStream out;
    keys.Write(out);
    return out.GetText();
}

// Plays from the start and answers the number of frames posed, at most
// |limit| (a safety net: a correct interpolator never reaches it).
int PlayAll(TKeyframeInterpolator& keys, TWorldCamera& camera, int limit = 100000) {
    // Step poses the last frame and answers false in the same call, so that call has to be counted
    // too. With 49 frames there are 48 true answers and one false. Only when CanPlay is false does
    // a false first answer mean that nothing was posed, and the result is then 0.
    keys.BeginPlayback(0, 0);
    int frames = 0;
    bool more = true;
    while (more && frames < limit) {
        // Taken before each call, since the camera is passed by reference and its earlier eye
        // could not be compared afterwards.
        const TVector3D before = camera.GetEye();
        more = keys.Step(camera);
        // A call that answers false at once leaves the camera alone.
        if (!more && frames == 0 && !keys.CanPlay()) {
            EXPECT_EQ(camera.GetEye(), before);
            return 0;
        }
        ++frames;
    }
    return frames;
}

// ---- editing and timing -----------------------------------------------------

TEST(KeyframeInterpolatorTest, ConstructionGivesTheDefaults) {
    TKeyframeInterpolator keys;
    EXPECT_EQ(keys.KeyframeCount(), 0);
    EXPECT_EQ(keys.SegmentCount(), 0);
    EXPECT_EQ(keys.GetDuration(), 0.0);
    EXPECT_EQ(keys.GetFrameRate(), 20);
    EXPECT_FALSE(keys.IsLooping());
    EXPECT_EQ(keys.CurrentSegment(), 0);
    EXPECT_EQ(keys.CurrentStep(), 0);
    EXPECT_EQ(keys.GetKeyframe(0), nullptr);
    EXPECT_EQ(WriteRecord(keys), "");
}

// One key frame has no segment and so no duration; the second brings the first segment with its
// one second, the third another. Removing one goes back from 2 seconds to 1.
TEST(KeyframeInterpolatorTest, RetimingKeepsTheTimePerSegment) {
    TKeyframeInterpolator keys;
    std::vector<double> durations;
    for (int i = 0; i < 3; ++i) {
        keys.AddKeyframe(CameraAt(TVector3D(i, 0, 0)));
        durations.push_back(keys.GetDuration());
    }
    keys.RemoveKeyframe(1);
    durations.push_back(keys.GetDuration());
    EXPECT_EQ(durations, (std::vector<double>{0.0, 1.0, 2.0, 1.0}));

    // Looping adds the segment back to the first key frame and keeps its
    // length; switching to the current value changes nothing.
    ASSERT_TRUE(keys.SetDuration(3.0));
    // Two key frames at 3 seconds are one segment of 3 seconds. Looping makes it two segments, so
    // the total becomes 6, and switching off takes the 3 seconds away again.
    keys.SetLooping(true);
    EXPECT_EQ(keys.GetDuration(), 6.0);
    keys.SetLooping(true);
    EXPECT_EQ(keys.GetDuration(), 6.0);
    keys.SetLooping(false);
    EXPECT_EQ(keys.GetDuration(), 3.0);
    keys.Clear();
    EXPECT_EQ(keys.KeyframeCount(), 0);
    EXPECT_EQ(keys.GetDuration(), 0.0);
}

// The list grows as 1, then 1 3, then 0 1 3, then 0 1 2 3, so each eye x ends up equal to its
// index. With four key frames, position 4 would still append, 5 is past the end, and -2 is not the
// -1 that stands for the end.
TEST(KeyframeInterpolatorTest, KeyframesGoWhereAskedAndOnlyThere) {
    TKeyframeInterpolator keys;
    EXPECT_TRUE(keys.AddKeyframe(CameraAt(TVector3D(1, 0, 0))));
    EXPECT_TRUE(keys.AddKeyframe(CameraAt(TVector3D(3, 0, 0)), 1));
    EXPECT_TRUE(keys.AddKeyframe(CameraAt(TVector3D(0, 0, 0)), 0));
    EXPECT_TRUE(keys.AddKeyframe(CameraAt(TVector3D(2, 0, 0)), 2));
    EXPECT_FALSE(keys.AddKeyframe(CameraAt(TVector3D(9, 0, 0)), 5));
    EXPECT_FALSE(keys.AddKeyframe(CameraAt(TVector3D(9, 0, 0)), -2));
    ASSERT_EQ(keys.KeyframeCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(keys.GetKeyframe(i)->GetEye().x, i);
    EXPECT_EQ(keys.GetKeyframe(4), nullptr);
    EXPECT_EQ(keys.GetKeyframe(-1), nullptr);
    EXPECT_FALSE(keys.RemoveKeyframe(4));
    EXPECT_FALSE(keys.RemoveKeyframe(-1));
    EXPECT_TRUE(keys.RemoveKeyframe(0));
    EXPECT_EQ(keys.GetKeyframe(0)->GetEye().x, 1.0);
    // The key frame is a copy: changing the original later changes nothing.
    TWorldCamera camera = CameraAt(TVector3D(5, 0, 0));
    keys.AddKeyframe(camera);
    camera.SetEye(TVector3D(6, 0, 0));
    // Index 3 is the key frame just added: four were there, one was removed, and the default
    // position appends.
    EXPECT_EQ(keys.GetKeyframe(3)->GetEye().x, 5.0);
}

// One timing setup with the steps per segment and the frame count it must lead to.
struct sFrameCase {
    const char* name;
    int keys;
    bool looping;
    std::int32_t frameRate;
    double duration;
    std::int32_t steps;
    std::int32_t frames;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name. Without it
// a failing case would be shown as the raw bytes of the struct.
void PrintTo(const sFrameCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameCountTest : public ::testing::TestWithParam<sFrameCase> {};

TEST_P(FrameCountTest, StepsAndFramesFollowRateAndDuration) {
    const sFrameCase& c = GetParam();
    TKeyframeInterpolator keys;
    AddPath(keys, c.keys);
    // Looping has to be set before the duration: switching it retimes, which would stretch a
    // duration set earlier.
    keys.SetLooping(c.looping);
    ASSERT_TRUE(keys.SetFrameRate(c.frameRate));
    ASSERT_TRUE(keys.SetDuration(c.duration));
    EXPECT_EQ(keys.StepsPerSegment(), c.steps);
    EXPECT_EQ(keys.FrameCount(), c.frames);
    TWorldCamera camera;
    // Playing to the end ties FrameCount to what Step really does, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(PlayAll(keys, camera), c.frames);
}

// FourKeys has 20 x 3 / 3 = 20 steps and 3 x 20 + 1 = 61 frames; looping shares the same 3 seconds
// among four segments, giving 15 steps and 4 x 15 = 60 frames without the extra one.
// RoundsToNearest has 10 x 0.25 / 2 = 1.25, rounded to 1. A duration of zero would round to 0 and
// is raised to the minimum of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCountTest,
    ::testing::Values(sFrameCase{"FourKeys", 4, false, 20, 3.0, 20, 61},
                      sFrameCase{"FourKeysLooping", 4, true, 20, 3.0, 15, 60},
                      sFrameCase{"RoundsToNearest", 3, false, 10, 0.25, 1, 3},
                      sFrameCase{"ZeroDurationGivesOneStep", 3, false, 20, 0.0, 1, 3},
                      sFrameCase{"TwoKeys", 2, false, 24, 2.0, 48, 49},
                      sFrameCase{"TwoKeysLooping", 2, true, 24, 2.0, 24, 48}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Timing that no playback can follow: every such case ends at once, without
// posing the camera, and reports no frames.
class ImpossiblePlaybackTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ImpossiblePlaybackTest, EndsAtOnce) {
    TKeyframeInterpolator keys;
    // These three key frames could be played, so the zeros expected below show that TakeOver
    // replaced both the key frames and the timing.
    AddPath(keys, 3);
    TStringStream in(GetParam());
    // The record may hold what the setters refuse.
    ASSERT_EQ(PersistReadKeyword(in), kPersistAnimation);
    // A separate, empty interpolator takes the record because Read appends: read straight into the
    // path above, the single-camera records would end up with four key frames.
    TKeyframeInterpolator read;
    read.Read(in);
    keys.TakeOver(read);
    EXPECT_EQ(keys.StepsPerSegment(), 0);
    EXPECT_EQ(keys.FrameCount(), 0);
    EXPECT_FALSE(keys.CanPlay());
    TWorldCamera camera = CameraAt(TVector3D(7, 7, 7));
    keys.BeginPlayback(0, 0);
    EXPECT_FALSE(keys.Step(camera));
    EXPECT_EQ(camera.GetEye(), TVector3D(7, 7, 7));
}

// In the last record one segment would take 10000 x 1000000 = 10000000000 steps, against a 31-bit
// limit of 2147483647. Looping does not help a lone key frame: it has a segment then, but playback
// still needs two key frames.
INSTANTIATE_TEST_SUITE_P(
    Records, ImpossiblePlaybackTest,
    ::testing::Values(
        // One key frame, with or without looping.
        "animation { 0 20 1 camera { state { } } }",
        "animation { 0 20 1 loop camera { state { } } }",
        // Frame rate 0 and below.
        "animation { 0 0 2 camera { state { } } camera { state { } } }",
        "animation { 0 -30 2 camera { state { } } camera { state { } } }",
        // A negative duration.
        "animation { 0 20 -2 camera { state { } } camera { state { } } }",
        // 10000 frames a second for 1000000 seconds: beyond 31 bits.
        "animation { 0 10000 1000000 camera { state { } } camera { state { } } }"));

TEST(KeyframeInterpolatorTest, SettersRefuseTimingThatCannotPlayOrSave) {
    TKeyframeInterpolator keys;
    EXPECT_FALSE(keys.SetFrameRate(0));
    EXPECT_FALSE(keys.SetFrameRate(-5));
    EXPECT_FALSE(keys.SetFrameRate(10001));
    EXPECT_FALSE(keys.SetDuration(-1.0));
    EXPECT_FALSE(keys.SetDuration(1e7));
    EXPECT_FALSE(keys.SetDuration(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(keys.GetFrameRate(), 20);
    EXPECT_EQ(keys.GetDuration(), 0.0);
    // Each setter checks its own range and not the product of the two. Both limits are accepted
    // here, although two key frames with this timing would have too many frames to play.
    EXPECT_TRUE(keys.SetFrameRate(10000));
    EXPECT_TRUE(keys.SetDuration(1e6));
}

// ---- angle continuity -------------------------------------------------------

struct sAngleCase {
    const char* name;
    // The angle of the first key frame, which the added one is compared with.
    double previous;
    double added;
    // The added angle after whole turns have been taken off or put on.
    double stored;
};

void PrintTo(const sAngleCase& c, std::ostream* out) {
    *out << c.name;
}

class AngleUnwrapTest : public ::testing::TestWithParam<sAngleCase> {};

TEST_P(AngleUnwrapTest, AnglesStayWithinHalfATurnOfTheLastKeyframe) {
    const sAngleCase& c = GetParam();
    TKeyframeInterpolator keys;
    TWorldCamera first;
    first.SetAngles(TVector3D(c.previous, c.previous, c.previous));
    keys.AddKeyframe(first);
    TWorldCamera second;
    // The y angle of 0.5 is at most 3.0 away from any of the previous angles used, less than half
    // a turn, so it must stay put while x and z beside it move. Each angle is unwrapped on its
    // own.
    second.SetAngles(TVector3D(c.added, 0.5, c.added));
    keys.AddKeyframe(second);
    const TVector3D stored = keys.GetKeyframe(1)->GetAngles();
    EXPECT_NEAR(stored.x, c.stored, 1e-9);
    EXPECT_NEAR(stored.z, c.stored, 1e-9);
    EXPECT_NEAR(stored.y, 0.5, 0.0);  // already close to its neighbour
}

// OneTurnDown differs by 3.5 - (-2.5) = 6, more than half a turn, so one turn comes off and about
// -2.783 is stored. A difference of exactly half a turn is still within the limit and is not
// moved. ManyTurns loses all 40 turns at once and ends 1.0 away from its neighbour.
INSTANTIATE_TEST_SUITE_P(
    Cases, AngleUnwrapTest,
    ::testing::Values(sAngleCase{"OneTurnDown", -2.5, 3.5, 3.5 - kTwoPi},
                      sAngleCase{"OneTurnUp", 2.5, -3.5, -3.5 + kTwoPi},
                      sAngleCase{"ExactlyHalfATurnStays", 0.0, 3.141592654, 3.141592654},
                      sAngleCase{"ManyTurns", 0.25, 0.25 + 40 * kTwoPi + 1.0, 1.25},
                      sAngleCase{"Close", 1.0, 2.0, 2.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(KeyframeInterpolatorTest, InsertingComparesWithTheLastKeyframe) {
    TKeyframeInterpolator keys;
    TWorldCamera camera;
    camera.SetAngles(TVector3D(0.0, 1.0, 0.0));
    keys.AddKeyframe(camera);
    camera.SetAngles(TVector3D(6.0, 1.0, 0.0));
    keys.AddKeyframe(camera);  // 6 - 2 pi
    camera.SetAngles(TVector3D(3.0, 1.0, 0.0));
    keys.AddKeyframe(camera, 0);  // compared with the last one, 6 - 2 pi
    // The last key frame holds 6 - 2 pi, about -0.283. The new angle 3.0 is 3.283 away from it,
    // more than half a turn, so it becomes about -3.283. Compared with its new neighbour at 0.0 it
    // would have stayed 3.0, which is how the test tells the two rules apart.
    EXPECT_NEAR(keys.GetKeyframe(0)->GetAngles().x, 3.0 - kTwoPi, 1e-12);
}

TEST(KeyframeInterpolatorTest, HugeAndInvalidAnglesEndTheUnwrapping) {
    TKeyframeInterpolator keys;
    keys.AddKeyframe(TWorldCamera());
    TWorldCamera camera;
    // At 1e300 neighbouring doubles lie much further apart than a turn, so taking off one turn at
    // a time would never change the value and never end. Infinity minus any number of turns stays
    // infinite, and every comparison with a NaN is false.
    camera.SetAngles(TVector3D(1e300, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()));
    keys.AddKeyframe(camera);  // returns: no loop counts out the turns
    const TVector3D a = keys.GetKeyframe(1)->GetAngles();
    EXPECT_TRUE(std::isnan(a.y));
    EXPECT_TRUE(std::isinf(a.z));
    // The largest angle cannot move by a turn; whatever it becomes is finite.
    EXPECT_TRUE(std::isfinite(a.x));
}

// ---- the curves against the reference ---------------------------------------

struct sCurveCase {
    // The number of points; times and values run in parallel, one pair for each sample.
    int n = 0;
    bool looping = false;
    std::vector<TVector3D> points;
    std::vector<double> times;
    std::vector<TVector3D> values;
};

std::vector<sCurveCase> ReadCurveCases() {
    std::ifstream in(testutil::SourcePath("scene/testdata/keyframecurves.txt"));
    // EXPECT and not ASSERT, since the fatal GoogleTest macros work only in functions returning
    // void. An unreadable file therefore gives a failure and an empty list.
    EXPECT_TRUE(in.good());
    std::vector<sCurveCase> cases;
    std::string word;
    while (in >> word) {
        // A case is the word "case", the point count, the looping flag and the sample count, then
        // one line per point with a leading word that is skipped, then one line per sample with
        // the time and the expected point.
        EXPECT_EQ(word, "case");
        sCurveCase c;
        int looping = 0, samples = 0;
        in >> c.n >> looping >> samples;
        c.looping = looping != 0;
        for (int i = 0; i < c.n; ++i) {
            TVector3D p;
            in >> word >> p.x >> p.y >> p.z;
            c.points.push_back(p);
        }
        for (int i = 0; i < samples; ++i) {
            double t;
            TVector3D v;
            in >> t >> v.x >> v.y >> v.z;
            c.times.push_back(t);
            c.values.push_back(v);
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(CameraSplineTest, AgreesWithTheReferenceCurves) {
    const std::vector<sCurveCase> cases = ReadCurveCases();
    // Without this check a missing or cut-off data file would leave the loop with little or
    // nothing to compare.
    ASSERT_EQ(cases.size(), 6u);
    for (const sCurveCase& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + (c.looping ? " looping" : ""));
        const TCameraSpline curve(c.points, c.looping);
        EXPECT_EQ(curve.GetSegmentCount(),
                  static_cast<std::uint32_t>(c.looping ? c.n : c.n - 1));
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            SCOPED_TRACE("t " + std::to_string(c.times[i]));
            ExpectNear(curve.Evaluate(c.times[i]), c.values[i], 1e-11);
        }
    }
}

TEST(CameraSplineTest, TooFewPointsGiveNoSegments) {
    EXPECT_EQ(TCameraSpline({}, false).GetSegmentCount(), 0u);
    EXPECT_EQ(TCameraSpline({}, true).GetSegmentCount(), 0u);
    EXPECT_EQ(TCameraSpline({TVector3D(1, 2, 3)}, false).GetSegmentCount(), 0u);
    EXPECT_EQ(TCameraSpline({}, false).Evaluate(0.5), TVector3D(0, 0, 0));
    // One point looping is a segment of no length: it stays at the point.
    const TCameraSpline single({TVector3D(1, 2, 3)}, true);
    for (double t : {-1.0, 0.0, 0.5, 1.0})
        EXPECT_EQ(single.Evaluate(t), TVector3D(1, 2, 3));
}

// Playback with four steps a segment poses the reference curve's eye at the
// multiples of 1/4, and the number of frames is the frame count.
TEST(KeyframeInterpolatorTest, PlaybackFollowsTheReferenceEyePath) {
    for (const sCurveCase& c : ReadCurveCases()) {
        SCOPED_TRACE("n " + std::to_string(c.n) + (c.looping ? " looping" : ""));
        TKeyframeInterpolator keys;
        for (const TVector3D& p : c.points) keys.AddKeyframe(CameraAt(p));
        keys.SetLooping(c.looping);
        ASSERT_TRUE(keys.SetFrameRate(4));
        // One second per segment, set after looping so that SegmentCount already includes the
        // closing segment. At 4 frames per second this gives 4 steps in every case, whatever the
        // number of points.
        ASSERT_TRUE(keys.SetDuration(keys.SegmentCount()));
        ASSERT_EQ(keys.StepsPerSegment(), 4);
        keys.BeginPlayback(0, 0);
        TWorldCamera camera;
        int frame = 0;
        bool more = true;
        while (more && frame < 1000) {
            more = keys.Step(camera);
            // Sample times start at -1/2, two quarters before frame 0.
            ExpectNear(camera.GetEye(), c.values[static_cast<std::size_t>(frame) + 2],
                       1e-11);
            ++frame;
        }
        // The loop counts the call that answered false as well, since that call poses the last
        // frame.
        EXPECT_EQ(frame, keys.FrameCount());
    }
}

TEST(KeyframeInterpolatorTest, LastFrameWithoutLoopingIsTheLastKeyframe) {
    TKeyframeInterpolator keys;
    AddPath(keys, 4);
    ASSERT_TRUE(keys.SetDuration(3.0));
    TWorldCamera camera;
    ASSERT_EQ(PlayAll(keys, camera), 61);
    const TWorldCamera& last = *keys.GetKeyframe(3);
    ExpectNear(camera.GetEye(), last.GetEye(), 1e-12);
    // The angles come back from the look-at description, through the
    // nine-decimal pi.
    ExpectNear(camera.GetAngles(), last.GetAngles(), 1e-8);
    EXPECT_NEAR(camera.GetFocalLength(), last.GetFocalLength(), 0.0);
    EXPECT_EQ(camera.GetCenter(), last.GetCenter());
    // The end is held as segment 2 with step 20, one more than the steps 0 to 19 inside a segment.
    // That is curve time 2 + 20 / 20 = 3, the time of the last key frame; no segment 3 exists to
    // hold it.
    EXPECT_EQ(keys.CurrentSegment(), 2);
    EXPECT_EQ(keys.CurrentStep(), 20);
    // Stepping again stays on the last frame.
    EXPECT_FALSE(keys.Step(camera));
    ExpectNear(camera.GetEye(), last.GetEye(), 1e-12);
}

TEST(KeyframeInterpolatorTest, FocalLengthAndCentreRunLinearly) {
    TKeyframeInterpolator keys;
    AddPath(keys, 3);
    keys.SetLooping(true);
    ASSERT_TRUE(keys.SetFrameRate(4));
    ASSERT_TRUE(keys.SetDuration(3.0));
    TWorldCamera camera;
    // Segment 2 runs from the last key frame back to the first.
    keys.BeginPlayback(2, 1);
    EXPECT_TRUE(keys.Step(camera));
    EXPECT_NEAR(camera.GetFocalLength(), 0.75 * 40.0 + 0.25 * 30.0, 1e-12);
    EXPECT_NEAR(camera.GetCenter().x, 0.75 * 0.02, 1e-12);
    EXPECT_NEAR(camera.GetCenter().y, 0.75 * -0.04, 1e-12);
    // The looping run ends one step before the first key frame.
    EXPECT_TRUE(keys.Step(camera));
    EXPECT_FALSE(keys.Step(camera));
    // Step 3 of 4 is the last frame, with focal length 32.5. Key frame 0 itself is not posed
    // again, as it would appear twice when the run is repeated.
    EXPECT_NEAR(camera.GetFocalLength(), 0.25 * 40.0 + 0.75 * 30.0, 1e-12);
    EXPECT_EQ(keys.CurrentSegment(), 2);
    EXPECT_EQ(keys.CurrentStep(), 3);
}

TEST(KeyframeInterpolatorTest, PlaybackSurvivesPositionsAndEditsOutOfRange) {
    TWorldCamera camera;
    {
        // No curves yet: nothing to play.
        TKeyframeInterpolator keys;
        AddPath(keys, 3);
        // Timing alone would allow playback here; the answer is false because BeginPlayback has
        // not built the curves.
        EXPECT_FALSE(keys.Step(camera));
    }
    // Starting positions past the end, before the start or far inside.
    for (const auto& [k, j] : std::vector<std::pair<int, int>>{
             {2, 0}, {7, 3}, {0, 1000000}, {-3, -9}, {1, -1}, {0, 25}}) {
        SCOPED_TRACE(std::to_string(k) + ", " + std::to_string(j));
        TKeyframeInterpolator keys;
        AddPath(keys, 3);  // 2 segments of 20 steps, 41 frames
        keys.BeginPlayback(k, j);
        int frames = 0;
        while (keys.Step(camera) && frames < 100) ++frames;
        // The loop counts only the true answers, so even a full run from frame 0 reaches 40.
        // Wherever it starts, playback has to end on the last key frame.
        EXPECT_LT(frames, 41);
        ExpectNear(camera.GetEye(), keys.GetKeyframe(2)->GetEye(), 1e-12);
    }
    // Key frames removed while playing: the position is brought back into
    // range.
    TKeyframeInterpolator keys;
    AddPath(keys, 5);
    // Starts in segment 3 of 4. Removing two key frames leaves segments 0 and 1 only, while the
    // curves are still those through all five key frames.
    keys.BeginPlayback(3, 5);
    keys.RemoveKeyframe(4);
    keys.RemoveKeyframe(3);
    int frames = 0;
    while (keys.Step(camera) && frames < 1000) ++frames;
    EXPECT_LT(frames, 1000);
    keys.RemoveKeyframe(0);
    keys.RemoveKeyframe(0);
    // One key frame is left, so there are no steps to play, even though the curves built earlier
    // still exist.
    EXPECT_FALSE(keys.Step(camera));
}

TEST(KeyframeInterpolatorTest, TakeOverMovesEverything) {
    TKeyframeInterpolator source;
    AddPath(source, 3);
    source.SetLooping(true);
    ASSERT_TRUE(source.SetFrameRate(12));
    source.BeginPlayback(1, 4);
    // Kept to show that TakeOver moves the key frame objects themselves: a pointer got from the
    // source stays valid and is now owned by the target.
    TWorldCamera* second = source.GetKeyframe(1);

    TKeyframeInterpolator target;
    AddPath(target, 2);
    target.TakeOver(source);
    EXPECT_EQ(target.KeyframeCount(), 3);
    EXPECT_EQ(target.GetKeyframe(1), second);
    // Three segments of one second: two between the key frames and the looping one. The two key
    // frames the target had before leave no trace.
    EXPECT_EQ(target.GetDuration(), 3.0);
    EXPECT_EQ(target.GetFrameRate(), 12);
    EXPECT_TRUE(target.IsLooping());
    EXPECT_EQ(target.CurrentSegment(), 1);
    EXPECT_EQ(target.CurrentStep(), 4);
    TWorldCamera camera;
    EXPECT_TRUE(target.Step(camera));  // the curves came along

    EXPECT_EQ(source.KeyframeCount(), 0);
    EXPECT_FALSE(source.Step(camera));
    // Taking over from itself must do nothing. Dropping its own key frames first, as for any other
    // source, would lose them all.
    target.TakeOver(target);
    EXPECT_EQ(target.KeyframeCount(), 3);
}

// ---- the "animation" record -------------------------------------------------

std::string CameraRecord(TWorldCamera& camera) {
    TStringStream out;
    camera.Write(out);
    return out.GetText();
}

void ReadRecord(const std::string& text, TKeyframeInterpolator& keys) {
    TStringStream in(text.c_str());
    // A failed ASSERT leaves only this helper, so the caller goes on with unread key frames and
    // fails in its own checks. The keyword has to be consumed first because Read starts after it.
    ASSERT_EQ(PersistReadKeyword(in), kPersistAnimation);
    keys.Read(in);
}

TEST(AnimationRecordTest, WritesTheStatedTokens) {
    TKeyframeInterpolator keys;
    AddPath(keys, 2);
    std::string cameras =
        CameraRecord(*keys.GetKeyframe(0)) + CameraRecord(*keys.GetKeyframe(1));
    EXPECT_EQ(WriteRecord(keys), "animation { \n0 20 1.00000 \n" + cameras + "} \n");
    keys.SetLooping(true);
    keys.BeginPlayback(1, 7);
    // The first number is the step within the segment; the segment, 1 here, has no place in the
    // record. The duration went from 1 to 2 seconds through looping.
    EXPECT_EQ(WriteRecord(keys), "animation { \n7 20 2.00000 loop \n" + cameras + "} \n");
}

TEST(AnimationRecordTest, FileFormIsIndentedByTheStream) {
    TKeyframeInterpolator keys;
    keys.AddKeyframe(TWorldCamera());
    // A lone key frame gets its first segment from looping and with it one second. It cannot be
    // played, yet it is written and read back like any other.
    keys.SetLooping(true);
    testutil::ScratchDir dir;
    const std::string path = (dir / "animation.3dv").string();
    {
        TStdIOStream out(path.c_str(), TStdIOStream::kWrite, TStdIOStream::kBinary);
        ASSERT_TRUE(out.IsOpen());
        keys.Write(out);
        // The file has to be closed before it is read back, so that buffered output has reached
        // it.
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(testutil::ReadFileBytes(path),
              "animation { \n"
              "\t0 20 1.00000 loop \n"
              "\tcamera { \n"
              "\t\tstate { \n"
              "\t\t\tEX { 15.87212 } \n"
              "\t\t\tEY { 6.04656 } \n"
              "\t\t\tEZ { 8.30620 } \n"
              "\t\t\talpha { 1.86091 } \n"
              "\t\t\tbeta { 1.13263 } \n"
              "\t\t\tgamma { 0.01524 } \n"
              "\t\t\tf { 39.78600 } \n"
              "\t\t\tCX { 0.00000 } \n"
              "\t\t\tCY { 0.00000 } \n"
              "\t\t\t} \n"
              "\t\t} \n"
              "\t} \n");
    TStdIOStream in(path.c_str(), TStdIOStream::kRead, TStdIOStream::kBinary);
    ASSERT_EQ(PersistReadKeyword(in), kPersistAnimation);
    TKeyframeInterpolator read;
    read.Read(in);
    EXPECT_EQ(read.KeyframeCount(), 1);
    EXPECT_TRUE(read.IsLooping());
}

TEST(AnimationRecordTest, RoundTripsByteForByte) {
    TKeyframeInterpolator keys;
    AddPath(keys, 4);
    keys.SetLooping(true);
    ASSERT_TRUE(keys.SetFrameRate(25));
    ASSERT_TRUE(keys.SetDuration(7.5));
    // Freezes one parameter of one camera, to see that the flag travels through the nested camera
    // record.
    keys.GetKeyframe(2)->GetStateObject().SetFrozen(TWorldCamera::kFocalLength, true);
    keys.BeginPlayback(2, 11);
    const std::string text = WriteRecord(keys);

    TKeyframeInterpolator read;
    ReadRecord(text, read);
    // Numbers are written with five decimals, so reading loses digits once, but writing again must
    // give the same text. The poses below are compared to 1e-5 for the same reason.
    EXPECT_EQ(WriteRecord(read), text);
    EXPECT_EQ(read.KeyframeCount(), 4);
    EXPECT_EQ(read.CurrentStep(), 11);
    EXPECT_EQ(read.GetFrameRate(), 25);
    EXPECT_EQ(read.GetDuration(), 7.5);
    EXPECT_TRUE(read.IsLooping());
    for (int i = 0; i < 4; ++i) {
        ExpectNear(read.GetKeyframe(i)->GetEye(), keys.GetKeyframe(i)->GetEye(), 1e-5);
        ExpectNear(read.GetKeyframe(i)->GetAngles(), keys.GetKeyframe(i)->GetAngles(),
                   1e-5);
    }
    EXPECT_TRUE(
        read.GetKeyframe(2)->GetStateObject().IsFrozen(TWorldCamera::kFocalLength));
}

TEST(AnimationRecordTest, ShortFormsReadWithTheirDefaults) {
    // Without a duration, or with one of zero, each segment gets one second: three cameras make
    // 2.0, two looping cameras also 2.0, and two cameras without looping 1.0. A comment line
    // inside the record is skipped.
    struct {
        const char* text;
        double duration;
        bool looping;
    } cases[] = {
        // Two integers directly followed by the cameras.
        {"animation { 3 20 camera { state { } } camera { state { } } camera { state { } "
         "} }",
         2.0, false},
        {"animation { 0 20 loop camera { state { } } camera { state { } } }", 2.0, true},
        {"animation { 0 20 0.00000 camera { state { } } camera { state { } } }", 1.0,
         false},
        {"animation {\n# a comment\n0 20 4.5 camera { state { } } camera { state { } } }",
         4.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TKeyframeInterpolator keys;
        ReadRecord(c.text, keys);
        EXPECT_EQ(keys.GetDuration(), c.duration);
        EXPECT_EQ(keys.IsLooping(), c.looping);
        EXPECT_EQ(keys.GetFrameRate(), 20);
    }
}

TEST(AnimationRecordTest, PlaybackPositionIsAlwaysWritable) {
    TKeyframeInterpolator keys;
    AddPath(keys, 2);
    ASSERT_TRUE(keys.SetFrameRate(10000));
    ASSERT_TRUE(keys.SetDuration(100.0));  // a million steps
    keys.BeginPlayback(0, 500000);
    // 10000 x 100 / 1 gives a million steps, so step 500000 is valid for playback but is written
    // as 10000. Searching backwards from position 0 can match only at the start, which makes this
    // a test of the prefix.
    EXPECT_EQ(WriteRecord(keys).rfind("animation { \n10000 10000 100.00000 \n", 0), 0u);
    keys.BeginPlayback(0, -40);
    EXPECT_EQ(WriteRecord(keys).rfind("animation { \n0 ", 0), 0u);

    // A negative step in a document reads as the start.
    TKeyframeInterpolator read;
    ReadRecord("animation { -12 20 1 camera { state { } } camera { state { } } }", read);
    EXPECT_EQ(read.CurrentStep(), 0);
}

TEST(AnimationRecordTest, ReadAppendsToTheKeyframesThere) {
    TKeyframeInterpolator keys;
    AddPath(keys, 2);
    ReadRecord("animation { 0 20 5 camera { state { EX { 99 } } } }", keys);
    ASSERT_EQ(keys.KeyframeCount(), 3);
    EXPECT_EQ(keys.GetKeyframe(2)->GetEye().x, 99.0);
    // The duration comes from the record as it stands; it is not the 2 seconds that retiming for
    // the added key frame would give.
    EXPECT_EQ(keys.GetDuration(), 5.0);
}

struct sBadRecord {
    // The record after its keyword, where Read begins.
    const char* text;
    MPersistent::EError code;
};

TEST(AnimationRecordTest, MalformedRecordsGiveTheirCodes) {
    // Some of these fail on the first number, others only after a complete camera, such as the one
    // followed by "image". That camera must not be left behind among the key frames.
    const sBadRecord cases[] = {
        {"state", MPersistent::kErrStructure},
        {"{ x 20 1 camera { state { } } }", MPersistent::kErrBadSigned},
        {"{ 0 20000 1 camera { state { } } }", MPersistent::kErrSignedRange},
        {"{ 0 20 abc camera { state { } } }", MPersistent::kErrBadReal},
        {"{ 0 20 2000000 camera { state { } } }", MPersistent::kErrRealRange},
        {"{ 0 20 1 }", MPersistent::kErrStructure},
        {"{ 0 20 1 loop }", MPersistent::kErrStructure},
        {"{ 0 20 1 loop loop camera { state { } } }", MPersistent::kErrStructure},
        {"{ 0 20 1 camera { state { } } image }", MPersistent::kErrStructure},
        {"{ 0 20 1 camera { } }", MPersistent::kErrStructure},
    };
    for (const sBadRecord& c : cases) {
        SCOPED_TRACE(c.text);
        TKeyframeInterpolator keys;
        AddPath(keys, 2);
        TStringStream in(c.text);
        try {
            keys.Read(in);
            // Reached only when Read accepts the malformed text.
            ADD_FAILURE() << "read";
        } catch (MPersistent::EError code) {
            EXPECT_EQ(code, c.code);
        }
        // A failed read leaves the interpolator as it was.
        EXPECT_EQ(keys.KeyframeCount(), 2);
        EXPECT_EQ(keys.GetDuration(), 1.0);
    }
}

// The body of a written record, after its keyword.
std::string SampleBody() {
    TKeyframeInterpolator keys;
    AddPath(keys, 2);
    // Looping puts the optional "loop" word into the sample, so cuts and mutations can fall on it
    // too.
    keys.SetLooping(true);
    keys.BeginPlayback(1, 3);
    const std::string text = WriteRecord(keys);
    return text.substr(std::string("animation").size());
}

TEST(AnimationRecordTest, EveryTruncationIsAReportedError) {
    const std::string body = SampleBody();
    // Write ends the record with a brace, a space and a newline. Cuts that lose only the space or
    // the newline still hold a whole record and must read without error.
    const std::size_t complete = body.rfind('}') + 1;
    for (std::size_t length = 0; length <= body.size(); ++length) {
        const std::string prefix = body.substr(0, length);
        TStringStream in(prefix.c_str());
        TKeyframeInterpolator keys;
        bool failed = false;
        try {
            keys.Read(in);
        } catch (MPersistent::EError) {
            failed = true;
        }
        EXPECT_EQ(failed, length < complete) << "cut after " << length << " bytes";
        if (failed) {
            // Cuts that fall after the first camera have already read a complete key frame, which
            // must be dropped with the rest.
            EXPECT_EQ(keys.KeyframeCount(), 0);
        }
    }
}

TEST(AnimationRecordTest, MutatedRecordsReadOrFailCleanly) {
    const std::string body = SampleBody();
    // The fixed seed gives the generator the same sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 random(2208);
    for (int round = 0; round < 3000; ++round) {
        // The alphabet holds the braces, digits, signs and quotes of the format and the letters of
        // "loop", "camera", "state" and "EX", so that many changes stay close to valid tokens and
        // get past the first checks.
        const std::string text =
            testutil::MutateText(body, random, "{} \n0123456789.-#\"lopcamerstEXf");
        TStringStream in(text.c_str());
        TKeyframeInterpolator keys;
        try {
            // Only the EError codes are caught. An exception of another type would leave the test
            // body and make it fail.
            keys.Read(in);
            TStringStream out;
            keys.Write(out);  // whatever was read saves again
        } catch (MPersistent::EError) {
        }
    }
}

}  // namespace
