// Test helpers of the 3D renderer: a renderer drawing into an owned 32-bit
// output of 640 x 480 with its own depth buffer, as the program sets it up;
// a pinhole camera's view matrix; and the program's per-frame and per-face
// call sequence (lights, view direction, raster and shading modes, material,
// transform, the direct or clipping raster object).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/drask3drenderer.h"
#include "render/draskconstants.h"

namespace rendertest {

struct Frame {
    static constexpr std::int32_t kWidth = 640, kHeight = 480;
    std::vector<std::uint32_t> pixels =
        std::vector<std::uint32_t>(static_cast<std::size_t>(kWidth) * kHeight);
    TPixelBufferInfo info;
    TDrask3DRenderer r;

    Frame() {
        info.Setup(reinterpret_cast<std::uint8_t*>(pixels.data()), kWidth * 4, kWidth,
                   kHeight, 32, 32, 4, 1, kDraskFormatView32);
        r.SetOutputBitmap(&info);
        r.CreateDepthBuffer();
        r.LockOutput();
    }
    std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * kWidth + x];
    }
    std::uint32_t CountDrawn() const {
        std::uint32_t n = 0;
        for (std::uint32_t p : pixels) n += p != 0;
        return n;
    }
    // The identity transform without perspective, unit scale, no offset.
    void TransformIdentity() {
        float m[16];
        DraskMatrixIdentity(m);
        const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
        r.TransformVertices(m, one, zero);
    }
};

// A camera at |eye| looking at |target| with z up, focal factor |focal|
// (screen heights per unit of depth): the four rows of its view matrix in the
// renderer's column order (element 4c + r is row r of column c), with rows
// q0 = -F x, q1 = F y, q2 = 0.5 z - 0.5, q3 = z in camera coordinates (x
// right, y up, looking along -z). With screen scale (-h, -h, -1) and offset
// (w / 2, h / 2) a point lands on pixel (w/2 + h F x / -z, h/2 - h F y / -z).
struct Camera {
    double right[3], up[3], back[3], eye[3];
    double focal;
    float matrix[16];
    Camera(const double* eye_, const double* target, double focal_) : focal(focal_) {
        for (int i = 0; i < 3; ++i) eye[i] = eye_[i];
        double d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        Normalise(d);
        for (int i = 0; i < 3; ++i) back[i] = -d[i];
        const double z[3] = {0, 0, 1};
        Cross(d, z, right);
        Normalise(right);
        Cross(right, d, up);
        const double* rows[4] = {right, up, back, back};
        const double factor[4] = {-focal, focal, 0.5, 1.0};
        for (int r = 0; r < 4; ++r) {
            double t = 0;
            for (int c = 0; c < 3; ++c) {
                matrix[4 * c + r] = static_cast<float>(factor[r] * rows[r][c]);
                t -= rows[r][c] * eye[c];
            }
            matrix[12 + r] = static_cast<float>(factor[r] * t + (r == 2 ? -0.5 : 0.0));
        }
    }
    // The same camera for a fixed-function pipeline: the world-to-camera
    // matrix (column-major, camera looking along -z) and the half extents
    // of a frustum at |nearPlane| that maps onto |width| x |height| pixels
    // as the renderer's screen scale does.
    void ModelView(double* m) const {
        const double* rows[3] = {right, up, back};
        for (int r = 0; r < 3; ++r) {
            double t = 0;
            for (int c = 0; c < 3; ++c) {
                m[4 * c + r] = rows[r][c];
                t -= rows[r][c] * eye[c];
            }
            m[12 + r] = t;
        }
        m[3] = m[7] = m[11] = 0;
        m[15] = 1;
    }
    void FrustumHalfExtents(double nearPlane, int width, int height, double* hx,
                            double* hy) const {
        // Pixel x = w/2 + h F x / -z: half the width at depth 1 is (w / 2) /
        // (h F), half the height 0.5 / F.
        *hx = (width / 2.0) / (height * focal) * nearPlane;
        *hy = 0.5 / focal * nearPlane;
    }
    // Distance along the viewing direction.
    double Depth(const double* p) const {
        return -((p[0] - eye[0]) * back[0] + (p[1] - eye[1]) * back[1] +
                 (p[2] - eye[2]) * back[2]);
    }
    static void Normalise(double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    }
    static void Cross(const double* a, const double* b, double* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    }
};

// An axis-aligned box's six faces, corners clockwise seen from outside as
// the model's primitives wind them (corner c has x from bit 0, y from bit 1,
// z from bit 2).
struct Box {
    float corners[6][4][3];
    float normals[6][3];
    Box(const float* lo, const float* hi) {
        static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        static const float kNormals[6][3] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                             {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
        for (int f = 0; f < 6; ++f) {
            for (int k = 0; k < 4; ++k) {
                const int c = kFaces[f][k];
                corners[f][k][0] = (c & 1) ? hi[0] : lo[0];
                corners[f][k][1] = (c & 2) ? hi[1] : lo[1];
                corners[f][k][2] = (c & 4) ? hi[2] : lo[2];
            }
            for (int i = 0; i < 3; ++i) normals[f][i] = kNormals[f][i];
        }
    }
};

// The program's frame set-up and face submission.
struct ProgramPath {
    TDrask3DRenderer& r;
    const Camera& camera;
    float scale[3], offset[3];
    std::uint32_t indices[1025];

