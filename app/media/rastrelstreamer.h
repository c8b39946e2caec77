// Image streamers over the image library: TRastrelStreamer reads every
// format the library can read, and its five subclasses also write one fixed
// format each (TIFF, PICT, BMP, GIF, Photoshop). AskImageSaveFileSpec
// borrows the library's save dialog to let the user choose a file and an
// image format without writing anything.
//
// Every library call runs inside the image library's folder (the install's
// data folder): the working folder is saved, the library's entered, the call
// made and the working folder restored, so that the current directory is
// the same afterwards. Paths are resolved before that, against the
// program's working folder or the document's folder.
#pragma once

#include <memory>
#include <string>

#include "drawing/imagestreamer.h"
#include "platform/talmo/filesp.h"

class CImLink;
struct sSaveImageParams;

class TRastrelStreamer : public TImageStreamer {
  public:
    // The format codes of WriteAs.
    enum eFormatCode : int { kTiff = 0, kPict = 1, kBmp = 2, kGif = 3, kPsd = 4 };

    // The first streamer made fills in the image library's folder (the
    // install's data folder, with a trailing '/') unless it is set already.
    TRastrelStreamer();
    ~TRastrelStreamer() override = default;

    // True when the library can identify the file's contents.
    bool Recognize(TRefString path) const override;
    // Writes nothing: false. The subclasses write their format.
    bool Write(TRefString path, const TPixels* pixels) const override;
    // The image the library reads from the file (alpha normalised), or null.
    std::unique_ptr<TPixels> Read(TRefString path) const override;
    // The image's dimensions as the library reports them; false when the
    // file cannot be found or the library cannot identify it.
    bool ReadSize(TRefString path, int& width, int& height) const override;
    // The empty text; the subclasses' format name.
    TRefString FormatName() const override;

    // Saves |pixels| (32 bits per pixel, 72 dpi) in format |code| as the
    // working folder followed by |path|, or, when |path| is empty or the
    // code is not one of eFormatCode, through the library's save dialog.
    // True when the library saved.
    virtual bool WriteAs(TRefString path, const TPixels* pixels, int code) const;
    // A new link to the file |path| resolves to, or null when there is none
    // to be had (the resolved path too long included).
    virtual std::unique_ptr<CImLink> AcquireLink(TRefString path) const;
    // |path| as it stands when it names a folder ('/' in it); else the
    // working folder's file of that name when the working folder is set and
    // the file is there; else the document folder's (not tested). Answers 0.
    virtual long ResolvePath(std::string& resolved, const char* path) const;
};

class TTiffImageStreamer : public TRastrelStreamer {
  public:
    bool Write(TRefString path, const TPixels* pixels) const override;
    TRefString FormatName() const override { return "tif"; }
};

class TPictImageStreamer : public TRastrelStreamer {
  public:
    bool Write(TRefString path, const TPixels* pixels) const override;
    TRefString FormatName() const override { return "pct"; }
};

class TBmpImageStreamer : public TRastrelStreamer {
  public:
    bool Write(TRefString path, const TPixels* pixels) const override;
    TRefString FormatName() const override { return "bmp"; }
};

// The library has no GIF writer: Write fails and leaves no file.
class TGifImageStreamer : public TRastrelStreamer {
  public:
    bool Write(TRefString path, const TPixels* pixels) const override;
    TRefString FormatName() const override { return "gif"; }
};

class TPsdImageStreamer : public TRastrelStreamer {
  public:
    bool Write(TRefString path, const TPixels* pixels) const override;
    TRefString FormatName() const override { return "psd"; }
};

// Runs the library's save dialog (24 bits per pixel) without saving: true
// when the user chose a file, |chosenFile| then naming it and |extension| holding
// the chosen format's extension without its dot ("tif"). False, both left
// untouched, when the user cancelled or the choice could not be taken.
bool AskImageSaveFileSpec(CFileSp& chosenFile, TRefString& extension);
// The save callback of AskImageSaveFileSpec: keeps the chosen file and type
// text (at most 6 characters) and stops the save with kCaptureCode.
long CaptureSaveFileSpec(sSaveImageParams* params);
inline constexpr long kCaptureCode = -12345;

// Registers the program's streamers in their order: |jpeg| for ".jpg" and
// ".jpeg", the Photoshop and TIFF streamers, |png| for ".png", the BMP and
// GIF streamers, then the general one for the content probe alone. Once per
// process; later calls do nothing.
void RegisterImageStreamers(const TImageStreamer& jpeg, const TImageStreamer& png);
