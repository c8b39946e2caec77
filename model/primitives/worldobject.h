// World objects: what one primitive looks like in one photograph. For each
// face its outline in pixels and whether it is seen, a depth function per
// face, the image position and flags of every vertex, and the visible edges
// with their end points in the image.
//
//   primitive --CreateWorldObject(camera)--> TWorldObject (one per photograph)
//     TWorldPolyhedron   faces of a polyhedral topology, clipped in front of
//                        the eye, with a corner map per face
//     TWorldEllipsoid    one face: the projected outline of a sphere
//     TWorldCylinder     face 0 the side, 1 the bottom disk, 2 the top disk
//                        (both through TWorldQuadricObject)
//
// Faces are walked through handles: a handle is a face number plus one, 0
// meaning none. World objects are not saved.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/growarray.h"
#include "model/persistent.h"
#include "model/plane3d.h"
#include "model/polygon2d.h"
#include "model/primitives/depthfunction.h"
#include "model/primitives/polyhedrontopology.h"
#include "model/refstring.h"
#include "model/vector2d.h"

class TWorldCamera;

// One visible edge in the image. An end made by the clip (not the vertex's
// own image position) is marked clipped.
struct TImageEdge {
    std::uint32_t vertexA;
    std::uint32_t vertexB;
    std::uint8_t clippedA;
    std::uint8_t clippedB;
    TVector2D pointA;
    TVector2D pointB;
};

class TWorldObject : public MPersistent {
  public:
    // Bit 0 of a vertex's flag word: a point pin holds the vertex in this
    // photograph.
    static constexpr std::uint32_t kPinnedVertex = 1;

    explicit TWorldObject(const TRefString& name) : name_(name) {}

    // The face's outline as the clip made it, with the face corner each
    // point is (-1 for a point the clip made).
    virtual void SetClippedFaceOutline(std::uint32_t face, const TPolygon2D& outline,
                                       const TGrowArray<std::int32_t>& cornerMap) = 0;
    // The face's outline, one point per corner in corner order.
    virtual void SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) = 0;
    virtual void SetVertexImagePoint(std::uint32_t vertex, const TVector2D& point) = 0;
    // Sets (|on|) or clears the bits of |mask| in the vertex's flag word.
    virtual void SetVertexFlags(std::uint32_t vertex, std::uint32_t mask, bool on) = 0;
    // True when any bit of |mask| is set.
    virtual bool TestVertexFlags(std::uint32_t vertex, std::uint32_t mask) const = 0;
    void SetName(const TRefString& name) { name_ = name; }
    const TRefString& GetName() const { return name_; }
    // The handle of the first visible face; 0 when there is none.
    virtual std::uint32_t FirstVisibleFace() const = 0;
    // The outline of |handle|'s face without advancing the handle.
    TPolygon2D* PeekVisibleFacePolygon(std::uint32_t handle);
    // Null when |handle| is 0; otherwise the handle's face and its outline,
    // and the handle moves to the next visible face (0 after the last).
    virtual TPolygon2D* NextVisibleFacePolygon(std::uint32_t& face,
                                               std::uint32_t& handle) = 0;
    // As NextVisibleFacePolygon without the outline; false for handle 0.
    virtual bool NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) = 0;
    // The face's outline when it is visible, else null.
    virtual TPolygon2D* GetFaceImagePolygon(std::uint32_t face) = 0;
    // A new depth function for the face (null when there can be none).
    virtual std::unique_ptr<TDepthFunction> CreateDepthFunction(std::uint32_t face) = 0;
    virtual TVector2D GetVertexImagePoint(std::uint32_t vertex) const = 0;
    // Empties |list|, then lists the vertices that have an image position.
    virtual void CollectOutlineVertices(TGrowArray<std::uint32_t>& list) const = 0;
    // Empties |list|, then lists the visible edges.
    virtual void CollectImageEdges(TGrowArray<TImageEdge>& list) const = 0;

  protected:
    // An outline or a vertex position changed.
    void TouchOutlines() { changeStamp_ = TakeChangeStamp(); }

  private:
    TRefString name_;
};

class TWorldPolyhedron : public TWorldObject {
  public:
    // No face visible, every corner map entry -1, every flag word 0. The
    // topology is the primitive's and must outlive this object.
    TWorldPolyhedron(const TPolyhedronTopology* topology, const TRefString& name);

    // Stores nothing and answers false.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

    void SetClippedFaceOutline(std::uint32_t face, const TPolygon2D& outline,
                               const TGrowArray<std::int32_t>& cornerMap) override;
    void SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) override;
    // Moves the vertex's point in every visible face that shows it.
    void SetVertexImagePoint(std::uint32_t vertex, const TVector2D& point) override;
    void SetVertexFlags(std::uint32_t vertex, std::uint32_t mask, bool on) override;
    bool TestVertexFlags(std::uint32_t vertex, std::uint32_t mask) const override;
    std::uint32_t FirstVisibleFace() const override;
    TPolygon2D* NextVisibleFacePolygon(std::uint32_t& face,
                                       std::uint32_t& handle) override;
    bool NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) override;
    TPolygon2D* GetFaceImagePolygon(std::uint32_t face) override;
    // A plane depth function over the face's plane.
    std::unique_ptr<TDepthFunction> CreateDepthFunction(std::uint32_t face) override;
    // The vertex's point in the first visible face that shows it; (0, 0)
    // when none does.
    TVector2D GetVertexImagePoint(std::uint32_t vertex) const override;
    void CollectOutlineVertices(TGrowArray<std::uint32_t>& list) const override;
    // Per visible face and corner k, the edge from corner k to k + 1 when
    // either end is in the image; an end the clip cut away takes the clip's
    // point next to the other end. Shared edges are listed once per face.
    void CollectImageEdges(TGrowArray<TImageEdge>& list) const override;

    // The face's plane a x + b y + c depth + d = 0 over pixel x, pixel y and
    // depth.
    void SetFacePlane(std::uint32_t face, const TPlane3D& plane);
    const TPolyhedronTopology* GetTopology() const { return topology_; }

  private:
    std::int32_t& CornerMap(std::uint32_t face, std::uint32_t vertex) {
        return cornerMaps_[face * vertexCount_ + vertex];
    }
    std::int32_t CornerMap(std::uint32_t face, std::uint32_t vertex) const {
        return cornerMaps_[face * vertexCount_ + vertex];
    }
    // The handle of the first visible face from |face| on, or 0.
    std::uint32_t VisibleFrom(std::uint32_t face) const;

    const TPolyhedronTopology* topology_;
    std::uint32_t faceCount_;
    std::uint32_t vertexCount_;
    std::vector<std::uint8_t> visible_;
    std::vector<TPolygon2D> outlines_;
    std::vector<TPlane3D> planes_;
    std::vector<std::uint32_t> vertexFlags_;
    std::vector<std::int32_t> cornerMaps_;  // face-major, one entry per vertex
};

