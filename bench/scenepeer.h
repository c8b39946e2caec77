// The scene benchmarks' peer: OSMesa's llvmpipe drawing the faces a scene's
// primitives report, through the projection RenderScene3D gives the 3D
// renderer, with the display textures the faces show and, for untextured
// faces, the four point lights SetUpRenderLights places. Also the process
// CPU clock both sides are timed by (llvmpipe rasterizes on a thread of its
// own) and the command line the benchmarks run with by default.
#pragma once

#include <GL/osmesa.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/sidebyside.h"
#include "drawing/handlers/drask3ddrawhandler.h"
#include "drawing/pixels.h"
#include "drawing/scenedraw/renderscene3d.h"
#include "model/matrix3d.h"
#include "model/polygon3d.h"
#include "model/primitives/primitive.h"
#include "render/drask3drenderer.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldscene.h"

namespace scenepeer {

// The process's CPU time in seconds: every thread's.
inline double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// |argv| with random interleaving of the runs and |repetitions|
// repetitions unless the command line chooses them.
inline std::vector<char*> DefaultArguments(int argc, char** argv, int repetitions) {
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::string repeat;
    repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::vector<char*> args(argv, argv + argc);
    bool interleaveChosen = false, repeatChosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a(argv[i]);
        interleaveChosen = interleaveChosen || a.starts_with("--benchmark_enable_random");
        repeatChosen = repeatChosen || a.starts_with("--benchmark_repetitions");
    }
    if (!interleaveChosen) args.insert(args.begin() + 1, interleave.data());
    if (!repeatChosen) args.insert(args.begin() + 1, repeat.data());
    return args;
}

// A display texture store whose faces given the same image share one
// display texture (one copy, counted), where the 3D draw handler's store
// makes a copy per face.
class SharedTextureStore : public TDrask3DDrawHandler {
  public:
    TTextureId AddTexture(TPixels* image) override {
        if (image == nullptr) return 0;
        auto& [id, count] = held_[image];
        if (count++ == 0) id = TDrask3DDrawHandler::AddTexture(image);
        return id;
    }
    void RemoveTexture(TTextureId id) override {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->second.first != id) continue;
            if (--it->second.second == 0) {
                TDrask3DDrawHandler::RemoveTexture(id);
                held_.erase(it);
            }
            return;
        }
    }

  private:
    std::map<const TPixels*, std::pair<TTextureId, std::uint32_t>> held_;
};

// Every face a scene reports, as the 3D draw handler receives it: world
// positions, the face's normal per vertex, texture coordinates, and the
// face's display texture.
class FaceCapture : public TDrawHandler {
  public:
    struct Face {
        std::uint32_t first, count;
        TTextureId texture;
    };
    std::vector<float> positions, normals, uv;
    std::vector<Face> faces;

    std::uint32_t TextureSetIndex() const override { return kDisplayTextureSet; }
    void DrawPolygon(std::uint32_t, TPolygon3D* polygon, TGrowArray<TVector2D>* texture,
                     TTextureId textureId) override {
        if (polygon == nullptr) return;
        const auto first = static_cast<std::uint32_t>(positions.size() / 3);
        const TVector3D& n = polygon->GetNormal();
        for (std::uint32_t k = 0; k < polygon->GetCount(); ++k) {
            const TVector3D& p = (*polygon)[k];
            positions.insert(positions.end(),
                             {static_cast<float>(p.x), static_cast<float>(p.y),
                              static_cast<float>(p.z)});
            normals.insert(normals.end(),
                           {static_cast<float>(n.x), static_cast<float>(n.y),
                            static_cast<float>(n.z)});
            TVector2D t(0, 0);
            if (texture != nullptr && k < texture->GetCount()) t = (*texture)[k];
            uv.insert(uv.end(), {static_cast<float>(t.x), static_cast<float>(t.y)});
        }
        faces.push_back({first, polygon->GetCount(), textureId});
    }
};

