// The box-like primitive kinds: box, truncated pyramid, pyramid, horizontal
// and vertical rectangle, gable roof, hip ("slanted") roof and disk. Each is
// a fixed set of vertices and faces sized by a few named lengths; the local
// frame has x along the length, y along the width, z up, the footprint
// centred on the origin and the base at z = 0.
//
//   box, vertices          faces (clockwise seen from outside)
//      3-------0  z = H     0 -x end  2 3 7 6    3 +y side  1 2 6 5
//      |       |            1 +x end  1 5 4 0    4 bottom   5 6 7 4
//      2-------1            2 -y side 0 4 7 3    5 top      1 0 3 2
//      7-------4  z = 0   (0, 4 at x = +L/2, y = -W/2; 1, 5 at +L/2, +W/2)
//      6-------5
//
// Every vertex is a linear function of the shape parameters, so each kind is
// a table of coefficients: local vertex i = the sum over shape parameters k
// of coefficient(i, k) x parameter k, plus a fixed offset (the rectangle's
// lift by the model tolerance, the disk's 0.001). The numbering of vertices
// and faces is the kinds' contract with pins, textures and the creation
// commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "model/primitives/polyhedronprimitive.h"
#include "model/primitives/primitivetypes.h"

// The base of the eight kinds: vertices from a coefficient table of
// vertexCount x shapeCount vectors (row i, column k: the derivative of vertex
// i by shape parameter k).
class TLinearShapePrimitive : public TPolyhedronPrimitive {
  public:
    // Zero beyond the vertex count.
    TVector3D GetLocalVertex(std::uint32_t i) override;
    // The table's entry for shape parameters; zero for pose inputs and
    // beyond the vertex count.
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;

  protected:
    TLinearShapePrimitive(std::uint32_t faceCount, std::uint32_t vertexCount,
                          std::uint32_t shapeCount, const TRefString& name,
                          const TVector3D* coefficients);
    // The part of vertex |i| that no parameter moves; zero.
    virtual TVector3D GetVertexOffset(std::uint32_t i);
    // Names the shape parameters in order and stores the type id of
    // |creator|.
    void InitializeKind(std::initializer_list<const char*> shapeNames,
                        TPrimitiveCreator creator);

  private:
    std::uint32_t vertexCount_;
    std::uint32_t shapeCount_;
    const TVector3D* coefficients_;  // constant table, not owned
};

// "cube": L, W, H.
class TCubePrimitive : public TLinearShapePrimitive {
  public:
    explicit TCubePrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TStaticPolyhedronTopology topology_;
};

// The truncated pyramid's faces: those of the box, with the texture of the
// four sides fitted to their trapezoids: the longer of a side's top and
// bottom edges spans the texture square, the shorter one is centred in it.
class TTruncatedPyramidTopology : public TStaticPolyhedronTopology {
  public:
    explicit TTruncatedPyramidTopology(TPrimitive* primitive);
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

  private:
    TPrimitive* primitive_;  // the owner
};

// "truncatedpyramid": bottomL, bottomW, topL, topW, H; numbered as the box.
class TTruncatedPyramidPrimitive : public TLinearShapePrimitive {
  public:
    explicit TTruncatedPyramidPrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TTruncatedPyramidTopology topology_;
};

// "pyramid": L, W, H; base corners 0 to 3 as the box's bottom, apex 4.
class TPyramidPrimitive : public TLinearShapePrimitive {
  public:
    explicit TPyramidPrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TStaticPolyhedronTopology topology_;
};

// "rectangle": L, W; a horizontal quadrilateral lifted by the model
// tolerance, face 0 its top, face 1 its bottom.
class TRectanglePrimitive : public TLinearShapePrimitive {
  public:
    explicit TRectanglePrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  protected:
    TVector3D GetVertexOffset(std::uint32_t i) override;

  private:
    TStaticPolyhedronTopology topology_;
};

// "verticalrectangle": W, H; a quadrilateral in the plane x = 0, face 0
// showing +x, face 1 -x.
class TVerticalRectanglePrimitive : public TLinearShapePrimitive {
  public:
    explicit TVerticalRectanglePrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TStaticPolyhedronTopology topology_;
};

// "roof": L, W, H; a gable roof: eaves 0 to 3 at z = 0, ridge 4 (+x), 5.
class TRoofPrimitive : public TLinearShapePrimitive {
  public:
    explicit TRoofPrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TStaticPolyhedronTopology topology_;
};

// The slanted roof's faces: those of the roof, with the texture of the two
// slopes fitted to their trapezoids along the length.
class TSlantedRoofTopology : public TStaticPolyhedronTopology {
  public:
    explicit TSlantedRoofTopology(TPrimitive* primitive);
    TVector2D GetCornerCoordinates(std::uint32_t face, std::uint32_t k) const override;

  private:
    TPrimitive* primitive_;  // the owner
};

// "slantedroof": L, W, H, TopL; a hip roof whose ridge is TopL long.
class TSlantedRoofPrimitive : public TLinearShapePrimitive {
  public:
    explicit TSlantedRoofPrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }

  private:
    TSlantedRoofTopology topology_;
};

// "disk": R; one upward face of 16 corners on the circle of radius R at
// z = 0.001, clockwise seen from above, starting on the +x axis.
class TDiskPrimitive : public TLinearShapePrimitive {
  public:
    static constexpr std::uint32_t kCornerCount = 16;

    explicit TDiskPrimitive(const TRefString& name);
    std::unique_ptr<TPrimitive> Clone(const TRefString& name) override;
    const TPolyhedronTopology* GetTopology() override { return &topology_; }
    // The radius derivative, whichever input is asked (only R is).
    TVector3D GetLocalVertexDerivative(std::uint32_t i, std::uint32_t k) override;

  protected:
    TVector3D GetVertexOffset(std::uint32_t i) override;

  private:
    TStaticPolyhedronTopology topology_;
};

// Gives the registry the readers of the eight kinds (keywords "cube",
// "truncatedpyramid", "pyramid", "rectangle", "verticalrectangle", "roof",
// "slantedroof", "disk"). Done once; later calls do nothing. Every kind's
// constructor makes sure of it, so that its type id is known.
void RegisterBoxPrimitives();
