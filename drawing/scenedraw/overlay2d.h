// The photo view's 2D overlay: the primitives' visible edges over the
// photograph, the marks of pins and glue, and the snapping feedback. All of
// it goes through T2DDrawHandler, a small drawing interface in view pixels
// (doubles, y growing downwards); TDrask2DDrawHandler draws through the
// engine's 2D path renderer.
//
// The overlay's colours and switches are class-wide settings of
// TOverlaySettings: the five colours the preferences set, and the halo,
// outline-underlay and selection-pass switches.
#pragma once

#include <cstdint>

#include "model/box2d.h"
#include "model/color.h"
#include "model/vector2d.h"

class TDrask2DRenderer;
class TPrimitive;
class TSnapState;
class TSymbolicConstraint;
class TWorldCamera;
class TWorldScene;

// The overlay's colours and switches, one set for the program.
struct TOverlaySettings {
    // Outlines of the primitives other than the current one.
    static TColor outlineColor;
    // The current primitive's outline, and the pin and glue marks.
    static TColor selectionColor;
    // The underlay below every outline.
    static TColor stressColor;
    // The extra pass of the emphasised and the current primitive.
    static TColor shadowColor;
    // The snapped constraint's mark.
    static TColor constraintColor;
    // A white underlay below every outline.
    static bool outlineUnderlay;
    // An extra pass for the emphasised and the current primitive.
    static bool selectionPass;
    // Doubled widths and sizes, everything first in a contrasting halo.
    static bool halo;
    // Back to the defaults: yellow, red, white, light grey, cyan, all off.
    static void Reset();
};

class T2DDrawHandler {
  public:
    T2DDrawHandler() = default;
    T2DDrawHandler(const T2DDrawHandler&) = delete;
    T2DDrawHandler& operator=(const T2DDrawHandler&) = delete;
    virtual ~T2DDrawHandler() = default;

    // The two further words are not used: as SetColor(color).
    virtual void SetColor(const TColor& color, std::uint32_t, std::uint32_t) {
        SetColor(color);
    }
    // The colour of strokes and fills.
    virtual void SetColor(const TColor& color) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual TColor GetColor() const = 0;
    virtual double GetLineWidth() const = 0;
    virtual void DrawLine(const TVector2D& p0, const TVector2D& p1) = 0;
    // A filled regular 10-gon with a vertex straight below |center|.
    virtual void FillDisk(const TVector2D& center, double radius) = 0;
    virtual void FillTriangle(const TVector2D& p0, const TVector2D& p1,
                              const TVector2D& p2) = 0;
    // The two triangles (min x, min y), (max x, min y), (min x, max y) and
    // (max x, min y), (max x, max y), (min x, max y).
    virtual void FillBox(const TBox2D& box);
    // A closed outline: the first point moves, the others are lines, the
    // end closes and strokes it.
    virtual void BeginPolyline() = 0;
    virtual void PolylineTo(const TVector2D& p) = 0;
    virtual void EndPolyline() = 0;
};

class TDrask2DDrawHandler : public T2DDrawHandler {
  public:
    // Draws through |renderer| (not owned; it outlives the handler), which
    // is set to mitred joins, butt caps and the even-odd-free fill rule 0.
    explicit TDrask2DDrawHandler(TDrask2DRenderer* renderer);

    using T2DDrawHandler::SetColor;
    void SetColor(const TColor& color) override;
    void SetLineWidth(double width) override;
    TColor GetColor() const override;
    double GetLineWidth() const override;
    void DrawLine(const TVector2D& p0, const TVector2D& p1) override;
    void FillDisk(const TVector2D& center, double radius) override;
    void FillTriangle(const TVector2D& p0, const TVector2D& p1,
                      const TVector2D& p2) override;
    void BeginPolyline() override;
    void PolylineTo(const TVector2D& p) override;
    void EndPolyline() override;

  private:
    TDrask2DRenderer* renderer_;
    bool startPending_ = false;
};

// 0.7 + the diagonal of |camera|'s screen box / 3000.
double MarkScale(const TWorldCamera& camera);
// The mark scale the mark functions use; DrawSceneOutlines2D and
// DrawConstraintMarks2D set it from the scene's world camera.
double GetMarkScale();
void SetMarkScale(double scale);

// A pin: a filled wedge with its tip at |p|, larger when |highlighted|.
void DrawPinMark(T2DDrawHandler& handler, const TVector2D& p, bool highlighted);
// An image pin that is not a point pin: a filled disk about |p|.
void DrawDiskMark(T2DDrawHandler& handler, const TVector2D& p, bool highlighted);
// A closed outline around both ends of a glue: two circles joined by a bar
// when apart, their outer arcs when they overlap, one circle when together.
void DrawGlueMark(T2DDrawHandler& handler, const TVector2D& p1, const TVector2D& p2);

// The visible edges of every primitive in the scene's current photograph:
// the current primitive's in the selection colour, the others' in the
// outline colour, |emphasised| one unit wider; with |thinOthers| the
// primitives other than the current one at a quarter of the width.
void DrawSceneOutlines2D(T2DDrawHandler& handler, TWorldScene& scene, double widthScale,
                         const TPrimitive* emphasised, bool thinOthers);
// The shell's form: thin others off.
inline void DrawSceneOutlines2D(T2DDrawHandler& handler, TWorldScene& scene,
                                double widthScale, const TPrimitive* emphasised) {
    DrawSceneOutlines2D(handler, scene, widthScale, emphasised, false);
}
// The pins of the current photograph and the glue marks of the primitive
// the snapping state names (the current primitive while the button is
// down), then the snapping feedback.
void DrawConstraintMarks2D(T2DDrawHandler& handler, TWorldScene& scene,
                           const TSnapState& snap, const TSymbolicConstraint* highlighted,
                           bool hideHighlighted);
