// The photograph browser: a vertical strip with one thumbnail for each
// photograph of the scene, a count of the photographs, plus and minus
// buttons that add and delete photographs, up and down buttons and keys
// that choose the current one, and a handle that makes the strip taller
// or shorter. It observes the document: it rebuilds or patches its
// thumbnails when photographs are opened, added, deleted or changed, and
// after undo and redo. There is one browser at a time.
//
// Thumbnails are made once per photograph: the photograph's middle, cut to
// the thumbnail's proportions, resampled to 116 x 90 and framed. Only
// Rebuild, AddThumbnail and Resync open photographs.
#pragma once

#include <cstdint>
#include <vector>

#include "app/document/talmodocument.h"
#include "model/refstring.h"
#include "platform/vantrel/control.h"

class CFoStyle;
class CGroove;
class CImage;
class CScrollList;
class CTxElement;
class TWorldImage;

// One thumbnail: its picture (which takes the presses) and the
// photograph's name as a caption. The name is the link to the photograph.
class CImageThumbnail : public CControl {
  public:
    static constexpr long kWidth = 116;
    static constexpr long kHeight = 90;

    CImageThumbnail(const CElemCreate& creation, const TRefString& name, CFoStyle* style);
    ~CImageThumbnail() override;

    // The photograph of the document's scene with the thumbnail's name;
    // null when it no longer exists.
    TWorldImage* Photo() const;
    // Gives the picture |thumbnail| (taken over) with |frame| blended over
    // it.
    long SetPicture(CImage* thumbnail, CImage* frame);

    const TRefString& PhotoName() const { return name_; }
    CImElement* Picture() const { return picture_; }
    CTxElement* Caption() const { return caption_; }

  private:
    CImElement* picture_ = nullptr;
    CTxElement* caption_ = nullptr;
    TRefString name_;
};

class CImageBrowser : public CControl, public CTalmoView {
  public:
    // The strip's panel is never made shorter than this by the resizer.
    static constexpr long kMinimumHeight = 148;
    static constexpr std::size_t kCountTextChars = 31;

    explicit CImageBrowser(const CElemCreate& creation);
    ~CImageBrowser() override;

    // The browser of the record |name| (or |id|) of |env|: 0, 9 out of
    // memory, 13 not valid, or the set-up's error (|out| null then).
    static long Create(CImageBrowser*& out, CResourceEnv& env, const char* name);
    static long Create(CImageBrowser*& out, CResourceEnv& env, long id);

    // Finds its parts (14 when one is missing), binds the buttons and the
    // resizer, and asks for keys. The creation's user data 0 is the
    // resource environment of the parts.
    long FinishCreate(CExObject& parms) override;
    // Opened, added, deleted and current photographs, undo and redo, the
    // document going. The error is left in err_; the answer is always 0.
    long Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                std::intptr_t d) override;
    // Keypad 1 to 9 choose thumbnails 1 to 9, keypad 0 the tenth, Home the
    // first, End the last, Page Up and Page Down the one before and after:
    // each at most the last, taken even when nothing changes.
    long Key(CElement*& handled, CPlatformData& data) override;

    // Thumbnails of every photograph of the scene (those that cannot be
    // read are left out); the current photograph's is selected.
    virtual long Rebuild();
    // After undo and redo: thumbnails of photographs that went are taken
    // out, photographs without one get one at the end.
    virtual long Resync();
    virtual long Clear();
    // Makes thumbnail |index| current, scrolls it to the top and makes its
    // photograph the current one. A negative index does nothing.
    virtual long Select(long index);
    virtual long CurrentIndex() const { return current_; }
    // A thumbnail for the photograph |name| at |position| (negative: the
    // end), selected: 6 without such a photograph, 1 when it cannot be
    // read.
    virtual long AddThumbnail(long position, const TRefString& name);
    virtual long CurrentChanged(std::intptr_t value);
    // Takes out the thumbnail of |name|: 6 when there is none.
    virtual long RemoveThumbnail(const TRefString& name);

    // A thumbnail of |photograph|: 0, 1 when its pixels cannot be had (or
    // it has no width or height), 9 out of memory.
    long MakeThumbnail(CImageThumbnail*& out, TWorldImage& photograph);
    // Puts the thumbnails in one column, and the list area around them.
    long Layout(unsigned char redraw);
    long PlaceSelectionFrame(unsigned char redraw);
    // The placeholder, the count, the tip and the buttons' states.
    long RefreshControls(unsigned char redraw);

    // What the procedures do.
    long PressPlusMinus(CElement& button);
    long PressUpDown(CElement& button);
    long PressThumbnail(CElement& picture, CElement*& handled);
    long ResizeStart(const C2iVector& point);
    long ResizeTrack(const C2iVector& point);
    long ResizeEnd();

    static CImageBrowser* Instance() { return instance_; }
    const CiRect& DefaultRect() const { return defaultRect_; }
    std::size_t Count() const { return thumbnails_.size(); }
    CImageThumbnail* Thumbnail(std::size_t i) const {
        return i < thumbnails_.size() ? thumbnails_[i] : nullptr;
    }
    CTxElement* CountText() const { return countText_; }
    const char* CountFormat(int i) const { return texts_[i]; }
    CElement* Placeholder() const { return placeholder_; }
    CImElement* SelectionFrame() const { return selectionFrame_; }
    CElement* ListArea() const { return listArea_; }
    CScrollList* Container() const { return container_; }
    CControl* MinusButton() const { return minus_; }
    CControl* UpButton() const { return up_; }
    CControl* DownButton() const { return down_; }
    CControl* Resizer() const { return resizer_; }

  private:
    // The index of the thumbnail named |name|; -1 when there is none.
    long IndexOf(const TRefString& name) const;
    // Hides |thumbnail| and adds it to the list area.
    long Attach(CImageThumbnail* thumbnail);
    // The index of the scene's current photograph's thumbnail; -1 without
    // a current photograph or thumbnail.
    long CurrentPhotographIndex() const;

    static CImageBrowser* instance_;
    CTxElement* countText_ = nullptr;
    char texts_[3][kCountTextChars + 1] = {};
    CElement* placeholder_ = nullptr;
    CImElement* thumbnailFrame_ = nullptr;
    CImElement* selectionFrame_ = nullptr;
    CScrollList* container_ = nullptr;
    CElement* listArea_ = nullptr;
    CGroove* groove_ = nullptr;
    CFoStyle* captionStyle_ = nullptr;
    CControl* minus_ = nullptr;
    CControl* up_ = nullptr;
    CControl* down_ = nullptr;
    CControl* resizer_ = nullptr;
    C2iVector resizeStart_;
    C2iVector resizeLast_;
    C2iVector resizeDelta_;
    std::vector<CImageThumbnail*> thumbnails_;
    long current_ = -1;
    CiRect defaultRect_;
};

long BrowserPlusMinusProc(CElement* button, CElement*& handled, const C2iVector& point,
                          CPlatformData& data);
long BrowserUpDownProc(CElement* button, CElement*& handled, const C2iVector& point,
                       CPlatformData& data);
long ThumbnailButtonProc(CElement* picture, CElement*& handled, const C2iVector& point,
                         CPlatformData& data);
long ResizerStartProc(CControl* resizer, const C2iVector& point);
long ResizerTrackProc(CControl* resizer, const C2iVector& point);
long ResizerEndProc(CControl* resizer, const C2iVector& point);