// An OSMesa context of |width| x |height| drawing |faces| as RenderScene3D
// draws |scene| through |camera|: the camera fitted to the scene, the same
// screen position and near plane for every vertex, depth test and back-face
// culling, untextured faces lit white by the scene's four point lights and an
// ambient 0.2 with a half-white highlight, textured faces showing their
// texels (nearest, repeating).
class Oracle {
  public:
    Oracle(TWorldScene& scene, TWorldCamera& camera, const FaceCapture& faces, int width,
           int height)
        : faces_(faces),
          width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * height) {
        setenv("LP_NUM_THREADS", "1", 1);
        context_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!context_ ||
            !OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, width, height))
            return;
        glViewport(0, 0, width, height);
        glClearColor(0.3f, 0.3f, 0.3f, 1);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        LoadProjection(scene, camera);
        PlaceLights(scene);
        for (const FaceCapture::Face& f : faces.faces) {
            if (f.texture == 0 || textures_.count(f.texture)) continue;
            const TPixels* image = TDrask3DDrawHandler::Texture(f.texture);
            if (image == nullptr) continue;
            const TPixelsLock lock = TPixelsLock::LockForReading(image);
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->GetWidth(), image->GetHeight(),
                         0, GL_BGRA, GL_UNSIGNED_BYTE, lock.Words());
            textures_[f.texture] = name;
        }
        // The faces as fans of triangles, in runs of one texture.
        for (const FaceCapture::Face& f : faces.faces) {
            const auto t = textures_.find(f.texture);
            const GLuint name = f.texture != 0 && t != textures_.end() ? t->second : 0;
            if (runs_.empty() || runs_.back().texture != name)
                runs_.push_back({name, static_cast<std::uint32_t>(triangles_.size()), 0});
            for (std::uint32_t k = 2; k < f.count; ++k)
                triangles_.insert(triangles_.end(),
                                  {f.first, f.first + k - 1, f.first + k});
            runs_.back().count =
                static_cast<std::uint32_t>(triangles_.size()) - runs_.back().first;
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, faces.positions.data());
        glNormalPointer(GL_FLOAT, 0, faces.normals.data());
        glTexCoordPointer(2, GL_FLOAT, 0, faces.uv.data());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        background_ = pixels_[0];
        ready_ = true;
    }
    ~Oracle() {
        for (const auto& [id, name] : textures_) glDeleteTextures(1, &name);
        if (context_) OSMesaDestroyContext(context_);
    }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;

    bool Ready() const { return ready_; }
    // Which winding faces the camera: the one that, drawn, covers the number
    // of pixels nearer to |covered| (the renderer's count); rows of the
    // output run upwards here, so the renderer's sense does not carry over.
    void ChooseFrontFace(std::uint32_t covered) {
        std::uint32_t counts[2];
        for (int k = 0; k < 2; ++k) {
            glFrontFace(k == 0 ? GL_CW : GL_CCW);
            Draw();
            counts[k] = Covered();
        }
        const auto off = [covered](std::uint32_t n) {
            return n > covered ? n - covered : covered - n;
        };
        glFrontFace(off(counts[0]) <= off(counts[1]) ? GL_CW : GL_CCW);
    }
    // One frame: cleared, every face drawn in the order given (each run of
    // faces with the same texture, or none, in one call), finished.
    void Draw() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const Run& run : runs_) {
            if (run.texture != 0) {
                glDisable(GL_LIGHTING);
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, run.texture);
            } else {
                glDisable(GL_TEXTURE_2D);
                glEnable(GL_LIGHTING);
            }
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.count), GL_UNSIGNED_INT,
                           triangles_.data() + run.first);
        }
        glFinish();
    }
    // Pixels that are not the background (the clearing colour).
    std::uint32_t Covered() const {
        std::uint32_t n = 0;
        for (std::uint32_t p : pixels_) n += p != background_;
        return n;
    }

  private:
    // The renderer puts vertex p at screen (sx X / W + ox, sy Y / W + oy)
    // with X, Y and W rows 0, 1 and 3 of the view matrix and (sx, sy) the
    // camera's screen scale, rows counted downwards, and keeps it where its
    // depth -W is at least the hither distance. Here the same in clip
    // coordinates, the depth between the camera's hither and yon mapped to
    // -1 .. 1.
    void LoadProjection(TWorldScene& scene, TWorldCamera& camera) {
        camera.FitToBox(scene.GetBoundingBox());
        const TMatrix3D v = camera.GetViewMatrix();
        const TVector2D s = camera.GetScreenScale(), o = camera.GetScreenOffset();
        // The renderer's hither has a lower limit of 1/64.
        const double n = std::max(camera.GetHither(), 1.0 / 64), f = camera.GetYon();
        const double a = (f + n) / (f - n), b = -2 * f * n / (f - n);
        const double w = width_, h = height_;
        double m[16];
        for (int c = 0; c < 4; ++c) {
            const double x = v[0][c], y = v[1][c], d = -v[3][c];
            m[4 * c + 0] = (2 / w) * (s.x * -x + o.x * d) - d;
            m[4 * c + 1] = d - (2 / h) * (s.y * -y + o.y * d);
            m[4 * c + 2] = a * d + (c == 3 ? b : 0.0);
            m[4 * c + 3] = d;
        }
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // SetUpRenderLights' lights in fixed-function terms: inverse-square
    // point lights with the same colours and strengths.
    void PlaceLights(TWorldScene& scene) {
        TDrask3DRenderer lights;
        SetUpRenderLights(lights, scene.GetBoundingBox(), TVector3D(0, 0, 0));
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        for (std::uint32_t i = 0; i < lights.lights.count && i < 8; ++i) {
            const TDraskLightRecord& l = lights.lights[i];
            const GLenum light = GL_LIGHT0 + i;
            const float position[4] = {l.position.x, l.position.y, l.position.z, 1};
            const float diffuse[4] = {l.diffuse.x, l.diffuse.y, l.diffuse.z, 1};
            const float specular[4] = {l.specular.x, l.specular.y, l.specular.z, 1};
            glEnable(light);
            glLightfv(light, GL_POSITION, position);
            glLightfv(light, GL_DIFFUSE, diffuse);
            glLightfv(light, GL_SPECULAR, specular);
            glLightf(light, GL_CONSTANT_ATTENUATION, 0);
            glLightf(light, GL_QUADRATIC_ATTENUATION, 1);
        }
        const float white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
        glMaterialfv(GL_FRONT, GL_SPECULAR, half);
        glMaterialf(GL_FRONT, GL_SHININESS, 10);
    }

    const FaceCapture& faces_;
    int width_, height_;
    std::vector<std::uint32_t> pixels_;
    std::uint32_t background_ = 0;
    OSMesaContext context_ = nullptr;
    std::map<TTextureId, GLuint> textures_;
    // Runs of faces drawn in one call: the texture (0 none), the first
    // index into |triangles_| and how many.
    struct Run {
        GLuint texture;
        std::uint32_t first, count;
    };
    std::vector<Run> runs_;
    std::vector<std::uint32_t> triangles_;
    bool ready_ = false;
};