    ProgramPath(TDrask3DRenderer& renderer, const Camera& cam, const double* sceneLo,
                const double* sceneHi, std::int32_t width, std::int32_t height)
        : r(renderer), camera(cam) {
        for (std::uint32_t k = 0; k < 1025; ++k) indices[k] = k;
        const float h = static_cast<float>(height);
        scale[0] = -h, scale[1] = -h, scale[2] = -1;
        offset[0] = static_cast<float>(width) / 2, offset[1] = h / 2, offset[2] = 0;
        // Four point lights above the scene's corners, inverse-square.
        const double c[3] = {(sceneLo[0] + sceneHi[0]) / 2, (sceneLo[1] + sceneHi[1]) / 2,
                             (sceneLo[2] + sceneHi[2]) / 2};
        const double s[3] = {sceneHi[0] - sceneLo[0], sceneHi[1] - sceneLo[1],
                             sceneHi[2] - sceneLo[2]};
        const double R = 1.2 * std::sqrt(s[0] * s[0] + s[1] * s[1]);
        const double H = 0.25 * R + s[2];
        const float colours[4][3] = {
            {1, 0.5f, 0.5f}, {0.5f, 0.5f, 1}, {1, 1, 0.5f}, {0.5f, 1, 1}};
        const double signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        r.lights.SetCount(0);
        const float R2 = static_cast<float>(R * R);
        for (int i = 0; i < 4; ++i) {
            TDraskLightRecord l;
            l.type = kDraskLightPoint;
            l.attenuation = kDraskAttenuationInverseSquare;
            l.diffuse = {(colours[i][0] + 0.2f) * R2, (colours[i][1] + 0.2f) * R2,
                         (colours[i][2] + 0.2f) * R2};
            l.specular = {colours[i][0] * 0.6f * R2, colours[i][1] * 0.6f * R2,
                          colours[i][2] * 0.6f * R2};
            l.position = {static_cast<float>(c[0] + signs[i][0] * R),
                          static_cast<float>(c[1] + signs[i][1] * R),
                          static_cast<float>(c[2] + H)};
            const std::uint32_t n = r.lights.count;
            if (r.lights.SetCount(n + 1)) r.lights[n] = l;
        }
        float identity[16];
        DraskMatrixIdentity(identity);
        r.TransformLights(identity);
        r.ambientColor = {0.2f, 0.2f, 0.2f};
        r.UpdateBaseColor();
        r.SetViewDirection(static_cast<float>(-cam.back[0]),
                           static_cast<float>(-cam.back[1]),
                           static_cast<float>(-cam.back[2]));
        r.twoSidedLighting = 0;
        r.SetPerspectiveCorrection(1);
        // Near and far planes fitted to the scene as the camera does.
        double nearest = 1e30, farthest = 0;
        for (int k = 0; k < 8; ++k) {
            const double p[3] = {(k & 1) ? sceneHi[0] : sceneLo[0],
                                 (k & 2) ? sceneHi[1] : sceneLo[1],
                                 (k & 4) ? sceneHi[2] : sceneLo[2]};
            const double t = cam.Depth(p);
            if (t > 0) {
                nearest = std::min(nearest, t);
                farthest = std::max(farthest, t);
            } else {
                nearest = 0;
            }
        }
        if (nearest <= farthest / 64) nearest = farthest > 0 ? farthest / 64 : 1.0;
        r.SetHither(static_cast<float>(nearest));
        r.SetYon(static_cast<float>(farthest));
    }

    // An untextured face (raster mode 0, shading 1) in |colour|; true when
    // the raster object drew it (false: culled).
    bool DrawFace(const float* points, const float* normal, std::uint32_t n,
                  const float* colour) {
        r.SetPositionArray(points, 3, n);
        r.SetNormalArray(normal, 0, n);
        r.SetRasterMode(0);
        r.SetVertexShading(1);
        r.diffuseColor = {colour[0], colour[1], colour[2]};
        r.UpdateBaseColor();
        r.defaultColor = r.diffuseColor;
        r.specularColor = {colour[0] * 0.5f, colour[1] * 0.5f, colour[2] * 0.5f};
        r.specularSharpness = 0.99f;
        r.specularStrength = 0.8f;
        if (!r.TransformVertices(camera.matrix, scale, offset)) return false;
        TDraskPolygonRasterizer* raster =
            r.clipNeeded ? r.clipRasterizer : r.directRasterizer;
        return raster->DrawPolygon(indices, n, colour);
    }

    // A textured face (raster mode 4, shading 0) with |texture|.
    bool DrawTexturedFace(const float* points, const float* normal, const float* uv,
                          std::uint32_t n, const TPixelBufferInfo* texture) {
        r.SetPositionArray(points, 3, n);
        r.SetNormalArray(normal, 0, n);
        r.SetRasterMode(4);
        r.SetVertexShading(0);
        r.diffuseColor = {0, 0, 0};
        r.specularColor = {0, 0, 0};
        r.UpdateBaseColor();
        r.SetTexCoordArray(uv, 2, n);
        r.SetTexture(texture, 0);
        if (!r.TransformVertices(camera.matrix, scale, offset)) return false;
        if (!r.PrepareTexCoords()) return false;
        const float white[3] = {1, 1, 1};
        TDraskPolygonRasterizer* raster =
            r.clipNeeded ? r.clipRasterizer : r.directRasterizer;
        return raster->DrawPolygon(indices, n, white);
    }
};

}  // namespace rendertest
