// The photograph browser.
#include "app/panels/imagebrowser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/document/modevadoc.h"
#include "app/panels/panelcommands.h"
#include "app/panels/panelformat.h"
#include "drawing/pixels.h"
#include "platform/lumari/resize.h"
#include "platform/talmo/appl.h"
#include "platform/talmo/eventqueue.h"
#include "platform/talmo/fostyle.h"
#include "platform/talmo/image.h"
#include "platform/talmo/intlsupport.h"
#include "platform/talmo/talmoerror.h"
#include "platform/vantrel/scrolling.h"
#include "scene/camera/worldcamera.h"
#include "scene/worldimage.h"
#include "scene/worldscene.h"
#include "talmoui/elclass.h"
#include "talmoui/txelement.h"

namespace {

// Priorities in the list area: the thumbnails, and the selection frame in
// front of them.
constexpr long kThumbnailPriority = 0x3000;
// Also used inside a thumbnail, for its picture and its caption.
constexpr long kFrontPriority = 0x3FFFFFFF;

// The caption's place in the thumbnail.
constexpr C2iVector kCaptionAt{58, 76};

// Hints carry a photograph's name as the address of a TRefString packed in an integer. Zero gives
// a shared empty name instead of a null reference. The result refers to the sender's string, so it
// must not be kept after the hint has been handled.
const TRefString& NameAt(std::intptr_t value) {
    static const TRefString none;
    return value != 0 ? *reinterpret_cast<const TRefString*>(value) : none;
}

}  // namespace

// ---- thumbnails --------------------------------------------------------------

CImageThumbnail::CImageThumbnail(const CElemCreate& creation, const TRefString& name,
                                 CFoStyle* style)
    : CControl(creation), name_(name) {
    // The conversion works on a copy made for the caption. name_ keeps the name as the scene knows
    // it, because Photo and IndexOf compare with that one.
    std::string shown = name.CharPointer();
    CIntlSupport::ConvertFromSys(shown.data());
    picture_ = new CImElement(CElemCreate(CiRect(), 1, 1));
    caption_ = new CTxElement(CElemCreate(CiRect(), 1, 1));
    // Either both parts exist or both pointers are null. MakeThumbnail sees a failed construction
    // by the missing picture.
    if (picture_ == nullptr || caption_ == nullptr) {
        delete picture_;
        delete caption_;
        picture_ = nullptr;
        caption_ = nullptr;
        return;
    }
    // The button sits on the picture, not on the thumbnail, which is why PressThumbnail goes to
    // the picture's parent to find the photograph.
    picture_->SetButton(ThumbnailButtonProc);
    caption_->SetTxDestructString(1);
    caption_->SetLocation(kCaptionAt, 1);
    // The style is the browser's captionStyle_, shared by all thumbnails; the destructor takes it
    // off again before the caption goes.
    caption_->SetTxStyle(style, 0, 1, 1, 1);
    caption_->SetTxOpacity(0.5f, 1);
    caption_->SetTxLocalString(shown.c_str(), 0, 1, 1, 1, 1);
    caption_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    // CiRect takes top, left, bottom, right, so the height comes before the width.
    SetLocation(CiRect(0, 0, kHeight, kWidth), 1);
    // A picture that could not be added has no parent to free it, so it is deleted here. Its null
    // pointer makes MakeThumbnail give up the thumbnail, while a caption that fails below just
    // leaves the thumbnail without a caption.
    if (AddDescendent(picture_, kFrontPriority, 0, nullptr, CExSysCreation()) != 0) {
        delete picture_;
        picture_ = nullptr;
    }
    if (AddDescendent(caption_, kFrontPriority, 0, nullptr, CExSysCreation()) != 0) {
        delete caption_;
        caption_ = nullptr;
    }
    SetDisplayTipOnOver(1);
}

CImageThumbnail::~CImageThumbnail() {
    if (caption_ != nullptr) {
        // The caption must let go of the shared style before it is destroyed, since other
        // thumbnails still draw with it and the browser deletes it itself.
        caption_->SetTxStyle(nullptr, 0, 0, 0, 0);
        caption_->SetTxLocalString("", 0, 1, 0, 0, 0);
    }
}

// Looks the photograph up by name on each call and keeps no pointer, so a photograph that has left
// the scene gives null. Resync uses this to find the thumbnails to drop.
TWorldImage* CImageThumbnail::Photo() const {
    CModevaDoc* doc = PanelDocument();
    return doc != nullptr ? doc->Scene().FindImage(name_) : nullptr;
}

