// Texture plugs: "jpeg" holds a picture as JPEG data; "txm" holds a
// texture's drawing parameters, write id, quality and name followed by a
// nested tagged "jpeg" plug; "txt" holds the same as variable-length
// numbers followed directly by the JPEG data.
//
//   "txm": minfilt magfilt mipmap wraps wrapt applymode   1 bit each
//          write id, quality                              variable-length
//          name                                           aligned string
//          tag "jpeg" + JPEG bytes + padding              nested plug
//   "txt": the six parameters, write id, quality, 0, 0, 0  variable-length
//          name                                            aligned string
//          JPEG bytes to the end of the body
//
// Input texture plugs can show the picture progressively while it arrives
// (Update), and "txm" takes its body in pieces as well.
#pragma once

#include <cstdint>
#include <memory>

#include "zeb_core/jpegio.h"
#include "zeb_core/jpegprogressive.h"
#include "zeb_core/rfplug.h"
#include "zeb_core/txtcache.h"
#include "zeb_core/txtinfo.h"

namespace zeb {

// ---------------------------------------------------------------------------
// Output

class RFOJpegPlug : public RFOPlug {
  public:
    RFOJpegPlug() : RFOPlug("jpeg") {}
    RFOJpegPlug(Snap* picture, bool owned) : RFOJpegPlug() { SetSnap(picture, owned); }

    void SetQuality(std::int32_t quality) { quality_ = quality; }
    std::int32_t Quality() const { return quality_; }
    // The area is the picture's size.
    void SetSnap(Snap* picture, bool owned);
    void SetSnapArea(Snap* picture, bool owned, std::int32_t width, std::int32_t height);
    // Progressive JPEG of the area at the quality; no picture throws
    // ErrorX("rfjpeg", "no picture to write").
    void Write(BitStream& stream, void* context) override;

  private:
    std::int32_t quality_ = 85;
    HeldPtr<Snap> picture_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

class RFOGeneralTxmPlug : public RFOPlug {
  public:
    RFOGeneralTxmPlug() : RFOPlug("txm") {}
    // Replaces the texture reference and the image plug (an owned old one
    // is deleted unless it is the new one).
    void SetTexture(TxtInfo* texture, RFOPlug* imagePlug, bool owned);
    // A texture whose write id is still -1 throws ErrorX("Bad texture
    // write id").
    void Write(BitStream& stream, void* context) override;
    virtual std::int32_t GetQuality() const;

    TxtInfo* Texture() const { return texture_.Get(); }

  private:
    HeldPtr<RFOPlug> image_;
    Ref<TxtInfo> texture_;
};

// "txm" with its own embedded "jpeg" plug over the texture's picture.
class RFOTxmPlug : public RFOGeneralTxmPlug {
  public:
    explicit RFOTxmPlug(TxtInfo* texture);
    ~RFOTxmPlug() override;
    std::int32_t GetQuality() const override { return jpeg_.Quality(); }
    RFOJpegPlug& Image() { return jpeg_; }

  private:
    RFOJpegPlug jpeg_;
};

class RFOTxtPlug : public RFOJpegPlug {
  public:
    explicit RFOTxtPlug(TxtInfo* texture);
    // As "txm", the write id must be set (ErrorX("Bad texture write id")).
    void Write(BitStream& stream, void* context) override;

  private:
    TxtInfo* texture_;
};

// ---------------------------------------------------------------------------
// Input

// An input plug that decodes a picture.
class RFISnapPlug : public RFIPlug {
  public:
    using RFIPlug::RFIPlug;
    virtual void SetSnap(Snap* picture, bool owned) = 0;
    virtual Snap* CreateSnap(std::int32_t width, std::int32_t height,
                             std::int32_t components) = 0;
    // Shows what has arrived in the picture; true when it changed.
    virtual bool Refresh() { return false; }
    virtual bool GetImageInfo(std::int32_t&, std::int32_t&, std::int32_t&) {
        return false;
    }
    // True once all bytes were fed.
    virtual bool IsComplete() { return false; }

    // Makes the pictures instead of the plug (not owned; none: the plug
    // makes its own).
    void SetSnapCreator(RFIJpegSnapCreator* creator) { creator_ = creator; }

  protected:
    RFIJpegSnapCreator* creator_ = nullptr;
};

class RFIJpegPlug : public RFISnapPlug {
  public:
    RFIJpegPlug() : RFISnapPlug("jpeg") {}

    // Feeds the body in pieces of at most 256 bytes.
    void Read(BitStream& stream, RFIFile& file) override;
    bool StartPartialRead(RFIFile& file) override;
    void ReadPart(const std::uint8_t* bytes, std::int32_t count) override;
    void EndPartialRead() override { decoder_.End(); }
    void EndInput() { decoder_.End(); }

