// The stroke outline generator of the 2D path renderer (TDraskStroker):
// bands of the half width along straight pieces, joins at vertices, caps at
// open ends and polygonal disks, all emitted as edges of one orientation
// into the fill scan converter, which merges them by the non-zero rule.
#pragma once

#include <cstdint>

#include "render/draskarray.h"

class TDraskScanConverter;

enum eDraskLineJoin : std::uint32_t {
    kDraskJoinRound = 0,
    kDraskJoinMiter = 1,
    kDraskJoinBevel = 2,
};
enum eDraskLineCap : std::uint32_t {
    kDraskCapRound = 0,
    kDraskCapSquare = 1,
    kDraskCapButt = 2,
};

// An object that takes hairlines instead of the converter taking edges.
class TDraskLineSink {
  public:
    virtual ~TDraskLineSink() = default;
    virtual void DrawLine2D(float x0, float y0, float x1, float y1) = 0;
};

// For a piece p0 -> p1 with unit direction u and normal n = (u.y, -u.x),
// the plus side is p + r n and the minus side p - r n:
//
//            plus   B ------------------> P1
//   p0  start cap   |        u  ->         |  end cap  p1
//            minus  A <------------------ M1
//
// Outlines run start cap minus -> plus, plus side forwards, end cap
// plus -> minus, minus side backwards; disks by increasing angle.
class TDraskStroker {
  public:
    TDraskStroker();
    TDraskStroker(const TDraskStroker&) = delete;
    TDraskStroker& operator=(const TDraskStroker&) = delete;
    ~TDraskStroker();

    void Begin() { open = 0; }
    void End() { open = 0; }
    void StartCap(const float* p0, const float* p1);
    void Segment(const float* p0, const float* p1);
    void Join(const float* p0, const float* p1, const float* p2);
    void EndCap(const float* p0, const float* p1);
    void Disk(const float* centre);
    void Emit(float x0, float y0, float x1, float y1);

    std::uint8_t open = 0;
    float minusEnd[2] = {0, 0};
    float plusEnd[2] = {0, 0};
    TDraskArray<float> circle;  // 65 (cos, sin) pairs, k x pi / 32
    float halfWidth = 1.0f;
    float miterLimitCos = -0.3f;
    std::uint32_t join = kDraskJoinBevel;
    std::uint32_t cap = kDraskCapButt;
    TDraskScanConverter* sink = nullptr;
    TDraskLineSink* altSink = nullptr;
    void* mapContext = nullptr;
    void (*mapPoint)(float* x, float* y, void* context) = nullptr;
};
