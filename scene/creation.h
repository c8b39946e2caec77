// The primitive creation commands: one per kind, plain (standing on the
// ground in front of the world camera) and stacked (on top of the selected
// primitive), each building its primitive under a new name, placing it
// (scene/placement.h), giving it a default shape scaled from the placement's
// size, selecting it and ending with the geometry-change tail.
//
// Names come from the "$low ascii" list (one entry per plain and per
// stacked operation) through TWorldScene::MakeUniqueName. Every command is
// one undo snapshot and one geometry-change notification, however many
// primitives and pins it makes. Each answers true when it created; false
// means it refused and changed nothing: a stacked command without a
// selection, a name the scene refuses for a primitive (IsPrimitiveName), a
// count out of range, an imported file that cannot be read.
#pragma once

#include <cstdint>

#include "model/refstring.h"

class TTranslationSweepPrimitive;
class TVector3D;
class TWorldScene;

// The kind codes of the creation dispatch.
enum eCreationKind : int {
    kCreateLine = 1,
    kCreateBox,
    kCreateRectangle,
    kCreateVerticalRectangle,
    kCreatePyramid,
    kCreateRoof,
    kCreateSlantedRoof,
    kCreateArch,
    kCreateTruncatedPyramid,
    kCreateCylinder,
    kCreateSphere,
    kCreateTable,
    kCreateCurtain,
    kCreateHorizontalPolygon,
    kCreateVerticalPolygon,
    kCreateStair,
    kCreateSweepAlongY,  // the sweep with major axis 1
    kCreateSweepAlongZ,  // the sweep with major axis 2
    kCreateFloorPolygon,
    kCreateCurtainAroundScene,
};

// The stair's step counts that make a faceted cone and a faceted cylinder
// instead, and the largest step count (and curtain point count) accepted.
inline constexpr std::uint32_t kStairFacetedCone = 99;
inline constexpr std::uint32_t kStairFacetedCylinder = 98;
inline constexpr std::uint32_t kMaxCreationCount = 10000;

// The creation dispatch: kind code |kind| (1 to 20), |stacked| for the
// stacked variant (refused for kinds 19 and 20), |extra| the curtain's
// point count, the stair's step count or, for codes 17 and 18, ignored (the
// code gives the sweep's axis). False for an unknown code.
bool CreatePrimitiveOfKind(TWorldScene& scene, int kind, bool stacked,
                           std::uint32_t extra, bool align, bool concentric);

bool CreateLinePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedLinePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateCubePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedCubePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateRectanglePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedRectanglePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateVerticalRectanglePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedVerticalRectanglePrimitive(TWorldScene& scene, bool align,
                                             bool concentric);
bool CreatePyramidPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedPyramidPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateRoofPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedRoofPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateSlantedRoofPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedSlantedRoofPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateArchPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedArchPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateTruncatedPyramidPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedTruncatedPyramidPrimitive(TWorldScene& scene, bool align,
                                            bool concentric);
bool CreateCylinderPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedCylinderPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateSpherePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedSpherePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateTablePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedTablePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateFacetedConePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedFacetedConePrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateFacetedCylinderPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedFacetedCylinderPrimitive(TWorldScene& scene, bool align,
                                           bool concentric);
bool CreateHorizontalPolygonPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedHorizontalPolygonPrimitive(TWorldScene& scene, bool align,
                                             bool concentric);
bool CreateVerticalPolygonPrimitive(TWorldScene& scene, bool align, bool concentric);
bool CreateStackedVerticalPolygonPrimitive(TWorldScene& scene, bool align,
                                           bool concentric);

// |pointCount| contour points, 2 to kMaxCreationCount.
bool CreateCurtainPrimitive(TWorldScene& scene, std::uint32_t pointCount, bool align,
                            bool concentric);
bool CreateStackedCurtainPrimitive(TWorldScene& scene, std::uint32_t pointCount,
                                   bool align, bool concentric);
// |steps| 1 to kMaxCreationCount; kStairFacetedCone and
// kStairFacetedCylinder make those kinds instead.
bool CreateStairPrimitive(TWorldScene& scene, std::uint32_t steps, bool align,
                          bool concentric);
bool CreateStackedStairPrimitive(TWorldScene& scene, std::uint32_t steps, bool align,
                                 bool concentric);
// A triangular sweep along |majorAxis| (0 x, 1 y, 2 z).
bool CreateTranslationSweepPrimitive(TWorldScene& scene, std::uint32_t majorAxis,
                                     bool align, bool concentric);
bool CreateStackedTranslationSweepPrimitive(TWorldScene& scene, std::uint32_t majorAxis,
                                            bool align, bool concentric);

// A one-sided floor pentagon around every primitive, just under the ground,
// with a closed wall standing on it: two primitives and six glue pins (the
// wall's bottom corners onto the floor's, and the wall's last corner onto
// its first). The wall ends selected.
bool CreateFloorPolygon(TWorldScene& scene, bool align, bool concentric);
// A flat sheet just under the ground plane that covers the scene's box
// grown by a fifth on every side.
bool CreateCurtainAroundScene(TWorldScene& scene, bool align, bool concentric);

// The geometry of the trueSpace file |fileName| in |folder|, scaled to the
// placement (three shape parameters when the name begins with "3", else
// one). False, nothing changed, when the file cannot be read.
bool CreateImportedGeometryPrimitive(TWorldScene& scene, const TRefString& fileName,
                                     const TRefString& folder, bool align,
                                     bool concentric);
bool CreateStackedImportedGeometryPrimitive(TWorldScene& scene,
                                            const TRefString& fileName,
                                            const TRefString& folder, bool align,
                                            bool concentric);

// Fills a new sweep's contour of |n| points (its own count, at least 3;
// other counts do nothing) within |size|: r = half the smallest component,
// "majorAxis" 2r, points (r, 0), (-r, 0), then (0, 2r) for a triangle, or
// (-r, 2r), an arc over the top and (r, 2r).
void CreateSweepProfile(TTranslationSweepPrimitive& sweep, std::uint32_t n,
                        const TVector3D& size);
