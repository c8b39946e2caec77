// TWorldCamera, the pinhole camera of the modeling core: every photograph
// owns one (its calibrated camera) and the scene one more, the free camera
// the user looks through.
//
// Nine named, solvable parameters (eye E, angles alpha, beta, gamma, focal
// length f, principal point CX, CY) feed the embedded camera block, which
// gives the viewing matrix with its derivatives. With R's rows r0, r1, r2
// the camera's right, up and z axes in world coordinates, F = f / 25 and
// (xc, yc, z) = R (P - E), a world point P is seen at
//
//   normalised (CX - F xc / z, CY + F yc / z)    (screen heights, y down)
//   pixel      normalised x s + (ox, oy)         (s the screen box's height)
//
// The camera looks along -r2: points in front of the eye have z < 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/box2d.h"
#include "model/box3d.h"
#include "model/growarray.h"
#include "model/line3d.h"
#include "model/matrix3d.h"
#include "model/persistent.h"
#include "model/plane3d.h"
#include "model/polygon3d.h"
#include "model/port.h"
#include "model/stateobject.h"
#include "model/variableref.h"
#include "model/vector2d.h"
#include "model/vector3d.h"
#include "scene/camera/worldcamerablock.h"

class TWorldCamera : public TPort, public MPersistent {
  public:
    // Parameter (state variable) numbers.
    enum eParameter : std::uint32_t {
        kEyeX = 0,
        kEyeY,
        kEyeZ,
        kAlpha,
        kBeta,
        kGamma,
        kFocalLength,
        kCenterX,
        kCenterY,
        kParameterCount
    };
    static constexpr double kDefaultFocalLength = 25.0 * 1.59144;  // 39.786
    static constexpr double kDefaultHither = 0.3;
    static constexpr double kDefaultYon = 200.0;

    // The default camera: defaults of every parameter, screen scale (1, 1),
    // offset (0, 0), hither 0.3, yon 200.
    TWorldCamera();
    // Own parameters and block, with |other|'s contents.
    TWorldCamera(const TWorldCamera& other);
    // CopyFrom; the block stays bound to this camera's parameters.
    TWorldCamera& operator=(const TWorldCamera& other);
    ~TWorldCamera() override;

    // Copies the parameters whole (values, frozen flags, names), the screen
    // mapping, hither and yon; advances the current change stamp.
    void CopyFrom(const TWorldCamera& other);

    // The port: the 16 entries of the viewing matrix, row by row.
    double GetValue(std::uint32_t i) override { return block_.GetValue(i); }
    const TSparseVector& GetGradient(std::uint32_t i) override {
        return block_.GetGradient(i);
    }
    std::uint32_t GetCount() const override { return 16; }
    void Print(const char* label) override;

    // The viewing matrix's rows 0, 1 and 3 (the entries a projection
    // reads), and their gradients gathered densely over the indices below |dim| that
    // any of them holds: the indices ascending and, for each, the twelve
    // gradient values (rows 0, 1 and 3, columns 0 to 3 in each), 0 where a
    // gradient holds none. The values are kept by fours of indices (the
    // last four filled up with 0): for each four, each gradient's values at
    // the four side by side, which a projection sums four indices at a
    // time. Kept until the current change stamp moves, so that the pins of
    // one photograph share one gathering.
    static constexpr std::uint32_t kProjectionEntries = 12;
    static constexpr std::uint32_t kProjectionLanes = 4;
    struct sProjectionGradients {
        double entries[kProjectionEntries];  // the twelve matrix entries
        std::vector<std::uint32_t> indices;
        // kProjectionEntries x kProjectionLanes per four indices: the value
        // of gradient g at the (4 q + l)th index at (q kProjectionEntries +
        // g) kProjectionLanes + l.
        std::vector<double> lanes;

