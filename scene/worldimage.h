// TWorldImage, one photograph of the scene: its image file, its calibrated
// camera and, for every primitive the camera sees, the primitive's world
// object (its projected faces, outlines and depth functions), on which hit
// testing, snapping, pinning and texture extraction work.
//
//   TWorldImage { name = file path, camera, pixels (loaded on demand),
//                 world objects: one per visible primitive, named like it }
//
// The pixels are read through the image streamer the factory picks for the
// name, at the first OpenPhoto, and kept until the photograph goes. A name
// that is not an absolute path is taken relative to the photograph's base
// folder (the folder of the document that holds it), never relative to
// whatever folder happens to be current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drawing/pixels.h"
#include "model/documentname.h"
#include "model/growarray.h"
#include "model/owninglist.h"
#include "model/persistent.h"
#include "model/polygon2d.h"
#include "model/primitives/worldobject.h"
#include "model/refstring.h"
#include "model/vector2d.h"
#include "scene/camera/worldcamera.h"

class TPrimitive;

class TWorldImage : public MPersistent {
  public:
    // The size PhotoSize reports for a photograph without a name.
    static constexpr double kUnnamedPhotoSide = 500;

    // No world objects, no pixels, a new default camera; the name is empty
    // or |name|.
    TWorldImage();
    explicit TWorldImage(const TRefString& name);
    ~TWorldImage() override;
    TWorldImage(const TWorldImage&) = delete;
    TWorldImage& operator=(const TWorldImage&) = delete;

    // The largest of the own stamp, the camera's (when there is one) and
    // every world object's.
    TChangeStamp GetChangeStamp() const override;

    // The longest photograph name (a file path) the document reads back.
    static constexpr std::size_t kMaxNameLength = kDocumentPathLength;

    // The image record of the scene document: "image", the name, "{", the
    // camera record (when there is a camera), "{" width height "}", "}".
    // Write throws kErrTokenTooLong for a name longer than kMaxNameLength.
    // Read starts after the keyword and takes the tokens up to the closing
    // "}": "camera" reads a camera that replaces the photograph's, the
    // first "{" opens the record, a later "{" is followed by the size (read
    // and not used) and "}", any other token is the name (a second name is
    // an error). Failures are thrown as MPersistent::EError.
    bool Read(TStream& stream) override;
    bool Write(TStream& stream) override;

    // Sets the name and takes a new change stamp. A name the document could
    // not carry (IsDocumentName) is refused: false, and nothing changes.
    virtual bool Rename(const TRefString& name);
    // Appends |object| (owned from now on); takes a new change stamp.
    virtual void AddWorldObject(std::unique_ptr<TWorldObject> object);
    // Replaces the camera (null leaves none); takes a new change stamp.
    virtual void SetCamera(std::unique_ptr<TWorldCamera> camera);
    // Deletes the camera and leaves none; takes a new change stamp.
    virtual void ClearCamera();
    // Takes |object| out of the list (the later ones move down) and deletes
    // it; an object not in the list stays its owner's. Takes a new change
    // stamp.
    virtual void DeleteWorldObject(TWorldObject* object);
    // DeleteWorldObject of FindWorldObject(|name|): an unknown name deletes
    // nothing but still takes a stamp.
    virtual void DeleteWorldObjectByName(const TRefString& name);
    // The first world object named |name|, or null.
    virtual TWorldObject* FindWorldObject(const TRefString& name) const;
    // The photograph's pixels, loaded at the first call that finds a
    // streamer able to read the named file (the photograph then takes a new
    // change stamp); null while none could be loaded.
    virtual TPixels* OpenPhoto();
    // (width, height) in pixels: of the loaded pixels; else of the file as
    // its streamer reports it without loading; (500, 500) for an empty name;
    // (1, 1) when the size cannot be told. A size the file told is kept
    // until the photograph is renamed, so that asking again (every
    // GetCamera) reads no file.
    virtual TVector2D PhotoSize() const;
    virtual const TRefString& GetNameRef() const { return name_; }
    // True when the name is not empty and the streamer chosen for it can
    // report the file's size.
    virtual bool PhotoFileReadable() const;

    // The folder a relative name is resolved against (an absolute path, or
    // empty: the current folder). A change forgets the size a file told.
    void SetBaseFolder(const std::string& folder);
    const std::string& GetBaseFolder() const { return baseFolder_; }
    // The path of the photograph's file: the name when it is absolute or no
    // base folder is set, otherwise the base folder and the name joined.
    std::string PhotoPath() const;

    TRefString GetName() const { return name_; }
    // The camera, after setting its screen box to (0, 0) - PhotoSize. A
    // photograph left without a camera (ClearCamera) is given a new default
    // one first, so the answer is always a camera.
    TWorldCamera& GetCamera();
    // The camera as it is, without touching its screen box; null when
    // cleared.
    TWorldCamera* PeekCamera() const { return camera_.get(); }
    // The loaded pixels, or null; loads nothing.
    TPixels* GetPixels() const { return pixels_.get(); }

    std::uint32_t GetObjectCount() const { return worldObjects_.GetCount(); }
    TWorldObject* GetObject(std::uint32_t i) const { return worldObjects_[i]; }
    // The one-based iteration of the scene's lists: cursor = HasObjects();
    // while NextObject(cursor) yields an object, use it.
    std::uint32_t HasObjects() const { return worldObjects_.GetCount() > 0 ? 1 : 0; }
    TWorldObject* NextObject(std::uint32_t& cursor) const;

    // The image polygon of face |face| of the world object of |primitiveName|
    // (null when there is no such object or the face is not visible).
    TPolygon2D* FaceOutline(std::uint32_t face, const TRefString& primitiveName) const;

    // Rebuilds |primitive|'s world object for this photograph's camera. The
    // pinned vertices of the old object keep their flag and their image
    // position in the new one, which takes the old one's place; a primitive
    // the camera no longer sees loses its object, one it sees again gets a
    // new object without pins.
    void UpdateWorldObject(TPrimitive& primitive);

  private:
    // The index of the first world object named |name|; false when none is.
    bool FindWorldObjectIndex(const TRefString& name, std::uint32_t& index) const;

    TOwningList<TWorldObject> worldObjects_;
    TRefString name_;
    std::string baseFolder_;
    std::unique_ptr<TPixels> pixels_;
    std::unique_ptr<TWorldCamera> camera_;
    mutable TVector2D fileSize_ = TVector2D::Zero;  // zero: not yet told
};
