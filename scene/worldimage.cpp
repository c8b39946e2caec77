// The photograph: its name, camera, lazily loaded pixels and world objects.
#include "scene/worldimage.h"

#include <algorithm>

#include "drawing/imagestreamer.h"
#include "model/box2d.h"
#include "model/documentname.h"
#include "model/persisttext.h"
#include "model/primitives/primitive.h"
#include "scene/scenelist_internal.h"

// Keeps one photograph's state and derives the rest from it on demand. The name and base folder
// give the path, the path gives the pixels or at least their size, and the size frames the camera
// through which primitives are projected into world objects. Changes to the name, the camera or
// the object list take a new change stamp, by which others can tell that something moved. The
// record at the end stores the name, camera and size but no world objects.
TWorldImage::TWorldImage() : TWorldImage(TRefString()) {}

TWorldImage::TWorldImage(const TRefString& name)
    : name_(name), camera_(std::make_unique<TWorldCamera>()) {}

TWorldImage::~TWorldImage() = default;

// The stamp is gathered at each call, so a camera or world object that was changed directly shows
// up here without having to notify the photograph.
TChangeStamp TWorldImage::GetChangeStamp() const {
    TChangeStamp stamp = changeStamp_;
    if (camera_) stamp = std::max(stamp, camera_->GetChangeStamp());
    for (const TWorldObject* object : worldObjects_) {
        stamp = std::max(stamp, object->GetChangeStamp());
    }
    return stamp;
}

bool TWorldImage::Rename(const TRefString& name) {
    if (!IsDocumentName(name)) return false;
    name_ = name;
    // Zero makes PhotoSize ask the file again, since the remembered size belonged to the old name.
    fileSize_ = TVector2D::Zero;
    changeStamp_ = TakeChangeStamp();
    return true;
}

void TWorldImage::AddWorldObject(std::unique_ptr<TWorldObject> object) {
    worldObjects_.Append(std::move(object));
    changeStamp_ = TakeChangeStamp();
}

void TWorldImage::SetCamera(std::unique_ptr<TWorldCamera> camera) {
    camera_ = std::move(camera);
    changeStamp_ = TakeChangeStamp();
}

void TWorldImage::ClearCamera() {
    SetCamera(nullptr);
}

void TWorldImage::DeleteWorldObject(TWorldObject* object) {
    std::uint32_t index = 0;
    if (FindPointerInList(worldObjects_, object, index)) worldObjects_.Release(index);
    // The deleted object's stamp no longer counts in GetChangeStamp, so the photograph's own stamp
    // has to record the removal.
    changeStamp_ = TakeChangeStamp();
}

void TWorldImage::DeleteWorldObjectByName(const TRefString& name) {
    DeleteWorldObject(FindWorldObject(name));
}

bool TWorldImage::FindWorldObjectIndex(const TRefString& name,
                                       std::uint32_t& index) const {
    return FindInList(
        worldObjects_, [&](const TWorldObject* o) { return o->GetName() == name; },
        index);
}

TWorldObject* TWorldImage::FindWorldObject(const TRefString& name) const {
    std::uint32_t index = 0;
    return FindWorldObjectIndex(name, index) ? worldObjects_[index] : nullptr;
}

void TWorldImage::SetBaseFolder(const std::string& folder) {
    // Setting the same folder again keeps the remembered size and so spares another file access.
    if (folder == baseFolder_) return;
    baseFolder_ = folder;
    fileSize_ = TVector2D::Zero;
}

std::string TWorldImage::PhotoPath() const {
    const std::string name = name_.CharPointer();
    // With the base folder "/work", "a.jpg" becomes "/work/a.jpg", while "/pics/a.jpg" stays as it
    // is. An empty name stays empty instead of turning into the folder's path.
    if (baseFolder_.empty() || name.empty() || name.front() == '/') return name;
    if (baseFolder_.back() == '/') return baseFolder_ + name;
    return baseFolder_ + "/" + name;
}

TPixels* TWorldImage::OpenPhoto() {
    // A failed load leaves pixels_ null, so the next call tries again; after a success the file is
    // not read any more.
    if (!pixels_ && !name_.IsEmpty()) {
        const std::string path = PhotoPath();
        const TImageStreamer* streamer = TStreamerFactory::FindStreamer(path.c_str());
        if (streamer != nullptr) {
            pixels_ = streamer->Read(TRefString(path.c_str()));
            if (pixels_) changeStamp_ = TakeChangeStamp();
        }
    }
    return pixels_.get();
}

TVector2D TWorldImage::PhotoSize() const {
    if (pixels_) return TVector2D(pixels_->GetWidth(), pixels_->GetHeight());
    if (name_.IsEmpty()) return TVector2D(kUnnamedPhotoSide, kUnnamedPhotoSide);
    // Zero can stand for "not yet told" because only sizes with both sides positive are stored
    // below.
    if (fileSize_ != TVector2D::Zero) return fileSize_;
    const std::string path = PhotoPath();
    const TImageStreamer* streamer = TStreamerFactory::FindStreamer(path.c_str());
    int width = 0;
    int height = 0;
    // A size without pixels (zero or negative) cannot frame a camera: it is
    // taken as unknown.
    if (streamer != nullptr &&
        streamer->ReadSize(TRefString(path.c_str()), width, height) && width > 0 &&
        height > 0) {
        fileSize_ = TVector2D(width, height);
        return fileSize_;
    }
    // This fallback is not remembered, so a file that turns up later is still found by the next
    // call.
    return TVector2D(1, 1);
}

