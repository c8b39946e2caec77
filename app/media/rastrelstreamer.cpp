// The image streamers over the image library.
#include "app/media/rastrelstreamer.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "drawing/pixels.h"
#include "model/exceptions.h"
#include "model/hostservices.h"
#include "model/notificationhandler.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/image.h"
#include "platform/talmo/platform.h"
#include "platform/talmo/shellhost.h"
#include "rastrel/exfile.h"
#include "rastrel/imlink.h"
#include "rastrel/utilities.h"

namespace {

// The extension the library picks its writer by, per format code; null for
// codes without one.
const char* ExtensionOfCode(int code) {
    static const char* const kExtensions[] = {".tif", ".pct", ".bmp", ".gif", ".psd"};
    return code >= 0 && code < 5 ? kExtensions[code] : nullptr;
}

// The working folder the program keeps (with its trailing '/'); empty when
// none was set.
std::string WorkingFolder() {
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    std::string folder = host != nullptr ? host->WorkingFolder() : "";
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// The folder of the open document (with its trailing '/'); empty without a
// document or a file.
std::string DocumentFolder() {
    MShellHost* host = MShellHost::Of(CAppl::appl_);
    auto* handler = host != nullptr
                        ? dynamic_cast<TNotificationHandler*>(host->CurrentDocument())
                        : nullptr;
    if (handler == nullptr) {
        return std::string();
    }
    const TRefString folder = handler->DocumentFolder();
    return folder.IsEmpty() ? std::string() : std::string(folder.CharPointer());
}

// A path the file system takes: shorter than PATH_MAX.
bool FitsPath(const std::string& path) {
    return !path.empty() && path.size() < PATH_MAX;
}

// Saves, enters the library's folder and restores on the way out.
class CLibraryFolder {
  public:
    CLibraryFolder() {
        SaveWorkingDirectory();
        EnterImageLibraryDirectory();
    }
    ~CLibraryFolder() { RestoreWorkingDirectory(); }
    CLibraryFolder(const CLibraryFolder&) = delete;
    CLibraryFolder& operator=(const CLibraryFolder&) = delete;
};

// What CaptureSaveFileSpec keeps of the dialog's choice.
struct sCapture {
    FSSpec file;
    char type[7] = {};
};

sCapture& Captured() {
    static sCapture capture;
    return capture;
}

}  // namespace

TRastrelStreamer::TRastrelStreamer() {
    if (GetImageLibraryDirectory().empty()) {
        std::string folder = CFileSp::InstallDataFolder();
        if (!folder.empty() && folder.back() != '/') {
            folder += '/';
        }
        SetImageLibraryDirectory(folder);
    }
}

long TRastrelStreamer::ResolvePath(std::string& resolved, const char* path) const {
    const std::string name = path != nullptr ? path : "";
    if (name.find('/') != std::string::npos) {
        resolved = name;
        return 0;
    }
    const std::string working = WorkingFolder();
    if (!working.empty()) {
        resolved = working + name;
        CFileSp file;
        if (FitsPath(resolved) && file.Set(resolved.c_str()) == 0 &&
            CFile::Exists(file) == 0) {
            return 0;
        }
    }
    resolved = DocumentFolder() + name;
    return 0;
}

std::unique_ptr<CImLink> TRastrelStreamer::AcquireLink(TRefString path) const {
    std::string resolved;
    ResolvePath(resolved, path.IsEmpty() ? "" : path.CharPointer());
    // The library works inside its own folder: a name left relative is
    // taken from the current folder now.
    if (!resolved.empty() && resolved.front() != '/') {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr) {
            return nullptr;
        }
        resolved = std::string(here) + "/" + resolved;
    }
    CFileSp file;
    if (!FitsPath(resolved) || file.Set(resolved.c_str()) != 0) {
        return nullptr;
    }
    CImLink* link = nullptr;
    const long status = CImLink::Acquire(link, file);
    std::unique_ptr<CImLink> owned(link);
    if (status != 0) {
        return nullptr;
    }
    return owned;
}

bool TRastrelStreamer::Recognize(TRefString path) const {
    std::unique_ptr<CImLink> link = AcquireLink(path);
    if (link == nullptr) {
        return false;
    }
    if (link->FileInfo() != 0 || !link->IsValid()) {
        return false;
    }
    const char* type = link->ImageType();
    return type != nullptr && type[0] != '\0';
}

bool TRastrelStreamer::Write(TRefString path, const TPixels* pixels) const {
    (void)path;
    (void)pixels;
    return false;
}

std::unique_ptr<TPixels> TRastrelStreamer::Read(TRefString path) const {
    std::unique_ptr<CImLink> link = AcquireLink(path);
    if (link == nullptr) {
        return nullptr;
    }
    void* loaded = nullptr;
    long status = 0;
    {
        CLibraryFolder inside;
        status =
            CImLink2::LoadImage_IntoType_FromCImLink(link.get(), kImageIs_CImage, loaded);
    }
    // The library's dialogs may have hidden the menu bar.
    CAppl* appl = CAppl::appl_;
    if (appl != nullptr && appl->MenuBarHidden() && appl->Modality() == 0) {
        CPlatform::ShowMenuBar();
    }
    auto* image = static_cast<CImage*>(loaded);
    if (status != 0 || image == nullptr) {
        delete image;
        return nullptr;
    }
    image->SetActiveArea(CiRect(0, 0, image->Height(), image->Width()));
    std::unique_ptr<TPixels> pixels = CreatePixels(image);
    if (pixels == nullptr) {
        delete image;
        return nullptr;
    }
    NormalizeAlphaChannel(pixels.get());
    return pixels;
}

