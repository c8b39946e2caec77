// RenderScene3D: renders a scene as a camera sees it into the software
// renderer's current output and depth buffer. It places the scene's four
// point lights, sets the view direction and the near and far planes fitted
// to the scene's box, and hands every primitive (or only the selected one)
// to a TDrask3DDrawHandler. The caller prepares the output, the depth
// buffer and the background beforehand and presents the result afterwards:
// nothing is cleared or locked here.
#pragma once

class TDrask3DRenderer;
class TWorldCamera;
class TWorldScene;

// |onlyCurrent|: draw only the scene's selected primitive (nothing without
// a selection). The camera's near and far planes are fitted to the scene.
void RenderScene3D(TDrask3DRenderer& renderer, TWorldScene& scene, TWorldCamera& camera,
                   bool onlyCurrent);