        static std::size_t Place(std::size_t k, std::uint32_t g) {
            return (k / kProjectionLanes * kProjectionEntries + g) * kProjectionLanes +
                   k % kProjectionLanes;
        }
        // Gradient g's value at the |k|th index.
        double Value(std::size_t k, std::uint32_t g) const { return lanes[Place(k, g)]; }
        // Every value 0, for the indices there are.
        void ClearValues() {
            const std::size_t fours =
                (indices.size() + kProjectionLanes - 1) / kProjectionLanes;
            lanes.assign(fours * kProjectionEntries * kProjectionLanes, 0.0);
        }
    };
    const sProjectionGradients& GetProjectionGradients(std::uint32_t dim);
    // For tests: false gathers the projection gradients from the matrix
    // entries' own gradients always, as the gathering straight from the
    // block's local derivatives (on by default, where its inputs allow)
    // must match to the last bit.
    static void SetDirectProjectionGradients(bool direct);

    // Freezes the parameters for the solver from the photograph's pin count
    // and the pin counts of the primitives of the pin being edited: all
    // nine when photoPins > 50, or > 20 with dragPins <= 1; otherwise all
    // free, then CX and CY frozen again when photoPins < 10.
    virtual void SetFixedParameters(std::uint32_t photoPins, std::uint32_t dragPins);
    // Appends every free parameter to |list| (CX and CY bounded to -0.5 ..
    // 0.5, the others unbounded); returns the number appended.
    virtual std::uint32_t AddVariables(TVariableList& list);
    virtual TWorldCameraBlock& GetFunctionBlock() { return block_; }

    // The camera record of the scene document: "camera", "{", the state
    // record, "}". Read starts after the keyword, also takes the older form
    // with the principal point in a "center" record of its own, and throws
    // MPersistent::EError.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;
    // Documents without a version record store f in units of 25: the reader
    // of such a document calls this on every camera it read, and a focal
    // length below 10 is multiplied by 25. (Applied to current documents it
    // would grow a short f 25-fold at every reopen.)
    void ApplyOlderFocalUnit();
    // Never older than the current change stamp.
    TChangeStamp GetChangeStamp() const override;

    // The nine parameters, named "EX", "EY", "EZ", "alpha", "beta", "gamma",
    // "f", "CX", "CY"; the object is named "Worldcamera".
    TStateObject& GetStateObject() { return parameters_; }
    const TStateObject& GetStateObject() const { return parameters_; }

    // Accessors; parameters are read through the block's input bindings.
    TVector3D GetEye() const;
    TVector3D GetAngles() const;
    double GetFocalLength() const { return Parameter(kFocalLength); }
    TVector2D GetCenter() const;
    // RotationMatrixFromAngles of GetAngles.
    TMatrix3D GetRotation() const;
    TMatrix3D GetViewMatrix();
    // E - 10 F r2: the point 10 F ahead of the eye on the viewing axis.
    TVector3D GetLookAtPoint() const;
    // r1, the camera's up axis in world coordinates.
    TVector3D GetUpVector() const;
    // The look point of the key frames and draggers (the same point as
    // GetLookAtPoint) and their up reference (GetUpVector).
    TVector3D GetViewDirection() const { return GetLookAtPoint(); }
    TVector3D GetLookAt() const { return GetUpVector(); }
    TVector2D GetScreenScale() const { return screenScale_; }
    TVector2D GetScreenOffset() const { return screenOffset_; }
    // (0, 0) to twice the offset: the photograph's pixel rectangle.
    TBox2D GetScreenBox() const;
    // atan(25 / f) in both components (radians).
    TVector2D GetFieldOfView() const;
    double GetHither() const { return hither_; }
    double GetYon() const { return yon_; }

    // Setters through the state object's value setter; each takes a new
    // change stamp and leaves frozen flags alone.
    void SetEye(const TVector3D& p);
    void SetAngles(const TVector3D& a);
    void SetFocalLength(double f);
    void SetCenter(const TVector2D& c);
    // Scale = the box's height in both axes, offset = its centre; advances
    // the current stamp only when something changes.
    void SetScreenFromBox(const TBox2D& box);