// |camera| at |eye| looking at |target| with z up, at focal length 35, for
// a |width| x |height| view.
inline void Aim(TWorldCamera& camera, const TVector3D& eye, const TVector3D& target,
                int width, int height) {
    camera.SetEye(eye);
    camera.SetAngles(CameraAnglesFromLookAt(eye, target, TVector3D(0, 0, 1)));
    camera.SetFocalLength(35);
    camera.SetScreenFromBox(TBox2D(0, 0, width, height));
}

// Every face of |primitives| shows |image| (null: none) through |store|.
inline void AttachToEveryFace(const std::vector<TPrimitive*>& primitives,
                              TDrawHandler& store, TPixels* image) {
    for (TPrimitive* primitive : primitives)
        for (std::uint32_t f = 0; f < primitive->GetFaceCount(); ++f)
            primitive->SetFaceAttachment(store, f, image);
}

// The pixels other than the first (the background, where the first is).
inline std::uint32_t Covered(const std::vector<std::uint32_t>& pixels) {
    std::uint32_t n = 0;
    for (std::uint32_t p : pixels) n += p != pixels[0];
    return n;
}

// RenderScene3D's frames into |renderer| (cleared for each), after one that
// is not timed; the process CPU time per frame recorded under |name|.
inline void TimeRenderScene(benchmark::State& state, TDrask3DRenderer& renderer,
                            TWorldScene& scene, TWorldCamera& camera,
                            const std::string& name) {
    RenderScene3D(renderer, scene, camera, false);
    const double start = ProcessSeconds();
    for (auto _ : state) {
        renderer.Clear(nullptr);
        RenderScene3D(renderer, scene, camera, false);
        benchmark::ClobberMemory();
    }
    sidebyside::Record(name, state, ProcessSeconds() - start);
}

// The peer's frames of |scene|'s faces as |camera| sees them at |width| x
// |height|, its winding chosen by the renderer's coverage |covered|, after
// three that are not timed; recorded under |name|.
inline void TimePeer(benchmark::State& state, TWorldScene& scene, TWorldCamera& camera,
                     std::uint32_t covered, int width, int height,
                     const std::string& name) {
    FaceCapture faces;
    scene.Draw(faces);
    Oracle oracle(scene, camera, faces, width, height);
    if (!oracle.Ready()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    oracle.ChooseFrontFace(covered);
    for (int warm = 0; warm < 3; ++warm) oracle.Draw();
    const double start = ProcessSeconds();
    for (auto _ : state) oracle.Draw();
    sidebyside::Record(name, state, ProcessSeconds() - start);
    state.counters["covered"] =
        static_cast<double>(oracle.Covered()) / (static_cast<double>(width) * height);
}

}  // namespace scenepeer