long CImageThumbnail::SetPicture(CImage* thumbnail, CImage* frame) {
    // The caller gives |thumbnail| up with this call, whatever the answer: without a picture to
    // hold it, it is deleted here, and MakeThumbnail does not free it after a failure. |frame|
    // stays the caller's.
    if (picture_ == nullptr) {
        delete thumbnail;
        return SetErr_(kTalmoMemory);
    }
    TALMO_RETURN_IF_ERROR(picture_->SetImage(thumbnail, 0, 1, 1, 1, 1));
    CImage* shown = picture_->Image();
    if (shown != nullptr) {
        // The frame is blended into the thumbnail's own pixels, so it needs no element of its own.
        // Both active areas are reset first so that the blend covers the whole of both images.
        shown->ResetActiveArea();
        if (frame != nullptr) {
            frame->ResetActiveArea();
            TALMO_RETURN_IF_ERROR(shown->BlendIVs(*frame));
        }
    }
    return SetErr_(picture_->ResizeAroundIm(1, 0, 1, C2iVector(), C2iVector()));
}

// ---- the browser ---------------------------------------------------------------

CImageBrowser* CImageBrowser::instance_ = nullptr;

CImageBrowser::CImageBrowser(const CElemCreate& creation) : CControl(creation) {
    // The button and resizer procedures are plain functions and find the browser through this
    // pointer. A second browser would take it over, so the destructor clears it only when it still
    // points to itself.
    instance_ = this;
}