    void SetSnap(Snap* picture, bool owned) override { decoder_.SetSnap(picture, owned); }
    Snap* CreateSnap(std::int32_t width, std::int32_t height,
                     std::int32_t components) override;
    bool Refresh() override;
    bool GetImageInfo(std::int32_t& width, std::int32_t& height,
                      std::int32_t& components) override;
    bool IsComplete() override;
    // Refresh, then the picture leaves the plug; |*owned| says whether it
    // is now the caller's (a picture of the snap creator is not).
    Snap* TakeResult(bool* owned);

    JpegProgressive& Decoder() { return decoder_; }

  private:
    JpegProgressive decoder_;
    bool ownsSnap_ = false;
};

// The input texture interface.
class RFIVtxtPlug : public RFIPlug {
  public:
    using RFIPlug::RFIPlug;
    virtual TxtInfo* GetTxtInfo() = 0;
    virtual void SetCacheView(TxtCacheView* view) = 0;
    virtual void Update() = 0;
    virtual bool GetImageInfo(std::int32_t& width, std::int32_t& height,
                              std::int32_t& components) = 0;
    virtual bool IsComplete() = 0;
};

// What "txm" and "txt" share: the texture, the view it comes from, and the
// picture the texture makes for the decoder.
class RFITextureBase : public RFIVtxtPlug, public RFIJpegSnapCreator {
  public:
    using RFIVtxtPlug::RFIVtxtPlug;
    TxtInfo* GetTxtInfo() override { return texture_.Get(); }
    void SetCacheView(TxtCacheView* view) override { view_ = view; }
    // Keeps the factory (and with it the view) alive as long as the plug.
    void KeepFactory(RFIPlugFactory* factory) { factory_ = Ref<RFIPlugFactory>(factory); }

  protected:
    // The record of |id| from the view, or a new one with that id.
    void TakeTexture(std::int32_t id);
    // Stores the six parameters and the quality; logs them with the debug
    // switch for texture plugs.
    void StoreParams(const std::int32_t params[6], std::int32_t quality);
    void LogParams() const;
    // The texture makes its picture and hands it to |image| (not owned).
    Snap* MakePictureFor(RFISnapPlug* image, std::int32_t width, std::int32_t height,
                         std::int32_t components);

    Ref<TxtInfo> texture_;
    TxtCacheView* view_ = nullptr;
    Ref<RFIPlugFactory> factory_;
};

class RFITxmPlug : public RFITextureBase {
  public:
    RFITxmPlug() : RFITextureBase("txm") {}

    // Header, nested tag (must name a picture plug, else ErrorX("rftxm",
    // "bad image type")), then the nested body; its error is thrown after.
    void Read(BitStream& stream, RFIFile& file) override;
    bool StartPartialRead(RFIFile& file) override;
    // The first piece must hold the header and the nested tag.
    void ReadPart(const std::uint8_t* bytes, std::int32_t count) override;
    void EndPartialRead() override;

    void Update() override;
    bool GetImageInfo(std::int32_t& width, std::int32_t& height,
                      std::int32_t& components) override;
    bool IsComplete() override;
    Snap* CreateSnap(std::int32_t width, std::int32_t height,
                     std::int32_t components) override;

    RFISnapPlug* Image() const { return image_; }

  private:
    void ReadHeader(BitStream& stream, RFIFile& file);

    Ref<RFIPlug> imageRef_;
    RFISnapPlug* image_ = nullptr;
    RFIFile* file_ = nullptr;
    MemBitStream header_{1023};
    bool headerPending_ = true;
};

class RFITxtPlug : public RFITextureBase {
  public:
    RFITxtPlug() : RFITextureBase("txt") {}

    void Read(BitStream& stream, RFIFile& file) override;
    void Update() override;
    bool GetImageInfo(std::int32_t& width, std::int32_t& height,
                      std::int32_t& components) override;
    bool IsComplete() override { return jpeg_.IsComplete(); }
    Snap* CreateSnap(std::int32_t width, std::int32_t height,
                     std::int32_t components) override;

    RFIJpegPlug& Image() { return jpeg_; }

  private:
    RFIJpegPlug jpeg_;
};

// Creates texture readers over one view of a texture cache (none: every
// texture is a new record).
template <class Plug>
class RFITexturePlugFactory : public RFIPlugFactory {
  public:
    // A view of its own over |cache|, or one shared with other factories.
    explicit RFITexturePlugFactory(TxtCache* cache)
        : view_(cache ? std::make_shared<TxtCacheView>(*cache) : nullptr) {}
    explicit RFITexturePlugFactory(std::shared_ptr<TxtCacheView> view)
        : view_(std::move(view)) {}
    RFIPlug* Create() override;

  private:
    std::shared_ptr<TxtCacheView> view_;
};

using RFITxtPlugFactory = RFITexturePlugFactory<RFITxtPlug>;
using RFITxmPlugFactory = RFITexturePlugFactory<RFITxmPlug>;

}  // namespace zeb