bool TWorldImage::PhotoFileReadable() const {
    if (name_.IsEmpty()) return false;
    const std::string path = PhotoPath();
    const TImageStreamer* streamer = TStreamerFactory::FindStreamer(path.c_str());
    int width = 0;
    int height = 0;
    // The file is asked at each call, past the remembered size, so the answer reflects the file as
    // it is now. Unlike PhotoSize, this does not look at the numbers reported.
    return streamer != nullptr &&
           streamer->ReadSize(TRefString(path.c_str()), width, height);
}

TWorldCamera& TWorldImage::GetCamera() {
    if (!camera_) SetCamera(std::make_unique<TWorldCamera>());
    const TVector2D size = PhotoSize();
    // The box is set anew at each call because the size can change between calls, for instance
    // after a rename or once the pixels are loaded.
    camera_->SetScreenFromBox(TBox2D(TVector2D::Zero, size));
    return *camera_;
}

TWorldObject* TWorldImage::NextObject(std::uint32_t& cursor) const {
    return NextInList(worldObjects_, cursor);
}

TPolygon2D* TWorldImage::FaceOutline(std::uint32_t face,
                                     const TRefString& primitiveName) const {
    TWorldObject* object = FindWorldObject(primitiveName);
    return object != nullptr ? object->GetFaceImagePolygon(face) : nullptr;
}

void TWorldImage::UpdateWorldObject(TPrimitive& primitive) {
    std::uint32_t index = 0;
    const bool hadObject = FindWorldObjectIndex(primitive.GetName(), index);
    // GetCamera rather than PeekCamera: the projection needs a camera that exists and whose screen
    // box matches the photograph. A null result means that the primitive has no world object here.
    std::unique_ptr<TWorldObject> fresh(primitive.CreateWorldObject(GetCamera()));
    if (hadObject && fresh) {
        // Carry the pins' marks over: a pinned vertex keeps its flag and the
        // image position the pin put it at, not the one just projected.
        TWorldObject* old = worldObjects_[index];
        std::uint32_t vertices = primitive.GetVertexCount();
        // The flags are read from the old object, so for a polyhedron its own topology sets the
        // range of vertices; the primitive may have changed since that object was built.
        if (const auto* polyhedron = dynamic_cast<const TWorldPolyhedron*>(old)) {
            vertices = polyhedron->GetTopology()->GetVertexCount();
        }
        for (std::uint32_t v = 0; v < vertices; ++v) {
            if (!old->TestVertexFlags(v, TWorldObject::kPinnedVertex)) continue;
            fresh->SetVertexFlags(v, TWorldObject::kPinnedVertex, true);
            fresh->SetVertexImagePoint(v, old->GetVertexImagePoint(v));
        }
        // Replacing comes last because the loop above still reads the old object. The new one
        // keeps the same index, so the order of the list does not change.
        worldObjects_.Replace(index, std::move(fresh));
    } else if (hadObject) {
        DeleteWorldObject(worldObjects_[index]);
    } else if (fresh) {
        AddWorldObject(std::move(fresh));
    }
}

// ---- the image record ----------------------------------------------------------

bool TWorldImage::Write(TStream& stream) {
    // The length is checked before anything is written, so a refused name leaves no partial record
    // in the stream.
    if (name_.GetLength() > kMaxNameLength) throw MPersistent::kErrTokenTooLong;
    PersistWriteKeyword(stream, kPersistImage);
    PersistWriteToken(stream, name_);
    PersistWriteKeyword(stream, kPersistOpenBrace);
    stream.PutChar('\n');
    if (camera_) camera_->Write(stream);
    // PhotoSize may read the file's size here, but it loads no pixels; when the size cannot be
    // told, the record holds 1 and 1.
    const TVector2D size = PhotoSize();
    PersistWriteKeyword(stream, kPersistOpenBrace);
    PersistWriteDouble(stream, size.x);
    PersistWriteDouble(stream, size.y);
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    PersistWriteKeyword(stream, kPersistCloseBrace);
    stream.PutChar('\n');
    return true;
}

bool TWorldImage::Read(TStream& stream) {
    bool opened = false;
    bool named = false;
    // One character more than the longest name, for the terminating zero.
    std::unique_ptr<char[]> token(new char[kMaxNameLength + 1]);
    for (;;) {
        PersistReadToken(stream, token.get(), kMaxNameLength + 1);
        // The end of the stream inside the record.
        PersistCheck(token[0] != '\0' || !stream.AtEnd());
        if (PersistCompareKeyword(token.get(), kPersistCloseBrace)) break;
        if (PersistCompareKeyword(token.get(), kPersistCamera)) {
            auto camera = std::make_unique<TWorldCamera>();
            // The camera is read completely before it is handed over, so a failure in its record
            // leaves the photograph's present camera in place.
            camera->Read(stream);
            SetCamera(std::move(camera));
        } else if (PersistCompareKeyword(token.get(), kPersistOpenBrace)) {
            // In "{ camera ... { 640 480 } }" the first brace only sets the flag, and the second
            // leads to the size. The size's closing brace is consumed here, so the one that ends
            // the loop is the record's own.
            if (opened) {
                // The size the photograph had; the file tells it anew.
                double width = 0;
                double height = 0;
                PersistReadDouble(stream, width);
                PersistReadDouble(stream, height);
                PersistCheck(PersistReadKeyword(stream) == kPersistCloseBrace);
            }
            opened = true;
        } else {
            // The record can only be read into a photograph that has no name yet. A name that
            // Rename refuses fails the read as well.
            PersistCheck(!named && name_.IsEmpty());
            PersistCheck(Rename(TRefString(token.get())));
            named = true;
        }
    }
    return true;
}