bool TRastrelStreamer::ReadSize(TRefString path, int& width, int& height) const {
    // The link is made before the library's folder is entered: a relative
    // path is the caller's, not the library's.
    std::unique_ptr<CImLink> link = AcquireLink(path);
    if (link == nullptr) {
        return false;
    }
    CLibraryFolder inside;
    if (link->FileInfo() != 0) {
        return false;
    }
    const C2iVector size = link->ImageSize();
    width = static_cast<int>(size.x);
    height = static_cast<int>(size.y);
    return true;
}

TRefString TRastrelStreamer::FormatName() const {
    return TRefString();
}

bool TRastrelStreamer::WriteAs(TRefString path, const TPixels* pixels, int code) const {
    if (pixels == nullptr) {
        return false;
    }
    // The modeling core keeps alpha 0 for opaque; image files keep 255. The
    // file is written from a copy with the alpha turned over, so that other
    // programs see the picture opaque and Read turns it back.
    std::unique_ptr<TPixels> copy;
    try {
        copy = std::make_unique<TPixels>(*pixels);
        TPixelsLock lock = TPixelsLock::LockForWriting(copy.get());
        std::uint32_t* words = lock.Words();
        const std::size_t count =
            std::size_t(copy->GetWidth()) * std::size_t(copy->GetHeight());
        for (std::size_t i = 0; words != nullptr && i < count; ++i) {
            words[i] ^= kAlphaMask;
        }
    } catch (const TMemoryException&) {
        return false;
    }
    bool owned = false;
    CImage* image = copy->GetImage(owned);
    if (image == nullptr) {
        return false;
    }
    const char* extension = ExtensionOfCode(code);
    const std::string name = path.IsEmpty() ? std::string() : path.CharPointer();
    // Only a relative name is taken from the working folder.
    const std::string full =
        name.empty() || name.front() == '/' ? name : WorkingFolder() + name;
    long status = 1;
    CLibraryFolder inside;
    if (!name.empty() && extension != nullptr) {
        CFileSp file;
        if (!FitsPath(full) || file.Set(full.c_str()) != 0) {
            return false;
        }
        status = CImLink2::SaveImage_FromType_IntoCFileSp(
            &file, kImageIs_CImage, image, 32, 72.0f, 72.0f, false, nullptr, nullptr, 0,
            1, extension, false);
    } else {
        status = CImLink2::SaveImage_FromType_ViaCImLink(nullptr, kImageIs_CImage, image,
                                                         32, 72.0f, 72.0f, false, nullptr,
                                                         nullptr, 0, 0, nullptr, true);
    }
    return status == 0;
}

bool TTiffImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return WriteAs(path, pixels, kTiff);
}

bool TPictImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return WriteAs(path, pixels, kPict);
}

bool TBmpImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return WriteAs(path, pixels, kBmp);
}

bool TGifImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return WriteAs(path, pixels, kGif);
}

bool TPsdImageStreamer::Write(TRefString path, const TPixels* pixels) const {
    return WriteAs(path, pixels, kPsd);
}

long CaptureSaveFileSpec(sSaveImageParams* params) {
    sCapture& capture = Captured();
    capture = sCapture();
    if (params != nullptr) {
        if (params->file != nullptr) {
            capture.file = *params->file;
        }
        // The type text is at most 6 characters, whatever the field holds.
        std::size_t n = 0;
        while (n < 6 && n < sizeof params->extension && params->extension[n] != '\0') {
            ++n;
        }
        std::memcpy(capture.type, params->extension, n);
        capture.type[n] = '\0';
    }
    return kCaptureCode;
}

bool AskImageSaveFileSpec(CFileSp& chosenFile, TRefString& extension) {
    long status = 0;
    {
        CLibraryFolder inside;
        status =
            CImLink2::SaveImageCommon(nullptr, nullptr, 24, 0.0f, 0.0f, false,
                                      &CaptureSaveFileSpec, nullptr, 0, 0, nullptr, true);
    }
    if (status != kCaptureCode) {
        return false;
    }
    const sCapture& capture = Captured();
    // A type text without its dot, or an empty one, names no format.
    if (capture.type[0] != '.' || capture.type[1] == '\0') {
        return false;
    }
    const CFileSp chosen = rsutil::FileSpFromSpec(capture.file);
    if (chosen.IsEmpty()) {
        return false;
    }
    chosenFile = chosen;
    extension = TRefString(capture.type + 1);
    return true;
}

void RegisterImageStreamers(const TImageStreamer& jpeg, const TImageStreamer& png) {
    static const TRastrelStreamer general;
    static const TTiffImageStreamer tiff;
    static const TBmpImageStreamer bmp;
    static const TPictImageStreamer pict;
    static const TGifImageStreamer gif;
    static const TPsdImageStreamer psd;
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    (void)pict;  // made, not registered: the program reads PICT files by content
    TStreamerFactory::RegisterStreamer(".jpg\0.jpeg\0", &jpeg);
    TStreamerFactory::RegisterStreamer(".psd\0", &psd);
    TStreamerFactory::RegisterStreamer(".tif\0.tiff\0", &tiff);
    TStreamerFactory::RegisterStreamer(".png\0", &png);
    TStreamerFactory::RegisterStreamer(".bmp\0", &bmp);
    TStreamerFactory::RegisterStreamer(".gif\0.giff\0", &gif);
    TStreamerFactory::RegisterStreamer("\0", &general);
}