CImageBrowser::~CImageBrowser() {
    // First, while the other parts still exist: Clear lays out the list and refreshes the
    // controls, and the thumbnails must be gone before the caption style they share is deleted
    // below.
    Clear();
    // This frame was loaded as a model for the thumbnails and added to no parent, so it is deleted
    // directly. The selection frame lives in the list area and is destroyed through it.
    delete thumbnailFrame_;
    thumbnailFrame_ = nullptr;
    if (listArea_ != nullptr && selectionFrame_ != nullptr) {
        listArea_->DestroyDescendent(selectionFrame_, 1, 0);
    }
    selectionFrame_ = nullptr;
    delete captionStyle_;
    captionStyle_ = nullptr;
    if (countText_ != nullptr) {
        countText_->SetTxLocalString("", 0, 1, 0, 0, 0);
    }
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

long CImageBrowser::Create(CImageBrowser*& out, CResourceEnv& env, const char* name) {
    return SetErr_(elrec::CreateDrawing(out, env, 0, name));
}

long CImageBrowser::Create(CImageBrowser*& out, CResourceEnv& env, long id) {
    return SetErr_(elrec::CreateDrawing(out, env, id, nullptr));
}

long CImageBrowser::FinishCreate(CExObject& parms) {
    defaultRect_ = Location();
    // The element file comes from the caller through user value 0; without one the element's own
    // environment is used. The count texts, both frames and the caption style are read from it, so
    // having neither is an error.
    CResourceEnv* env = reinterpret_cast<CResourceEnv*>(parms.UserData(kUserData0));
    if (env == nullptr) {
        env = ResEnv();
    }
    if (env == nullptr) {
        return SetErr_(kTalmoBadParameter);
    }
    // The class to look for follows from the pointer passed in. A part counts as found when the
    // status is 0 and the pointer is set.
    const auto find = [this](const char* path, auto*& part) {
        return FindByPathName(path, part) == 0 && part != nullptr;
    };
    // Kept in a local because RefreshControls has no need to touch it: adding a photograph is
    // possible at any count, while the other three buttons depend on the list.
    CControl* plus = nullptr;
    if (!find("$resizer", resizer_) || !find("$plus button", plus) ||
        !find("$minus button", minus_) || !find("$up button", up_) ||
        !find("$down button", down_)) {
        return SetErr_(kTalmoNothingFound);
    }
    resizer_->SetTrackingProcs(ResizerStartProc, ResizerTrackProc, ResizerEndProc);
    // Plus and minus share one procedure, as do up and down. Within a pair the user value 0 tells
    // the buttons apart: 1 for plus and up, 2 for minus and down.
    plus->SetButton(BrowserPlusMinusProc);
    minus_->SetButton(BrowserPlusMinusProc);
    up_->SetButton(BrowserUpDownProc);
    down_->SetButton(BrowserUpDownProc);
    // There are no thumbnails yet, so nothing can be deleted or stepped through. RefreshControls
    // enables these once the list allows it.
    minus_->Disable();
    up_->Disable();
    down_->Disable();

    if (!find("$images count", countText_)) {
        return SetErr_(kTalmoNothingFound);
    }
    // Text 0 is shown for no photographs, text 1 for one, and text 2 is the format for larger
    // counts. A text missing from the element file becomes empty and does not fail the set-up.
    for (int i = 0; i < 3; ++i) {
        CIxText texts(*env, "$images count", i);
        const std::string text =
            CutUtf8(texts.IsValid() ? texts.Text() : "", kCountTextChars);
        // The text was cut to kCountTextChars just above, which bounds this copy; the extra byte
        // is the closing zero.
        std::memcpy(texts_[i], text.c_str(), text.size() + 1);
    }
    countText_->SetTxLocalString(texts_[0], 0, 1, 1, 1, 1);
    countText_->ResizeAroundTx(1, 0, 1, C2iVector(), C2iVector());
    SetTipText(texts_[0]);

    if (!find("$scroll groove", groove_) ||
        !find("$thumbnail list container", container_) ||
        !find("$thumbnail list container|$thumbnail list area", listArea_)) {
        return SetErr_(kTalmoNothingFound);
    }
    // The container scrolls the list area vertically, and the groove is attached once the
    // container has its content.
    TALMO_RETURN_IF_ERROR(container_->SetMode(CScrollList::kVertical));
    TALMO_RETURN_IF_ERROR(container_->SetContent(listArea_, 0));
    container_->SetSolidFill(0, 1);
    TALMO_RETURN_IF_ERROR(groove_->Attach(container_));

    if (!find("$empty thumbnail", placeholder_)) {
        return SetErr_(kTalmoNothingFound);
    }
    // Its size sets the size of every thumbnail image, and its image is blended over each of them.
    // It is not shown itself.
    TALMO_RETURN_IF_ERROR(
        CImElement::CreateFromRes(thumbnailFrame_, *env, "$thumbnail frame"));
    TALMO_RETURN_IF_ERROR(
        CImElement::CreateFromRes(selectionFrame_, *env, "$selected thumbnail frame"));
    TALMO_RETURN_IF_ERROR(
        CFoStyle::CreateFromRes(*env, "$helvetica bold 12 black [I/C]", captionStyle_));

    // Hidden until there is a selection, so that adding it to the list area does not show an empty
    // frame.
    selectionFrame_->Hide(0);
    if (listArea_->AddDescendent(selectionFrame_, kFrontPriority, 0, nullptr,
                                 CExSysCreation()) != 0) {
        // The list area did not take the frame, so it is still the browser's to delete.
        delete selectionFrame_;
        selectionFrame_ = nullptr;
        return SetErr_(kTalmoMemory);
    }
    selectionFrame_->SetHighestPriority(1);
    // Asks for key events, which Key turns into selections.
    SetWanted(kWantsKey, 1);
    return SetErr_(kTalmoNoErr);
}

// ---- thumbnails --------------------------------------------------------------------

long CImageBrowser::MakeThumbnail(CImageThumbnail*& out, TWorldImage& photograph) {
    // Answers kTalmoBusy when the photograph gives no usable picture; Rebuild and Resync then skip
    // it, while other errors stop them. |out| stays null on failure. On success the thumbnail has
    // no parent yet, and the caller must attach it or delete it.
    out = nullptr;
    TPixels* pixels = photograph.OpenPhoto();
    bool owned = false;
    CImage* photo = pixels != nullptr ? pixels->GetImage(owned) : nullptr;
    if (photo == nullptr) {
        return SetErr_(kTalmoBusy);
    }
    const long pw = photo->Width();
    const long ph = photo->Height();
    // Without a frame from the element file the thumbnail's fixed size is used.
    const long w = thumbnailFrame_ != nullptr ? thumbnailFrame_->Location().Width()
                                              : CImageThumbnail::kWidth;
    const long h = thumbnailFrame_ != nullptr ? thumbnailFrame_->Location().Height()
                                              : CImageThumbnail::kHeight;
    // A photograph without width or height has nothing to show (and would
    // divide by zero below).
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0 || CAppl::appl_ == nullptr) {
        return SetErr_(kTalmoBusy);
    }
    // The pixels are held while they are scaled. The Release below answers this on success and on
    // failure alike.
    if (photo->Hold() == 0) {
        return SetErr_(kTalmoMemory);
    }
    // The larger scale fills the whole thumbnail, and what sticks out is cropped evenly on both
    // sides. For a photograph of 1024 x 512 and a thumbnail of 128 x 128, sx is 0.125 and sy is
    // 0.25, so s is 0.25. That gives cw = 512, ch = 512, left = 256 and top = 0: the middle square
    // is used.
    const float sx = float(w) / float(pw);
    const float sy = float(h) / float(ph);
    const float s = sx > sy ? sx : sy;
    auto* thumbnail = new CImage(CImCreation(CAppl::appl_->SpoolSys(), w, h), CImParms());
    // From here on errors are collected in |status| and not returned at once, so that the
    // photograph is released before the function leaves.
    long status = kTalmoNoErr;
    if (thumbnail == nullptr || !thumbnail->IsValid()) {
        status = kTalmoMemory;
    } else {
        const long cw = long(sx / s * float(pw));
        const long ch = long(sy / s * float(ph));
        const long left = (pw - cw) / 2;
        const long top = (ph - ch) / 2;
        // The photograph's own active area is put back: others draw it.
        CSgAcSaver keep(*photo);
        // Limits the source to the cropped part, so that Resize keeps the proportions.
        photo->SetActiveArea(CiRect(top, left, top + ch, left + cw));
        thumbnail->ResetActiveArea();
        status = lumari::Resize(thumbnail, photo, nullptr, 1);
        if (status == 0) {
            status = thumbnail->SetIVsA(255);
        }
    }
    photo->Release(0, 0);
    // GetImage sets |owned| when the image was handed over to the caller. Otherwise it still
    // belongs to the photograph and must not be deleted.
    if (owned) {
        photo->Purge();
        delete photo;
    }
    if (status != 0) {
        delete thumbnail;
        return SetErr_(status);
    }
    auto* made = new CImageThumbnail(CElemCreate(CiRect(), 1, 1), photograph.GetNameRef(),
                                     captionStyle_);
    // The pixels have not been handed over yet, so both objects are freed here. After SetPicture
    // the image is no longer this function's, and deleting |made| is enough.
    if (made == nullptr || made->Picture() == nullptr) {
        delete made;
        delete thumbnail;
        return SetErr_(kTalmoMemory);
    }
    status = made->SetPicture(
        thumbnail, thumbnailFrame_ != nullptr ? thumbnailFrame_->Image() : nullptr);
    if (status != 0) {
        delete made;
        return SetErr_(status);
    }
    out = made;
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::Attach(CImageThumbnail* thumbnail) {
    // Hidden until Layout has given it its place, or it would show up at the wrong spot. On
    // success the list area owns the thumbnail; on failure it is still the caller's to delete.
    thumbnail->Hide(0);
    if (listArea_ == nullptr ||
        listArea_->AddDescendent(thumbnail, kThumbnailPriority, 0, nullptr,
                                 CExSysCreation()) != 0) {
        return SetErr_(kTalmoMemory);
    }
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::IndexOf(const TRefString& name) const {
    // The name is what ties a thumbnail to its photograph; with equal names the first one wins. -1
    // means that there is no thumbnail.
    for (std::size_t i = 0; i < thumbnails_.size(); ++i) {
        if (thumbnails_[i]->PhotoName() == name) {
            return long(i);
        }
    }
    return -1;
}

long CImageBrowser::CurrentPhotographIndex() const {
    CModevaDoc* doc = PanelDocument();
    const TWorldImage* current =
        doc != nullptr ? doc->Scene().GetCurrentImage() : nullptr;
    // -1 also covers a current photograph that has no thumbnail, so a caller cannot tell that from
    // having no current photograph.
    return current != nullptr ? IndexOf(current->GetNameRef()) : -1;
}

long CImageBrowser::Rebuild() {
    // Without a document the browser is left empty, which is no error.
    TALMO_RETURN_IF_ERROR(Clear());
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    TWorldScene& scene = doc->Scene();
    for (std::uint32_t i = 0; i < scene.ImageCount(); ++i) {
        CImageThumbnail* thumbnail = nullptr;
        const long status = MakeThumbnail(thumbnail, *scene.GetImage(i));
        if (status == kTalmoBusy) {
            // Skipped photographs make the two orders differ: with A, B and C in the scene and B
            // unreadable, C is thumbnail 1 but image 2. Scene and thumbnail indices must not be
            // mixed; go through the name.
            continue;
        }
        TALMO_RETURN_IF_ERROR(status);
        if (Attach(thumbnail) != 0) {
            delete thumbnail;
            return SetErr_(kTalmoMemory);
        }
        thumbnails_.push_back(thumbnail);
    }
    // Set before Layout, which places the selection frame by it. Select comes after Layout because
    // it scrolls to the thumbnail's position, and it does nothing for -1.
    current_ = CurrentPhotographIndex();
    TALMO_RETURN_IF_ERROR(Layout(1));
    TALMO_RETURN_IF_ERROR(Select(current_));
    return RefreshControls(1);
}

long CImageBrowser::Resync() {
    // Keeps the thumbnails that still have a photograph, which spares opening and scaling those
    // again as Rebuild would. The index does not advance after a removal, because the next
    // thumbnail has moved into the freed slot.
    for (std::size_t i = 0; i < thumbnails_.size();) {
        if (thumbnails_[i]->Photo() != nullptr) {
            ++i;
            continue;
        }
        listArea_->DestroyDescendent(thumbnails_[i], 1, 0);
        thumbnails_.erase(thumbnails_.begin() + long(i));
        // Falls back on the thumbnail before the removed one: removing index 2 gives 1, removing
        // index 0 gives -1. The document's current photograph, when it has a name, replaces this
        // below.
        current_ = long(i) - 1;
    }
    if (CModevaDoc* doc = PanelDocument()) {
        TWorldScene& scene = doc->Scene();
        for (std::uint32_t i = 0; i < scene.ImageCount(); ++i) {
            TWorldImage* photo = scene.GetImage(i);
            // Thumbnails are matched by name, so a photograph without a name is passed over. New
            // ones go to the end of the list whatever their place in the scene.
            if (photo->GetNameRef().IsEmpty() || IndexOf(photo->GetNameRef()) >= 0) {
                continue;
            }
            CImageThumbnail* thumbnail = nullptr;
            const long status = MakeThumbnail(thumbnail, *photo);
            if (status == kTalmoBusy) {
                continue;  // unreadable: no thumbnail, as in Rebuild
            }
            TALMO_RETURN_IF_ERROR(status);
            if (Attach(thumbnail) != 0) {
                delete thumbnail;
                return SetErr_(kTalmoMemory);
            }
            thumbnails_.push_back(thumbnail);
        }
        const TWorldImage* current = scene.GetCurrentImage();
        if (current != nullptr && !current->GetNameRef().IsEmpty()) {
            // A current photograph without a thumbnail (it could not be
            // read) leaves none selected.
            current_ = IndexOf(current->GetNameRef());
        }
    }
    TALMO_RETURN_IF_ERROR(Layout(1));
    return RefreshControls(1);
}

long CImageBrowser::Clear() {
    for (CImageThumbnail* thumbnail : thumbnails_) {
        // The list area destroys its own thumbnails. One it does not know, or any when there is no
        // list area, is deleted directly.
        if (listArea_ == nullptr || listArea_->DestroyDescendent(thumbnail, 1, 0) != 0) {
            delete thumbnail;
        }
    }
    // Must come before Layout and RefreshControls, which would otherwise walk over destroyed
    // thumbnails.
    thumbnails_.clear();
    current_ = -1;
    TALMO_RETURN_IF_ERROR(Layout(1));
    return RefreshControls(1);
}

long CImageBrowser::AddThumbnail(long position, const TRefString& name) {
    CModevaDoc* doc = PanelDocument();
    TWorldImage* photo = doc != nullptr ? doc->Scene().FindImage(name) : nullptr;
    if (photo == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    CImageThumbnail* thumbnail = nullptr;
    // Unlike in Rebuild, an unreadable photograph is an error here. It is passed on before the
    // list or the selection has changed.
    TALMO_RETURN_IF_ERROR(MakeThumbnail(thumbnail, *photo));
    if (Attach(thumbnail) != 0) {
        delete thumbnail;
        return SetErr_(kTalmoMemory);
    }
    // A negative position (what every added photograph sends) is the end.
    const long count = long(thumbnails_.size());
    // With 3 thumbnails, -1 and 5 both give 3, the end, while 1 inserts before the second.
    const long at = position < 0 || position >= count ? count : position;
    thumbnails_.insert(thumbnails_.begin() + at, thumbnail);
    if (thumbnail->Picture() != nullptr) {
        thumbnail->Picture()->SetUserData(kUserData0, at);
    }
    current_ = at;
    TALMO_RETURN_IF_ERROR(Layout(1));
    TALMO_RETURN_IF_ERROR(RefreshControls(1));
    // Last, because Select reads the position that Layout gave the new thumbnail, and because it
    // makes the new photograph the document's current one.
    return Select(at);
}

long CImageBrowser::CurrentChanged(std::intptr_t value) {
    (void)value;
    // The hint's name is not read and current_ is not changed, so whoever sends the hint must have
    // set current_ first, as PressThumbnail does. The refresh then updates the arrows and the
    // frame.
    return RefreshControls(1);
}

long CImageBrowser::RemoveThumbnail(const TRefString& name) {
    const long index = IndexOf(name);
    if (index < 0) {
        return SetErr_(kTalmoNoResource);
    }
    CImageThumbnail* thumbnail = thumbnails_[std::size_t(index)];
    // Taken out of the list before it is destroyed, so the list does not hold a dead pointer
    // meanwhile.
    thumbnails_.erase(thumbnails_.begin() + index);
    if (listArea_->DestroyDescendent(thumbnail, 1, 0) != 0) {
        delete thumbnail;
    }
    // The new current photograph may have no thumbnail (it could not be
    // read): then none is selected.
    current_ = CurrentPhotographIndex();
    TALMO_RETURN_IF_ERROR(Layout(1));
    return RefreshControls(1);
}

// ---- layout and controls -------------------------------------------------------------

long CImageBrowser::Layout(unsigned char redraw) {
    // Puts thumbnail i at i * kHeight and writes i into its picture's user value 0, which
    // PressThumbnail reads as the index. Layout must therefore run after every insertion or
    // removal, or clicks would select the wrong place.
    for (std::size_t i = 0; i < thumbnails_.size(); ++i) {
        CImageThumbnail* thumbnail = thumbnails_[i];
        thumbnail->Show(0);
        thumbnail->SetLocation(C2iVector(0, long(i) * CImageThumbnail::kHeight), 0);
        if (thumbnail->Picture() != nullptr) {
            thumbnail->Picture()->SetUserData(kUserData0, std::intptr_t(i));
        }
    }
    // After the loop, because the frame copies the location of the current thumbnail.
    TALMO_RETURN_IF_ERROR(PlaceSelectionFrame(0));
    if (listArea_ != nullptr) {
        const CiRect at = listArea_->Location();
        // The top left corner is kept, as scrolling moves it; the height alone follows the number
        // of thumbnails. An empty list gives the area no height.
        listArea_->SetLocation(
            CiRect(at.top, at.left,
                   at.top + long(thumbnails_.size()) * CImageThumbnail::kHeight,
                   at.left + CImageThumbnail::kWidth),
            0);
    }
    if (redraw != 0) {
        InvalidateRect();
    }
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::PlaceSelectionFrame(unsigned char redraw) {
    // An index past the end means no selection, not the last thumbnail. This catches a current_
    // left over from a longer list.
    if (current_ >= long(thumbnails_.size())) {
        current_ = -1;
    }
    if (selectionFrame_ == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    if (current_ >= 0) {
        selectionFrame_->SetLocation(thumbnails_[std::size_t(current_)]->Location(), 0);
        selectionFrame_->Show(0);
    } else {
        selectionFrame_->SetLocation(CiRect(), 0);
        selectionFrame_->Hide(0);
    }
    if (redraw != 0 && listArea_ != nullptr) {
        listArea_->Invalidated(1);
    }
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::RefreshControls(unsigned char redraw) {
    const std::size_t count = thumbnails_.size();
    if (placeholder_ != nullptr) {
        if (count == 0) {
            placeholder_->Show(redraw);
        } else {
            placeholder_->Hide(redraw);
        }
    }
    // The stored format was cut to length, but the inserted number can make it longer again, so
    // the result is cut once more.
    const std::string text =
        count == 0   ? std::string(texts_[0])
        : count == 1 ? std::string(texts_[1])
                     : CutUtf8(FormatNumber(texts_[2], long(count)), kCountTextChars);
    if (countText_ != nullptr) {
        countText_->SetTxLocalString(text.c_str(), 0, 1, 1, 1, redraw);
        countText_->ResizeAroundTx(1, 0, redraw, C2iVector(), C2iVector());
    }
    SetTipText(text.c_str());
    const auto able = [](CControl* button, bool on) {
        if (button != nullptr) {
            if (on) {
                button->Enable();
            } else {
                button->Disable();
            }
        }
    };
    // Deleting needs at least two photographs, so the button cannot remove the last one. Among 3
    // thumbnails, index 0 enables down alone, index 1 both arrows and index 2 up alone; without a
    // selection both are off.
    able(minus_, count >= 2);
    able(up_, current_ > 0);
    able(down_, current_ >= 0 && current_ < long(count) - 1);
    // The list area's height may have changed, so the scrolling is worked out anew before the
    // groove shows it. Layout has to run before this function for the height to be right.
    if (container_ != nullptr) {
        container_->UpdateScrolling(1, 0);
    }
    if (groove_ != nullptr) {
        groove_->Update(1);
    }
    return PlaceSelectionFrame(1);
}

long CImageBrowser::Select(long index) {
    // No selection is accepted quietly, so callers can pass -1 without a check. An index past the
    // end is an error.
    if (index < 0) {
        return SetErr_(kTalmoNoErr);
    }
    if (index >= long(thumbnails_.size())) {
        return SetErr_(kTalmoNoResource);
    }
    current_ = index;
    CImageThumbnail* thumbnail = thumbnails_[std::size_t(index)];
    if (container_ != nullptr) {
        // Scrolling moves the content up, hence the minus: thumbnail 2 lies at 2 * kHeight, and
        // the content goes to -2 * kHeight, which brings it to the top of the container.
        container_->ScrollTo(-thumbnail->Location().top, 1);
    }
    CModevaDoc* doc = PanelDocument();
    TWorldImage* photo = thumbnail->Photo();
    if (doc == nullptr || photo == nullptr) {
        return SetErr_(kTalmoNoResource);
    }
    // The frame and the arrows are not updated here; RefreshControls does that when
    // kHintPhotoCurrent arrives.
    return PanelCommands().setCurrentPhotograph(*doc, photo);
}

// ---- events -------------------------------------------------------------------------

long CImageBrowser::Update(long hint, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                           std::intptr_t d) {
    (void)c;
    (void)d;
    // Holds the outcome of whichever branch runs. Hints without a case of their own leave it at no
    // error.
    long status = kTalmoNoErr;
    switch (hint) {
        case kHintDocumentClosing:
            status = Clear();
            if (placeholder_ != nullptr) {
                placeholder_->Show(1);
            }
            InvalidateRect();
            break;
        case kHintDocumentOpened:
            status = Rebuild();
            break;
        case kHintPhotoAdded:
            // An added photograph sends its position first and its name second, whereas a deleted
            // one sends its name first.
            status = AddThumbnail(long(a), NameAt(b));
            break;
        case kHintPhotoDeleted:
            status = RemoveThumbnail(NameAt(a));
            break;
        case kHintPhotoCurrent:
            status = CurrentChanged(a);
            break;
        case kHintUndone:
        case kHintRedone:
            // Undo and redo can add or remove photographs without saying which, so the list is
            // compared with the scene.
            status = Resync();
            if (status == 0) {
                status = PlaceSelectionFrame(1);
            }
            break;
        default:
            break;
    }
    // The error stays in err_; the answer is 0 so that the views after this
    // one still hear the hint (a photograph that cannot be read has no
    // thumbnail, which is no reason to keep the others uninformed).
    SetErr_(status);
    return 0;
}

long CImageBrowser::Key(CElement*& handled, CPlatformData& data) {
    const long count = long(thumbnails_.size());
    // With no thumbnails, every key is left to the base class, which also keeps count - 1 below
    // from going negative.
    if (count == 0) {
        return CControl::Key(handled, data);
    }
    const long key = long(data.wParam);
    long wanted = -1;
    if (key >= kVkNumpad0 + 1 && key <= kVkNumpad0 + 9) {
        // Keypad 1 to 9 stand for thumbnails 0 to 8 and keypad 0 for the tenth, cut to the last
        // one there is: keypad 7 with 3 thumbnails gives min(6, 2) = 2.
        wanted = std::min(key - kVkNumpad0 - 1, count - 1);
    } else if (key == kVkNumpad0) {
        wanted = std::min(9L, count - 1);
    } else if (key == kVkHome) {
        wanted = 0;
    } else if (key == kVkEnd) {
        wanted = count - 1;
    } else if (key == kVkPrior) {
        // -2 marks a step past either end: the key counts as handled but selects nothing. Without
        // a selection, current_ is -1, so Page Up does nothing and Page Down goes to the first
        // thumbnail.
        wanted = current_ > 0 ? current_ - 1 : -2;
    } else if (key == kVkNext) {
        wanted = current_ < count - 1 ? current_ + 1 : -2;
    } else {
        return CControl::Key(handled, data);
    }
    handled = this;
    return wanted >= 0 ? Select(wanted) : SetErr_(kTalmoNoErr);
}

long CImageBrowser::PressPlusMinus(CElement& button) {
    CModevaDoc* doc = PanelDocument();
    if (doc == nullptr) {
        return SetErr_(kTalmoNoErr);
    }
    // The list is not changed here. The commands work on the document, and the thumbnails follow
    // through the hints for added and deleted photographs.
    const std::intptr_t which = button.UserData(kUserData0);
    if (which == 1) {
        PanelCommands().addPhotograph(*doc);
    } else if (which == 2) {
        PanelCommands().deleteCurrentPhotograph(*doc);
    }
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::PressUpDown(CElement& button) {
    // Stepping up from the first thumbnail passes -1, which Select ignores; stepping down from the
    // last is answered with an error. RefreshControls disables the arrows at both ends.
    const std::intptr_t which = button.UserData(kUserData0);
    if (which == 1) {
        return Select(current_ - 1);
    }
    if (which == 2) {
        return Select(current_ + 1);
    }
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::PressThumbnail(CElement& picture, CElement*& handled) {
    // Set before the checks, so the click is used up even when the photograph is gone.
    handled = &picture;
    auto* thumbnail = dynamic_cast<CImageThumbnail*>(picture.Parent());
    CModevaDoc* doc = PanelDocument();
    TWorldImage* photo = thumbnail != nullptr ? thumbnail->Photo() : nullptr;
    if (doc == nullptr || photo == nullptr) {
        return SetErr_(kTalmoNoResource);  // the photograph went: nothing changes
    }
    // The index that Layout stored in the picture, set before the hint below because
    // CurrentChanged relies on it.
    current_ = long(picture.UserData(kUserData0));
    TWorldScene& scene = doc->Scene();
    scene.SetCurrentImage(photo);
    TWorldCamera& world = scene.GetWorldCamera();
    // The pins decide which camera follows the other. A photograph without pins has its camera
    // matched to the world camera; one with pins has the world camera matched to its own.
    if (scene.CountImagePins(photo) == 0) {
        photo->GetCamera().MatchCamera(world, true);
    } else {
        world.MatchCamera(photo->GetCamera(), false);
    }
    TALMO_RETURN_IF_ERROR(PlaceSelectionFrame(1));
    // The hint carries the address of this copy, so the name stays valid until UpdateAllViews
    // returns. A view that needs it longer must copy it.
    const TRefString name = photo->GetNameRef();
    doc->UpdateAllViews(kHintPhotoCurrent, reinterpret_cast<std::intptr_t>(&name), 0, 0,
                        0, nullptr);
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::ResizeStart(const C2iVector& point) {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->HidePointer();
    }
    // Both start at the press, so the first ResizeTrack measures its step from there. The pointer
    // stays hidden until ResizeEnd.
    resizeStart_ = point;
    resizeLast_ = point;
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::ResizeTrack(const C2iVector& point) {
    // The step is last minus new, so it is negative when the pointer moves down. From y 200 to 210
    // it is -10, and subtracting it moves the bottom edge down by 10; from 210 to 205 it is 5, and
    // the edge moves up by 5.
    resizeDelta_ = resizeLast_ - point;
    CElement* panel = resizer_ != nullptr ? resizer_->Parent() : nullptr;
    if (resizeDelta_.y != 0 && panel != nullptr) {
        CiRect at = panel->Location();
        at.bottom -= resizeDelta_.y;
        // A step that would make the panel lower than kMinimumHeight is left out as a whole, not
        // shortened to fit.
        if (at.Height() >= kMinimumHeight) {
            panel->SetLocation(at, 1);
        }
    }
    if (groove_ != nullptr) {
        groove_->Update(1);
    }
    // Moves on even when the step was left out, so the next step is measured from the pointer and
    // not from the panel's edge.
    resizeLast_ = point;
    return SetErr_(kTalmoNoErr);
}

long CImageBrowser::ResizeEnd() {
    if (CAppl::appl_ != nullptr) {
        CAppl::appl_->ShowPointer();
    }
    return SetErr_(kTalmoNoErr);
}

// ---- procedures -------------------------------------------------------------------

long BrowserPlusMinusProc(CElement* button, CElement*& handled, const C2iVector& point,
                          CPlatformData& data) {
    (void)point;
    (void)data;
    // The click is taken even when there is no browser to act on it.
    handled = button;
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr && button != nullptr ? browser->PressPlusMinus(*button)
                                                   : SetErr_(kTalmoBadParameter);
}

long BrowserUpDownProc(CElement* button, CElement*& handled, const C2iVector& point,
                       CPlatformData& data) {
    (void)point;
    (void)data;
    handled = button;
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr && button != nullptr ? browser->PressUpDown(*button)
                                                   : SetErr_(kTalmoBadParameter);
}

long ThumbnailButtonProc(CElement* picture, CElement*& handled, const C2iVector& point,
                         CPlatformData& data) {
    (void)point;
    (void)data;
    // |handled| is left to PressThumbnail, so without a browser it keeps the caller's value.
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr && picture != nullptr
               ? browser->PressThumbnail(*picture, handled)
               : SetErr_(kTalmoBadParameter);
}

// The three resizer procedures pass the drag on to the live browser, which keeps the state of the
// drag from start to end. Without a browser each answers kTalmoBadParameter.
long ResizerStartProc(CControl* resizer, const C2iVector& point) {
    (void)resizer;
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr ? browser->ResizeStart(point) : SetErr_(kTalmoBadParameter);
}

long ResizerTrackProc(CControl* resizer, const C2iVector& point) {
    (void)resizer;
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr ? browser->ResizeTrack(point) : SetErr_(kTalmoBadParameter);
}

long ResizerEndProc(CControl* resizer, const C2iVector& point) {
    (void)resizer;
    (void)point;
    CImageBrowser* browser = CImageBrowser::Instance();
    return browser != nullptr ? browser->ResizeEnd() : SetErr_(kTalmoBadParameter);
}