    // The pixel where world point |p| is seen. A point behind the eye lands
    // mirrored through the principal point; a point in the eye's plane is
    // taken as lying a hair (1e-12) in front of it, so the answer stays
    // finite.
    TVector2D Project(const TVector3D& p);
    // The pixel and the depth 0.5 - 0.5 / z (0.5 + 0.5 / distance in front).
    TVector3D ProjectWithDepth(const TVector3D& p);
    // The world position of pixel (0, 0) on the image plane (camera depth
    // -F) and the world steps of one pixel along x and y. A screen box of
    // zero width or height gives a zero step along that axis, and a zero
    // height a frame of no width.
    void GetImageFrame(TVector3D& origin, TVector3D& uAxis, TVector3D& vAxis) const;
    // origin + x uAxis + y vAxis for |pixel| = (x, y).
    TVector3D ImagePointToWorld(const TVector2D& pixel) const;
    // The pixel where |line| meets the image plane; (0, 0) when the line is
    // parallel to it.
    TVector2D IntersectImagePlane(const TLine3D& line) const;
    // The four side planes of the viewing pyramid, normals pointing inwards.
    void GetFrustumPlanes(TPlane3D& left, TPlane3D& top, TPlane3D& right,
                          TPlane3D& bottom) const;
    // The part of |polygon| in front of the eye (beyond a plane 0.05 F
    // ahead), or null when nothing is; appends to |indexMap| for every
    // corner of the result the input corner it is, or -1 for
    // a corner the clip made.
    std::unique_ptr<TPolygon3D> ClipPolygon(const TGrowArray<TVector3D>& polygon,
                                            TGrowArray<std::int32_t>& indexMap) const;
    // Hither and yon around |box| grown by 1% on every side; hither 1 and
    // yon 2 when no corner lies in front of the eye.
    void FitToBox(const TBox3D& box);

    // The interactive navigation steps (a, b the pointer offset / 500,
    // speed the milliseconds since the previous step x 0.01): dolly moves
    // horizontally along the view and turns about the vertical; pan slides
    // along the camera's horizontal axis and the world's vertical.
    void DollyStep(double a, double b, double speed);
    void PanStep(double a, double b, double speed);
    void DollyStep(const TVector2D& d, double speed) { DollyStep(d.x, d.y, speed); }
    // The free camera's second navigation step: PanStep.
    void OrbitStep(const TVector2D& d, double speed) { PanStep(d.x, d.y, speed); }

    // Keeps this (free) camera's framing when a photograph's camera changes
    // from |before| to |after|.
    void FollowImageCamera(TWorldCamera& before, TWorldCamera& after);
    // Shows what |other| shows, adapted to this camera's screen box: the
    // same vertical extent, or the same horizontal one when the aspect
    // ratios differ and |fill| asks to cover (true) or to fit (false).
    void MatchCamera(TWorldCamera& other, bool fill);

  private:
    double Parameter(std::uint32_t i) const;
    // The rows r0, r1, r2 of the rotation R.
    void GetAxes(TVector3D& r0, TVector3D& r1, TVector3D& r2) const;
    // The homogeneous image of |p| with the eye-plane guard applied.
    void ProjectHomogeneous(const TVector3D& p, double (&q)[4]);

    TStateObject parameters_;
    TWorldCameraBlock block_;
    TVector2D screenScale_;
    TVector2D screenOffset_;
    double hither_;
    double yon_;
    sProjectionGradients projection_;
    // GetProjectionGradients' indices and values, straight from the local
    // derivatives and the inputs' entries of GetRisingUnitChain, or from
    // the twelve entries' gradients.
    void GatherFromChain(const TDenseMatrix& jacobian, const TSparseEntry* units,
                         std::uint32_t dim);
    void GatherFromGradients(std::uint32_t dim);
    std::vector<std::uint32_t> projectionMerge_;  // the gathering's scratch
    static inline bool directProjection_ = true;
    TChangeStamp projectionStamp_ = 0;
    std::uint32_t projectionDim_ = 0;
};

// The angles (alpha, beta, gamma) of a camera at |eye| that looks at
// |target| with |up| in its y-z plane on the +y side.
TVector3D CameraAnglesFromLookAt(const TVector3D& eye, const TVector3D& target,
                                 const TVector3D& up);
