// Canvases: where the program draws. CImCanvas draws rectangles, frames and
// text into an image (the headless rasterisation: the same pixels whether
// or not a window shows them). CCanvas is the window's canvas: a back image
// the program draws into, and the menu bar we draw over its top rows when
// the frame is presented to the back end's window.
//
//   +--------------------------+
//   | File  Edit  View         |  <- the menu bar, MenuBarHeight() rows
//   +--------------------------+
//   |                          |
//   |   ContentArea()          |  <- the program's drawing
//   |                          |
//   +--------------------------+
//
// The program draws anywhere in the back image; the bar and an open menu
// are drawn over a copy when presenting, so the drawing beneath survives
// a menu being opened and closed.
#pragma once

#include <memory>

#include "platform/talmo/eventqueue.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/image.h"
#include "platform/talmo/menumodel.h"

class CImCanvas {
  public:
    // Draws into |image| (not owned), in its grid coordinates.
    explicit CImCanvas(CImage* image) : image_(image) {}
    virtual ~CImCanvas();

    CImage* Image() const { return image_; }
    // |rect| set to |colour| (alpha too), clipped to the image.
    long FillRect(const CiRect& rect, CImVector colour);
    // |colour| blended over |rect| by its alpha (the image blend rule).
    long BlendRect(const CiRect& rect, CImVector colour);
    // The |thickness| pixels inside |rect|'s edges set to |colour|.
    long FrameRect(const CiRect& rect, CImVector colour, long thickness = 1);
    // |text| in |style| with its origin at |origin| (CFoStyle::Draw),
    // clipped to |clip| when that is not empty.
    long DrawText(const CFoStyle& style, const char* text, const C2Vector& origin,
                  const CiRect& clip = CiRect());

  protected:
    void SetImage(CImage* image) { image_ = image; }

  private:
    CImage* image_;
};

class CCanvas : public CImCanvas {
  public:
    // A canvas of |width| x |height| pixels in |spoolSys|, its back image
    // starting opaque white. |menuBar| (not owned; null for none) is drawn
    // at the top. Not Valid when the image cannot be had.
    CCanvas(CSpoolSys* spoolSys, int width, int height, CMenuBar* menuBar);
    ~CCanvas() override;

    bool Valid() const { return valid_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    CMenuBar* MenuBar() const { return menuBar_; }
    // The bar's height: 0 without a bar or while it is hidden.
    int MenuBarHeight() const;
    // The area below the menu bar.
    CiRect ContentArea() const;

    // The root of the element tree the interface builds on this canvas
    // (the element framework's, not owned); null until set.
    void* Root() const { return root_; }
    void SetRoot(void* root) { root_ = root; }

    // The frame as the window shows it: the back image with the bar and
    // the open menu drawn over it. Answers 0, or kTalmoMemory.
    long ComposeFrame(CImage& frame) const;
    // Composes the frame and presents it to |backEnd|.
    long Present(MTalmoBackEnd* backEnd);
    int Presents() const { return presents_; }
    // Marks |area| of the back image (window coordinates) as drawn anew.
    void Invalidate(const CiRect& area);
    // The union of the areas marked since the last present; empty when none.
    const CiRect& Changed() const { return changed_; }
    // Presents what was marked alone: that area of the back image is
    // composed with the bar and handed to |backEnd| to convert; nothing
    // when nothing was marked, the whole frame while a menu is open.
    long PresentChanged(MTalmoBackEnd* backEnd);

    // Menu bar colours, for tests and the drawing.
    static constexpr std::uint32_t kBarColour = 0xFFE0E0E0u;
    static constexpr std::uint32_t kBarLine = 0xFF808080u;
    static constexpr std::uint32_t kListColour = 0xFFFFFFFFu;
    static constexpr std::uint32_t kTextColour = 0xFF000000u;
    static constexpr std::uint32_t kGreyedColour = 0xFF909090u;

  private:
    long DrawMenuBar(CImCanvas& on) const;

    std::unique_ptr<CImage> back_;
    std::unique_ptr<CImage> frame_;
    std::unique_ptr<CFoStyle> style_;
    CMenuBar* menuBar_;
    void* root_ = nullptr;
    int width_;
    int height_;
    int presents_ = 0;
    CiRect changed_;
    bool valid_ = false;
};
