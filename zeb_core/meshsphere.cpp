// Bounding spheres of mesh objects: the area-weighted centroid of their
// present faces, and the farthest of their coordinates.
#include "zeb_core/meshsphere.h"

#include "zeb_core/dutrans.h"

namespace zeb {

// Feeds mesh objects into a bounding-sphere computer in two passes, because distances can only be
// measured once the centre is fixed. ComputeSphere runs AddFaces over the objects, settles the
// centre with FinishCenter, then runs AddRadius over the same objects. Faces flagged as not
// present stay out of the centre, but their corner coordinates still count towards the radius.
void DuBSphereComputer::AddFaces(const DuTrans& object) {
    const DuTriang* t = object.Triang();
    if (!t) return;
    const std::int32_t n = object.coords.Count();
    for (const DuFace* f = t->Faces(); f; f = f->next) {
        if (f->flags & DuFace::kNotPresent) continue;
        float p[3][3];
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            const DuVert* v = f->vert[k];
            // A corner without a coordinate leaves its face out.
            if (!v || v->index < 0 || v->index >= n) {
                usable = false;
                break;
            }
            const FVector& c = object.coords[v->index];
            p[k][0] = c.x;
            p[k][1] = c.y;
            p[k][2] = c.z;
        }
        if (usable) AddFace(p[0], p[1], p[2]);
    }
}

void DuBSphereComputer::AddRadius(const DuTrans& object) {
    // Coordinates count whether or not a face uses them, so an object without a triangulation can
    // still widen the sphere.
    for (const FVector& c : object.coords) {
        const float p[3] = {c.x, c.y, c.z};
        AddPoint(p);
    }
}

void DuBSphereComputer::ComputeSphere(DuTrans* const* objects, std::int32_t count,
                                      float centre[3], float* radius) {
    DuBSphereComputer computer;
    for (std::int32_t i = 0; i < count; ++i) {
        if (objects[i]) computer.AddFaces(*objects[i]);
    }
    computer.FinishCenter();
    for (std::int32_t i = 0; i < count; ++i) {
        if (objects[i]) computer.AddRadius(*objects[i]);
    }
    for (int i = 0; i < 3; ++i) centre[i] = computer.Centre()[std::size_t(i)];
    *radius = computer.Radius();
}

void RFOBSpherePlug::ComputeSphere(DuTrans* const* objects, std::int32_t count) {
    DuBSphereComputer::ComputeSphere(objects, count, centre.data(), &radius);
    // Set whatever the list held, even when count is 0 or the entries are null.
    valid = true;
}

}  // namespace zeb
