// The visitors that feed mesh objects to a bounding-sphere computer: the
// centre pass over every object's faces, then the radius pass over every
// coordinate.
#pragma once

#include "zeb_core/boundplug.h"

namespace zeb {

class DuTrans;

class DuTransVisitor {
  public:
    virtual ~DuTransVisitor() = default;
    virtual void Visit(DuTrans& object) = 0;
};

class CenterUpdater : public DuTransVisitor {
  public:
    explicit CenterUpdater(DuBSphereComputer& computer) : computer_(computer) {}
    void Visit(DuTrans& object) override { computer_.AddFaces(object); }

  private:
    DuBSphereComputer& computer_;
};

class RadiusUpdater : public DuTransVisitor {
  public:
    explicit RadiusUpdater(DuBSphereComputer& computer) : computer_(computer) {}
    void Visit(DuTrans& object) override { computer_.AddRadius(object); }

  private:
    DuBSphereComputer& computer_;
};

}  // namespace zeb