// What the sphere and the cylinder share: their outlines come from the
// quadric, not from clipped corners, so vertices carry no positions or flags
// of their own (setting does nothing, every flag test answers true, no vertex
// has an outline position) and a clipped outline is taken as it is.
class TWorldQuadricObject : public TWorldObject {
  public:
    using TWorldObject::TWorldObject;

    void SetClippedFaceOutline(std::uint32_t face, const TPolygon2D& outline,
                               const TGrowArray<std::int32_t>&) override {
        SetFaceOutline(face, outline);
    }
    void SetVertexImagePoint(std::uint32_t, const TVector2D&) override {}
    void SetVertexFlags(std::uint32_t, std::uint32_t, bool) override {}
    bool TestVertexFlags(std::uint32_t, std::uint32_t) const override { return true; }
    // Face 0's handle, whether or not it is visible.
    std::uint32_t FirstVisibleFace() const override { return 1; }
    void CollectOutlineVertices(TGrowArray<std::uint32_t>& list) const override {
        list.SetCount(0);
    }
};

class TWorldEllipsoid : public TWorldQuadricObject {
  public:
    explicit TWorldEllipsoid(const TRefString& name) : TWorldQuadricObject(name) {}

    void SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) override;
    TPolygon2D* NextVisibleFacePolygon(std::uint32_t& face,
                                       std::uint32_t& handle) override;
    // Face 0; the answer is whether it is visible.
    bool NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) override;
    TPolygon2D* GetFaceImagePolygon(std::uint32_t) override { return &outline_; }
    std::unique_ptr<TDepthFunction> CreateDepthFunction(std::uint32_t face) override;
    // Outline point |vertex|; (0, 0) when not visible or beyond the outline.
    TVector2D GetVertexImagePoint(std::uint32_t vertex) const override;
    // One edge per outline point, to the next one round the outline.
    void CollectImageEdges(TGrowArray<TImageEdge>& list) const override;

    // Not owned.
    void SetCamera(TWorldCamera* camera);
    // A x^2 + B y^2 + C z^2 + D x + E y + F z + G = 0 in world coordinates.
    void SetQuadric(double a, double b, double c, double d, double e, double f, double g);

  private:
    TPolygon2D outline_;
    std::uint8_t visible_ = 0;
    TEllipsoidDepthFunction depthFunction_;
};

class TWorldCylinder : public TWorldQuadricObject {
  public:
    static constexpr std::uint32_t kSide = 0;
    static constexpr std::uint32_t kBottom = 1;
    static constexpr std::uint32_t kTop = 2;
    // Edge vertex numbers of the disks' rims.
    static constexpr std::uint32_t kBottomRimBase = 65536;
    static constexpr std::uint32_t kTopRimBase = 2 * 65536 + 48;
    // Points of each outline: a disk's rim, or the side's two rim arcs
    // (half of them along the bottom rim, then half along the top rim).
    static constexpr std::uint32_t kRimPoints = 48;

    explicit TWorldCylinder(const TRefString& name) : TWorldQuadricObject(name) {}

    void SetFaceOutline(std::uint32_t face, const TPolygon2D& outline) override;
    TPolygon2D* NextVisibleFacePolygon(std::uint32_t& face,
                                       std::uint32_t& handle) override;
    bool NextVisibleFace(std::uint32_t& face, std::uint32_t& handle) override;
    TPolygon2D* GetFaceImagePolygon(std::uint32_t face) override;
    // The side: the quadric of the infinite vertical cylinder; a disk: the
    // plane through its projected centre and two rim points; null for any
    // other face or without a camera.
    std::unique_ptr<TDepthFunction> CreateDepthFunction(std::uint32_t face) override;
    // Always (0, 0).
    TVector2D GetVertexImagePoint(std::uint32_t) const override {
        return TVector2D::Zero;
    }
    // The rim of the top disk if visible, else of the bottom disk if
    // visible; then, when the side is visible, the side's rim edges of the
    // disks that are not visible and the two edges between the rims.
    void CollectImageEdges(TGrowArray<TImageEdge>& list) const override;

    // Not owned.
    void SetCamera(TWorldCamera* camera) { camera_ = camera; }
    // The bottom disk's centre (x0, y0, z0), the radius and the height; the
    // axis is vertical.
    void SetCylinder(double x0, double y0, double z0, double r, double h);

  private:
    TPolygon2D outlines_[3];
    std::uint8_t visible_[3] = {0, 0, 0};
    double x0_ = 0, y0_ = 0, z0_ = 0, r_ = 0, h_ = 0;
    TWorldCamera* camera_ = nullptr;
};
